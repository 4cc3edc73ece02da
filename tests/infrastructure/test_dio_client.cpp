/*
 * Runs DioClient and WebApiDioClient against a local fake server and checks three things: the
 * bytes that reached the wire, the result or error the caller got, and what became of the stored
 * token. On the way out a request passes the step that adds the token or leaves it off; on the way
 * back an expiry step judges the reply. Tests of the first read the recorded requests, while tests
 * of the second watch the session epoch, the sessionExpired signal and the secure store. Epoch and
 * signal outlive a single test, so the epoch is compared with a value read during the test. Stores
 * and hosts are set up before a client is built.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "platform/service_hosts.h"
#include "support/fake_service.h"
#include "support/gated_secure_store.h"
#include "support/http_expect.h"
#include "support/request_outcome.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Expected bodies further down spell this value out as tok-123, so a change here has to be made
// there too.
const QString storedToken = QStringLiteral("tok-123");

// The body has no status field, so a test that uses it shows that the error code alone is enough
// to end a session.
json::Value flagged(const char* code) { return json::Object { { "error", code } }; }

// A fake service the hosts point at, fresh stores, and a stored token.
struct DioClientEnv {
    // Declared first, so the stores are built before the fake server and destroyed after it.
    TempStores stores;
    FakeService fake;
    // Stays null unless the fixture is built with gatedStore, so a test that counts or blocks
    // store calls must pass true for it.
    std::shared_ptr<GatedSecureStore> gated;

    explicit DioClientEnv(bool withToken = true, bool gatedStore = false)
    {
        fake.pointServiceHostsHere();
        // The gated store has to be installed before the token is written. In the other order the
        // token would land in the store being replaced, and the client would find none.
        if (gatedStore) {
            gated = std::make_shared<GatedSecureStore>();
            SecureStore::setShared(gated);
        }
        if (withToken)
            runTask(SecureStore::shared()->write(u"auth_token"_qs, storedToken));
    }
    // Reads through the shared store, so it sees the same store as the clients, gated or not. An
    // empty optional means the token is gone.
    std::optional<QString> token() const
    {
        return runTask(SecureStore::shared()->read(u"auth_token"_qs));
    }
};

// A full URL given as the path replaces the client's base URL. That is how DioClient, whose base
// path is /api/v1, reaches /webapi/x here. A relative path such as /keys is joined to the base
// instead.
HttpRequestOptions postThrough(const QString& url, HttpBody body = {})
{
    HttpRequestOptions options;
    options.method = "POST";
    options.path = url;
    options.body = std::move(body);
    return options;
}
} // namespace

// Lets HttpBody be a test data column, stored in a QVariant. The macro specialises a template of
// Qt, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(HttpBody)

class TestDioClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An event a failed row left queued must not land in the next row's spy.
    void init() { settleEvents(); }

    // The wire column holds exact bytes, so key order counts as well: an added token comes after
    // the caller's own keys.
    void tokenStep_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<HttpBody>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("wire");
        const auto map
            = [](json::Object object) { return HttpBody(json::Value(std::move(object))); };
        QTest::newRow("POST without body")
            << QByteArray("POST") << HttpBody() << true << QByteArray("{\"token\":\"tok-123\"}");
        // With a token stored, even a GET without a body is sent with one that holds just the
        // token. The last row shows that this depends on the token being there.
        QTest::newRow("GET without body gets one")
            << QByteArray("GET") << HttpBody() << true << QByteArray("{\"token\":\"tok-123\"}");
        QTest::newRow("map gains token") << QByteArray("POST") << map({ { "rc", true } }) << true
                                         << QByteArray("{\"rc\":true,\"token\":\"tok-123\"}");
        // The body keeps the caller's token, yet the auth header still carries the stored tok-123.
        // The two may differ for such a request.
        QTest::newRow("map keeps its own token")
            << QByteArray("POST") << map({ { "token", "mine" }, { "a", 1 } }) << true
            << QByteArray("{\"token\":\"mine\",\"a\":1}");
        // A token goes only into a JSON map or into an absent body. Text, raw bytes and a list
        // pass byte for byte, and only the auth header is added.
        QTest::newRow("JSON text unchanged")
            << QByteArray("POST") << HttpBody(u"{\"a\":1}"_qs) << true << QByteArray("{\"a\":1}");
        QTest::newRow("bytes unchanged") << QByteArray("POST") << HttpBody(QByteArray("a=1&b=2"))
                                         << true << QByteArray("a=1&b=2");
        QTest::newRow("list unchanged")
            << QByteArray("POST") << HttpBody(json::Value(json::Array { 1 })) << true
            << QByteArray("[1]");
        QTest::newRow("no token: map as is") << QByteArray("POST") << map({ { "rc", true } })
                                             << false << QByteArray("{\"rc\":true}");
        QTest::newRow("no token: GET stays bodyless")
            << QByteArray("GET") << HttpBody() << false << QByteArray();
    }
    void tokenStep()
    {
        QFETCH(QByteArray, method);
        QFETCH(HttpBody, body);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, wire);
        DioClientEnv env(withToken);
        env.fake.on(method, u"/webapi/x"_qs).reply(200, json::Object { { "status", "ok" } });
        DioClient client;
        HttpRequestOptions options = postThrough(env.fake.url(u"/webapi/x"_qs), body);
        options.method = method;
        runTask(client.dio().request(options));
        // The caller's options, map included, are as they were.
        QVERIFY(options.body == body);
        // The header belongs to the request being sent, not to the caller's object. If it leaked
        // back, reusing the options would send an old token again.
        QVERIFY(!options.headers.contains("auth"));

        const auto seen = env.fake.requests(u"/webapi/x"_qs);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].body, wire);
        QCOMPARE(seen[0].header("auth"),
            withToken ? std::optional<QByteArray>(storedToken.toUtf8()) : std::nullopt);
    }

    // A token the caller read for the request is sent as it is, and the store is not asked again;
    // none read sends none.
    void tokenReadByTheCaller_data()
    {
        // An invalid QVariant stands for a caller who looked and found no token. The key is still
        // put into the extras, which differs from leaving it out.
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("header"); // empty: none
        QTest::newRow("a token") << QVariant(u"tok-given"_qs)
                                 << QByteArray("{\"rc\":true,\"token\":\"tok-given\"}")
                                 << QByteArray("tok-given");
        QTest::newRow("none") << QVariant() << QByteArray("{\"rc\":true}") << QByteArray();
    }
    void tokenReadByTheCaller()
    {
        QFETCH(QVariant, given);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, header);
        // The store does hold tok-123, so the row without a given token proves that the stored one
        // is not used in its place. The gated store is there for its read counter.
        DioClientEnv env(true, true);
        env.fake.on("POST", u"/webapi/x"_qs).reply(200, json::Object { { "status", "ok" } });
        DioClient client;
        HttpRequestOptions options = postThrough(
            env.fake.url(u"/webapi/x"_qs), json::Value(json::Object { { "rc", true } }));
        options.extras.insert(tokenReadExtra, given);
        // The counter is compared with its value just before the request, so reads made during
        // setup do not matter.
        const int readsBefore = env.gated->reads;
        const HttpResponse response = runTask(client.dio().request(options));
        QCOMPARE(env.gated->reads, readsBefore);
        // The extra is taken out before the request goes on, so the token does not linger in the
        // options that come back with the response.
        QVERIFY(!response.requestOptions.extras.contains(tokenReadExtra));
        const auto seen = env.fake.requests(u"/webapi/x"_qs);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].body, wire);
        QCOMPARE(seen[0].header("auth"),
            header.isEmpty() ? std::nullopt : std::optional<QByteArray>(header));
    }

    // Through the fake acting as proxy, so real host names reach it over a socket.
    void tokenOnlyForServiceHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("getsToken");
        const QString d = ServiceHosts::webDomain();
        const QString d2 = ServiceHosts::secondDomain();
        // With an empty domain the rows below would test other hosts than their names say, for
        // example a plain "x" for the one without the dot.
        QVERIFY(!d.isEmpty() && !d2.isEmpty());
        // The scheme is plain http because a proxy is then handed the whole request, with its
        // path, headers and body. With https it would see only an encrypted tunnel.
        const auto row = [](const QString& host, const char* name, bool expected) {
            QTest::newRow(name) << (u"http://"_qs + host + u"/webapi/x"_qs) << expected;
        };
        row(d, "D", true);
        row(u"api."_qs + d, "public API host", true);
        row(ServiceHosts::serviceApiHost().host(), "further API host", true);
        row(u"a.b."_qs + d, "deep subdomain of D", true);
        // Host names ignore case, so capitals must not cost a service host its token.
        row(d.toUpper(), "D in capitals", true);
        row(u"node7."_qs + d2, "subdomain of D2", true);
        // The second domain counts only through its subdomains: node7 under it gets the token, the
        // bare name does not.
        row(d2, "bare D2", false);
        // This name ends with the letters of D but is a different domain. Comparing the ending
        // without the dot would send the token to it.
        row(u"x"_qs + d, "xD without the dot", false);
        row(d + u".evil.example"_qs, "D as a prefix", false);
        row(u"explorer.other.example"_qs, "outside host", false);
        // Keeps just the last label, so shop.example would give example. This covers a host
        // shorter than the domain it is compared with.
        row(d.section(QLatin1Char('.'), -1), "shorter than D", false);
    }
    void tokenOnlyForServiceHosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, getsToken);
        // DioClientEnv is not used here because it points the service hosts at the fake server,
        // while these rows need the real names.
        TempStores stores;
        runTask(stores.secure->write(u"auth_token"_qs, storedToken));
        FakeService fake;
        fake.useAsProxy();
        fake.on("POST", u"/webapi/x"_qs).reply(200, json::Object {});
        DioClient client;
        runTask(client.dio().post(url, json::Value(json::Object { { "a", 1 } })));
        const auto seen = fake.requests(u"/webapi/x"_qs);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].host, QUrl(url).host().toLower());
        // Header and body have to agree: a host gets the token in both places or in neither.
        QCOMPARE(seen[0].header("auth").has_value(), getsToken);
        QCOMPARE(seen[0].jsonObject()->contains("token"), getsToken);
    }

    // The fixture stores a token, so its absence on the wire comes from the client and not from an
    // empty store. The short paths are joined to the base path, so /login arrives as
    // /webapi/login.
    void webApiClientNeverAddsToken()
    {
        DioClientEnv env;
        env.fake.on("POST", "/webapi/login").reply(200, json::Object { { "status", "ok" } });
        env.fake.on("GET", u"/webapi/2fa/status"_qs).reply(200, json::Object {});
        WebApiDioClient client;
        runTask(
            client.dio().post(u"/login"_qs, json::Value(json::Object { { "email", "a@b.c" } })));
        runTask(client.dio().get(u"/2fa/status"_qs));
        const auto login = env.fake.requests("/webapi/login");
        QCOMPARE(login.size(), 1);
        QVERIFY(!login[0].header("auth"));
        QCOMPARE(login[0].body, QByteArray("{\"email\":\"a@b.c\"}"));
        const auto status = env.fake.requests(u"/webapi/2fa/status"_qs);
        QCOMPARE(status.size(), 1);
        QVERIFY(!status[0].header("auth"));
        // A GET stays without a body here, whereas DioClient would give it one holding the token.
        QVERIFY(status[0].body.isEmpty());
    }

    // A store that cannot be read counts as one without a token: the request still goes out and
    // the caller gets the normal reply. The failure is switched on after the fixture has written
    // its token.
    void unreadableTokenStoreSendsWithoutToken()
    {
        DioClientEnv env;
        env.stores.secure->setFailing(true);
        env.fake.on("POST", u"/webapi/x"_qs).reply(200, json::Object {});
        DioClient client;
        QCOMPARE(runTask(client.dio().post(env.fake.url(u"/webapi/x"_qs))).statusCode, 200);
        QVERIFY(!env.fake.requests(u"/webapi/x"_qs).at(0).header("auth"));
    }

    // The scripts cover an error with a reply, an error whose body is flagged as expired, and a
    // connection that ends with no reply at all. The last leaves the error without a response
    // object.
    void failedRequestsLoseTheirAuthHeaders_data()
    {
        QTest::addColumn<bool>("webApi");
        QTest::addColumn<QString>("script");
        QTest::newRow("dio 404") << false << u"404"_qs;
        QTest::newRow("dio 500 with token_expired") << false << u"500-flagged"_qs;
        QTest::newRow("dio dropped connection") << false << u"drop"_qs;
        QTest::newRow("web API 404") << true << u"404"_qs;
        QTest::newRow("web API dropped connection") << true << u"drop"_qs;
    }
    void failedRequestsLoseTheirAuthHeaders()
    {
        QFETCH(bool, webApi);
        QFETCH(QString, script);
        DioClientEnv env;
        auto& route = env.fake.on("POST", u"/webapi/keys"_qs);
        if (script == u"404"_qs)
            route.reply(404, json::Object { { "error", "missing" } });
        else if (script == u"500-flagged"_qs)
            route.reply(500, flagged("token_expired"));
        else
            route.drop();
        DioClient dio;
        WebApiDioClient webApiClient;
        // The web API client gets a relative path and DioClient a full URL, and both end at
        // /webapi/keys on the fake server.
        HttpRequestOptions options
            = postThrough(webApi ? u"/keys"_qs : env.fake.url(u"/webapi/keys"_qs));
        // Both spellings are set, and both are looked for afterwards, so the removal must not
        // depend on how the caller wrote the name.
        options.headers.set("Authorization", "Bearer caller-secret");
        options.headers.set("authorization", "Bearer caller-secret");
        HttpClient& client = webApi ? webApiClient.dio() : dio.dio();
        const HttpError error = expectHttpError(client.request(options));
        // A failed HTTP status is passed on without the session_expired mark, even when a 500
        // carries token_expired in its body.
        QVERIFY(!error.error());
        // The options can be reached through the error and also through its response, so both
        // copies are checked. After a dropped connection there is no response, and the first copy
        // is simply checked twice.
        for (const HttpRequestOptions* failed : { &error.requestOptions(),
                 error.response() ? &error.response()->requestOptions : &error.requestOptions() }) {
            QVERIFY(!failed->headers.contains("auth"));
            QVERIFY(!failed->headers.contains("authorization"));
            QVERIFY(!failed->headers.contains("Authorization"));
            // Only the credentials go.
            QCOMPARE(
                failed->headers.value("accept"), std::optional<QByteArray>("application/json"));
        }
        // The wire did carry them.
        const auto seen = env.fake.requests(u"/webapi/keys"_qs);
        QVERIFY(!seen.isEmpty());
        // Only DioClient added an auth header. The authorization header came from the caller, so
        // it was sent by both clients.
        QCOMPARE(seen[0].header("auth").has_value(), !webApi);
        QVERIFY(seen[0].header("authorization").has_value());
        // The error text can end up in a log or on screen, so neither the caller's credential nor
        // the stored token may appear in it.
        QVERIFY(!QByteArray(error.what()).contains("caller-secret"));
        QVERIFY(!QByteArray(error.what()).contains(storedToken.toUtf8()));
    }

    // Whether the session ends and what the caller sees are separate columns, because they can
    // differ. A flagged 401 ends the session, yet its caller gets the plain HTTP error.
    void sessionExpiryRules_data()
    {
        QTest::addColumn<bool>("webApi");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ends");
        // "ok", "session_expired" or "http"
        QTest::addColumn<QString>("caller");
        const QByteArray tokenExpired = "{\"status\":\"error\",\"error\":\"token_expired\"}";
        QTest::newRow("200 token_expired") << false << u"/webapi/marketplace/orders"_qs << 200
                                           << tokenExpired << true << u"session_expired"_qs;
        QTest::newRow("200 invalid_token")
            << false << u"/webapi/balances"_qs << 200 << QByteArray("{\"error\":\"invalid_token\"}")
            << true << u"session_expired"_qs;
        QTest::newRow("200 parsing_error")
            << false << u"/webapi/balances"_qs << 200 << QByteArray("{\"error\":\"parsing_error\"}")
            << true << u"session_expired"_qs;
        // A 401 is already an error, so it reaches the caller as it came. A flagged 200 would look
        // like a success and is therefore turned into session_expired.
        QTest::newRow("401 flagged passes unchanged") << false << u"/webapi/marketplace/orders"_qs
                                                      << 401 << tokenExpired << true << u"http"_qs;
        QTest::newRow("query is not part of the path")
            << false << u"/webapi/pubkeys?get_templates=true"_qs << 200 << tokenExpired << true
            << u"session_expired"_qs;
        QTest::newRow("other error code")
            << false << u"/webapi/balances"_qs << 200
            << QByteArray("{\"error\":\"insufficient_funds\"}") << false << u"ok"_qs;
        QTest::newRow("list body") << false << u"/webapi/balances"_qs << 200
                                   << QByteArray("[\"token_expired\"]") << false << u"ok"_qs;
        // The reply is a JSON string whose text happens to be JSON. It is not parsed a second
        // time, so the code inside it has no effect.
        QTest::newRow("JSON text body")
            << false << u"/webapi/balances"_qs << 200
            << QByteArray("\"{\\\"error\\\":\\\"token_expired\\\"}\"") << false << u"ok"_qs;
        QTest::newRow("code not a string")
            << false << u"/webapi/balances"_qs << 200
            << QByteArray("{\"error\":[\"token_expired\"]}") << false << u"ok"_qs;
        // The path must start with /webapi/ including the last slash, so the bare /webapi falls
        // outside the rule.
        QTest::newRow("/webapi without slash")
            << false << u"/webapi"_qs << 200 << tokenExpired << false << u"ok"_qs;
        QTest::newRow("outside /webapi/")
            << false << u"/api/v1/x"_qs << 200 << tokenExpired << false << u"ok"_qs;
        // Exempt paths may answer with the same codes without ending a session. The exemption also
        // holds for a 401, as the next row shows.
        QTest::newRow("exempt login")
            << false << u"/webapi/login"_qs << 200 << tokenExpired << false << u"ok"_qs;
        QTest::newRow("exempt 2fa with 401") << false << u"/webapi/submit_login_2fa"_qs << 401
                                             << tokenExpired << false << u"http"_qs;
        // Exempt paths are compared whole, so one extra slash brings the path back under the rule.
        QTest::newRow("exempt path with trailing slash is not exempt")
            << false << u"/webapi/login/"_qs << 200 << tokenExpired << true
            << u"session_expired"_qs;
        // The exemption is judged on the path after joining: /login is matched as /webapi/login.
        QTest::newRow("web API client, exempt")
            << true << u"/login"_qs << 200 << tokenExpired << false << u"ok"_qs;
        QTest::newRow("web API client, flagged")
            << true << u"/pubkeys"_qs << 200 << tokenExpired << true << u"session_expired"_qs;
    }
    void sessionExpiryRules()
    {
        QFETCH(bool, webApi);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ends);
        QFETCH(QString, caller);
        DioClientEnv env;
        // The fake server matches paths without a query. So /webapi/pubkeys?get_templates=true
        // becomes /webapi/pubkeys, and /login from the web API client becomes /webapi/login.
        const QString wirePath
            = (webApi ? u"/webapi"_qs + path : path).section(QLatin1Char('?'), 0, 0);
        env.fake.on("POST", wirePath).replyRaw(status, body, "application/json");
        DioClient dio;
        WebApiDioClient webApiClient;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        const qint64 epochBefore = currentSessionEpoch();

        auto task = webApi ? webApiClient.dio().post(path) : dio.dio().post(env.fake.url(path));
        if (caller == u"ok"_qs) {
            QCOMPARE(runTask(std::move(task)).statusCode, status);
        } else {
            const HttpError error = expectHttpError(std::move(task));
            // A flagged 200 is reported as badResponse too and keeps its status of 200, so the
            // kind alone does not tell it from a real HTTP failure.
            QCOMPARE(error.kind(), HttpError::Kind::badResponse);
            QCOMPARE(error.response()->statusCode, status);
            if (caller == u"session_expired"_qs) {
                QCOMPARE(error.error(), std::optional<QString>(u"session_expired"_qs));
                // Rejected by a reply step: no scrub ran, the refused token is still there.
                QCOMPARE(error.requestOptions().headers.contains("auth"), !webApi);
            } else {
                QVERIFY(!error.error());
                QVERIFY(!error.requestOptions().headers.contains("auth"));
            }
        }
        if (ends) {
            // The signal may come after the caller has its answer, so the test waits for it. By
            // then the epoch must have moved by exactly one and the token must be deleted.
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(currentSessionEpoch(), epochBefore + 1);
            QVERIFY(!env.token());
        } else {
            // An absent signal cannot be waited for, so pending events are run first and the count
            // is checked after them.
            settleEvents();
            QCOMPARE(spy.count(), 0);
            QCOMPARE(currentSessionEpoch(), epochBefore);
            QCOMPARE(env.token(), std::optional<QString>(storedToken));
        }
        // Runs the events once more, so that a second signal for the same reply would be noticed.
        settleEvents();
        QCOMPARE(spy.count(), ends ? 1 : 0);
    }

    // The host decides whether a token is sent, but it plays no part in judging the reply. A check
    // that used one rule for both would miss this case.
    void hostIsIgnoredForExpiry()
    {
        DioClientEnv env;
        env.fake.on("POST", u"/webapi/x"_qs).reply(200, flagged("invalid_token"));
        DioClient client;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        // Another host name for the same server: no token goes there, but the reply still counts.
        const QString url = QStringLiteral("http://localhost:%1/webapi/x").arg(env.fake.port());
        const HttpError error = expectHttpError(client.dio().post(url));
        QCOMPARE(error.error(), std::optional<QString>(u"session_expired"_qs));
        QVERIFY(!env.fake.requests(u"/webapi/x"_qs).at(0).header("auth"));
        QTRY_COMPARE(spy.count(), 1);
    }

    // A request belongs to the epoch it started in. When that is no longer the current one, a
    // flagged reply still fails for its caller but must not delete the token of the newer session.
    void staleRequestEndsNothing()
    {
        DioClientEnv env;
        env.fake.on("POST", u"/webapi/orders"_qs).reply(200, flagged("token_expired")).held();
        DioClient client;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        auto out = startRequest(client.dio().post(env.fake.url(u"/webapi/orders"_qs)));
        // Waiting until the request has arrived makes sure that it read and sent the old token
        // before the store gets the new one.
        QVERIFY(env.fake.waitForRequests(u"/webapi/orders"_qs, 1));
        // A new sign-in flow starts while the old request is out.
        bumpSessionEpoch();
        const qint64 epoch = currentSessionEpoch();
        runTask(SecureStore::shared()->write(u"auth_token"_qs, u"fresh"_qs));
        env.fake.releaseHeld();
        QTRY_VERIFY(out->done());
        QCOMPARE(out->error->error(), std::optional<QString>(u"session_expired"_qs));
        settleEvents();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(currentSessionEpoch(), epoch);
        QCOMPARE(env.token(), std::optional<QString>(u"fresh"_qs));
    }

    // The epoch is the one the request entered with, not the one after its token read.
    void epochIsTakenBeforeTheTokenRead()
    {
        DioClientEnv env(true, true);
        // The gate is set after the fixture has written its token and holds up the next read,
        // which is the one made by the request.
        env.gated->readGate.emplace();
        env.fake.on("POST", u"/webapi/orders"_qs).reply(200, flagged("token_expired"));
        DioClient client;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        auto out = startRequest(client.dio().post(env.fake.url(u"/webapi/orders"_qs)));
        // No event loop has run since the start, so the request goes as far as the token read at
        // once. Its epoch is therefore taken before the bump below.
        QCOMPARE(env.gated->readGate->waiting(), 1);
        // A sign-in completes while the old request is still reading the (old) token.
        bumpSessionEpoch();
        const qint64 epoch = currentSessionEpoch();
        env.gated->readGate->open();
        QTRY_VERIFY(out->done());
        QCOMPARE(env.fake.requests(u"/webapi/orders"_qs).at(0).header("auth"),
            std::optional<QByteArray>(storedToken.toUtf8()));
        QCOMPARE(out->error->error(), std::optional<QString>(u"session_expired"_qs));
        // If the request entered at epoch 5, the bump makes it 6 and the extras must still say 5.
        // Taken after the read it would be 6, and this old reply would end the new session.
        QCOMPARE(
            out->error->requestOptions().extras.value(u"session_epoch"_qs).toLongLong(), epoch - 1);
        settleEvents();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(env.gated->removes, 0);
        QCOMPARE(currentSessionEpoch(), epoch);
    }

    // Five requests share one epoch and all get flagged replies. The first to be handled moves the
    // epoch on, which makes the other four stale, so there is one deletion and one signal.
    void concurrentFlaggedRepliesEndTheSessionOnce()
    {
        DioClientEnv env(true, true);
        env.gated->removeGate.emplace();
        env.fake.on("POST", u"/webapi/orders"_qs).reply(200, flagged("invalid_token")).held();
        env.fake.on("POST", u"/webapi/balances"_qs).reply(401, flagged("invalid_token")).held();
        DioClient dio;
        WebApiDioClient webApi;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        const qint64 epoch = currentSessionEpoch();
        QList<std::shared_ptr<RequestOutcome>> outs;
        for (int i = 0; i < 3; ++i)
            outs.append(startRequest(dio.dio().post(env.fake.url(u"/webapi/orders"_qs))));
        outs.append(startRequest(dio.dio().post(env.fake.url(u"/webapi/balances"_qs))));
        // This path is joined to /webapi/orders. Together with the three requests above it makes
        // four there, and one more goes to balances.
        outs.append(startRequest(webApi.dio().post(u"/orders"_qs)));
        QVERIFY(env.fake.waitForRequests(u"/webapi/orders"_qs, 4));
        QVERIFY(env.fake.waitForRequests(u"/webapi/balances"_qs, 1));
        QCOMPARE(env.fake.releaseHeld(), 5);
        // The first flagged reply bumped and waits for the deletion; the rest are already done.
        QTRY_COMPARE(env.gated->removes, 1);
        // The epoch has moved while the deletion is still blocked. If it moved only afterwards,
        // the other replies would find it unchanged and start deletions of their own.
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        // Which request is handled first is not fixed, so the test counts finished ones instead of
        // naming the one that waits.
        QTRY_COMPARE(std::count_if(outs.begin(), outs.end(), [](auto& o) { return o->done(); }), 4);
        env.gated->removeGate->open();
        QTRY_COMPARE(std::count_if(outs.begin(), outs.end(), [](auto& o) { return o->done(); }), 5);
        QTRY_COMPARE(spy.count(), 1);
        settleEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(env.gated->removes, 1);
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QVERIFY(!env.token());
        for (const auto& out : outs) {
            QVERIFY(out->error);
            // The reply from balances was a 401 and keeps its plain HTTP error. The four flagged
            // 200 replies become session_expired.
            const bool http = out->error->response()->statusCode == 401;
            QCOMPARE(out->error->error(),
                http ? std::nullopt : std::optional<QString>(u"session_expired"_qs));
        }
    }

    // The store refuses the deletion, yet both callers get their usual errors. The second request
    // starts after the first has moved the epoch, so it is not stale and ends the session again,
    // which gives two signals and two attempts.
    void failedTokenDeletionStillAnswersTheCaller()
    {
        DioClientEnv env(true, true);
        env.gated->failRemove = true;
        env.fake.on("POST", u"/webapi/orders"_qs).reply(200, flagged("token_expired"));
        env.fake.on("POST", u"/webapi/keys"_qs).reply(403, flagged("token_expired"));
        DioClient client;
        QSignalSpy spy(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        const qint64 epoch = currentSessionEpoch();
        const HttpError first
            = expectHttpError(client.dio().post(env.fake.url(u"/webapi/orders"_qs)));
        QCOMPARE(first.error(), std::optional<QString>(u"session_expired"_qs));
        const HttpError second
            = expectHttpError(client.dio().post(env.fake.url(u"/webapi/keys"_qs)));
        QCOMPARE(second.response()->statusCode, 403);
        settleEvents();
        // The session still ends (the wipe retries the token and reports a keyring that keeps it).
        QCOMPARE(spy.count(), 2);
        // Each generation tried once.
        QCOMPARE(currentSessionEpoch(), epoch + 2);
        QCOMPARE(env.gated->removes, 2);
    }

    // A reset has to cancel what is in flight and leave a client that works like a new one. Both
    // clients are reset, since their chains differ in one step.
    void resetCancelsAndRebuildsTheChain()
    {
        DioClientEnv env;
        env.fake.on("POST", u"/webapi/wait"_qs).never();
        env.fake.on("POST", u"/webapi/x"_qs).reply(200, json::Object {});
        DioClient dio;
        WebApiDioClient webApi;
        // This has to be a copy: a reference could follow the client through the reset, and the
        // comparison below would prove nothing.
        const HttpBaseOptions before = dio.dio().options();
        auto out = startRequest(dio.dio().post(env.fake.url(u"/webapi/wait"_qs)));
        auto outWeb = startRequest(webApi.dio().post(u"/wait"_qs));
        QVERIFY(env.fake.waitForRequests(u"/webapi/wait"_qs, 2));
        // Several resets in a row would show up a step that is added again each time, since the
        // lists of names below are compared whole.
        for (int i = 0; i < 3; ++i) {
            runTask(dio.reset());
            runTask(webApi.reset());
        }
        QTRY_VERIFY(out->done() && outWeb->done());
        QCOMPARE(out->error->kind(), HttpError::Kind::cancel);
        QCOMPARE(outWeb->error->kind(), HttpError::Kind::cancel);

        // The order is part of the check. The web API client has a scrub step in the place where
        // DioClient has its token step.
        QCOMPARE(dio.dio().interceptorNames(),
            (QStringList { u"content-type"_qs, u"token"_qs, u"session-expiry"_qs }));
        QCOMPARE(webApi.dio().interceptorNames(),
            (QStringList { u"content-type"_qs, u"scrub"_qs, u"session-expiry"_qs }));
        const HttpBaseOptions& after = dio.dio().options();
        QCOMPARE(after.baseUrl, before.baseUrl);
        QCOMPARE(after.baseUrl.path(), u"/api/v1"_qs);
        QCOMPARE(webApi.dio().options().baseUrl.path(), u"/webapi"_qs);
        QCOMPARE(after.connectTimeout, 60s);
        QCOMPARE(after.sendTimeout, 60s);
        QCOMPARE(after.receiveTimeout, 60s);
        QCOMPARE(after.headers.entries(), before.headers.entries());

        // The fresh chain works: one token step, one token.
        runTask(dio.dio().post(env.fake.url(u"/webapi/x"_qs)));
        const auto seen = env.fake.requests(u"/webapi/x"_qs);
        QCOMPARE(seen.at(0).header("auth"), std::optional<QByteArray>(storedToken.toUtf8()));
        QCOMPARE(seen.at(0).body, QByteArray("{\"token\":\"tok-123\"}"));
    }
};

// The tests need an event loop but no window system, so a core application is enough. The moc file
// is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDioClient)
#include "test_dio_client.moc"
