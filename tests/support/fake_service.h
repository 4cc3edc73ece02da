#pragma once

#include "platform/http_client.h"
#include "platform/json.h"

#include <QAnyStringView>
#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    // The request target as sent: "/path?query", or an absolute URL when it came through the
    // fake acting as a proxy.
    QByteArray target;
    // Lower-case host without port: from an absolute target, else from the Host header.
    QString host;
    QString path;
    QString query;
    HttpHeaders headers;
    QByteArray body;
    // The body parsed, when it is JSON.
    std::optional<json::Value> json;
    // Which connection it came on: connections are numbered from 1 as they are accepted.
    int connection = 0;

    std::optional<QByteArray> header(QByteArrayView name) const { return headers.value(name); }
    // The JSON body when it is an object, else nullptr.
    const json::Object* jsonObject() const;
};

// A scripted answer.
struct FakeReply {
    // Drop reads the request whole, records it and closes the connection without answering: the
    // service may have acted on it, but the caller never hears.
    enum class Action { Answer, Drop, Never };
    Action action = Action::Answer;
    int status = 200;
    QByteArray body;
    HttpHeaders headers;
    std::chrono::milliseconds delay { 0 };
    // Wait for FakeService::releaseHeld() before answering.
    bool held = false;

    static FakeReply json(int status, const json::Value& body);
    static FakeReply raw(int status, QByteArray body, QByteArray contentType = "text/plain");
};

// The script of one method and path. Each reply call appends an answer; requests take them in
// order and the last one repeats. Modifiers apply to the last answer.
class FakeRoute {
public:
    FakeRoute& reply(int status, const json::Value& body);
    // An empty body.
    FakeRoute& reply(int status);
    FakeRoute& replyRaw(int status, QByteArray body, QByteArray contentType = "text/plain");
    FakeRoute& reply(FakeReply reply);
    // Read the request whole, then close the connection without answering.
    FakeRoute& drop();
    // Keep the connection open and never answer.
    FakeRoute& never();

    FakeRoute& header(const QByteArray& name, const QByteArray& value);
    FakeRoute& delay(std::chrono::milliseconds delay);
    FakeRoute& held();

private:
    friend class FakeService;
    FakeReply& last();
    FakeReply next();
    std::deque<FakeReply> _replies;
};

// A real HTTP/1.1 server on 127.0.0.1 with a free port, for tests of the network code.
// Unscripted paths answer 404. It can also act as a plain HTTP proxy, so requests to any host
// name reach it over a real socket.
class FakeService : public QObject {
    Q_OBJECT

public:
    FakeService();
    ~FakeService() override;

    quint16 port() const { return _server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString origin() const;
    // origin() + path, e.g. url("/webapi/login").
    QString url(QAnyStringView path) const;

    // The script for a method and path; calling it again starts a fresh script.
    FakeRoute& on(const QByteArray& method, QAnyStringView path);
    void setDefaultReply(FakeReply reply) { _defaultReply = std::move(reply); }

    QList<RecordedRequest> requests() const { return _requests; }
    QList<RecordedRequest> requests(QAnyStringView path) const;
    int count(QAnyStringView path) const { return static_cast<int>(requests(path).size()); }
    void clearRequests() { _requests.clear(); }
    // Waits until `count` requests to `path` arrived; false on time-out.
    bool waitForRequests(QAnyStringView path, int count, int timeoutMs = 5000);

    // Answers every held reply now; returns how many.
    int releaseHeld();
    int heldCount() const { return static_cast<int>(_held.size()); }

    // Points every ServiceHosts host at this service until destruction.
    void pointServiceHostsHere();
    // Makes this service the application's HTTP proxy until destruction.
    void useAsProxy();

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool busy = false;
        int serial = 0;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        FakeReply reply;
    };
    void onNewConnection();
    void processBuffer(QTcpSocket* socket);
    void handle(QTcpSocket* socket, RecordedRequest request);
    void answer(QTcpSocket* socket, const FakeReply& reply);
    void write(QTcpSocket* socket, const FakeReply& reply);

    QTcpServer _server;
    QHash<QTcpSocket*, Connection> _connections;
    std::map<std::pair<QByteArray, QString>, std::unique_ptr<FakeRoute>> _routes;
    FakeReply _defaultReply;
    QList<RecordedRequest> _requests;
    QList<Held> _held;
    int _accepted = 0;
    bool _ownsServiceHosts = false;
    std::optional<QNetworkProxy> _previousProxy;
};

// Accepts connections and never reads from them: a request body larger than the socket
// buffers can never be sent completely.
class SilentListener : public QObject {
    Q_OBJECT

public:
    SilentListener();
    QString origin() const;

private:
    QTcpServer _server;
    QList<QTcpSocket*> _sockets;
};

// A listening socket whose accept queue is full, so a new connection attempt hangs in its
// handshake (the kernel drops the SYN).
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    bool isReady() const { return _ready; }
    QString origin() const;

private:
    int _listener = -1;
    QList<int> _fillers;
    quint16 _port = 0;
    bool _ready = false;
};
