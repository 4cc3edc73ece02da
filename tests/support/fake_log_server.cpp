/*
 * Accepts WebSocket connections on the loopback interface and logs what arrives on them. A
 * connection is known by its index, which selects its entry in the parallel lists of sockets,
 * paths, tokens and opening times. Entries stay after a disconnect, so an index never shifts. The
 * wait functions run the event loop until the logs are long enough or the time is up.
 */
#include "support/fake_log_server.h"

#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

FakeLogServer::FakeLogServer()
    : _server(QStringLiteral("fake-logs"), QWebSocketServer::NonSecureMode)
{
    _clock.start();
    // Port 0 lets the system pick a free port, which host() then reports.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several pending connections, so the queue is drained.
        while (QWebSocket* socket = _server.nextPendingConnection()) {
            socket->setParent(this);
            const int index = static_cast<int>(_connections.size());
            _connections.append(socket);
            const QString path = socket->requestUrl().path(QUrl::FullyEncoded);
            _paths.append(path);
            // The path is split while still encoded, so an escaped slash stays inside the token: a
            // last segment of a%2Fb gives a/b.
            _tokens.append(QUrl::fromPercentEncoding(path.section(u'/', -1).toLatin1()));
            _openedAt.append(_clock.elapsed());
            connect(
                socket, &QWebSocket::textMessageReceived, this, [this, index](const QString& text) {
                    // Logged before the signal, so a slot already finds the frame in the list.
                    _frames.append(Frame { index, text, _clock.elapsed() });
                    Q_EMIT frameReceived(index, text);
                });
            connect(socket, &QWebSocket::disconnected, this,
                [this, index] { Q_EMIT disconnected(index); });
            // send() defers the text to a later turn, so connected() is emitted before "ready"
            // leaves.
            if (_autoReady)
                send(index, QStringLiteral("ready"));
            Q_EMIT connected(index);
        }
    });
}

FakeLogServer::~FakeLogServer() = default;

QString FakeLogServer::host() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(port());
}

bool FakeLogServer::isConnected(int connection) const
{
    // An unknown index yields a null pointer and therefore false.
    const QWebSocket* socket = _connections.value(connection);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QStringList FakeLogServer::texts(int connection) const
{
    QStringList out;
    for (const Frame& frame : _frames) {
        if (frame.connection == connection)
            out.append(frame.text);
    }
    return out;
}

bool FakeLogServer::waitForConnections(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool FakeLogServer::waitForFrames(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return _frames.size() >= count; }, timeoutMs);
}

void FakeLogServer::send(int connection, const QString& text)
{
    // The socket may be gone by the time the timer fires; the QPointer then drops the text
    // quietly.
    QPointer<QWebSocket> socket = _connections.value(connection);
    QTimer::singleShot(0, this, [socket, text] {
        if (socket)
            socket->sendTextMessage(text);
    });
}

void FakeLogServer::closeFromServer(int connection)
{
    QPointer<QWebSocket> socket = _connections.value(connection);
    QTimer::singleShot(0, this, [socket] {
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    });
}
