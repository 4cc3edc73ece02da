/*
 * Runs the desktop sign-in and captcha services against their own loopback servers, with a fake
 * browser in place of the real one. Starting an attempt opens a bridge page URL; the fake browser
 * records it, and the tests read the port, nonce and state from its query to post an answer back.
 * The attempt's task then yields a token or throws an exception whose code is compared. An attempt
 * must therefore be started before anything is sent, and its port noted before it ends if the test
 * checks that the port was freed. Raw socket helpers cover what an HTTP client would not send,
 * such as unfinished or queued requests.
 */
#include "infrastructure/services/desktop_oauth_service.h"
#include "infrastructure/services/desktop_recaptcha_service.h"
#include "infrastructure/services/loopback_bridge.h"
#include "platform/http_client.h"
#include "platform/service_hosts.h"
#include "support/port_checks.h"
#include "support/task_runner.h"
#include "support/waits.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {
// Has no trailing slash, because the Origin header is compared as exact text; the tests expect the
// same value with "/" added to be refused.
const QByteArray productionOrigin = "https://mexal.example";

// What came back from one request, flattened so that tests can compare a refusal and a success in
// the same way.
struct Answer {
    int status = 0; // 0: no HTTP answer (refused or dropped)
    HttpHeaders headers;
    QByteArray body;
};

// Sends one request to the loopback server the way a browser would.
QCoro::Task<Answer> sendRequest(
    HttpClient* client, QByteArray method, QUrl url, QByteArray body, QByteArray origin)
{
    // The arguments are taken by value, so the coroutine keeps its own copies while it is
    // suspended; the client is a plain pointer and must outlive the request.
    HttpRequestOptions options;
    options.method = method;
    options.path = url.toString();
    // An empty origin sends no Origin header at all, which is how the "no origin" rows are made.
    if (!origin.isEmpty())
        options.headers.set("Origin", origin);
    // The body travels with POST alone; a body passed with another method is dropped.
    if (method == "POST") {
        options.headers.set("Content-Type", "application/json");
        options.body = body;
    }
    options.receiveTimeout = 5s;
    Answer answer;
    try {
        const HttpResponse response = co_await client->request(options);
        answer.status = response.statusCode;
        answer.headers = response.headers;
        answer.body = response.rawBody;
    } catch (const HttpError& error) {
        // An error may still carry a response. Unpacking it lets callers compare 403 or 404 as
        // plain numbers, while an error without a response leaves the status at 0.
        if (error.response()) {
            answer.status = error.response()->statusCode;
            answer.headers = error.response()->headers;
            answer.body = error.response()->rawBody;
        }
    }
    co_return answer;
}

// Talks to the loopback server byte by byte, as a careless or hostile client would.
struct RawExchange {
    QByteArray received;
    // True when the disconnect was seen within the waiting time; false also when the connection
    // was never made.
    bool closed = false;

    // Answers start at the beginning of what was received or right after a previous answer.
    int answers() const { return int(received.count("HTTP/1.1 ")); }
    // "HTTP/1.1 " is 9 characters long, so for "HTTP/1.1 403 ..." the three characters from index
    // 9 give 403. Returns 0 when nothing came or the data starts differently.
    int status() const { return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0; }
};

// Connects, writes all the data in one go and then runs the event loop until the server closes the
// connection or waitMs runs out. The client never closes first, so a server that keeps the
// connection open shows up as closed == false.
RawExchange rawExchange(quint16 port, const QByteArray& data, int waitMs = TestWaits::longMs)
{
    // Declared before the socket so that it outlives it: the readyRead handler writes into this
    // object by reference.
    RawExchange result;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
        [&socket, &result] { result.received += socket.readAll(); });
    // Both spies are in place before connecting, so neither signal can be missed.
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!connected.wait(TestWaits::longMs))
        return result;
    socket.write(data);
    // qWaitFor tests the condition before it waits, so a disconnect that has already happened
    // counts. QSignalSpy::wait would wait for a further signal.
    result.closed = QTest::qWaitFor([&] { return !closed.isEmpty(); }, waitMs);
    // Picks up bytes that are still buffered and were not delivered through readyRead.
    result.received += socket.readAll();
    return result;
}

// Builds a request as raw text. The headers must be whole lines that each end in CRLF, since the
// CRLF added after them forms the empty line that ends the head. No Content-Length is added; the
// caller supplies it, for instance through postHead.
QByteArray rawRequest(const QByteArray& method, const QByteArray& path, const QByteArray& headers,
    const QByteArray& body = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

// The length is only announced and is not tied to any body, so a test can promise 1000 bytes and
// send none.
QByteArray postHead(const QByteArray& origin, qint64 length)
{
    return "Origin: " + origin + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(length) + "\r\n";
}
} // namespace

// Stands in for the user's browser: takes the bridge page's URL from QDesktopServices and posts
// back to the loopback server as the bridge page does.
class FakeBrowser : public QObject {
    Q_OBJECT

public:
    // Page URLs in the order they were opened; the helpers below work on the newest one.
    QList<QUrl> opened;
    HttpClient client { HttpBaseOptions {} };

    // With nothing opened the index is -1, for which value() returns an empty URL instead of
    // asserting; port() then gives 0.
    QUrl lastUrl() const { return opened.value(opened.size() - 1); }
    QString param(const QString& name) const { return QUrlQuery(lastUrl()).queryItemValue(name); }
    // A missing or non-numeric port turns into 0, which the tests treat as no port.
    quint16 port() const { return static_cast<quint16>(param(QStringLiteral("port")).toUInt()); }

    // "$NONCE" and "$STATE" in the body stand for the values the page received.
    QByteArray fill(QByteArray body) const
    {
        // Works on its own copy of the body. The values come from the newest page, so after a
        // second attempt starts the same text is filled with the new nonce and state. The captcha
        // page has no desktop_state, so "$STATE" would become empty there.
        return body.replace("$NONCE", param(QStringLiteral("nonce")).toUtf8())
            .replace("$STATE", param(QStringLiteral("desktop_state")).toUtf8());
    }

    // Blocks until the answer is in, and targets the port of the newest page. A test with two open
    // attempts can therefore reach only the later one through this method.
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QByteArray& origin = productionOrigin)
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port());
        url.setPath(path);
        return runTask(sendRequest(&client, method, url, fill(body), origin));
    }

public Q_SLOTS:
    // Has to be a slot taking a QUrl, because QDesktopServices calls the handler by the name given
    // in setUrlHandler.
    void open(const QUrl& url) { opened.append(url); }
};

// One step of a table row: what to send and the status expected for it. A status of 0 means that
// no HTTP answer is expected, as when the attempt is over and its port is closed.
struct Post {
    QByteArray origin;
    QByteArray body;
    int status;
};
using Posts = QList<Post>;
// Lets a whole list of posts serve as one column of a Qt Test data table and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Posts)

class TestDesktopBridges : public QObject {
    Q_OBJECT

    FakeBrowser* _browser = nullptr;

    // Reduces an exception to a short text that QCOMPARE can show. The service exceptions are
    // caught ahead of std::exception because their what() wraps the code, as in
    // "DesktopOAuthException(oauth_timeout)", while the tests compare the bare code.
    static QString errorCode(std::exception_ptr error)
    {
        // Rethrowing a null exception_ptr is undefined, so the case of a task that did not fail
        // gets its own text.
        if (!error)
            return QStringLiteral("<no error>");
        try {
            std::rethrow_exception(error);
        } catch (const DesktopOAuthException& e) {
            return e.code();
        } catch (const DesktopRecaptchaException& e) {
            return e.code();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    // Sends the posts one after another, each waiting for its answer. A failed QCOMPARE here
    // returns from this helper only, so callers must check QTest::currentTestFailed() before going
    // on.
    void sendPosts(const Posts& posts, const QString& path)
    {
        for (const Post& post : posts) {
            const Answer answer = _browser->send("POST", path, post.body, post.origin);
            QCOMPARE(answer.status, post.status);
            // The page gets this fixed reply for any post with status 200, including those whose
            // state or token then makes the attempt fail.
            if (answer.status == 200) {
                QCOMPARE(answer.body, QByteArray("{\"ok\":true}"));
                QCOMPARE(answer.headers.value("content-type").value_or(QByteArray()),
                    QByteArray("application/json"));
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init and cleanup around each data row as well as each plain test, so every
        // row starts with the default hosts and an empty list of opened pages.
        ServiceHosts::resetToBuildDefaults();
        _browser = new FakeBrowser;
        // Both schemes are caught: the default bridge page is https, while
        // devServiceOriginIsAccepted serves it from an http origin.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), _browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), _browser, "open");
    }
    void cleanup()
    {
        // The handlers go before the object they point to, so QDesktopServices is never left with
        // a deleted receiver.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        delete _browser;
        _browser = nullptr;
        // Undoes a setOrigin call even when the test that made it stopped halfway.
        ServiceHosts::resetToBuildDefaults();
    }

    void bridgePageUrls()
    {
        DesktopOAuthService oauth;
        // The page is opened before signIn returns its task, so its URL can be read without
        // running the event loop first.
        auto signIn = oauth.signIn(OAuthProvider::huggingface);
        const QUrl oauthPage = _browser->lastUrl();
        QCOMPARE(oauthPage.toString(QUrl::RemoveQuery),
            QStringLiteral("https://mexal.example/tavrino-oauth-bridge.html"));
        const QList<std::pair<QString, QString>> oauthQuery
            = QUrlQuery(oauthPage).queryItems(QUrl::FullyDecoded);
        // The query is compared by position, so both the set of parameters and their order are
        // fixed here.
        QCOMPARE(oauthQuery.size(), 4);
        QCOMPARE(
            oauthQuery[0], std::pair(QStringLiteral("provider"), QStringLiteral("huggingface")));
        QCOMPARE(oauthQuery[1].first, QStringLiteral("port"));
        QCOMPARE(oauthQuery[1].second, QString::number(_browser->port()));
        QVERIFY(_browser->port() != 0);
        QCOMPARE(oauthQuery[2].first, QStringLiteral("desktop_state"));
        QCOMPARE(oauthQuery[3].first, QStringLiteral("nonce"));
        // 32 lower-case hex digits, which is room for 16 bytes or 128 bits.
        const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY(hex32.match(oauthQuery[2].second).hasMatch());
        QVERIFY(hex32.match(oauthQuery[3].second).hasMatch());
        // State and nonce must be two separate values; posting one in place of the other must not
        // pass.
        QVERIFY(oauthQuery[2].second != oauthQuery[3].second);

        // Started while the sign-in is still open, so the two loopback servers listen at the same
        // time and need different ports.
        DesktopRecaptchaService captcha;
        auto obtain = captcha.obtainToken();
        const QUrl captchaPage = _browser->lastUrl();
        QCOMPARE(captchaPage.toString(QUrl::RemoveQuery),
            QStringLiteral("https://mexal.example/tavrino-bridge.html"));
        const QList<std::pair<QString, QString>> captchaQuery
            = QUrlQuery(captchaPage).queryItems(QUrl::FullyDecoded);
        // One parameter fewer than the sign-in page: the captcha flow has no state and relies on
        // the nonce alone.
        QCOMPARE(captchaQuery.size(), 3);
        QCOMPARE(captchaQuery[0].first, QStringLiteral("port"));
        QCOMPARE(captchaQuery[1], std::pair(QStringLiteral("action"), QStringLiteral("login")));
        QCOMPARE(captchaQuery[2].first, QStringLiteral("nonce"));
        QVERIFY(hex32.match(captchaQuery[2].second).hasMatch());
        // Each attempt has its own port and its own values.
        QVERIFY(captchaQuery[0].second != oauthQuery[1].second);
        QVERIFY(captchaQuery[2].second != oauthQuery[3].second);

        // Both attempts are cancelled before anyone waits for them. The outcome is kept in the
        // task, so waiting afterwards still gives the code.
        oauth.cancel();
        captcha.cancel();
        QCOMPARE(errorCode(runTaskError(std::move(signIn))), QStringLiteral("cancelled_by_user"));
        QCOMPARE(errorCode(runTaskError(std::move(obtain))), QStringLiteral("cancelled_by_user"));
    }

    void requestsOtherThanPosts()
    {
        DesktopOAuthService oauth;
        auto signIn = oauth.signIn(OAuthProvider::google);

        const Answer preflight = _browser->send("OPTIONS", QStringLiteral("/oauth"));
        QCOMPARE(preflight.status, 204);
        // The headers a browser looks for before it lets a page from a public site post to a
        // loopback address. Allow-Private-Network is the one for crossing from a public to a local
        // network.
        const QList<std::pair<QByteArray, QByteArray>> cors {
            { "access-control-allow-origin", productionOrigin },
            { "access-control-allow-methods", "POST, OPTIONS" },
            { "access-control-allow-headers",
                "Content-Type, Access-Control-Request-Private-Network" },
            { "access-control-allow-private-network", "true" },
            { "vary", "Origin" },
        };
        // "<missing>" makes an absent header distinguishable from an empty one in the failure
        // message.
        for (const auto& [name, value] : cors)
            QCOMPARE(preflight.headers.value(name).value_or("<missing>"), value);

        // A wrong method on the right path still names the allowed origin, so a page from that
        // origin can read the 405.
        const Answer get = _browser->send("GET", QStringLiteral("/oauth"));
        QCOMPARE(get.status, 405);
        QCOMPARE(get.headers.value("access-control-allow-origin").value_or(""), productionOrigin);
        QCOMPARE(_browser->send("PUT", QStringLiteral("/oauth"), "{}").status, 405);

        // A browser's icon request, and the other bridge's path.
        for (const QString& path :
            { QStringLiteral("/favicon.ico"), QStringLiteral("/recaptcha") }) {
            // An unknown path is answered without any cross-origin headers, unlike the 405 above.
            const Answer other = _browser->send("GET", path);
            QCOMPARE(other.status, 404);
            QVERIFY(!other.headers.contains("access-control-allow-origin"));
            QVERIFY(!other.headers.contains("vary"));
        }
        // The nonce is correct here, so only the path can be the reason for the refusal.
        QCOMPARE(_browser->send("POST", QStringLiteral("/"), "{\"nonce\":\"$NONCE\"}").status, 404);

        // None of that ended the attempt.
        QVERIFY(oauth.hasOpenAttempt());
        QCOMPARE(_browser
                     ->send("POST", QStringLiteral("/oauth"),
                         "{\"token\":\"session-1\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\"}")
                     .status,
            200);
        const OAuthResult result = runTask(std::move(signIn));
        QCOMPARE(result.token, QStringLiteral("session-1"));
        QVERIFY(!oauth.hasOpenAttempt());
    }

    void captchaPosts_data()
    {
        // The posts of a row are sent in order. An empty error means that the attempt must yield
        // the token; otherwise the token is ignored and the code must match.
        QTest::addColumn<Posts>("posts");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("error");

        const QByteArray good = "{\"token\":\"captcha-1\",\"nonce\":\"$NONCE\"}";
        QTest::newRow("accepted") << Posts { { productionOrigin, good, 200 } }
                                  << QStringLiteral("captcha-1") << QString();
        // With a 32-digit nonce the body comes to 12,073 bytes: 12,000 of padding and 73 for the
        // rest. It has to fit within BridgeAttempt::maxBodyBytes.
        QTest::newRow("near the size limit") << Posts { { productionOrigin,
            "{\"pad\":\"" + QByteArray(12000, 'x')
                + "\",\"token\":\"captcha-1\",\"nonce\":\"$NONCE\"}",
            200 } } << QStringLiteral("captcha-1")
                                             << QString();
        QTest::newRow("numeric token in its decimal form")
            << Posts { { productionOrigin, "{\"token\":12345,\"nonce\":\"$NONCE\"}", 200 } }
            << QStringLiteral("12345") << QString();
        // A refusal for the origin leaves the attempt open, so the genuine page can still finish
        // it. Compare the nonce rows further down, where a 403 ends it.
        QTest::newRow("foreign origin, then the page")
            << Posts { { "https://evil.example", good, 403 }, { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        // Origins are compared as exact text; one extra slash is enough for a refusal.
        QTest::newRow("origin with a path is not the origin")
            << Posts { { productionOrigin + "/", good, 403 }, { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        // From the right origin these two bodies would give 400 and a failed attempt. From a
        // foreign one both get a plain 403, so a stranger can neither probe the body checks nor
        // end the attempt.
        QTest::newRow("origin is checked before the body")
            << Posts { { "https://evil.example", "not json", 403 },
                   { "https://evil.example", "{\"nonce\":\"wrong\"}", 403 },
                   { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        QTest::newRow("no origin")
            << Posts { { QByteArray(), good, 403 }, { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        // The byte 0xff cannot occur in UTF-8. The nonce is right, yet the post counts as
        // malformed and the attempt stays open.
        QTest::newRow("broken utf-8")
            << Posts { { productionOrigin, "{\"token\":\"a\xff\",\"nonce\":\"$NONCE\"}", 400 },
                   { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        // 0xc3 starts a two-byte character that never follows. It sits after the closing brace, so
        // the row shows that the whole body is checked and not just the JSON value. The literal is
        // split only for layout.
        QTest::newRow("broken utf-8 outside the JSON")
            << Posts { { productionOrigin,
                           "{\"token\":\"x\",\"nonce\":\"$NONCE\"} "
                           "\xc3",
                           400 },
                   { productionOrigin, good, 200 } }
            << QStringLiteral("captcha-1") << QString();
        // Malformed bodies, the empty one included, get 400 and do not use up the attempt.
        QTest::newRow("not JSON") << Posts { { productionOrigin, "token=captcha-1", 400 },
            { productionOrigin, "", 400 }, { productionOrigin, good, 200 } }
                                  << QStringLiteral("captcha-1") << QString();
        // Valid JSON from the right origin, but not an object, so it has no nonce field. That
        // counts as a wrong nonce: 403, the attempt fails and the good post that follows finds the
        // port closed, hence status 0.
        QTest::newRow("JSON list")
            << Posts { { productionOrigin, "[\"$NONCE\"]", 403 }, { productionOrigin, good, 0 } }
            << QString() << QStringLiteral("nonce_mismatch");
        QTest::newRow("JSON scalar") << Posts { { productionOrigin, "\"$NONCE\"", 403 } }
                                     << QString() << QStringLiteral("nonce_mismatch");
        QTest::newRow("missing nonce")
            << Posts { { productionOrigin, "{\"token\":\"captcha-1\"}", 403 } } << QString()
            << QStringLiteral("nonce_mismatch");
        // A wrong nonce gets no second try; the correct post after it is no longer answered.
        QTest::newRow("wrong nonce")
            << Posts { { productionOrigin, "{\"token\":\"captcha-1\",\"nonce\":\"0123\"}", 403 },
                   { productionOrigin, good, 0 } }
            << QString() << QStringLiteral("nonce_mismatch");
        // The nonce matches, so the page is told 200. The missing token is reported to the caller
        // alone.
        QTest::newRow("empty token")
            << Posts { { productionOrigin, "{\"token\":\"\",\"nonce\":\"$NONCE\"}", 200 } }
            << QString() << QStringLiteral("recaptcha_no_token");
        // A JSON null counts as no token and is not turned into text, unlike the number in the row
        // above.
        QTest::newRow("no token") << Posts {
            { productionOrigin, "{\"token\":null,\"nonce\":\"$NONCE\"}", 200 }
        } << QString() << QStringLiteral("recaptcha_no_token");
        // The first accepted post settles the result and closes the port, so the second can
        // neither get an answer nor replace the token.
        QTest::newRow("a second post after the first") << Posts { { productionOrigin, good, 200 },
            { productionOrigin, "{\"token\":\"captcha-2\",\"nonce\":\"$NONCE\"}", 0 } }
                                                       << QStringLiteral("captcha-1") << QString();
    }
    void captchaPosts()
    {
        QFETCH(Posts, posts);
        QFETCH(QString, token);
        QFETCH(QString, error);

        DesktopRecaptchaService service;
        auto obtain = service.obtainToken();
        // Read while the attempt is open, for the check after it has ended that nothing listens
        // there any more.
        const quint16 port = _browser->port();
        sendPosts(posts, QStringLiteral("/recaptcha"));
        // A failure inside sendPosts may leave the attempt open; it is cancelled here before the
        // test is left.
        if (QTest::currentTestFailed())
            return service.cancel();

        if (error.isEmpty()) {
            QCOMPARE(runTask(std::move(obtain)), token);
        } else {
            QCOMPARE(errorCode(runTaskError(std::move(obtain))), error);
        }
        QVERIFY(!service.hasOpenAttempt());
        QVERIFY(connectionRefused(port));
        // Settled: a late cancel changes nothing.
        service.cancel();
    }

    void oauthPosts_data()
    {
        // Laid out like the captcha table, with a column for the two-factor flag. That flag is
        // compared only in rows that succeed.
        QTest::addColumn<Posts>("posts");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("mfaRequired");
        QTest::addColumn<QString>("error");

        QTest::newRow("accepted") << Posts { { productionOrigin,
            "{\"token\":\"session-1\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\",\"mfa_required\":"
            "false}",
            200 } } << QStringLiteral("session-1")
                                  << false << QString();
        // The token is delivered as usual; the flag tells the caller that it is not yet the end of
        // the sign-in.
        QTest::newRow("two-factor code to follow") << Posts { { productionOrigin,
            "{\"token\":\"login-7\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\",\"mfa_required\":"
            "true}",
            200 } } << QStringLiteral("login-7") << true
                                                   << QString();
        // Only a JSON true sets the flag. The text "true" is not converted, so the result is
        // false.
        QTest::newRow("mfa_required as text is no") << Posts { { productionOrigin,
            "{\"token\":\"login-7\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\",\"mfa_required\":"
            "\"true\"}",
            200 } } << QStringLiteral("login-7") << false
                                                    << QString();
        // The HTTP answer depends on origin, form and nonce. The state is judged after that, so
        // the page sees 200 while the caller gets state_mismatch.
        QTest::newRow("wrong state answered 200, then fails")
            << Posts { { productionOrigin,
                   "{\"token\":\"session-1\",\"state\":\"0\",\"nonce\":\"$NONCE\"}", 200 } }
            << QString() << false << QStringLiteral("state_mismatch");
        QTest::newRow("missing state")
            << Posts { { productionOrigin, "{\"token\":\"session-1\",\"nonce\":\"$NONCE\"}", 200 } }
            << QString() << false << QStringLiteral("state_mismatch");
        // Both state and token are bad in this post, so the code that comes out shows which check
        // runs first.
        QTest::newRow("state is checked before the token")
            << Posts { { productionOrigin, "{\"token\":\"\",\"nonce\":\"$NONCE\"}", 200 } }
            << QString() << false << QStringLiteral("state_mismatch");
        QTest::newRow("empty token") << Posts {
            { productionOrigin, "{\"token\":\"\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\"}", 200 }
        } << QString() << false << QStringLiteral("oauth_no_token");
        // The nonce is checked before the state and, unlike a wrong state, is refused with 403.
        QTest::newRow("wrong nonce with the right state")
            << Posts { { productionOrigin,
                   "{\"token\":\"session-1\",\"state\":\"$STATE\",\"nonce\":\"1\"}", 403 } }
            << QString() << false << QStringLiteral("nonce_mismatch");
        // A loopback origin gets no special treatment: with the default hosts it is as foreign as
        // any other. The same origin is accepted in devServiceOriginIsAccepted, where it is
        // configured.
        QTest::newRow("foreign origin stays open") << Posts {
            { "http://127.0.0.1:8765",
                "{\"token\":\"evil\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\"}", 403 },
            { productionOrigin,
                "{\"token\":\"session-1\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\"}", 200 }
        } << QStringLiteral("session-1") << false << QString();
    }
    void oauthPosts()
    {
        QFETCH(Posts, posts);
        QFETCH(QString, token);
        QFETCH(bool, mfaRequired);
        QFETCH(QString, error);

        DesktopOAuthService service;
        auto signIn = service.signIn(OAuthProvider::github);
        const quint16 port = _browser->port();
        sendPosts(posts, QStringLiteral("/oauth"));
        // Ends an attempt that a failed post may have left open, as in captchaPosts.
        if (QTest::currentTestFailed())
            return service.cancel();

        if (error.isEmpty()) {
            const OAuthResult result = runTask(std::move(signIn));
            QCOMPARE(result.token, token);
            QCOMPARE(result.mfaRequired, mfaRequired);
        } else {
            QCOMPARE(errorCode(runTaskError(std::move(signIn))), error);
        }
        QVERIFY(!service.hasOpenAttempt());
        QVERIFY(connectionRefused(port));
    }

    void devServiceOriginIsAccepted()
    {
        // Set before the attempt starts, so that both the page address and the accepted origin
        // follow from it.
        ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:8765"));
        DesktopRecaptchaService service;
        auto obtain = service.obtainToken();
        QCOMPARE(_browser->lastUrl().toString(QUrl::RemoveQuery),
            QStringLiteral("http://127.0.0.1:8765/tavrino-bridge.html"));
        const QByteArray good = "{\"token\":\"dev-captcha\",\"nonce\":\"$NONCE\"}";
        // The configured origin replaces the default one and is not added to it: the production
        // origin is now refused.
        QCOMPARE(
            _browser->send("POST", QStringLiteral("/recaptcha"), good, productionOrigin).status,
            403);
        const Answer answer
            = _browser->send("POST", QStringLiteral("/recaptcha"), good, "http://127.0.0.1:8765");
        QCOMPARE(answer.status, 200);
        // The header names the configured origin; a fixed production value would keep the dev page
        // from reading the answer.
        QCOMPARE(answer.headers.value("access-control-allow-origin").value_or(""),
            QByteArray("http://127.0.0.1:8765"));
        QCOMPARE(runTask(std::move(obtain)), QStringLiteral("dev-captcha"));
    }

    void timeOutsFreeThePort_data()
    {
        QTest::addColumn<bool>("oauth");
        QTest::newRow("browser sign-in") << true;
        QTest::newRow("captcha") << false;
    }
    void timeOutsFreeThePort()
    {
        QFETCH(bool, oauth);
        // The defaults in minutes: 5 for the sign-in and 2 for the captcha. They are compared as
        // constants, since the test itself shortens the time.
        QCOMPARE(DesktopOAuthService::defaultTimeout, std::chrono::milliseconds(300000));
        QCOMPARE(DesktopRecaptchaService::defaultTimeout, std::chrono::milliseconds(120000));
        DesktopOAuthService oauthService;
        DesktopRecaptchaService captchaService;
        std::exception_ptr error;
        quint16 port = 0;
        if (oauth) {
            // Set before the attempt starts, and short because nobody answers and the test waits
            // for it to run out.
            oauthService.setTimeout(50ms);
            auto signIn = oauthService.signIn(OAuthProvider::google);
            // Noted before the task is awaited, for the check that the port is free once the time
            // is up.
            port = _browser->port();
            error = runTaskError(std::move(signIn));
            QCOMPARE(errorCode(error), QStringLiteral("oauth_timeout"));
            QVERIFY(!oauthService.hasOpenAttempt());
        } else {
            captchaService.setTimeout(50ms);
            auto obtain = captchaService.obtainToken();
            port = _browser->port();
            error = runTaskError(std::move(obtain));
            QCOMPARE(errorCode(error), QStringLiteral("recaptcha_timeout"));
            QVERIFY(!captchaService.hasOpenAttempt());
        }
        QVERIFY(connectionRefused(port));
    }

    void timeOutWaitsForNoMalformedPost()
    {
        // A malformed post does not stop the clock; only an accepted one does.
        DesktopRecaptchaService service;
        // Long enough for the bad post to be answered while the attempt is open, short enough to
        // wait for its end.
        service.setTimeout(300ms);
        auto obtain = service.obtainToken();
        QCOMPARE(_browser->send("POST", QStringLiteral("/recaptcha"), "nope").status, 400);
        QCOMPARE(errorCode(runTaskError(std::move(obtain))), QStringLiteral("recaptcha_timeout"));
    }

    void cancelEndsTheAttemptAndFreesThePort()
    {
        DesktopOAuthService service;
        service.cancel(); // nothing open: nothing happens
        auto signIn = service.signIn(OAuthProvider::google);
        const quint16 port = _browser->port();
        QVERIFY(service.hasOpenAttempt());
        service.cancel();
        QVERIFY(!service.hasOpenAttempt());
        // The port is free as soon as cancel returns, before anyone has awaited the task.
        QVERIFY(connectionRefused(port));
        service.cancel();
        // The code is still cancelled_by_user after the second cancel, which found nothing open.
        QCOMPARE(errorCode(runTaskError(std::move(signIn))), QStringLiteral("cancelled_by_user"));

        // The object serves a new attempt afterwards.
        auto again = service.signIn(OAuthProvider::github);
        // The newest page is now that of the second attempt, so the placeholders below are filled
        // with its state and nonce.
        QVERIFY(_browser->port() != 0);
        QCOMPARE(_browser
                     ->send("POST", QStringLiteral("/oauth"),
                         "{\"token\":\"session-2\",\"state\":\"$STATE\",\"nonce\":\"$NONCE\"}")
                     .status,
            200);
        QCOMPARE(runTask(std::move(again)).token, QStringLiteral("session-2"));
    }

    void cancelAfterTheResultChangesNothing()
    {
        DesktopRecaptchaService service;
        auto obtain = service.obtainToken();
        QCOMPARE(_browser
                     ->send("POST", QStringLiteral("/recaptcha"),
                         "{\"token\":\"captcha-1\",\"nonce\":\"$NONCE\"}")
                     .status,
            200);
        // The result is settled before the caller has resumed.
        service.cancel();
        QCOMPARE(runTask(std::move(obtain)), QStringLiteral("captcha-1"));
    }

    void failedBrowserLaunch_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("refused") << false;
        QTest::newRow("threw") << true;
    }
    void failedBrowserLaunch()
    {
        QFETCH(bool, throws);
        // Shared by the test and the launcher, so that launches made through either service land
        // in the same list.
        auto launched = std::make_shared<QList<QUrl>>();
        BridgeLauncher launcher;
        if (throws)
            launcher = [launched](QUrl url) -> QCoro::Task<bool> {
                // This lambda contains no co_ keyword, so it is an ordinary function and the
                // exception leaves the call itself, before any task exists. The service has to
                // handle that just like a task that yields false.
                launched->append(url);
                throw std::runtime_error("no browser");
            };
        else
            launcher = [launched](QUrl url) -> QCoro::Task<bool> {
                launched->append(url);
                // The inner lambda is the coroutine. It captures nothing, so it does not matter
                // that the closure is gone by the time the task is awaited.
                return []() -> QCoro::Task<bool> { co_return false; }();
            };

        DesktopRecaptchaService captcha;
        captcha.setLauncher(launcher);
        auto obtain = captcha.obtainToken();
        QCOMPARE(
            errorCode(runTaskError(std::move(obtain))), QStringLiteral("browser_launch_failed"));
        QVERIFY(!captcha.hasOpenAttempt());
        QCOMPARE(launched->size(), 1);
        // FakeBrowser saw no URL, as the launcher took its place, so the port is read from the
        // recorded one.
        const auto port = static_cast<quint16>(
            QUrlQuery(launched->last()).queryItemValue(QStringLiteral("port")).toUInt());
        QVERIFY(connectionRefused(port));

        DesktopOAuthService oauth;
        oauth.setLauncher(launcher);
        auto signIn = oauth.signIn(OAuthProvider::huggingface);
        QCOMPARE(
            errorCode(runTaskError(std::move(signIn))), QStringLiteral("browser_launch_failed"));
        QVERIFY(!oauth.hasOpenAttempt());
        // A failed launcher is not followed by a second try through QDesktopServices.
        QVERIFY(_browser->opened.isEmpty());
    }

    // The head alone, as the server reads it before judging the request.
    void requestHead_data()
    {
        // The text is passed without the empty line that ends a head, since the parser gets only
        // what stands before it.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("origins");
        QTest::addColumn<QByteArrayList>("lengths");
        QTest::addColumn<bool>("chunked");
        const QByteArrayList none;
        QTest::newRow("bridge post")
            << QByteArray("POST /recaptcha HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nOrigin: "
                          "https://mexal.example\r\nContent-Type: application/json\r\n"
                          "Content-Length: 57")
            << true << QByteArray("POST") << QByteArray("/recaptcha")
            << QByteArrayList { "https://mexal.example" } << QByteArrayList { "57" } << false;
        // The query is cut off, so "/oauth?x=1" gives "/oauth". The chunked flag is expected for
        // "identity" too: it does not depend on the word "chunked".
        QTest::newRow("bare LF, names in any case, values trimmed")
            << QByteArray("OPTIONS /oauth?x=1 HTTP/1.0\nORIGIN:   https://a.example:8443  \n"
                          "content-LENGTH:0\nTransfer-Encoding: identity")
            << true << QByteArray("OPTIONS") << QByteArray("/oauth")
            << QByteArrayList { "https://a.example:8443" } << QByteArrayList { "0" } << true;
        // %63 is the letter c, so the path is compared after decoding. Repeated headers are all
        // kept in order, which lets the server notice a second Origin instead of quietly taking
        // one of them.
        QTest::newRow("escaped path, repeated headers")
            << QByteArray("POST /re%63aptcha HTTP/1.1\r\nOrigin: a\r\nOrigin: b\r\n"
                          "Content-Length: 1\r\nContent-Length: 2")
            << true << QByteArray("POST") << QByteArray("/recaptcha") << QByteArrayList { "a", "b" }
            << QByteArrayList { "1", "2" } << false;
        QTest::newRow("request line only")
            << QByteArray("GET / HTTP/1.1") << true << QByteArray("GET") << QByteArray("/") << none
            << none << false;
        // Fills the remaining columns with empty values, since a row needs one for each column.
        // requestHead returns before it would read them.
        const auto malformed = [&](const char* name, const QByteArray& head) {
            QTest::newRow(name) << head << false << QByteArray() << QByteArray() << none << none
                                << false;
        };
        malformed("empty", QByteArray());
        malformed("no version", "GET /recaptcha");
        malformed("HTTP/2", "GET / HTTP/2");
        malformed("two blanks", "GET  / HTTP/1.1");
        malformed("header without colon", "GET / HTTP/1.1\r\nOrigin mexal.example");
        malformed("empty name", "GET / HTTP/1.1\r\n: x");
        // Must be rejected as a whole; trimming the name would turn this into a valid Origin
        // header.
        malformed("blank before colon", "GET / HTTP/1.1\r\nOrigin : https://mexal.example");
        // A line starting with a blank is the old way to continue the previous header. It is
        // refused, not joined.
        malformed("folded line", "GET / HTTP/1.1\r\nX: a\r\n b");
        // An empty line marks the end of a head, so one inside it cannot be well formed.
        malformed("empty line inside", "GET / HTTP/1.1\r\n\r\nOrigin: a");
    }
    void requestHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, wellFormed);
        const std::optional<BridgeRequestHead> parsed = parseBridgeRequestHead(head);
        QCOMPARE(parsed.has_value(), wellFormed);
        // Stops rows that are rightly rejected before the empty optional is read.
        if (!parsed)
            return;
        // QTEST compares with the column of that name in the current row, so these need no QFETCH.
        QTEST(parsed->method, "method");
        QTEST(parsed->path, "path");
        QTEST(parsed->origins, "origins");
        QTEST(parsed->contentLengths, "lengths");
        QTEST(parsed->chunked, "chunked");
    }

    // Each request is judged and answered alone, and its connection closed, whatever the client
    // asks for; refusals that the head decides come before any of the body is read.
    void oneAnswerPerConnection_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        // Asks for the connection to stay open, so that the closing seen by the test is the
        // server's own decision.
        const QByteArray keepAlive = "Connection: keep-alive\r\n";
        const QByteArray bad = "not json";
        QTest::newRow("preflight") << rawRequest(
            "OPTIONS", "/recaptcha", keepAlive + "Origin: " + productionOrigin + "\r\n")
                                   << 204;
        QTest::newRow("GET") << rawRequest("GET", "/recaptcha", keepAlive) << 405;
        QTest::newRow("icon") << rawRequest("GET", "/favicon.ico", keepAlive) << 404;
        // The announced length matches the 8 bytes of the body, so the request is complete and
        // fails for its content.
        QTest::newRow("not JSON") << rawRequest(
            "POST", "/recaptcha", keepAlive + postHead(productionOrigin, bad.size()), bad)
                                  << 400;
        QTest::newRow("foreign origin with its body") << rawRequest(
            "POST", "/recaptcha", keepAlive + postHead("https://evil.example", bad.size()), bad)
                                                      << 403;
        // The body never comes: only the head can have decided these.
        QTest::newRow("foreign origin, body pending")
            << rawRequest("POST", "/recaptcha", postHead("https://evil.example", 1000)) << 403;
        QTest::newRow("no origin, body pending") << rawRequest(
            "POST", "/recaptcha", "Content-Type: application/json\r\nContent-Length: 1000\r\n")
                                                 << 403;
        // One of the two origins is the right one, but a request with more than one is refused all
        // the same.
        QTest::newRow("origin twice") << rawRequest("POST", "/recaptcha",
            "Origin: https://evil.example\r\n" + postHead(productionOrigin, 1000))
                                      << 403;
        QTest::newRow("other path, body pending")
            << rawRequest("POST", "/oauth", postHead(productionOrigin, 1000)) << 404;
        QTest::newRow("PUT, body pending")
            << rawRequest("PUT", "/recaptcha", postHead(productionOrigin, 1000)) << 405;
        // Refused on the announced length alone; nothing of the body is sent.
        QTest::newRow("50 MB announced")
            << rawRequest("POST", "/recaptcha", postHead(productionOrigin, 50'000'000)) << 413;
        // The smallest length that is too large; with the limit itself the server would go on to
        // wait for the body.
        QTest::newRow("just past the limit") << rawRequest(
            "POST", "/recaptcha", postHead(productionOrigin, BridgeAttempt::maxBodyBytes + 1))
                                             << 413;
        // The digits in front do not count: "12abc" is malformed and is not read as 12.
        QTest::newRow("length not a number") << rawRequest(
            "POST", "/recaptcha", "Origin: " + productionOrigin + "\r\nContent-Length: 12abc\r\n")
                                             << 400;
        // A chunked body has no length known in advance to hold against the limit, so the server
        // asks for one with 411.
        QTest::newRow("chunked") << rawRequest("POST", "/recaptcha",
            "Origin: " + productionOrigin + "\r\nTransfer-Encoding: chunked\r\n")
                                 << 411;
        // The header value alone is 10 bytes over the limit and no empty line follows, so the
        // server has to give up while still reading the head.
        QTest::newRow("head without end") << QByteArray("GET /recaptcha HTTP/1.1\r\nX: ")
                + QByteArray(BridgeAttempt::maxHeaderBytes + 10, 'a')
                                          << 431;
    }
    void oneAnswerPerConnection()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        DesktopRecaptchaService service;
        auto obtain = service.obtainToken();
        // Returns once the server has closed the connection or the wait has run out, so a second
        // answer would have been received too.
        const RawExchange exchange = rawExchange(_browser->port(), request);
        QCOMPARE(exchange.status(), status);
        QCOMPARE(exchange.answers(), 1);
        QVERIFY2(exchange.closed, "the connection stayed open after the answer");
        // The cross-origin header is not looked for on 404, which carries none, nor on 431, where
        // no complete head was read. The headers of a 204 are checked in requestsOtherThanPosts.
        if (status != 204 && status != 404 && status < 431)
            QVERIFY(exchange.received.contains(
                QByteArray("Access-Control-Allow-Origin: " + productionOrigin)));

        // None of them ended the attempt.
        QVERIFY(service.hasOpenAttempt());
        // A normal post on a fresh connection still completes the attempt after the refusal.
        QCOMPARE(_browser
                     ->send("POST", QStringLiteral("/recaptcha"),
                         "{\"token\":\"captcha-1\",\"nonce\":\"$NONCE\"}")
                     .status,
            200);
        QCOMPARE(runTask(std::move(obtain)), QStringLiteral("captcha-1"));
    }

    // Once the attempt has ended, nothing more is answered: not a request queued behind the
    // accepted one on its connection, not a connection that was still sending.
    void nothingIsAnsweredAfterTheOutcome()
    {
        DesktopRecaptchaService service;
        auto obtain = service.obtainToken();
        const quint16 port = _browser->port();

        // A second connection that is in the middle of its head when the attempt ends.
        QTcpSocket waiting;
        QSignalSpy waitingConnected(&waiting, &QTcpSocket::connected);
        QSignalSpy waitingClosed(&waiting, &QTcpSocket::disconnected);
        waiting.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitingConnected.wait(TestWaits::longMs));
        // The empty line is left out on purpose, so the server keeps waiting for the rest of this
        // request.
        waiting.write("POST /recaptcha HTTP/1.1\r\nOrigin: " + productionOrigin + "\r\n");

        // Filled before the length is taken: "$NONCE" has 6 characters and the real nonce 32, so a
        // length from the unfilled text would be 26 bytes short.
        const QByteArray first = _browser->fill("{\"token\":\"captcha-1\",\"nonce\":\"$NONCE\"}");
        const QByteArray second = _browser->fill("{\"token\":\"captcha-2\",\"nonce\":\"$NONCE\"}");
        // Both requests go out in a single write, so the second can already be waiting at the
        // server when the first is accepted.
        const RawExchange exchange = rawExchange(port,
            rawRequest("POST", "/recaptcha", postHead(productionOrigin, first.size()), first)
                + rawRequest(
                    "POST", "/recaptcha", postHead(productionOrigin, second.size()), second));
        QCOMPARE(exchange.status(), 200);
        QCOMPARE(exchange.answers(), 1);
        QVERIFY(exchange.closed);
        QCOMPARE(runTask(std::move(obtain)), QStringLiteral("captcha-1"));

        // The unfinished connection must be closed when the attempt ends, and without any bytes
        // being sent to it.
        QTRY_VERIFY(!waitingClosed.isEmpty());
        QVERIFY(waiting.readAll().isEmpty());
    }

    void slowRequestsTimeOut_data()
    {
        QTest::addColumn<QByteArray>("partial");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("head unfinished")
            << QByteArray("POST /oauth HTTP/1.1\r\nOrigin: " + productionOrigin + "\r\n");
        // Announces 100 bytes and sends 9, so the server is left waiting in the middle of the
        // body.
        QTest::newRow("body unfinished")
            << rawRequest("POST", "/oauth", postHead(productionOrigin, 100), "{\"token\":");
    }
    void slowRequestsTimeOut()
    {
        QFETCH(QByteArray, partial);
        DesktopOAuthService service;
        // This limit is for a single request and separate from setTimeout, which covers the
        // attempt. When it runs out the connection gets 408 and closes, while the attempt goes on.
        service.setRequestTimeout(100ms);
        auto signIn = service.signIn(OAuthProvider::google);
        const RawExchange exchange = rawExchange(_browser->port(), partial);
        QVERIFY2(exchange.closed, "a slow request held its connection");
        QCOMPARE(exchange.status(), 408);
        QVERIFY(service.hasOpenAttempt());
        service.cancel();
        QCOMPARE(errorCode(runTaskError(std::move(signIn))), QStringLiteral("cancelled_by_user"));
    }

    void exceptionTextAndLabels()
    {
        // The text wraps the code in the class name, which is why errorCode asks for code() first.
        QCOMPARE(QString::fromUtf8(DesktopOAuthException(QStringLiteral("oauth_timeout")).what()),
            QStringLiteral("DesktopOAuthException(oauth_timeout)"));
        QCOMPARE(DesktopRecaptchaException(QStringLiteral("nonce_mismatch")).toString(),
            QStringLiteral("DesktopRecaptchaException(nonce_mismatch)"));
        // The label is meant for display, while the query value is the form used in the page URL;
        // there the same provider appears as "huggingface".
        QCOMPARE(oauthProviderLabel(OAuthProvider::huggingface), QStringLiteral("Hugging Face"));
        QCOMPARE(oauthProviderQueryValue(OAuthProvider::github), QStringLiteral("github"));
    }
};

// Supplies main with an application object, which the sockets and timers need for their event
// loop. The moc include after it is required because classes with Q_OBJECT are defined in this
// source file.
QTEST_MAIN(TestDesktopBridges)
#include "test_desktop_bridges.moc"
