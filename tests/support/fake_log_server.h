#pragma once

#include "support/waits.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocketServer>

class QWebSocket;

// A plain live-log server on 127.0.0.1 with a free port: records the token of each connection and
// every frame with its arrival time, and sends what the test tells it to, always on a later turn
// of the event loop.
class FakeLogServer : public QObject {
    Q_OBJECT

public:
    struct Frame {
        int connection;
        QString text;
        qint64 atMs;
    };

    FakeLogServer();
    ~FakeLogServer() override;

    quint16 port() const { return _server.serverPort(); }
    // "127.0.0.1:<port>", the session's host.
    QString host() const;

    // Sends "ready" by itself to every new connection.
    void setAutoReady(bool ready) { _autoReady = ready; }

    int connectionCount() const { return static_cast<int>(_connections.size()); }
    // The decoded last path segment of a connection.
    QString token(int connection) const { return _tokens.value(connection); }
    QString path(int connection) const { return _paths.value(connection); }
    bool isConnected(int connection) const;
    // Milliseconds since the server started at which a connection opened.
    qint64 openedAtMs(int connection) const { return _openedAt.value(connection); }

    const QList<Frame>& frames() const { return _frames; }
    QStringList texts(int connection) const;
    bool waitForConnections(int count, int timeoutMs = TestWaits::longMs);
    bool waitForFrames(int count, int timeoutMs = TestWaits::longMs);

    // Each of these runs on the next turn of the event loop.
    void send(int connection, const QString& text);
    void closeFromServer(int connection);

Q_SIGNALS:
    void connected(int connection);
    void frameReceived(int connection, const QString& text);
    void disconnected(int connection);

private:
    QWebSocketServer _server;
    QElapsedTimer _clock;
    QList<QPointer<QWebSocket>> _connections;
    QList<QString> _tokens;
    QList<QString> _paths;
    QList<qint64> _openedAt;
    QList<Frame> _frames;
    bool _autoReady = false;
};
