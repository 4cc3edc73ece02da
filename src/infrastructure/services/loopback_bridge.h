#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The shared half of the browser bridges: a one-shot HTTP server on 127.0.0.1 that waits for the
// bridge page in the browser to post its result back. It reads each request itself so that the
// path, method, origin and length are judged from the headers before any of the body is read,
// and it answers one request per connection.

// What the bridge page posted, each field in its text form; a missing field is nullopt.
struct BridgePost {
    std::optional<QString> token;
    std::optional<QString> state;
    std::optional<QString> nonce;
    bool mfaRequired = false;
};

// An attempt ends with the accepted post or with an error code.
using BridgeOutcome = std::variant<BridgePost, QString>;

// Opens the bridge page in the browser; true when the browser took it.
using BridgeLauncher = std::function<QCoro::Task<bool>(QUrl)>;

namespace bridge_codes {
inline const QString portBindFailed = QStringLiteral("port_bind_failed");
inline const QString browserLaunchFailed = QStringLiteral("browser_launch_failed");
inline const QString nonceMismatch = QStringLiteral("nonce_mismatch");
inline const QString stateMismatch = QStringLiteral("state_mismatch");
inline const QString cancelledByUser = QStringLiteral("cancelled_by_user");
} // namespace bridge_codes

// The only origin the loopback servers accept: scheme, host and port of the web host, as a
// browser writes it in the "Origin" header.
QString bridgeWebOrigin();

// 16 bytes of the system's secure random source as 32 lower-case hexadecimal digits.
QString bridgeRandomHex();

// Opens `page` with `launcher`, or with safeLaunchUri when none is given; an exception counts as
// a failed launch.
QCoro::Task<bool> launchBridgePage(BridgeLauncher launcher, QUrl page);

// Reads a posted body: strict UTF-8, then JSON. nullopt when either fails. A JSON value that is
// not an object gives a post without fields.
std::optional<BridgePost> parseBridgePost(const QByteArray& body);

// The head of one request to a loopback server, as far as the server judges it.
struct BridgeRequestHead {
    QByteArray method;
    QByteArray path; // decoded from the request target
    QList<QByteArray> origins; // each "Origin" value, trimmed
    QList<QByteArray> contentLengths; // each "Content-Length" value, trimmed
    bool chunked = false; // any "Transfer-Encoding" at all
};

// Reads a request head: the bytes before the blank line that ends it. nullopt when the request
// line is not "METHOD TARGET HTTP/1.x" or a header line has no name before its colon or blanks
// around the name.
std::optional<BridgeRequestHead> parseBridgeRequestHead(const QByteArray& head);

// One attempt: the loopback server, its time-out and its single outcome. It lives on its own
// (not owned by the service that opened it) and deletes itself once it has ended and its
// connections have been closed.
class BridgeAttempt : public QObject {
    Q_OBJECT

public:
    // A connection must deliver its whole request within this time.
    static constexpr std::chrono::milliseconds defaultRequestTimeout = std::chrono::seconds(10);
    // Larger request heads and bodies are refused; a bridge post is a few hundred bytes.
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;
    static constexpr qsizetype maxBodyBytes = 16 * 1024;

    // Opens the server on 127.0.0.1 with a port the system picks; nullptr when that fails.
    static BridgeAttempt* open(QString loopbackPath, QString nonce,
        std::chrono::milliseconds timeout, QString timeoutCode,
        std::chrono::milliseconds requestTimeout = defaultRequestTimeout);
    ~BridgeAttempt() override;

    quint16 port() const { return _port; }
    bool isOpen() const { return !_ended; }

    // Ends an open attempt with "cancelled_by_user"; does nothing once it has ended.
    void cancel();
    // Ends the attempt with "browser_launch_failed": the bridge page never opened.
    void abandon();

    // The outcome, delivered from the event loop once the attempt ends. Holds its own reference
    // to the outcome, so the attempt may be gone by then.
    QCoro::Task<BridgeOutcome> outcome();

    struct Completion;
    struct Request;

Q_SIGNALS:
    void ended();

private:
    BridgeAttempt(QString loopbackPath, QString nonce, QString timeoutCode,
        std::chrono::milliseconds requestTimeout);

    void acceptConnections();
    void read(QTcpSocket* socket, Request& request);
    // Judges a request from its head alone; false when it has been answered.
    bool admit(QTcpSocket* socket, Request& request);
    void handlePost(QTcpSocket* socket, const QByteArray& body);
    // The first call settles the outcome; later ones do nothing.
    void settle(BridgeOutcome outcome);
    void stopListening();
    // Cancels the timer, stops listening and closes the connections once their answers are out.
    void closeServer();
    void finishClosing();

    const QString _loopbackPath;
    const QString _nonce;
    const QString _timeoutCode;
    const QByteArray _origin;
    const std::chrono::milliseconds _requestTimeout;
    QTcpServer* _server;
    QTimer* _timer;
    QTimer* _lingerTimer;
    quint16 _port = 0;
    bool _ended = false;
    std::shared_ptr<Completion> _completion;
};
