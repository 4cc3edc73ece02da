#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QThread;
class QTimer;
class QWebSocket;

// The live-log protocol of one session without the socket: what to send on each tick and which
// text a frame delivers. Ready, requested and ticks belong to one connection; the last text to the
// whole session.
class OrderLogsMachine {
public:
    // Longer texts are cut to their tail once a first text has been shown.
    static constexpr qsizetype keptLength = 12288;
    // The first text is cut to its tail too, at a larger length: a log of megabytes would take
    // the view minutes to lay out.
    static constexpr qsizetype firstLength = 262144;

    OrderLogsMachine(qint64 orderId, bool container);

    // A new connection: no "ready" yet, nothing requested, no ticks.
    void connectionOpened();
    // One tick of an open connection; the frame to send, if any.
    std::optional<QString> tick();
    // One incoming text frame; the text to deliver, if any.
    std::optional<QString> onFrame(const QString& frame);
    // Whether a frame is no snapshot but protocol ("ready", "wait"); onFrame takes it.
    static bool isControl(const QString& frame);
    // The log picked from a snapshot frame with pickLog(frame, container(), firstLength); the
    // text to deliver, if any. onFrame is pickLog and this.
    std::optional<QString> onLog(QString text);
    bool container() const { return _container; }

    bool isReady() const { return _ready; }
    bool orderRequested() const { return _orderRequested; }
    qint64 ticks() const { return _ticks; }
    const QString& lastText() const { return _lastText; }

    // The log of the wanted kind in one snapshot frame; empty when it holds none. With `tail`,
    // only its last `tail` characters (never half a character).
    static QString pickLog(const QString& frame, bool container, qsizetype tail = -1);
    // The last `length` characters of `text`, never starting with the second half of a pair.
    static QString tailOf(const QString& text, qsizetype length);

private:
    qint64 _orderId;
    bool _container;
    bool _ready = false;
    bool _orderRequested = false;
    qint64 _ticks = 0;
    QString _lastText;
};

// One viewer's live log of an order over a WebSocket that reconnects until closed. Never reports
// an error: each new text goes to the callback, failures only lead to another attempt.
class OrderLogsSession : public QObject {
    Q_OBJECT

public:
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    using LogsCallback = std::function<void(const QString&)>;

    struct Options {
        // "wss"; plain "ws" only for a loopback origin.
        QString scheme = QStringLiteral("wss");
        std::chrono::milliseconds tickInterval { 80 };
        std::chrono::milliseconds openTimeout { 6000 };
        std::chrono::milliseconds reconnectDelay { 100 };
        // No timer: ticks run only through tick(), so a test can count them.
        bool manualTicks = false;
    };

    // Starts connecting at once. `host` is the web host's authority ("host" or "host:port").
    OrderLogsSession(qint64 orderId, bool container, LogsCallback onLogs, TokenSource tokenSource,
        QString host, Options options, QObject* parent = nullptr);
    ~OrderLogsSession() override;

    // Stops for good: no callback runs afterwards and a socket still opening is closed once open.
    void close();
    bool isClosed() const { return _closed; }
    // Whether a connection is open (socket held, ticking).
    bool isOpen() const;
    // Runs one tick now (the timer's work).
    void tick();
    // A frame this long has its log picked on a worker thread: reading a snapshot of megabytes
    // held the event loop's thread for a tenth of a second and more, once a second.
    static constexpr qsizetype pickedAsideLength = 262144;
    const OrderLogsMachine& machine() const { return _machine; }

Q_SIGNALS:
    // A connection opened; for tests and diagnostics.
    void opened();

private:
    QCoro::Task<void> _connect();
    void _open(const QString& token);
    void _onOpened(QWebSocket* socket);
    void _onFailure(QWebSocket* socket);
    void _onMessage(const QString& frame);
    void _pickAside();
    void _onPicked(const QString& text);
    void _reconnect();
    void _dropSocket();

    LogsCallback _onLogs;
    TokenSource _tokenSource;
    QString _host;
    Options _options;
    QPointer<QWebSocket> _socket;
    bool _socketOpen = false;
    QTimer* _ticker;
    QTimer* _openTimer;
    bool _closed = false;
    OrderLogsMachine _machine;
    QThread* _socketThread;
    // The sockets' parent, on their thread.
    QObject* _socketHome;
    // A log is being picked on a worker; the snapshots that came meanwhile wait their turn.
    bool _picking = false;
    QList<QString> _waitingFrames;
};
