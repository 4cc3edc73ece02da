/*
 * Receives one result from a browser page through a small HTTP server on the loopback address and
 * hands it to a waiting coroutine. open() starts listening and the attempt's timer; each
 * connection then gets its own Request and deadline, and goes through read(), admit() and
 * handlePost(). The result, or an error code, is stored once by settle() in a Completion shared
 * with the outcome() task, so it outlives the attempt. Each ending calls settle() before
 * closeServer(), which announces the end, lets written answers leave and finally has the object
 * delete itself. Everything runs from the event loop through signals and timers.
 */
#include "infrastructure/services/loopback_bridge.h"

#include "core/utils/safe_launch.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/json.h"
#include "platform/service_hosts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <coroutine>

namespace {
// Answers left in a closing connection get this long to leave before the connection is cut.
constexpr int lingerMs = 2000;

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameSecret(const QString& expected, const std::optional<QString>& given)
{
    if (!given)
        return false;
    const QByteArray a = expected.toUtf8();
    const QByteArray b = given->toUtf8();
    // Different lengths are told apart at once; the loop below indexes both arrays by one size and
    // needs them equal.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all bytes. 'a' against 'b' gives 0x61 ^ 0x62 = 0x03, and no
    // later equal byte can clear it again.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

using Headers = QList<std::pair<QByteArray, QByteArray>>;

QByteArray reasonPhrase(int status)
{
    // A status newly passed to respond() needs its own case here, or it goes out as "Error".
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// Every answer on the loopback path carries these, so the bridge page can read it.
Headers corsHeaders(const QByteArray& origin)
{
    // Callers pass the configured origin, not the one in the request, so a browser withholds the
    // answer from a page of another origin.
    return {
        { "Access-Control-Allow-Origin", origin },
        { "Access-Control-Allow-Methods", "POST, OPTIONS" },
        { "Access-Control-Allow-Headers", "Content-Type, Access-Control-Request-Private-Network" },
        { "Access-Control-Allow-Private-Network", "true" },
        { "Vary", "Origin" },
    };
}

// Whether `text` is a plain decimal number, as Content-Length must be.
std::optional<qint64> decimal(const QByteArray& text)
{
    // Eighteen digits fit in a qint64, so the conversion below cannot overflow. Signs and blanks
    // are refused as well: "+5" and "1 6" give nullopt.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}
} // namespace

QString bridgeWebOrigin()
{
    const QUrl host = ServiceHosts::webHost();
    const QString scheme = host.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + host.host(QUrl::FullyEncoded).toLower();
    const int port = host.port();
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : 80;
    // Browsers leave out the default port, and admit() compares byte for byte. With https, 443 is
    // dropped while 8443 is appended as ":8443".
    if (port != -1 && port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QString bridgeRandomHex()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Four words of 4 bytes make 16 bytes; toHex() writes two digits for each, leading zeros
    // included, so the length is always 32.
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<bool> launchBridgePage(BridgeLauncher launcher, QUrl page)
{
    try {
        // Awaited inside the try block, so that an exception thrown while the launch is under way
        // is caught here too.
        if (launcher)
            co_return co_await launcher(std::move(page));
        co_return co_await safeLaunchUri(std::move(page));
    } catch (...) {
        co_return false;
    }
}

std::optional<BridgePost> parseBridgePost(const QByteArray& body)
{
    // Malformed UTF-8 anywhere in the body is an error, also where JSON would not look.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: the conversion to QString does the decoding, so without this
    // variable hasError() would have nothing to report. The stateless flag makes a sequence cut
    // off at the end an error instead of keeping it for a next call.
    [[maybe_unused]] const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const std::optional<json::Value> value = json::tryParse(body);
    if (!value)
        return std::nullopt;
    BridgePost post;
    // A body such as [] passes as a post without a nonce, so handlePost() answers 403 and ends the
    // attempt, whereas a body that is not JSON gets 400 and leaves it open.
    if (value->is_object()) {
        const json::Object& object = value->get_object();
        post.token = webapi::textField(object, "token");
        post.state = webapi::textField(object, "state");
        post.nonce = webapi::textField(object, "nonce");
        const json::Value* mfa = object.if_contains("mfa_required");
        // Only a JSON true counts; the text "true" or the number 1 gives false.
        post.mfaRequired = mfa && mfa->is_bool() && mfa->get_bool();
    }
    return post;
}

std::optional<BridgeRequestHead> parseBridgeRequestHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    // Split at single spaces: "POST /x HTTP/1.1" gives three parts, while a doubled space gives
    // four and is refused.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    bool wellFormed = requestLine.size() == 3 && requestLine[2].startsWith("HTTP/1.");
    BridgeRequestHead parsed;
    for (qsizetype i = 1; wellFormed && i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A position of -1 means no colon and 0 an empty name. Comparing with the trimmed name
        // refuses "Origin : x" and continuation lines that begin with a blank.
        wellFormed = colon > 0 && name.trimmed() == name;
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are collected rather than overwritten, so that admit() can refuse a
        // request that has two of them.
        if (name == "origin")
            parsed.origins.append(value);
        else if (name == "content-length")
            parsed.contentLengths.append(value);
        else if (name == "transfer-encoding")
            parsed.chunked = true;
    }
    if (!wellFormed)
        return std::nullopt;
    parsed.method = requestLine[0];
    // The query is left out and percent escapes are decoded, so "/x?y=1" is judged as "/x".
    parsed.path = QUrl::fromEncoded(requestLine[1]).path().toUtf8();
    return parsed;
}

// One connection's request as it arrives.
struct BridgeAttempt::Request {
    // Head and body bytes from the start of the request; bodyStart is an index into it.
    QByteArray buffer;
    bool headRead = false;
    // Set before an answer is written; from then on, further input is thrown away.
    bool answered = false;
    qsizetype bodyStart = 0;
    // Set by admit(), between 0 and maxBodyBytes.
    qint64 contentLength = 0;
    BridgeRequestHead head;
};

// Shared by the attempt and the tasks from outcome(). The value is set once, and there is room for
// one waiter, so only one task may be suspended on it at a time.
struct BridgeAttempt::Completion {
    std::optional<BridgeOutcome> value;
    std::coroutine_handle<> waiter;
};

namespace {
struct CompletionAwaiter {
    std::shared_ptr<BridgeAttempt::Completion>* completion;
    // When the attempt has already been settled, the task goes on without suspending.
    bool await_ready() const noexcept { return (*completion)->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { (*completion)->waiter = handle; }
    void await_resume() const noexcept { }
};
} // namespace

BridgeAttempt::BridgeAttempt(QString loopbackPath, QString nonce, QString timeoutCode,
    std::chrono::milliseconds requestTimeout)
    : _loopbackPath(std::move(loopbackPath))
    , _nonce(std::move(nonce))
    , _timeoutCode(std::move(timeoutCode))
    , _origin(bridgeWebOrigin().toUtf8())
    , _requestTimeout(requestTimeout)
    , _server(new QTcpServer(this))
    , _timer(new QTimer(this))
    , _lingerTimer(new QTimer(this))
    , _completion(std::make_shared<Completion>())
{
    _timer->setSingleShot(true);
    _lingerTimer->setSingleShot(true);
    _lingerTimer->setInterval(lingerMs);
    connect(_lingerTimer, &QTimer::timeout, this, &BridgeAttempt::finishClosing);
}

BridgeAttempt::~BridgeAttempt() = default;

BridgeAttempt* BridgeAttempt::open(QString loopbackPath, QString nonce,
    std::chrono::milliseconds timeout, QString timeoutCode,
    std::chrono::milliseconds requestTimeout)
{
    auto* attempt = new BridgeAttempt(
        std::move(loopbackPath), std::move(nonce), std::move(timeoutCode), requestTimeout);
    if (!attempt->_server->listen(QHostAddress::LocalHost, 0)) {
        // Nobody else knows the object yet, so it can be deleted directly instead of through
        // closeServer().
        delete attempt;
        return nullptr;
    }
    attempt->_port = attempt->_server->serverPort();
    connect(
        attempt->_server, &QTcpServer::newConnection, attempt, &BridgeAttempt::acceptConnections);
    connect(attempt->_server, &QTcpServer::acceptError, attempt, [attempt] {
        // The outcome is then Qt's error text, so a caller can receive a string outside
        // bridge_codes.
        attempt->settle(attempt->_server->errorString());
        attempt->closeServer();
    });
    connect(attempt->_timer, &QTimer::timeout, attempt, [attempt] {
        attempt->settle(attempt->_timeoutCode);
        attempt->closeServer();
    });
    // Limits the whole attempt; the deadline in acceptConnections() limits a single connection.
    attempt->_timer->start(timeout);
    return attempt;
}

void BridgeAttempt::cancel()
{
    if (_ended)
        return;
    settle(bridge_codes::cancelledByUser);
    closeServer();
}

void BridgeAttempt::abandon()
{
    // Needs no check of its own: after an earlier ending both calls do nothing, and the first
    // outcome stands.
    settle(bridge_codes::browserLaunchFailed);
    closeServer();
}

namespace {
// Answers and closes: one request per connection. What the client sent beyond its request is
// dropped unread, so a queued second request is never served.
void respond(QTcpSocket* socket, int status, const Headers& headers, const QByteArray& body = {},
    const QByteArray& contentType = {})
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    // HTTP does not allow a Content-Length header in a 204 answer.
    if (status != 204)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + body;
    socket->readAll();
    socket->write(out);
    // Closes only after the written bytes have left. Until then the socket is in the closing
    // state, by which closeServer() recognises an answered connection.
    socket->disconnectFromHost();
}
} // namespace

void BridgeAttempt::acceptConnections()
{
    // One signal may stand for several connections, so the queue is emptied.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        if (_ended) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounds what the socket buffers: the rest of a large post stays in the kernel.
        socket->setReadBufferSize(maxHeaderBytes + maxBodyBytes);
        // The deadline timer is a child of the socket and goes with it, so its handler cannot run
        // on a deleted socket.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Both handlers below share it, and it is freed when their connections go away with the
        // socket.
        auto request = std::make_shared<Request>();
        // Bounds the whole connection: a slow request is refused, a slow reader cut off.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [socket, request] {
            if (request->answered) {
                socket->abort();
                return;
            }
            request->answered = true;
            respond(socket, 408, {});
        });
        deadline->start(_requestTimeout);
        connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, request] { read(socket, *request); });
        // Bytes may have arrived before readyRead was connected, and no new signal is certain to
        // come for them.
        if (socket->bytesAvailable() > 0)
            read(socket, *request);
    }
}

void BridgeAttempt::read(QTcpSocket* socket, Request& request)
{
    if (request.answered) {
        socket->readAll();
        return;
    }
    if (_ended) {
        socket->abort();
        return;
    }
    if (!request.headRead) {
        // The limit leaves room for the 4 bytes that end the head: a head of 8192 bytes just fits
        // in 8196. A buffer filled to that size without the end mark is answered 431, so the
        // amount asked for here stays positive.
        request.buffer += socket->read(maxHeaderBytes + 4 - request.buffer.size());
        const qsizetype end = request.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (request.buffer.size() >= maxHeaderBytes + 4) {
                request.answered = true;
                respond(socket, 431, {});
            }
            return;
        }
        // Later calls skip the head and only add body bytes.
        request.headRead = true;
        request.bodyStart = end + 4;
        std::optional<BridgeRequestHead> head = parseBridgeRequestHead(request.buffer.left(end));
        if (!head) {
            request.answered = true;
            respond(socket, 400, {});
            return;
        }
        request.head = std::move(*head);
        // On success this has set contentLength and cut the buffer to this request, which the
        // arithmetic below relies on.
        if (!admit(socket, request))
            return;
    }
    // Also what arrived with the head and was left in the socket: no new signal comes for it.
    const qint64 missing = request.bodyStart + request.contentLength - request.buffer.size();
    if (missing > 0)
        request.buffer += socket->read(missing);
    if (request.buffer.size() < request.bodyStart + request.contentLength)
        return;
    // Set before the post is handled, so that a further readyRead cannot serve it twice.
    request.answered = true;
    handlePost(socket, request.buffer.mid(request.bodyStart, request.contentLength));
}

bool BridgeAttempt::admit(QTcpSocket* socket, Request& request)
{
    // Also used for the 204 to a preflight request, which is complete without a body. No answer
    // given here settles the attempt, so the page can still post over a new connection.
    const auto refuse = [socket, &request](int status, const Headers& headers) {
        request.answered = true;
        respond(socket, status, headers);
        return false;
    };
    const BridgeRequestHead& head = request.head;
    // Checked first and answered without the CORS headers, so a browser page that asks for a wrong
    // path cannot read the answer.
    if (head.path != _loopbackPath.toUtf8())
        return refuse(404, {});
    const Headers cors = corsHeaders(_origin);
    // Comes before the origin check: a preflight gets the fixed headers and the browser decides
    // from them whether to send the post.
    if (head.method == "OPTIONS")
        return refuse(204, cors);
    if (head.method != "POST")
        return refuse(405, cors);
    // Exactly one origin, equal byte for byte; a missing header is refused too.
    if (head.origins.size() != 1 || head.origins.first() != _origin)
        return refuse(403, cors);
    // The body is read by its announced length, and chunked data has none.
    if (head.chunked)
        return refuse(411, cors);
    // Two lengths are refused even when they are equal.
    if (head.contentLengths.size() > 1)
        return refuse(400, cors);
    // A missing length counts as 0, which leads to an empty body and a 400 from handlePost().
    const std::optional<qint64> length = head.contentLengths.isEmpty()
        ? std::optional<qint64>(0)
        : decimal(head.contentLengths.first());
    if (!length)
        return refuse(400, cors);
    // 16384 bytes are accepted, 16385 are not; refused before any more of the body is read.
    if (*length > maxBodyBytes)
        return refuse(413, cors);
    request.contentLength = *length;
    // Only what belongs to this request is kept; a queued request behind it is dropped.
    request.buffer.truncate(std::min(request.buffer.size(), request.bodyStart + *length));
    return true;
}

void BridgeAttempt::handlePost(QTcpSocket* socket, const QByteArray& body)
{
    const Headers cors = corsHeaders(_origin);
    const std::optional<BridgePost> post = parseBridgePost(body);
    if (!post) {
        // A malformed body does not end the attempt; a wrong nonce below does.
        respond(socket, 400, cors);
        return;
    }
    if (!sameSecret(_nonce, post->nonce)) {
        // Answered before closeServer(), which aborts connections that are still waiting for an
        // answer.
        respond(socket, 403, cors);
        settle(bridge_codes::nonceMismatch);
        closeServer();
        return;
    }
    _timer->stop();
    stopListening();
    respond(socket, 200, cors, "{\"ok\":true}", "application/json");
    // The posted state is not compared here; it goes to the caller with the rest of the post.
    settle(*post);
    closeServer();
}

void BridgeAttempt::settle(BridgeOutcome outcome)
{
    if (_completion->value)
        return;
    _completion->value = std::move(outcome);
    // The handle is taken out, so it is resumed once. The call is queued on the application object
    // rather than on the attempt, so it still runs when the attempt has been deleted. Without a
    // waiter the value simply stays for a later outcome().
    if (const std::coroutine_handle<> waiter = std::exchange(_completion->waiter, {})) {
        // Resumed from the event loop, never from inside the server's request handling.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

// Connections already accepted stay open as children of the server.
void BridgeAttempt::stopListening() { _server->close(); }

void BridgeAttempt::closeServer()
{
    if (_ended)
        return;
    // Set before any socket is closed, so that handlers triggered by the closing find the attempt
    // ended.
    _ended = true;
    _timer->stop();
    stopListening();
    // Answers already written leave before their connections close; a connection still waiting
    // for its answer gets none.
    const auto anyOpen = [this] {
        // A closed socket remains a child until its deferred deletion, so the state is checked
        // rather than the number of children.
        for (QTcpSocket* socket : _server->findChildren<QTcpSocket*>())
            if (socket->state() != QAbstractSocket::UnconnectedState)
                return true;
        return false;
    };
    for (QTcpSocket* socket : _server->findChildren<QTcpSocket*>()) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->abort();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        connect(socket, &QTcpSocket::disconnected, this, [this, anyOpen] {
            if (!anyOpen())
                _lingerTimer->start(0);
        });
    }
    // With nothing open, 0 finishes on the next pass of the event loop; otherwise the last socket
    // to disconnect shortens the wait to 0, and lingerMs is the upper limit.
    _lingerTimer->start(anyOpen() ? lingerMs : 0);
    Q_EMIT ended();
}

void BridgeAttempt::finishClosing()
{
    for (QTcpSocket* socket : _server->findChildren<QTcpSocket*>())
        socket->abort();
    // Deferred, because this runs in a handler of the attempt's own timer. The server, its sockets
    // and the timers are children and are deleted with it.
    deleteLater();
}

namespace {
QCoro::Task<BridgeOutcome> awaitCompletion(std::shared_ptr<BridgeAttempt::Completion> completion)
{
    // Points at the parameter, which lives in the coroutine frame and keeps the Completion alive
    // while the task is suspended.
    CompletionAwaiter awaiter { &completion };
    co_await awaiter;
    // Copied, not moved, so that another outcome() call can still read the value.
    co_return *completion->value;
}
} // namespace

// Hands over a copy of the shared pointer and not `this`, so the task does not depend on the
// attempt's lifetime.
QCoro::Task<BridgeOutcome> BridgeAttempt::outcome() { return awaitCompletion(_completion); }
