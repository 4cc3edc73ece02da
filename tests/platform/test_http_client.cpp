/*
 * Tests the HTTP client over real loopback connections, mostly against a scripted FakeService, and
 * with bare listeners where a connection itself has to misbehave. Covered are the order of
 * interceptors, what bodies and headers look like on the wire, how replies are decoded, how
 * failures are typed, worded and logged, the time-outs, and cancellation by reset() or
 * destruction. Requests with their own decoder run partly on other threads, so those tests hold
 * the decoder with a semaphore and share results through shared pointers, atomics or a mutex.
 * Coroutines started by a test write into its locals, so each test waits for them before it ends.
 */
#include "platform/http_client.h"
#include "support/fake_service.h"
#include "support/gate.h"
#include "support/http_expect.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {
using Log = std::shared_ptr<QStringList>;

// Besides logging, it sets an extra under its own name, so a test can see that a change made in a
// request step is still there in the options the reply carries.
QCoro::Task<HttpRequestOptions> logRequest(Log log, QString name, HttpRequestOptions options)
{
    log->append(name + QStringLiteral(".request"));
    options.extras.insert(name, true);
    co_return options;
}
// With reject set, the step throws instead of passing the reply on. The error holds the reply and
// a code made from the name, so step "a" gives "rejected_by_a" and the test can tell who refused.
QCoro::Task<HttpResponse> logResponse(Log log, QString name, bool reject, HttpResponse response)
{
    log->append(name + QStringLiteral(".reply"));
    if (reject)
        throw HttpError(HttpError::Kind::badResponse, response.requestOptions, response,
            QStringLiteral("rejected"), QStringLiteral("rejected_by_") + name);
    co_return response;
}
// Hands the error on unchanged, so the next error step and the caller see the same failure.
QCoro::Task<HttpError> logError(Log log, QString name, HttpError error)
{
    log->append(name + QStringLiteral(".error"));
    co_return error;
}

// Builds an interceptor that logs each of its four hooks as "name.hook". The coroutine hooks call
// free functions instead of being coroutines themselves: arguments are moved into the coroutine's
// frame, while a lambda's captures belong to the lambda object and could be gone when the
// coroutine resumes.
HttpInterceptor recorder(Log log, const QString& name, bool rejectReply = false)
{
    HttpInterceptor interceptor;
    interceptor.name = name;
    interceptor.onEnter = [log, name](HttpRequestOptions&) { log->append(name + u".enter"_qs); };
    interceptor.onRequest = [log, name](HttpRequestOptions options) {
        return logRequest(log, name, std::move(options));
    };
    interceptor.onResponse = [log, name, rejectReply](HttpResponse response) {
        return logResponse(log, name, rejectReply, std::move(response));
    };
    interceptor.onError
        = [log, name](HttpError error) { return logError(log, name, std::move(error)); };
    return interceptor;
}

// Holds a request in its request step, before it reaches the wire. Copies of a Gate share one
// state: the test opens its own copy and this one lets go.
QCoro::Task<HttpRequestOptions> waitAtGate(Gate gate, HttpRequestOptions options)
{
    co_await gate.wait();
    co_return options;
}

// The base URL ends in /webapi, so a request for "/ok" arrives at the route "/webapi/ok".
HttpBaseOptions baseOptions(const FakeService& fake)
{
    HttpBaseOptions options;
    options.baseUrl = QUrl(fake.url(u"/webapi"_qs));
    options.headers
        = HttpHeaders { { "content-type", "application/json" }, { "accept", "application/json" } };
    return options;
}

// A decoder that records the thread it runs on, then waits until the test releases it.
struct HeldDecoder {
    // Both parts are shared pointers because the decode function runs on another thread and may
    // still hold them when the test has returned.
    std::shared_ptr<QSemaphore> held = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<QThread*>> thread
        = std::make_shared<std::atomic<QThread*>>(nullptr);

    bool started() const { return thread->load() != nullptr; }
    void release() const { held->release(); }
    // Makes a function that owns its share of the state and so does not depend on this object. The
    // thread is stored before the wait, which is why started() turns true while the decoder is
    // still held. Calling release() early does no harm, as the semaphore keeps count.
    std::function<std::optional<json::Value>(const QByteArray&)> decode() const
    {
        return [held = held, thread = thread](const QByteArray& bytes) {
            thread->store(QThread::currentThread());
            // The wait ends after ten seconds at the latest, so a test that fails before release()
            // does not block the decoding thread for good; it then decodes all the same.
            held->tryAcquire(1, 10000);
            return json::tryParse(bytes);
        };
    }
};

const char* const secret = "SECRET-TOKEN-123";

// A request that carries the secret in a header and in its body.
HttpRequestOptions secretRequest(const QString& path)
{
    HttpRequestOptions options;
    options.method = "POST";
    options.path = path;
    options.headers.set("auth", secret);
    options.body = json::Value(json::Object { { "token", secret } });
    return options;
}

// The bytes a body puts on the wire.
QByteArray wireOf(const HttpBody& body)
{
    // The expected bytes for each kind of body: JSON is serialized, bytes go out as they are, text
    // becomes UTF-8, and a request without a body puts nothing on the wire.
    if (const auto* value = std::get_if<json::Value>(&body))
        return json::serialize(*value);
    if (const auto* bytes = std::get_if<QByteArray>(&body))
        return *bytes;
    if (const auto* text = std::get_if<QString>(&body))
        return text->toUtf8();
    return {};
}

// what() and message() are separate texts, so both are searched. A failed check marks the test as
// failed but returns from this helper only, not from the test that called it.
void verifyNoSecret(const HttpError& error)
{
    QVERIFY2(!QByteArray(error.what()).contains(secret), error.what());
    QVERIFY(!error.message().contains(QString::fromLatin1(secret)));
}

// The text form is `text`; the request, the method and Qt's name for the failure are in the one
// log record of the failure, and only there.
void verifyWording(const HttpError& error, const LogCapture& log, const QString& text)
{
    // what() holds the sentence meant for the user and nothing technical; the comparison is exact,
    // so a method or an address slipping into it would fail.
    const QString shown = QString::fromUtf8(error.what());
    QCOMPARE(shown, text);
    QList<const LogRecord*> records;
    for (const LogRecord& record : log.records) {
        // Records from other loggers don't count. The size check below also guards the access to
        // records[0].
        if (record.loggerName == u"Http"_qs)
            records.append(&record);
    }
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0]->level, LogLevel::Warning);
    QCOMPARE(records[0]->message, u"Request failed: "_qs + text);
    const QString detail = records[0]->error.value_or(QString());
    QVERIFY2(detail.contains(u"POST http://127.0.0.1:"_qs), qPrintable(detail));
    QVERIFY2(detail.contains(HttpError::kindName(error.kind())), qPrintable(detail));
    QVERIFY(!detail.contains(QString::fromLatin1(secret)));
}
} // namespace

// Lets test columns and QFETCH carry an HttpBody. The macro specializes a Qt template and has to
// stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(HttpBody)

// What a request's body watcher was told, from the network thread; the watcher may outlive
// the test that set it.
class WatchedBody {
public:
    // Holds the pointer as it was reported and no copy of the bytes. A null pointer is a report
    // too: it says that the bytes are being given up.
    struct Call {
        const char* data = nullptr;
        qsizetype size = 0;
    };
    // The returned function shares the state, so it stays usable after this object is gone. Its
    // third argument is ignored.
    std::function<void(const char*, qsizetype, qsizetype)> watch() const
    {
        return [state = _state](const char* data, qsizetype size, qsizetype) {
            const std::lock_guard lock(state->mutex);
            state->calls.push_back({ data, size });
        };
    }
    // Returns a copy made under the lock, so the caller can walk through it while the network
    // thread goes on adding calls.
    std::vector<Call> calls() const
    {
        const std::lock_guard lock(_state->mutex);
        return _state->calls;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class TestHttpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void interceptorsRunInOrderAroundTheWire()
    {
        FakeService fake;
        fake.on("POST", u"/webapi/ok"_qs).reply(200, json::Object { { "status", "ok" } });
        fake.on("POST", u"/webapi/missing"_qs).reply(404, json::Object { { "error", "nope" } });
        HttpClient client(baseOptions(fake));
        auto log = std::make_shared<QStringList>();
        client.addInterceptor(recorder(log, u"a"_qs));
        client.addInterceptor(recorder(log, u"b"_qs));
        // The client brings a content-type step of its own, which stands before those that were
        // added.
        QCOMPARE(client.interceptorNames(), (QStringList { u"content-type"_qs, u"a"_qs, u"b"_qs }));

        const HttpResponse response = runTask(client.post(u"/ok"_qs));
        QCOMPARE(response.statusCode, 200);
        // The enter hooks of both interceptors run before the first request step. Reply steps run
        // in the same order as request steps, a before b, and not in reverse.
        QCOMPARE(*log,
            (QStringList { u"a.enter"_qs, u"b.enter"_qs, u"a.request"_qs, u"b.request"_qs,
                u"a.reply"_qs, u"b.reply"_qs }));
        // What the request steps changed is what the reply carries.
        QVERIFY(response.requestOptions.extras.value(u"a"_qs).toBool());

        log->clear();
        const HttpError error = expectHttpError(client.post(u"/missing"_qs));
        QCOMPARE(error.kind(), HttpError::Kind::badResponse);
        // A 404 takes the error steps in place of the reply steps, so no ".reply" entry appears.
        QCOMPARE(*log,
            (QStringList { u"a.enter"_qs, u"b.enter"_qs, u"a.request"_qs, u"b.request"_qs,
                u"a.error"_qs, u"b.error"_qs }));
    }

    void rejectingReplyStepSkipsErrorSteps()
    {
        FakeService fake;
        fake.on("POST", u"/webapi/ok"_qs).reply(200, json::Object { { "status", "ok" } });
        HttpClient client(baseOptions(fake));
        auto log = std::make_shared<QStringList>();
        // "a" refuses a good reply. That ends the chain: "b" never sees the reply, and neither
        // error step runs. The caller gets the error that "a" threw, with the 200 reply still
        // inside.
        client.addInterceptor(recorder(log, u"a"_qs, true));
        client.addInterceptor(recorder(log, u"b"_qs));
        const HttpError error = expectHttpError(client.post(u"/ok"_qs));
        QCOMPARE(error.error(), std::optional<QString>(u"rejected_by_a"_qs));
        QCOMPARE(error.response()->statusCode, 200);
        QCOMPARE(*log,
            (QStringList {
                u"a.enter"_qs, u"b.enter"_qs, u"a.request"_qs, u"b.request"_qs, u"a.reply"_qs }));
    }

    void removedInterceptorNoLongerRuns()
    {
        FakeService fake;
        HttpClient client(baseOptions(fake));
        auto log = std::make_shared<QStringList>();
        const int id = client.addInterceptor(recorder(log, u"a"_qs));
        client.removeInterceptor(id);
        QCOMPARE(client.interceptorNames(), QStringList { u"content-type"_qs });
        // No route is set up, so the request fails. Had the interceptor still been in place, it
        // would have logged at least "a.enter".
        expectHttpError(client.post(u"/anything"_qs));
        QVERIFY(log->isEmpty());
    }

    void bodiesReachTheWire_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<HttpBody>("body");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("contentType");
        // The same type is expected in each row, also for text and raw bytes: the kind of body
        // does not change the default header.
        const QByteArray json = "application/json";
        QTest::newRow("GET without body")
            << QByteArray("GET") << HttpBody() << QByteArray() << json;
        QTest::newRow("POST without body")
            << QByteArray("POST") << HttpBody() << QByteArray() << json;
        QTest::newRow("GET with a JSON body")
            << QByteArray("GET") << HttpBody(json::Value(json::Object { { "token", "t" } }))
            << QByteArray("{\"token\":\"t\"}") << json;
        // The keys are not in alphabetical order, and 720.0 stands next to 720, so both a sorted
        // object and a double written as an integer would show.
        QTest::newRow("POST JSON keeps key order")
            << QByteArray("POST")
            << HttpBody(json::Value(json::Object { { "z", 1 }, { "a", 720.0 }, { "m", 720 } }))
            << QByteArray("{\"z\":1,\"a\":720.0,\"m\":720}") << json;
        QTest::newRow("POST text") << QByteArray("POST") << HttpBody(u"{\"raw\": 1}"_qs)
                                   << QByteArray("{\"raw\": 1}") << json;
        QTest::newRow("PUT bytes") << QByteArray("PUT") << HttpBody(QByteArray("\x01\x02", 2))
                                   << QByteArray("\x01\x02", 2) << json;
    }
    void bodiesReachTheWire()
    {
        QFETCH(QByteArray, method);
        QFETCH(HttpBody, body);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, contentType);
        FakeService fake;
        fake.on(method, u"/webapi/echo"_qs).reply(200, json::Object {});
        HttpClient client(baseOptions(fake));
        HttpRequestOptions options;
        options.method = method;
        // The query is written into the path. It arrives apart from it, so the route still matches
        // "/webapi/echo" and the fake records "x=1".
        options.path = u"/echo?x=1"_qs;
        options.body = body;
        options.headers.set("Accept", "text/plain");
        runTask(client.request(options));
        const auto requests = fake.requests(u"/webapi/echo"_qs);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, method);
        QCOMPARE(requests[0].query, u"x=1"_qs);
        QCOMPARE(requests[0].body, wire);
        QCOMPARE(requests[0].header("content-type"), std::optional<QByteArray>(contentType));
        // A request header replaces the default of the same name, whatever its case.
        QCOMPARE(requests[0].header("accept"), std::optional<QByteArray>("text/plain"));
    }

    void absoluteUrlIgnoresBaseUrl()
    {
        FakeService fake;
        fake.on("GET", u"/elsewhere"_qs).reply(200, json::Array { 1, 2 });
        HttpBaseOptions options = baseOptions(fake);
        // The base URL points to another port than the fake's, so the request could not arrive if
        // the base were used.
        options.baseUrl = QUrl(u"http://127.0.0.1:1/api/v1"_qs);
        HttpClient client(options);
        const HttpResponse response = runTask(client.get(fake.url(u"/elsewhere"_qs)));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.data->is_array());
    }

    void repliesAreDecoded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("isJson");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("object") << 200 << QByteArray("{\"status\":\"ok\",\"n\":720}") << true
                                << true;
        QTest::newRow("list") << 200 << QByteArray("[1,2]") << true << false;
        QTest::newRow("scalar") << 200 << QByteArray("42") << true << false;
        // A JSON string whose content looks like an object is decoded once and stays a string;
        // nothing parses it a second time.
        QTest::newRow("JSON text")
            << 200 << QByteArray("\"{\\\"error\\\":\\\"x\\\"}\"") << true << false;
        // Each row is sent as application/json, this one too, so it is the body and not the
        // announced type that decides whether there is data.
        QTest::newRow("html") << 200 << QByteArray("<html>maintenance</html>") << false << false;
        QTest::newRow("truncated JSON") << 200 << QByteArray("{\"status\":") << false << false;
        // An empty 204 is a success without data, not an error.
        QTest::newRow("empty") << 204 << QByteArray() << false << false;
    }
    void repliesAreDecoded()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, raw);
        QFETCH(bool, isJson);
        QFETCH(bool, isObject);
        FakeService fake;
        fake.on("GET", u"/webapi/r"_qs).replyRaw(status, raw, "application/json");
        HttpClient client(baseOptions(fake));
        const HttpResponse response = runTask(client.get(u"/r"_qs));
        QCOMPARE(response.statusCode, status);
        // The raw bytes are kept in each case, whether or not they could be decoded.
        QCOMPARE(response.rawBody, raw);
        QCOMPARE(response.data.has_value(), isJson);
        if (isObject) {
            // Just one row holds an object; its "n" is 720.
            QCOMPARE(json::getInt(response.jsonObject(), "n"), std::optional<qint64>(720));
            return;
        }
        // Where an object is required the caller gets a clear, typed error with the raw text.
        try {
            // Throws in both remaining cases: when nothing could be decoded, and when the value is
            // a list, a number or a string.
            response.jsonObject();
            QFAIL("expected an error");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpError::Kind::badResponse);
            QCOMPARE(error.response()->rawBody, raw);
            // The message quotes the beginning of the body. For the empty body this holds
            // trivially, since each string contains the empty one.
            QVERIFY(error.message().contains(QString::fromUtf8(raw.left(20))));
            QCOMPARE(QString::fromUtf8(error.what()),
                u"The service sent a reply that could not be read."_qs);
        }
    }

    void everyErrorStatusIsBadResponse_data()
    {
        QTest::addColumn<int>("status");
        // 300 is the lowest status tried, so redirects count as errors as well. 401 and 407 are on
        // the list because Qt has authentication handling of its own for them, which must not
        // change the outcome.
        for (int status :
            { 300, 400, 401, 403, 404, 405, 407, 409, 410, 418, 429, 500, 501, 503, 599 })
            QTest::addRow("%d", status) << status;
    }
    void everyErrorStatusIsBadResponse()
    {
        QFETCH(int, status);
        FakeService fake;
        fake.on("POST", u"/webapi/x"_qs).replyRaw(status, "plain words");
        HttpClient client(baseOptions(fake));
        // Capturing has to begin before the request, because the record is written when it fails.
        const LogCapture log;
        const HttpError error = expectHttpError(client.post(u"/x"_qs));
        QCOMPARE(error.kind(), HttpError::Kind::badResponse);
        QCOMPARE(error.response()->statusCode, status);
        QCOMPARE(error.response()->rawBody, QByteArray("plain words"));
        QVERIFY(!error.response()->data);
        verifyWording(error, log, u"The service answered with an error (%1)."_qs.arg(status));
    }

    void errorStatusIsBadResponseWithReply()
    {
        FakeService fake;
        fake.on("POST", u"/webapi/x"_qs).reply(500, json::Object { { "error", "boom" } });
        HttpClient client(baseOptions(fake));
        const HttpError error = expectHttpError(client.request(secretRequest(u"/x"_qs)));
        QCOMPARE(error.kind(), HttpError::Kind::badResponse);
        QVERIFY(error.response());
        QCOMPARE(error.response()->statusCode, 500);
        QCOMPARE(json::getString(error.response()->data->as_object(), "error"),
            std::optional<QString>(u"boom"_qs));
        // message() names the status for the log or a developer; verifyNoSecret() then makes sure
        // it doesn't quote the request that carried the token.
        QVERIFY(error.message().contains(u"500"_qs));
        verifyNoSecret(error);
    }

    void redirectIsNotFollowed()
    {
        FakeService fake;
        // Another host name for the same server: the auth header must not travel there.
        const QByteArray elsewhere
            = "http://localhost:" + QByteArray::number(fake.port()) + "/target";
        fake.on("POST", u"/webapi/moved"_qs).reply(302).header("Location", elsewhere);
        fake.on("POST", u"/webapi/relative"_qs).reply(307).header("Location", "/target");
        HttpClient client(baseOptions(fake));
        // One redirect is absolute and leads to another host name, the other is relative and stays
        // on the same one; neither may be followed. The two requests counted at the end are the
        // two originals.
        for (const QString& path : { u"/moved"_qs, u"/relative"_qs }) {
            const HttpError error = expectHttpError(client.request(secretRequest(path)));
            QCOMPARE(error.kind(), HttpError::Kind::badResponse);
            QVERIFY(error.response()->statusCode == 302 || error.response()->statusCode == 307);
        }
        QCOMPARE(fake.count(u"/target"_qs), 0);
        QCOMPARE(fake.requests().size(), 2);
    }

    void transportFailuresAreTyped_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using K = HttpError::Kind;
        const QString unreachable
            = u"Could not reach the service. Check your connection and try again."_qs;
        const QString late = u"The service did not answer in time."_qs;
        QTest::newRow("dropped connection")
            << u"drop"_qs << true << int(K::connectionError) << unreachable;
        QTest::newRow("refused connection")
            << u"refused"_qs << true << int(K::connectionError) << unreachable;
        QTest::newRow("never answers") << u"never"_qs << true << int(K::receiveTimeout) << late;
        QTest::newRow("never answers, no body")
            << u"never"_qs << false << int(K::receiveTimeout) << late;
        QTest::newRow("answers too slowly") << u"slow"_qs << true << int(K::receiveTimeout) << late;
    }
    void transportFailuresAreTyped()
    {
        QFETCH(QString, script);
        QFETCH(bool, withBody);
        QFETCH(int, kind);
        QFETCH(QString, text);
        FakeService fake;
        // The route is taken by reference, so the script chosen below changes the one the fake
        // holds. "refused" gets no script, because that request never comes here.
        auto& route = fake.on("POST", u"/webapi/x"_qs);
        if (script == u"drop"_qs)
            route.drop();
        else if (script == u"never"_qs)
            route.never();
        else if (script == u"slow"_qs)
            route.reply(200, json::Object {}).delay(2s);
        HttpBaseOptions options = baseOptions(fake);
        if (script == u"refused"_qs) {
            // The listener lives only in this block. It finds a free port, and its destructor
            // closes it, so the address no longer accepts connections when the request is made.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            options.baseUrl
                = QUrl(QStringLiteral("http://127.0.0.1:%1/webapi").arg(closed.serverPort()));
        }
        // The slow route answers after 2 s, far beyond these 300 ms, so its reply comes too late
        // and counts as a receive time-out like no reply at all.
        options.receiveTimeout = 300ms;
        // Short too, so a small body that was sent cannot be taken for a stalled upload.
        options.sendTimeout = 200ms;
        HttpClient client(options);
        HttpRequestOptions request = secretRequest(u"/x"_qs);
        if (!withBody)
            request.body = {};
        const LogCapture log;
        const HttpError error = expectHttpError(client.request(request));
        QCOMPARE(int(error.kind()), kind);
        QVERIFY(!error.response());
        verifyNoSecret(error);
        verifyWording(error, log, text);
    }

    // The service read the request and closed the connection without answering: it may have
    // acted, so the request must not go out again, neither on a fresh connection nor on one an
    // earlier answer kept alive.
    void aWriteLostAfterArrivingGoesOutOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<HttpBody>("body");
        QTest::addColumn<bool>("keptAlive");
        const HttpBody json = json::Value(json::Object { { "amount", 300 } });
        // Six kinds of request over two kinds of connection give twelve rows. PUT, DELETE and GET
        // are among them because HTTP calls them idempotent, which a transport may take as leave
        // to repeat them.
        for (const bool keptAlive : { false, true }) {
            const char* const connection = keptAlive ? "kept alive" : "fresh";
            QTest::addRow("POST JSON, %s", connection) << QByteArray("POST") << json << keptAlive;
            QTest::addRow("POST empty, %s", connection)
                << QByteArray("POST") << HttpBody() << keptAlive;
            QTest::addRow("PUT bytes, %s", connection)
                << QByteArray("PUT") << HttpBody(QByteArray(256 * 1024, 'x')) << keptAlive;
            QTest::addRow("PATCH text, %s", connection)
                << QByteArray("PATCH") << HttpBody(u"name=rig"_qs) << keptAlive;
            QTest::addRow("DELETE empty, %s", connection)
                << QByteArray("DELETE") << HttpBody() << keptAlive;
            QTest::addRow("GET with a body, %s", connection)
                << QByteArray("GET") << json << keptAlive;
        }
    }
    void aWriteLostAfterArrivingGoesOutOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(HttpBody, body);
        QFETCH(bool, keptAlive);
        FakeService fake;
        fake.on("GET", u"/webapi/ping"_qs).reply(200, json::Object {});
        fake.on(method, u"/webapi/x"_qs).drop();
        HttpBaseOptions base = baseOptions(fake);
        // Long enough that the closed connection is what ends the request, and not the clock.
        base.receiveTimeout = 10s;
        HttpClient client(base);
        // This first answer leaves an open connection behind for the request under test. The last
        // check compares connections to prove that it was really used.
        if (keptAlive)
            runTask(client.get(u"/ping"_qs));
        HttpRequestOptions request;
        request.method = method;
        request.path = u"/x"_qs;
        request.body = body;
        const HttpError error = expectHttpError(client.request(request));
        QCOMPARE(error.kind(), HttpError::Kind::connectionError);
        QVERIFY(error.mayHaveReachedService());
        QVERIFY(!error.response());
        // Another request through the same transport finds nothing more on its way.
        runTask(client.get(u"/ping"_qs));
        const QList<RecordedRequest> arrived = fake.requests(u"/webapi/x"_qs);
        // Counted after the second ping, so a repeat that was still on its way has had time to
        // arrive. The body is compared as well, since a request cut short would also count as one.
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived[0].body, wireOf(body));
        if (keptAlive)
            QCOMPARE(arrived[0].connection, fake.requests(u"/webapi/ping"_qs).first().connection);
    }

    // A connection that never came about cannot have reached the service.
    void aRefusedConnectionReachedNothing()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        HttpBaseOptions options;
        // The port is read before close(), because a server that no longer listens reports port 0.
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        HttpClient client(options);
        const HttpError error = expectHttpError(client.request(secretRequest(u"/x"_qs)));
        QCOMPARE(error.kind(), HttpError::Kind::connectionError);
        QVERIFY(!error.mayHaveReachedService());
    }

    void connectTimeout()
    {
        FullBacklogListener listener;
        if (!listener.isReady())
            QSKIP("this kernel completes every loopback handshake");
        HttpBaseOptions options;
        options.baseUrl = QUrl(listener.origin());
        // Connecting may take 300 ms and receiving 5 s. The kind of the error and the limit of 3 s
        // below show together that the connect timer ended the request.
        options.connectTimeout = 300ms;
        options.receiveTimeout = 5s;
        HttpClient client(options);
        QElapsedTimer clock;
        clock.start();
        const HttpError error = expectHttpError(client.request(secretRequest(u"/x"_qs)));
        QCOMPARE(error.kind(), HttpError::Kind::connectTimeout);
        QVERIFY(clock.elapsed() < 3000);
        verifyNoSecret(error);
    }

    void sendTimeout()
    {
        SilentListener listener;
        HttpBaseOptions options;
        options.baseUrl = QUrl(listener.origin());
        options.connectTimeout = 5s;
        // The shortest of the three limits by far. The connection is accepted at once and the
        // upload then stalls, so after half a second the send timer is the one that must strike.
        options.sendTimeout = 500ms;
        options.receiveTimeout = 5s;
        HttpClient client(options);
        HttpRequestOptions request;
        request.method = "POST";
        request.path = u"/upload"_qs;
        // Far more than the socket buffers of both ends hold.
        request.body = QByteArray(64 * 1024 * 1024, 'x');
        const HttpError error = expectHttpError(client.request(request));
        QCOMPARE(error.kind(), HttpError::Kind::sendTimeout);
    }

    // An empty write has a body of its own too, of which Qt reports nothing until the reply: a
    // service that sits on it must not look like one that was never reached.
    void perRequestTimeoutWins_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("ownDecoder");
        QTest::newRow("GET") << QByteArray("GET") << false;
        QTest::newRow("empty POST") << QByteArray("POST") << false;
        // Sent and timed on the network thread.
        QTest::newRow("GET with a decoder") << QByteArray("GET") << true;
    }
    void perRequestTimeoutWins()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, ownDecoder);
        FakeService fake;
        fake.on(method, u"/webapi/x"_qs).never();
        HttpBaseOptions options = baseOptions(fake);
        // A connect or send time-out must not strike while the service sits on the request.
        options.connectTimeout = 400ms;
        options.sendTimeout = 400ms;
        // The request's own 1500 ms must replace these 60 s: expectHttpError() is given 8000 to
        // wait, so the client's value would come too late. 1500 ms is also longer than the 400 ms
        // above, so a connect or send timer still running would strike first and give another
        // kind.
        options.receiveTimeout = 60s;
        HttpClient client(options);
        HttpRequestOptions request;
        request.method = method;
        request.path = u"/x"_qs;
        request.receiveTimeout = 1500ms;
        // With a decoder the request takes the other route through the client, and the same
        // time-out has to hold there.
        if (ownDecoder)
            request.decode = [](const QByteArray& bytes) { return json::tryParse(bytes); };
        QCOMPARE(
            expectHttpError(client.request(request), 8000).kind(), HttpError::Kind::receiveTimeout);
    }

    void resetCancelsWhatIsInFlight()
    {
        FakeService fake;
        fake.on("POST", u"/webapi/wait"_qs).never();
        fake.on("POST", u"/webapi/ok"_qs).reply(200, json::Object { { "status", "ok" } });
        HttpBaseOptions options = baseOptions(fake);
        options.receiveTimeout = 30s;
        HttpClient client(options);
        auto log = std::make_shared<QStringList>();
        client.addInterceptor(recorder(log, u"a"_qs));
        QNetworkAccessManager* const before = client.manager();

        std::optional<HttpError> first;
        std::optional<HttpError> second;
        // The lambda captures nothing and takes pointers as arguments, which are copied into the
        // coroutine's frame. Both targets are locals of the test, so it has to see them filled
        // before it returns.
        auto catcher = [](HttpClient* client, std::optional<HttpError>* out) -> QCoro::Task<void> {
            try {
                co_await client->post(u"/wait"_qs);
            } catch (const HttpError& error) {
                *out = error;
            }
        };
        auto one = catcher(&client, &first);
        auto two = catcher(&client, &second);
        // Both requests must be at the service first, so that the reset meets them in flight.
        QVERIFY(fake.waitForRequests(u"/webapi/wait"_qs, 2));
        QElapsedTimer clock;
        clock.start();
        client.reset();
        QTRY_VERIFY(first && second);
        // The receive time-out is 30 s, so an end within two seconds is the work of the reset.
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(first->kind(), HttpError::Kind::cancel);
        QCOMPARE(second->kind(), HttpError::Kind::cancel);
        // The error steps still ran for the cancelled requests.
        QVERIFY(log->contains(u"a.error"_qs));

        QVERIFY(client.manager() != before);
        // The manager is new, but the options and the interceptors are those from before, each
        // present once, and the next request works without further setup.
        QCOMPARE(client.options().baseUrl, options.baseUrl);
        QCOMPARE(client.options().receiveTimeout, 30s);
        QCOMPARE(client.interceptorNames(), (QStringList { u"content-type"_qs, u"a"_qs }));
        QCOMPARE(runTask(client.post(u"/ok"_qs)).statusCode, 200);
    }

    void resetCancelsRequestStillInItsSteps()
    {
        FakeService fake;
        HttpClient client(baseOptions(fake));
        Gate gate;
        HttpInterceptor slow;
        slow.name = u"slow"_qs;
        slow.onRequest
            = [gate](HttpRequestOptions options) { return waitAtGate(gate, std::move(options)); };
        client.addInterceptor(slow);
        std::optional<HttpError> caught;
        auto catcher = [](HttpClient* client, std::optional<HttpError>* out) -> QCoro::Task<void> {
            try {
                co_await client->post(u"/x"_qs);
            } catch (const HttpError& error) {
                *out = error;
            }
        };
        auto task = catcher(&client, &caught);
        // No turn of the event loop is needed: the task runs at once up to its first wait, which
        // is the gate.
        QCOMPARE(gate.waiting(), 1);
        // The reset comes while the request is still held, the gate opens afterwards. The request
        // then goes on with its steps and has to notice that it was cancelled before anything is
        // sent, so the fake records no request.
        client.reset();
        gate.open();
        QTRY_VERIFY(caught);
        QCOMPARE(caught->kind(), HttpError::Kind::cancel);
        QCOMPARE(fake.requests().size(), 0);
    }

    // A request's own decoder is for large replies: it runs on a pool thread while the event
    // loop goes on, and its result is the reply's data.
    void decoderRunsOffTheEventLoop()
    {
        FakeService fake;
        fake.on("GET", u"/webapi/big"_qs)
            .replyRaw(200, QByteArray("{\"n\":1}"), "application/json");
        HttpClient client(baseOptions(fake));
        const HeldDecoder decoder;
        HttpRequestOptions options;
        options.path = u"/big"_qs;
        options.decode = decoder.decode();
        std::optional<HttpResponse> response;
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<HttpResponse>* out) -> QCoro::Task<void> {
            *out = co_await client->request(std::move(options));
        };
        auto task = catcher(&client, std::move(options), &response);
        QTRY_VERIFY(decoder.started());
        QVERIFY(decoder.thread->load() != QThread::currentThread());
        bool turned = false;
        // A timer of zero fires only if the event loop turns. It does so while the decoder is
        // held, which shows that the decoder does not block it; the reply stays empty until
        // release().
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(!response);
        decoder.release();
        QTRY_VERIFY(response);
        QCOMPARE(json::getInt(response->jsonObject(), "n"), std::optional<qint64>(1));
    }

    // A large reply is joined and read on the decoders' thread even without a decoder of its
    // own, so it waits behind a held decode there; a small one is read at once.
    void largeRepliesAreReadOffTheEventLoop()
    {
        // The list starts with 0 and count with 1, and each round appends count before raising it,
        // so count ends as the number of elements: "[0,1,2]" would leave it at 3. The size check
        // after decoding relies on that.
        QByteArray big = "{\"n\":[0";
        int count = 1;
        for (; big.size() < 2 * 1024 * 1024; ++count)
            big += ',' + QByteArray::number(count);
        big += "]}";
        FakeService fake;
        fake.on("GET", u"/webapi/held"_qs).replyRaw(200, QByteArray("{}"), "application/json");
        fake.on("GET", u"/webapi/big"_qs).replyRaw(200, big, "application/json");
        fake.on("GET", u"/webapi/small"_qs)
            .replyRaw(200, QByteArray("{\"n\":2}"), "application/json");
        HttpClient client(baseOptions(fake));
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<HttpResponse>* out) -> QCoro::Task<void> {
            *out = co_await client->request(std::move(options));
        };
        const HeldDecoder ahead;
        HttpRequestOptions heldOptions;
        heldOptions.path = u"/held"_qs;
        heldOptions.decode = ahead.decode();
        std::optional<HttpResponse> held;
        auto heldTask = catcher(&client, std::move(heldOptions), &held);
        // The held decoder has to occupy its thread before the large reply is asked for, or that
        // reply could be read first.
        QTRY_VERIFY(ahead.started());

        HttpRequestOptions bigOptions;
        bigOptions.path = u"/big"_qs;
        std::optional<HttpResponse> large;
        auto largeTask = catcher(&client, std::move(bigOptions), &large);
        HttpRequestOptions smallOptions;
        smallOptions.path = u"/small"_qs;
        std::optional<HttpResponse> small;
        auto smallTask = catcher(&client, std::move(smallOptions), &small);
        // The small reply is complete while the decoder ahead is still held, so it did not wait in
        // the same queue.
        QTRY_VERIFY(small);
        QCOMPARE(json::getInt(small->jsonObject(), "n"), std::optional<qint64>(2));
        QVERIFY(fake.waitForRequests(u"/webapi/big"_qs, 1));
        // Gives the large body time to come in, so that its missing result means waiting for the
        // decoders and not for the network.
        QTest::qWait(300);
        QVERIFY(!large);

        ahead.release();
        QTRY_VERIFY(large);
        QCOMPARE(large->rawBody, big);
        QCOMPARE(json::getArray(large->jsonObject(), "n")->size(), std::size_t(count));
        QTRY_VERIFY(held);
    }

    // A body for a decoder is taken in pieces as it arrives and joined as they come: the decoder
    // still sees it whole and in order, and so does the reply's raw body, whatever the status,
    // also when the pieces wait behind another decode.
    void decoderSeesALargeBodyWhole_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("decodersBusy");
        QTest::newRow("ok") << 200 << false;
        QTest::newRow("server error") << 500 << false;
        QTest::newRow("decoders busy") << 200 << true;
    }
    void decoderSeesALargeBodyWhole()
    {
        QFETCH(int, status);
        QFETCH(bool, decodersBusy);
        // The body is a row of rising numbers, "0 1 2 ...", so pieces joined in the wrong order or
        // left out would not compare equal.
        QByteArray body = "{\"s\":\"";
        for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
            body += QByteArray::number(i) + ' ';
        body += "\"}";
        FakeService fake;
        fake.on("GET", u"/webapi/big"_qs).replyRaw(status, body, "application/json");
        fake.on("GET", u"/webapi/first"_qs)
            .replyRaw(200, QByteArray("{\"n\":1}"), "application/json");
        HttpClient client(baseOptions(fake));

        // Another reply's decode holds the decoders' thread until the large body is in.
        const HeldDecoder ahead;
        std::optional<HttpResponse> first;
        // Declared outside the block below, so the task is kept until the test ends.
        QCoro::Task<void> firstTask;
        if (decodersBusy) {
            HttpRequestOptions options;
            options.path = u"/first"_qs;
            options.decode = ahead.decode();
            // The lambda is called on the spot and the lambda object is gone right after. That
            // works because it captures nothing: what the coroutine needs is in its arguments.
            firstTask = [](HttpClient* client, HttpRequestOptions options,
                            std::optional<HttpResponse>* out) -> QCoro::Task<void> {
                *out = co_await client->request(std::move(options));
            }(&client, std::move(options), &first);
            QTRY_VERIFY(ahead.started());
        }
        // Written on the decoding thread and read here only once rawBody is set, by which time the
        // decoder is done. The room starts at -1, so a decoder that never ran fails the check for
        // 64 bytes below.
        auto seen = std::make_shared<QByteArray>();
        auto roomAfter = std::make_shared<qsizetype>(-1);
        const WatchedBody watched;
        HttpRequestOptions options;
        options.path = u"/big"_qs;
        // Assigning the QByteArray shares its block and copies no bytes, so "seen" keeps alive the
        // very block the decoder was given.
        options.decode = [seen, roomAfter](const QByteArray& bytes) {
            *seen = bytes;
            *roomAfter = bytes.capacity() - bytes.size();
            return json::tryParse(bytes);
        };
        options.watchBody = watched.watch();
        std::optional<QByteArray> rawBody;
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<QByteArray>* out) -> QCoro::Task<void> {
            // The 500 row ends in an exception, so the raw body is taken from the error's reply
            // there. An error without a reply yields an empty array, which ends the wait and then
            // fails the comparison instead of running into the time limit.
            try {
                const HttpResponse response = co_await client->request(std::move(options));
                *out = response.rawBody;
            } catch (const HttpError& error) {
                *out = error.response() ? error.response()->rawBody : QByteArray();
            }
        };
        auto task = catcher(&client, std::move(options), &rawBody);
        if (decodersBusy) {
            QVERIFY(fake.waitForRequests(u"/webapi/big"_qs, 1));
            // The body's pieces come in while the decode ahead of them waits.
            QTest::qWait(300);
            QVERIFY(!rawBody);
            ahead.release();
            QTRY_VERIFY(first);
        }
        QTRY_VERIFY_WITH_TIMEOUT(rawBody, 20000);
        QVERIFY(*seen == body);
        QVERIFY(*rawBody == body);
        // Room for the list reader's read-ahead, so that it reads the body in place.
        QVERIFY2(*roomAfter >= 64, qPrintable(QString::number(*roomAfter)));
        // The watcher saw the block fill, in place: the one the decoder reads.
        const std::vector<WatchedBody::Call> calls = watched.calls();
        QVERIFY(!calls.empty());
        // The reported sizes may repeat but not shrink, and the last must be the full length.
        // Reports with a null pointer carry no block and are passed over.
        qsizetype last = 0;
        for (const WatchedBody::Call& call : calls) {
            if (!call.data)
                continue;
            QCOMPARE(call.data, seen->constData());
            QVERIFY(call.size >= last);
            last = call.size;
        }
        QCOMPARE(last, body.size());
    }

    // A peer's announced length is believed only up to a bound: a body far shorter than the
    // terabyte it announced fails as a transport failure, and nothing tries to hold a terabyte.
    void announcedLengthIsOnlyAHint()
    {
        // A bare server is used because the reply has to lie about its length: it announces
        // 1099511627776 bytes and sends 2 MiB.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QByteArray piece(2 * 1024 * 1024, ' ');
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &piece] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &piece] {
                // readyRead can come more than once for one request; the property makes sure that
                // a single answer is written.
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 1099511627776\r\n\r\n");
                socket->write(piece);
                // The socket closes after its pending data has been written, so the client gets
                // the whole piece and then meets the end of the connection too early.
                socket->disconnectFromHost();
            });
        });
        HttpBaseOptions options;
        options.baseUrl
            = QUrl(QStringLiteral("http://127.0.0.1:%1/webapi").arg(server.serverPort()));
        HttpClient client(options);
        HttpRequestOptions request;
        request.path = u"/big"_qs;
        request.decode = [](const QByteArray& bytes) { return json::tryParse(bytes); };
        const WatchedBody watched;
        request.watchBody = watched.watch();
        const HttpError error = expectHttpError(client.request(request));
        QCOMPARE(int(error.kind()), int(HttpError::Kind::connectionError));
        QVERIFY(!error.response());
        // Whatever read the bytes as they came was told that they go.
        QTRY_VERIFY(!watched.calls().empty() && !watched.calls().back().data);
    }

    // A reset (a session wipe) while the decoder runs drops the reply.
    void resetWhileDecodingCancels()
    {
        FakeService fake;
        fake.on("GET", u"/webapi/big"_qs)
            .replyRaw(200, QByteArray("{\"n\":1}"), "application/json");
        HttpClient client(baseOptions(fake));
        const HeldDecoder decoder;
        HttpRequestOptions options;
        options.path = u"/big"_qs;
        options.decode = decoder.decode();
        std::optional<HttpError> caught;
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<HttpError>* out) -> QCoro::Task<void> {
            try {
                co_await client->request(std::move(options));
            } catch (const HttpError& error) {
                *out = error;
            }
        };
        auto task = catcher(&client, std::move(options), &caught);
        QTRY_VERIFY(decoder.started());
        // The reset falls between the start of the decoder and its release, so the decode still
        // finishes. Its result belongs to a cancelled request and must not reach the caller as a
        // reply.
        client.reset();
        decoder.release();
        QTRY_VERIFY(caught);
        QCOMPARE(caught->kind(), HttpError::Kind::cancel);
    }

    // A request with a decoder of its own goes out on the network thread, and is cancelled there.
    void droppingTheClientCancelsInFlight_data()
    {
        // The combination of a reset and no decoder has no row here, since
        // resetCancelsWhatIsInFlight() covers it.
        QTest::addColumn<bool>("ownDecoder");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("destroyed") << false << true;
        QTest::newRow("destroyed, own decoder") << true << true;
        QTest::newRow("reset, own decoder") << true << false;
    }
    void droppingTheClientCancelsInFlight()
    {
        QFETCH(bool, ownDecoder);
        QFETCH(bool, destroy);
        FakeService fake;
        fake.on("POST", u"/webapi/wait"_qs).never();
        fake.on("POST", u"/webapi/ok"_qs).reply(200, json::Object { { "n", 1 } });
        // Held by pointer so that the test can destroy the client in the middle of a request. The
        // coroutine that waits on it must still be resumed with a cancel error and not be left
        // hanging.
        auto owner = std::make_unique<HttpClient>(baseOptions(fake));
        HttpRequestOptions options;
        options.method = "POST";
        options.path = u"/wait"_qs;
        if (ownDecoder)
            options.decode = [](const QByteArray& bytes) { return json::tryParse(bytes); };
        std::optional<HttpError> caught;
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<HttpError>* out) -> QCoro::Task<void> {
            try {
                co_await client->request(std::move(options));
            } catch (const HttpError& error) {
                *out = error;
            }
        };
        // The options are copied here, not moved, because the reset row uses them again for its
        // second request.
        auto task = catcher(owner.get(), options, &caught);
        QVERIFY(fake.waitForRequests(u"/webapi/wait"_qs, 1));
        if (destroy)
            owner.reset();
        else
            owner->reset();
        QTRY_VERIFY(caught);
        QCOMPARE(caught->kind(), HttpError::Kind::cancel);
        if (destroy)
            return;
        // After a reset the next request goes out on a fresh manager.
        options.path = u"/ok"_qs;
        const HttpResponse response = runTask(owner->request(options));
        QCOMPARE(json::getInt(response.jsonObject(), "n"), std::optional<qint64>(1));
    }

    // A request with a decoder of its own needs no turn of the event loop's thread between
    // being sent and being read: its body goes out, and its reply comes in and is decoded,
    // while that thread is busy (painting a first frame, say).
    void decodedRequestRunsWhileTheEventLoopIsBusy()
    {
        // One 0 and then 399999 more digits, i % 10 for each i below 400000, make the 400000
        // elements checked at the end.
        QByteArray big = "{\"n\":[0";
        for (int i = 1; i < 400000; ++i)
            big += "," + QByteArray::number(i % 10);
        big += "]}";
        FakeService fake;
        fake.on("GET", u"/webapi/big"_qs).replyRaw(200, big, "application/json");
        // The fake gets a thread of its own because this one is about to be blocked; left here, it
        // could not answer.
        QThread serviceThread;
        fake.moveToThread(&serviceThread);
        serviceThread.start();
        HttpClient client(baseOptions(fake));
        auto decoded = std::make_shared<std::atomic<bool>>(false);
        HttpRequestOptions options;
        options.path = u"/big"_qs;
        options.body = json::Value(json::Object { { "token", secret } });
        options.decode = [decoded](const QByteArray& bytes) {
            std::optional<json::Value> value = json::tryParse(bytes);
            decoded->store(true);
            return value;
        };
        std::optional<HttpResponse> response;
        auto catcher = [](HttpClient* client, HttpRequestOptions options,
                           std::optional<HttpResponse>* out) -> QCoro::Task<void> {
            *out = co_await client->request(std::move(options));
        };
        auto task = catcher(&client, std::move(options), &response);
        QElapsedTimer held;
        held.start();
        // Sleeps without handling events, which is the point: sending, receiving and decoding have
        // to get along without this thread. The ten seconds keep a failure from hanging the test.
        while (!decoded->load() && held.elapsed() < 10000)
            QThread::msleep(2);
        QVERIFY(decoded->load());
        // The decoding is done but the coroutine has not resumed, since that takes a turn of this
        // thread's event loop, which the next line allows.
        QVERIFY(!response);
        QTRY_VERIFY(response);
        QCOMPARE(response->statusCode, 200);
        QCOMPARE(response->rawBody.size(), big.size());
        QCOMPARE(response->jsonObject().at("n").as_array().size(), std::size_t(400000));

        // An object can be moved only from the thread it lives in, so the call is queued to the
        // service thread. It blocks until the move is done, so the thread can then be stopped and
        // the fake read and destroyed here.
        QMetaObject::invokeMethod(
            &fake, [&] { fake.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().front().body, QByteArray(R"({"token":"SECRET-TOKEN-123"})"));
    }
};

// The client and its tests need an event loop but no GUI, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
