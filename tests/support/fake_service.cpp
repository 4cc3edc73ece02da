/*
 * Provides local servers for network tests: a scriptable HTTP service, a listener that accepts but
 * never answers, and one whose accept queue is full. In the HTTP service, bytes collect in a
 * per-connection buffer until processBuffer() can cut out a whole request; handle() picks the
 * scripted reply and records the request, answer() holds the reply back if asked, and write()
 * sends it and frees the connection for its next request. The busy flag keeps each connection to
 * one request at a time. It all runs on the event loop, so a test must keep that loop turning.
 */
#include "support/fake_service.h"

#include "platform/service_hosts.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line well formed for codes not listed above.
        return "Status";
    }
}
} // namespace

// Null when the body was empty or is not a JSON object. The pointer refers into this record and
// must not outlive it.
const json::Object* RecordedRequest::jsonObject() const
{
    return json ? json->if_object() : nullptr;
}

FakeReply FakeReply::json(int status, const json::Value& body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = json::serialize(body);
    reply.headers.set("Content-Type", "application/json");
    return reply;
}

FakeReply FakeReply::raw(int status, QByteArray body, QByteArray contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // With an empty content type the header is left out altogether.
    if (!contentType.isEmpty())
        reply.headers.set("Content-Type", contentType);
    return reply;
}

// ---- FakeRoute ----

FakeRoute& FakeRoute::reply(int status, const json::Value& body)
{
    return reply(FakeReply::json(status, body));
}

FakeRoute& FakeRoute::reply(int status) { return reply(FakeReply::raw(status, {}, {})); }

FakeRoute& FakeRoute::replyRaw(int status, QByteArray body, QByteArray contentType)
{
    return reply(FakeReply::raw(status, std::move(body), std::move(contentType)));
}

// Replies queue up in the order they are added; next() decides when one is used up.
FakeRoute& FakeRoute::reply(FakeReply reply)
{
    _replies.push_back(std::move(reply));
    return *this;
}

FakeRoute& FakeRoute::drop()
{
    FakeReply reply;
    reply.action = FakeReply::Action::Drop;
    // The local variable hides the member function of the same name, hence the explicit `this`.
    return this->reply(std::move(reply));
}

FakeRoute& FakeRoute::never()
{
    FakeReply reply;
    reply.action = FakeReply::Action::Never;
    return this->reply(std::move(reply));
}

// Creates an empty 200 reply when none is scripted, so that held() or delay() can directly follow
// on(). The modifiers change only the newest reply: in reply(500).reply(200).held(), the 500 is
// sent at once.
FakeReply& FakeRoute::last()
{
    if (_replies.empty())
        _replies.push_back(FakeReply::raw(200, {}, {}));
    return _replies.back();
}

FakeRoute& FakeRoute::header(const QByteArray& name, const QByteArray& value)
{
    last().headers.set(name, value);
    return *this;
}

FakeRoute& FakeRoute::delay(std::chrono::milliseconds delay)
{
    last().delay = delay;
    return *this;
}

FakeRoute& FakeRoute::held()
{
    last().held = true;
    return *this;
}

FakeReply FakeRoute::next()
{
    // The last reply is copied and stays in the queue, so it repeats. With 500 and 200 scripted,
    // the first request gets 500 and every later one 200.
    if (_replies.size() > 1) {
        FakeReply reply = std::move(_replies.front());
        _replies.pop_front();
        return reply;
    }
    return last();
}

// ---- FakeService ----

FakeService::FakeService()
    : _server(this) // a child, so that the service can be moved to a thread of its own
    , _defaultReply(FakeReply::json(404, json::Object { { "error", "not_found" } }))
{
    connect(&_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService: cannot listen on 127.0.0.1");
}

FakeService::~FakeService()
{
    // The hosts and the proxy are process-wide, so they are put back only if this instance changed
    // them.
    if (_ownsServiceHosts)
        ServiceHosts::resetToBuildDefaults();
    if (_previousProxy)
        QNetworkProxy::setApplicationProxy(*_previousProxy);
    for (auto& connection : _connections) {
        if (connection.socket)
            connection.socket->abort();
    }
}

QString FakeService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString FakeService::url(QAnyStringView path) const { return origin() + path.toString(); }

FakeRoute& FakeService::on(const QByteArray& method, QAnyStringView path)
{
    auto& route = _routes[{ method.toUpper(), path.toString() }];
    // Scripting the same method and path again starts from an empty route, and references to the
    // old one become invalid.
    route = std::make_unique<FakeRoute>();
    return *route;
}

QList<RecordedRequest> FakeService::requests(QAnyStringView anyPath) const
{
    const QString path = anyPath.toString();
    QList<RecordedRequest> matching;
    // Paths are compared exactly and without the query, which is recorded separately.
    for (const RecordedRequest& request : _requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

bool FakeService::waitForRequests(QAnyStringView anyPath, int wanted, int timeoutMs)
{
    const QString path = anyPath.toString();
    // Counts all requests since the service started, so requests that arrived before the call
    // count too.
    if (count(path) >= wanted)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so this connection ends with it and the captured locals are
    // not used after the function returns.
    connect(this, &FakeService::requestReceived, &loop, [&] {
        if (count(path) >= wanted)
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    // Counting again tells success from a timeout, as both end the loop in the same way.
    return count(path) >= wanted;
}

int FakeService::releaseHeld()
{
    // The list is emptied before anything is written, so a reply held from now on waits for the
    // next release. Entries whose client has gone are not written but still count in the result.
    const QList<Held> held = std::exchange(_held, {});
    for (const Held& entry : held) {
        if (entry.socket)
            write(entry.socket, entry.reply);
    }
    return static_cast<int>(held.size());
}

void FakeService::pointServiceHostsHere()
{
    ServiceHosts::setOrigin(origin());
    _ownsServiceHosts = true;
}

void FakeService::useAsProxy()
{
    // Only the first call saves the old proxy; a second one would otherwise save this service as
    // the proxy to restore.
    if (!_previousProxy)
        _previousProxy = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port()));
}

void FakeService::onNewConnection()
{
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        // The running number lets a test tell whether two requests shared a connection.
        _connections.insert(socket, Connection { socket, {}, false, ++_accepted });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Looked up on each read, because the entry is removed when the socket disconnects.
            auto it = _connections.find(socket);
            if (it == _connections.end())
                return;
            it->buffer += socket->readAll();
            processBuffer(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Handles at most one request per call. An incomplete one is left in the buffer until more bytes
// arrive, and nothing is taken while an earlier request is unanswered, which keeps replies in
// request order.
void FakeService::processBuffer(QTcpSocket* socket)
{
    auto it = _connections.find(socket);
    if (it == _connections.end() || it->busy)
        return;
    QByteArray& buffer = it->buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Lines are split at the newline alone, so trimming removes the carriage return. A valid line
    // has three parts, such as "GET /path HTTP/1.1".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        socket->abort();
        return;
    }
    RecordedRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Keep repeated headers visible as one comma-joined value.
            const auto existing = request.headers.value(name);
            request.headers.set(name, existing ? *existing + ", " + value : value);
        }
    }
    const qsizetype length = request.headers.value("content-length").value_or("0").toLongLong();
    // The 4 is the blank-line separator. With the headers ending at 100 and a length of 20, the
    // body starts at 104 and the request is complete at 124 bytes.
    const qsizetype total = headerEnd + 4 + length;
    if (buffer.size() < total)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Bytes beyond this request belong to the next one and stay in the buffer.
    buffer.remove(0, total);
    request.connection = it->serial;

    const QUrl target = QUrl::fromEncoded(request.target);
    QString host = target.host();
    if (host.isEmpty()) {
        const QByteArray hostHeader = request.headers.value("host").value_or(QByteArray());
        host = QString::fromLatin1(hostHeader.left(
            hostHeader.lastIndexOf(':') > 0 ? hostHeader.lastIndexOf(':') : hostHeader.size()));
    }
    request.host = host.toLower();
    request.path = target.path();
    request.query = target.query();
    if (!request.body.isEmpty())
        request.json = json::tryParse(request.body);

    // Set before handle(), which may send the reply at once and clear the flag again.
    it->busy = true;
    handle(socket, std::move(request));
}

void FakeService::handle(QTcpSocket* socket, RecordedRequest request)
{
    const auto key = std::make_pair(request.method.toUpper(), request.path);
    FakeReply reply = _defaultReply;
    // The reply is chosen before requestReceived() is emitted, so a slot that rescripts the route
    // affects only later requests. An unscripted method and path get the default 404.
    if (auto route = _routes.find(key); route != _routes.end())
        reply = route->second->next();
    _requests.append(std::move(request));
    Q_EMIT requestReceived();

    switch (reply.action) {
    case FakeReply::Action::Never:
        // The connection stays busy, so further requests on it are not processed either.
        return;
    case FakeReply::Action::Drop:
        socket->abort();
        return;
    case FakeReply::Action::Answer:
        break;
    }
    if (reply.delay.count() > 0) {
        // The client may disconnect during the delay; the guard then drops the reply.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay, this, [this, guard, reply] {
            if (guard)
                answer(guard, reply);
        });
        return;
    }
    answer(socket, reply);
}

void FakeService::answer(QTcpSocket* socket, const FakeReply& reply)
{
    // Reached after any delay, so a reply that is both delayed and held cannot be released before
    // its delay has passed.
    if (reply.held) {
        _held.append({ socket, reply });
        return;
    }
    write(socket, reply);
}

void FakeService::write(QTcpSocket* socket, const FakeReply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers.entries())
        out += name + ": " + value + "\r\n";
    // The length is sent even for an empty body, because the connection stays open and the client
    // needs it to find the end of the reply.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    socket->write(out);
    // Written on its own, a large body is queued as it is instead of being copied.
    socket->write(reply.body);
    auto it = _connections.find(socket);
    if (it == _connections.end())
        return;
    it->busy = false;
    // A further request may already wait in the buffer.
    QPointer<QTcpSocket> guard(socket);
    // Bytes already read into the buffer cause no further readyRead, so they have to be looked at
    // here. The zero timer does it on a later turn instead of recursing through handle() and
    // write().
    QTimer::singleShot(0, this, [this, guard] {
        if (guard)
            processBuffer(guard);
    });
}

// ---- SilentListener ----

SilentListener::SilentListener()
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            socket->setParent(this);
            // Qt would otherwise drain the kernel buffer into its own, without limit.
            socket->setReadBufferSize(1);
            // The accepted sockets stay open and unread, so a client connects normally and then
            // waits for a reply in vain.
            _sockets.append(socket);
        }
    });
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("SilentListener: cannot listen on 127.0.0.1");
}

QString SilentListener::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

// ---- FullBacklogListener ----

namespace {
// Returns a descriptor whose connection attempt may still be under way, or -1 if no socket could
// be made. A blocking connect would hang here once the queue is full. The caller has to close the
// descriptor.
int connectNonBlocking(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

bool connectsWithin(int fd, int timeoutMs)
{
    pollfd entry { fd, POLLOUT, 0 };
    // The socket becomes writable when the attempt ends, whether it succeeded or failed, so
    // SO_ERROR is needed to tell which. A timeout counts as not connected.
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0;
}
} // namespace

FullBacklogListener::FullBacklogListener()
{
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (_listener < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The smallest backlog is requested and nothing ever calls accept(), so connections that
    // complete stay in the queue.
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(_listener, 0) != 0)
        return;
    // The port was chosen by the system, so it has to be read back before anything can connect to
    // it.
    socklen_t size = sizeof address;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    // Fill the accept queue until a connection attempt no longer completes.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = connectNonBlocking(_port);
        if (fd < 0)
            return;
        if (connectsWithin(fd, 200)) {
            // Kept open so that it goes on occupying its place in the queue.
            _fillers.append(fd);
            continue;
        }
        ::close(fd);
        // Reached only when an attempt fails to complete within 200 ms. If all 16 attempts
        // connect, or a socket cannot be created, the listener is not marked ready.
        _ready = true;
        return;
    }
}

FullBacklogListener::~FullBacklogListener()
{
    // The fillers have to last as long as the listener, since the queue is full only while they
    // occupy it.
    for (int fd : _fillers)
        ::close(fd);
    if (_listener >= 0)
        ::close(_listener);
}

QString FullBacklogListener::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}
