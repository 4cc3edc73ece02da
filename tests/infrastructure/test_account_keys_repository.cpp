/*
 * Runs the SSH key, API key and bare-metal repositories against a fake HTTP service and checks
 * both what they send and what they make of the answer. A test builds an AccountKeysRepositoryEnv,
 * registers a reply or a dropped connection for a path, then runs the repository's coroutine to
 * its end with runTask or runTaskError. The key repositories report failure by throwing, so
 * failureOf turns the exception into its message; the bare-metal repository returns its failure
 * inside the result, which loadText flattens. The reply has to be registered before the call is
 * run, and the recorded requests are read after it.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "infrastructure/repositories/bare_metal_repository.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "platform/service_hosts.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTcpServer>
#include <QTest>

namespace {
// Expected wherever the session is the problem: no stored token, "invalid_token", "parsing_error"
// and "token_expired" all end in this one sentence.
const QString sessionOver = u"Your session has expired, please sign in."_qs;

// The stores, the fake service and the client that one test works with. Tests may replace
// `client`, and the next ssh() or api() call picks up the new one.
struct AccountKeysRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<WebApiDioClient> client;

    // The client is built last, once the service hosts point at the fake and the token is stored.
    // Pass a null string to store no token at all.
    explicit AccountKeysRepositoryEnv(const QString& token = u"tok-7"_qs)
    {
        fake.pointServiceHostsHere();
        // isNull, not isEmpty: an empty but non-null token is still written, which keeps "nothing
        // stored" and "an empty token stored" apart as two cases for noTokenSendsNothing.
        if (!token.isNull())
            runTask(stores.secure->write(u"auth_token"_qs, token));
        client = std::make_shared<WebApiDioClient>();
    }
    // A fresh repository for each call, sharing the client held at that moment.
    SshKeysRepositoryImpl ssh() const { return SshKeysRepositoryImpl(client); }
    ApiKeysRepositoryImpl api() const { return ApiKeysRepositoryImpl(client); }
    // The body of the first request to `path`. When none arrived, value(0) gives a default entry,
    // so the comparison fails on an empty body instead of reading past the end.
    QByteArray sentBody(const char* path) const { return fake.requests(path).value(0).body; }
};

// The message of the exception `task` threw; fails the test when it threw none or another type.
template <typename E, typename T> QString failureOf(QCoro::Task<T> task)
{
    // The task is moved in because a coroutine task has a single owner; it has finished by the
    // time the pointer is looked at.
    const std::exception_ptr error = runTaskError(std::move(task));
    if (!error) {
        // qFail only records the failure and does not leave the function, and the QFAIL macro
        // cannot be used here because it returns without a value. Hence the explicit return of an
        // empty string.
        QTest::qFail("the call did not fail", __FILE__, __LINE__);
        return QString();
    }
    // Rethrowing is how the type behind an exception_ptr is found out. The first handler also
    // takes types derived from E.
    try {
        std::rethrow_exception(error);
    } catch (const E& failure) {
        return failure.message();
    } catch (...) {
        QTest::qFail("the call failed with another type", __FILE__, __LINE__);
    }
    return QString();
}

// Puts a load into one string so that a table row can state its whole outcome: "2 orders, 1
// skipped" for a list with one unusable entry, "!42" for a failure whose error text is 42.
QString loadText(const BareMetalLoad& load)
{
    // Whether `orders` is set decides between success and failure; an empty list is set and reads
    // "0 orders".
    if (!load.orders)
        return u"!"_qs + load.error;
    QString text = QString::number(load.orders->size()) + u" orders"_qs;
    // The skipped part appears only when the count is not zero, so rows without it also assert
    // that nothing was skipped.
    if (load.skipped)
        text += u", "_qs + QString::number(load.skipped) + u" skipped"_qs;
    return text;
}
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Rename the
// two together, or the test loses its rows and QFETCH finds no data.
class TestAccountKeysRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each test function and again before each data row, so the rows of
    // one table are separated too.
    void init() { settleEvents(); }

    void sshKeysAreListed()
    {
        AccountKeysRepositoryEnv env;
        // Five entries go in and three come out: the blank one and the empty one are dropped, the
        // padded one is trimmed, and the number 7 is kept as the text "7".
        env.fake.on("POST", "/webapi/ssh-keys")
            .replyRaw(200,
                js("{'status':'ok','limit':5.9,'keys':['ssh-rsa AAAA a b',' \\n','',"
                   "'  ssh-ed25519 BBBB  ',7]}"),
                "application/json");
        const SshKeysResult result = runTask(env.ssh().fetchKeys());
        QCOMPARE(env.sentBody("/webapi/ssh-keys"), js("{'token':'tok-7'}"));
        // The fraction is cut off, not rounded: 5.9 becomes 5.
        QCOMPARE(result.limit, 5);
        QCOMPARE(result.keys.size(), 3);
        // The label is what follows the key data, inner spaces included. A key with nothing there
        // falls back to its algorithm, as the next entry shows.
        QCOMPARE(result.keys.at(0).label, u"a b"_qs);
        QCOMPARE(result.keys.at(1).raw, u"ssh-ed25519 BBBB"_qs);
        QCOMPARE(result.keys.at(1).label, u"ssh-ed25519"_qs);
        QCOMPARE(result.keys.at(2).raw, u"7"_qs);
    }

    void aMissingLimitIsTheNumberOfKeys_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("limit");
        // The count is taken after blank entries are dropped: three entries, one of them empty,
        // give a limit of 2.
        QTest::newRow("absent") << js("{'status':'ok','keys':['ssh-rsa A x','ssh-rsa B y','']}")
                                << 2;
        // An explicit null counts as missing. A limit of the wrong type does not: the "limit as
        // text" row below has the load refused.
        QTest::newRow("null") << js("{'status':'ok','limit':null,'keys':['ssh-rsa A x']}") << 1;
        QTest::newRow("no keys either") << js("{'status':'ok'}") << 0;
    }
    void aMissingLimitIsTheNumberOfKeys()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, limit);
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", "/webapi/ssh-keys").replyRaw(200, body, "application/json");
        QCOMPARE(runTask(env.ssh().fetchKeys()).limit, limit);
    }

    void apiKeysAreListedMasked()
    {
        AccountKeysRepositoryEnv env;
        // The second entry has no 'key' and is still listed, so an entry without that field does
        // not spoil the reply.
        env.fake.on("POST", "/webapi/api-keys")
            .replyRaw(200,
                js("{'status':'ok','api_keys':[{'key':'mx_live_','rs':'r1'},{'rs':'r2'}]}"),
                "application/json");
        const ApiKeysResult result = runTask(env.api().fetchKeys());
        QCOMPARE(env.sentBody("/webapi/api-keys"), js("{'token':'tok-7'}"));
        QCOMPARE(result.apiKeys.size(), 2);
        // The masked form is the prefix the service sent followed by one ellipsis character
        // (U+2026), not three dots.
        QCOMPARE(result.apiKeys.at(0).masked(), u"mx_live_\u2026"_qs);
        QCOMPARE(result.apiKeys.at(1).rs, u"r2"_qs);
        // No limit given: the keys fill it.
        QCOMPARE(result.limit, 2);
    }

    void theBodiesCarryTheTokenAndTheKey()
    {
        AccountKeysRepositoryEnv env;
        // These three writes need no more than an "ok" status to succeed. Creating a key is
        // registered separately because its reply must also carry the new key.
        for (const char* path : { "/webapi/add_pubkey", "/webapi/rm_pubkey", "/webapi/rm_api_key" })
            env.fake.on("POST", path).reply(200, json::Object { { "status", "ok" } });
        env.fake.on("POST", "/webapi/create_api_key")
            .reply(200, json::Object { { "status", "ok" }, { "new_api_key", "mx_live_full" } });
        runTask(env.ssh().addKey(u"ssh-rsa AAAA me@host"_qs));
        runTask(env.ssh().removeKey(u"ssh-rsa BBBB old"_qs));
        QCOMPARE(runTask(env.api().createKey()), u"mx_live_full"_qs);
        runTask(env.api().removeKey(u"mx_live_"_qs, u"r7"_qs));
        // Bodies are compared byte for byte, so the order of the fields counts as well: the token
        // comes first, then the call's own fields.
        QCOMPARE(env.sentBody("/webapi/add_pubkey"),
            js("{'token':'tok-7','key':'ssh-rsa AAAA me@host'}"));
        QCOMPARE(
            env.sentBody("/webapi/rm_pubkey"), js("{'token':'tok-7','key':'ssh-rsa BBBB old'}"));
        QCOMPARE(env.sentBody("/webapi/create_api_key"), js("{'token':'tok-7'}"));
        QCOMPARE(
            env.sentBody("/webapi/rm_api_key"), js("{'token':'tok-7','key':'mx_live_','rs':'r7'}"));
    }

    // Two kinds of message are told apart. A readable refusal with HTTP status 200 is worded by
    // its error code; an HTTP error or an unreadable body gets the fixed text of the operation
    // that was tried.
    void sshRefusalsAndFailures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray add = "/webapi/add_pubkey";
        const QByteArray rm = "/webapi/rm_pubkey";
        const QByteArray list = "/webapi/ssh-keys";
        const QString addFailed = u"Failed to add SSH key, please try again."_qs;
        QTest::newRow("too long") << add << 200 << js("{'status':'error','error':'key-too-long'}")
                                  << u"SSH key is too long."_qs;
        QTest::newRow("limit") << add << 200 << js("{'status':'error','error':'reached_key_limit'}")
                               << u"Maximum number of SSH keys reached."_qs;
        QTest::newRow("saved") << add << 200 << js("{'status':'error','error':'key_already_saved'}")
                               << u"This SSH key is already saved."_qs;
        QTest::newRow("incomplete")
            << add << 200 << js("{'status':'error','error':'incomplete_data'}")
            << u"Missing required information."_qs;
        QTest::newRow("invalid token")
            << add << 200 << js("{'status':'error','error':'invalid_token'}") << sessionOver;
        QTest::newRow("unknown code") << add << 200 << js("{'status':'error','error':'boom'}")
                                      << u"Something went wrong, please try again."_qs;
        QTest::newRow("no code") << add << 200 << js("{'status':'fail'}")
                                 << u"Something went wrong, please try again."_qs;
        // The body says "ok" but the HTTP status is 500, and the status wins.
        QTest::newRow("server error") << add << 500 << js("{'status':'ok'}") << addFailed;
        QTest::newRow("not an object") << add << 200 << js("['ok']") << addFailed;
        QTest::newRow("not JSON") << add << 200 << QByteArray("ok") << addFailed;
        QTest::newRow("gone") << rm << 200 << js("{'status':'error','error':'key_dont_exist'}")
                              << u"This SSH key no longer exists."_qs;
        // A removal may carry its code in 'status' with 'error' left empty; the code is then taken
        // from there.
        QTest::newRow("remove: the status is the code")
            << rm << 200 << js("{'status':'key_dont_exist','error':''}")
            << u"This SSH key no longer exists."_qs;
        // With a code in both fields, 'error' decides: "incomplete_data" gives the message, not
        // "key_dont_exist".
        QTest::newRow("remove: error wins over status")
            << rm << 200 << js("{'status':'key_dont_exist','error':'incomplete_data'}")
            << u"Missing required information."_qs;
        // A boolean true is not the text "ok", so this is a refusal without a known code and gets
        // the general message.
        QTest::newRow("remove: status compared as text")
            << rm << 200 << js("{'status':true}") << u"Something went wrong, please try again."_qs;
        QTest::newRow("remove: server error")
            << rm << 404 << js("{}") << u"Failed to remove SSH key, please try again."_qs;
        QTest::newRow("load refused")
            << list << 200 << js("{'status':'error','error':'reached_key_limit'}")
            << u"Maximum number of SSH keys reached."_qs;
        // A wrong type in 'keys' fails the whole load instead of passing for an empty list, while
        // leaving 'keys' out altogether is accepted as no keys.
        QTest::newRow("keys not a list") << list << 200 << js("{'status':'ok','keys':'x'}")
                                         << u"Failed to load SSH keys, please try again."_qs;
        QTest::newRow("limit as text") << list << 200 << js("{'status':'ok','limit':'3'}")
                                       << u"Failed to load SSH keys, please try again."_qs;
    }
    void sshRefusalsAndFailures()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", QString::fromLatin1(path)).replyRaw(status, body, "application/json");
        QString failure;
        // The path alone picks the call. The last branch takes whatever is left, so a row with a
        // new path needs its own branch or it would run fetchKeys.
        if (path.endsWith("add_pubkey"))
            failure = failureOf<SshKeyException>(env.ssh().addKey(u"ssh-rsa A b"_qs));
        else if (path.endsWith("rm_pubkey"))
            failure = failureOf<SshKeyException>(env.ssh().removeKey(u"ssh-rsa A b"_qs));
        else
            failure = failureOf<SshKeyException>(env.ssh().fetchKeys());
        QCOMPARE(failure, message);
    }

    void apiRefusalsAndFailures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray create = "/webapi/create_api_key";
        const QByteArray rm = "/webapi/rm_api_key";
        const QByteArray list = "/webapi/api-keys";
        QTest::newRow("limit") << create << 200 << js("{'status':'error','error':'reached_limit'}")
                               << u"Maximum number of API keys reached."_qs;
        // An "ok" to a creation is not enough: without the key itself there is nothing to hand
        // back, so the call fails with the general message. An empty key is treated the same way.
        QTest::newRow("ok without a key") << create << 200 << js("{'status':'ok'}")
                                          << u"Something went wrong, please try again."_qs;
        QTest::newRow("ok with an empty key")
            << create << 200 << js("{'status':'ok','new_api_key':''}")
            << u"Something went wrong, please try again."_qs;
        // As with SSH keys, the HTTP status is judged before the body's "ok".
        QTest::newRow("create: server error") << create << 502 << js("{'status':'ok'}")
                                              << u"Failed to create API key, please try again."_qs;
        QTest::newRow("gone") << rm << 200 << js("{'status':'error','error':'no_key_matched'}")
                              << u"This API key no longer exists."_qs;
        // For this code the user is asked to sign in again, the same text as for a missing token.
        QTest::newRow("parsing error")
            << rm << 200 << js("{'status':'error','error':'parsing_error'}") << sessionOver;
        QTest::newRow("revoke: not JSON") << rm << 200 << QByteArray("<html>")
                                          << u"Failed to revoke API key, please try again."_qs;
        // One entry that is no object refuses the whole list. The other lists are more lenient: a
        // number among the SSH keys becomes text, and a bare-metal order that is no object is
        // skipped and counted.
        QTest::newRow("item not an object")
            << list << 200 << js("{'status':'ok','api_keys':[{'key':'a'},'b']}")
            << u"Failed to load API keys, please try again."_qs;
        QTest::newRow("load refused")
            << list << 200 << js("{'status':'error','error':'incomplete_data'}")
            << u"Missing required information."_qs;
    }
    void apiRefusalsAndFailures()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", QString::fromLatin1(path)).replyRaw(status, body, "application/json");
        QString failure;
        // As in the SSH test, the last branch is the list call for any path not named above.
        if (path.endsWith("create_api_key"))
            failure = failureOf<ApiKeyException>(env.api().createKey());
        else if (path.endsWith("rm_api_key"))
            failure = failureOf<ApiKeyException>(env.api().removeKey(u"k"_qs, u"r"_qs));
        else
            failure = failureOf<ApiKeyException>(env.api().fetchKeys());
        QCOMPARE(failure, message);
    }

    void aDroppedConnectionIsTheFixedText()
    {
        AccountKeysRepositoryEnv env;
        // Both calls only read, so losing the reply leaves nothing in doubt and the ordinary load
        // failure is right. The writes in the next test are worded differently for the same
        // dropped connection.
        env.fake.on("POST", "/webapi/ssh-keys").drop();
        env.fake.on("POST", "/webapi/api-keys").drop();
        QCOMPARE(failureOf<SshKeyException>(env.ssh().fetchKeys()),
            u"Failed to load SSH keys, please try again."_qs);
        QCOMPARE(failureOf<ApiKeyException>(env.api().fetchKeys()),
            u"Failed to load API keys, please try again."_qs);
    }

    // The service read the write and the connection closed before its reply: it went out once,
    // and the call says the change may have happened, each write in its own words.
    void aWriteLostAfterArrivingGoesOutOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("create API key") << u"/webapi/create_api_key"_qs
                                        << u"The API key may have been created. Revoke any key you "
                                           u"did not copy."_qs;
        QTest::newRow("revoke API key")
            << u"/webapi/rm_api_key"_qs
            << u"The API key may have been revoked. Check the list before trying again."_qs;
        QTest::newRow("add SSH key")
            << u"/webapi/add_pubkey"_qs
            << u"The SSH key may have been added. Check the list before adding it again."_qs;
        QTest::newRow("remove SSH key")
            << u"/webapi/rm_pubkey"_qs
            << u"The SSH key may have been removed. Check the list before trying again."_qs;
    }
    void aWriteLostAfterArrivingGoesOutOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", path).drop();
        // The exception is kept whole instead of going through failureOf, because the type is what
        // matters here and its wording is read with text(), not message().
        std::exception_ptr error;
        if (path.endsWith(u"create_api_key"))
            error = runTaskError(env.api().createKey());
        else if (path.endsWith(u"rm_api_key"))
            error = runTaskError(env.api().removeKey(u"k"_qs, u"r"_qs));
        else if (path.endsWith(u"add_pubkey"))
            error = runTaskError(env.ssh().addKey(u"ssh-rsa A b"_qs));
        else
            error = runTaskError(env.ssh().removeKey(u"ssh-rsa A b"_qs));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const OutcomeUnknownException& unknown) {
            QCOMPARE(unknown.text(), message);
        } catch (...) {
            // Any other type, the repositories' own exceptions included, would present the write
            // as plainly failed although the service had received it.
            QFAIL("a lost write is an unknown outcome");
        }
        // A second request would mean the client had repeated the write by itself, which could
        // create a second key.
        QCOMPARE(env.fake.count(path), 1);
    }

    // A create the service answered, or one that never reached it, is simply failed.
    void aCreateKnownToHaveFailedIsNoUnknown_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("answered 502") << false;
        QTest::newRow("connection refused") << true;
    }
    void aCreateKnownToHaveFailedIsNoUnknown()
    {
        QFETCH(bool, refused);
        AccountKeysRepositoryEnv env;
        // Registered for both rows: it answers the 502 row, and in the refused row it would expose
        // a request that still reached the fake.
        env.fake.on("POST", "/webapi/create_api_key").replyRaw(502, js("{}"), "application/json");
        QTcpServer closed;
        if (refused) {
            // Port 0 lets the system choose a free port. Closing the server afterwards leaves an
            // address where nothing listens, so the connection is refused before any request is
            // sent.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            // The port has to be read while the server is still listening; once closed,
            // serverPort() returns 0.
            ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
            closed.close();
            // The client from the environment was made while the hosts still pointed at the fake,
            // so a new one is made after the origin has changed.
            env.client = std::make_shared<WebApiDioClient>();
        }
        const std::exception_ptr error = runTaskError(env.api().createKey());
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const OutcomeUnknownException&) {
            QFAIL("a create known to have failed is no unknown outcome");
        } catch (const ApiKeyException& failure) {
            QCOMPARE(failure.message(), u"Failed to create API key, please try again."_qs);
        }
        // One request when the service answered 502, so that answer brings no retry; none when the
        // connection was refused.
        QCOMPARE(env.fake.count("/webapi/create_api_key"), refused ? 0 : 1);
    }

    void noTokenSendsNothing_data()
    {
        QTest::addColumn<QString>("token");
        // A null string makes the environment skip the write, so the store holds no token; the
        // next row stores an empty one. Both must behave alike.
        QTest::newRow("none") << QString();
        QTest::newRow("empty") << u""_qs;
    }
    void noTokenSendsNothing()
    {
        QFETCH(QString, token);
        AccountKeysRepositoryEnv env(token);
        // All six calls of the two repositories are covered, reads and writes, and each must fail
        // in its own exception type with the same text.
        QCOMPARE(failureOf<SshKeyException>(env.ssh().fetchKeys()), sessionOver);
        QCOMPARE(failureOf<SshKeyException>(env.ssh().addKey(u"ssh-rsa A b"_qs)), sessionOver);
        QCOMPARE(failureOf<SshKeyException>(env.ssh().removeKey(u"ssh-rsa A b"_qs)), sessionOver);
        QCOMPARE(failureOf<ApiKeyException>(env.api().fetchKeys()), sessionOver);
        QCOMPARE(failureOf<ApiKeyException>(env.api().createKey()), sessionOver);
        QCOMPARE(failureOf<ApiKeyException>(env.api().removeKey(u"k"_qs, u"r"_qs)), sessionOver);
        // Without a path the requests to every address are counted, so a call sent to an
        // unexpected path would show up as well.
        QCOMPARE(env.fake.requests().size(), 0);
    }

    void anExpiredSessionSaysSo()
    {
        // The client ends the session on this code and hands the call a failure instead.
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", "/webapi/ssh-keys")
            .reply(200, json::Object { { "status", "error" }, { "error", "token_expired" } });
        // The result is the same sentence as for a missing token, although here a request did go
        // out.
        QCOMPARE(failureOf<SshKeyException>(env.ssh().fetchKeys()), sessionOver);
    }

    // Outcomes are written in loadText's form, where a leading "!" marks a failed load.
    void bareMetalLoads_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Both 'id' and '_id' entries are taken as orders; the bare 3 is no object, so it is
        // skipped and counted.
        QTest::newRow("orders") << 200 << js("{'status':'ok','orders':[{'id':1},{'_id':'a'},3]}")
                                << u"2 orders, 1 skipped"_qs;
        // Something else in place of the list is a broken reply, not a reply saying "none".
        QTest::newRow("orders not a list")
            << 200 << js("{'status':'ok','orders':7}") << u"!Unexpected response"_qs;
        QTest::newRow("orders an object")
            << 200 << js("{'status':'ok','orders':{'0':{'id':1}}}") << u"!Unexpected response"_qs;
        // Null and a missing field both mean no orders, unlike the wrong types above.
        QTest::newRow("orders null")
            << 200 << js("{'status':'ok','orders':null}") << u"0 orders"_qs;
        QTest::newRow("no orders") << 200 << js("{'status':'ok'}") << u"0 orders"_qs;
        QTest::newRow("refused with its code")
            << 200 << js("{'status':'error','error':'no_orders_access'}")
            << u"!no_orders_access"_qs;
        // A code that is a number is shown as its digits; a null one, in the next row, falls back
        // to the general text.
        QTest::newRow("code written as text")
            << 200 << js("{'status':'error','error':42}") << u"!42"_qs;
        QTest::newRow("refused without code")
            << 200 << js("{'status':'error','error':null}") << u"!Failed to load"_qs;
        // Valid JSON that is no object reads as a refusal without a code, while a body that cannot
        // be parsed is an unexpected response.
        QTest::newRow("not an object") << 200 << js("[]") << u"!Failed to load"_qs;
        QTest::newRow("unreadable") << 200 << QByteArray("<html>") << u"!Unexpected response"_qs;
        QTest::newRow("empty body") << 200 << QByteArray() << u"!Unexpected response"_qs;
        QTest::newRow("cut short")
            << 200 << js("{'status':'ok','orders':[{'id':1},") << u"!Unexpected response"_qs;
        // An HTTP error is reported by its number whether or not the body can be read; the next
        // row has a valid "ok" body and is still a failure.
        QTest::newRow("unreadable error status")
            << 500 << QByteArray("<html>") << u"!The service answered with an error (500)."_qs;
        QTest::newRow("error status") << 503 << js("{'status':'ok','orders':[]}")
                                      << u"!The service answered with an error (503)."_qs;
        // The code comes through as it is here, whereas the SSH key test above gets the sign-in
        // sentence for it.
        QTest::newRow("expired session shows its code")
            << 200 << js("{'status':'error','error':'token_expired'}") << u"!token_expired"_qs;
    }
    void bareMetalLoads()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", "/webapi/bare_metal/get_orders")
            .replyRaw(status, body, "application/json");
        // This repository works on a plain DioClient, so the environment's own client goes unused;
        // the environment still supplies the fake host and the stored token. fetchOrders returns
        // its failures inside the load, hence runTask even for the failing rows.
        const BareMetalLoad load
            = runTask(BareMetalRepository(std::make_shared<DioClient>()).fetchOrders());
        QCOMPARE(loadText(load), outcome);
        // The shared client puts the session token in the otherwise empty body.
        QCOMPARE(env.sentBody("/webapi/bare_metal/get_orders"), js("{'token':'tok-7'}"));
    }

    void bareMetalWithoutAnswer()
    {
        AccountKeysRepositoryEnv env;
        env.fake.on("POST", "/webapi/bare_metal/get_orders").drop();
        const BareMetalLoad load
            = runTask(BareMetalRepository(std::make_shared<DioClient>()).fetchOrders());
        // A lost connection is also returned as a load with its error text, not thrown as in the
        // key repositories.
        QCOMPARE(loadText(load),
            u"!Could not reach the service. Check your connection and try again."_qs);
    }
};

// Provides a main with a QCoreApplication, enough for an event loop and networking without a
// display. The .moc include must follow the class, because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestAccountKeysRepository)
#include "test_account_keys_repository.moc"
