#include "infrastructure/services/order_logs_session.h"

#include "core/utils/display_text.h"
#include "platform/async.h"
#include "platform/json.h"
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace bj = boost::json;

// ---- the protocol ----

OrderLogsMachine::OrderLogsMachine(qint64 orderId, bool container)
    : _orderId(orderId)
    , _container(container)
{
}

void OrderLogsMachine::connectionOpened()
{
    _ready = false;
    _orderRequested = false;
    _ticks = 0;
}

std::optional<QString> OrderLogsMachine::tick()
{
    if (_ready && !_orderRequested && _ticks >= 3) {
        _orderRequested = true;
        _ticks = 1;
        return QStringLiteral("order") + QString::number(_orderId);
    }
    if (_ticks > 200) {
        _ticks = 1;
        return QStringLiteral("KEEPALIVE");
    }
    ++_ticks;
    return std::nullopt;
}

namespace {

// The text of `value` when it is one, with only its last `tail` characters when tail >= 0. A
// UTF-16 unit takes at least one byte of UTF-8 and at most three, so the last 3 * tail bytes
// hold the tail: only they are decoded.
std::optional<QString> textTail(const json::Value* value, qsizetype tail)
{
    if (!value || !value->is_string())
        return std::nullopt;
    bj::string_view text = value->get_string();
    if (tail >= 0 && text.size() > std::size_t(tail) * 3) {
        std::size_t start = text.size() - std::size_t(tail) * 3;
        // Start on the first byte of a character.
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        text.remove_prefix(start);
    }
    const QString decoded = json::toQString(text);
    // A log is what the machine printed: bidi overrides would reorder its lines on screen and
    // control characters show as boxes.
    return display_text::shown(
        tail >= 0 ? OrderLogsMachine::tailOf(decoded, tail) : decoded, display_text::Lines::Many);
}

} // namespace

QString OrderLogsMachine::tailOf(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype start = text.size() - length;
    if (text.at(start).isLowSurrogate())
        ++start;
    return text.mid(start);
}

QString OrderLogsMachine::pickLog(const QString& frame, bool container, qsizetype tail)
{
    const std::optional<json::Value> parsed = json::tryParse(frame.toUtf8());
    if (!parsed || !parsed->is_object())
        return {};
    const json::Object* outer = json::getObject(parsed->get_object(), "logs");
    const json::Object* logs = outer ? json::getObject(*outer, "logs") : nullptr;
    if (!logs)
        return {};
    if (!container)
        return textTail(json::find(*logs, "deployment"), tail).value_or(QString());
    if (const json::Object* containerLog = json::getObject(*logs, "container")) {
        if (const auto text = textTail(json::find(*containerLog, "log"), tail))
            return *text;
    }
    return textTail(json::find(*logs, "by_order"), tail).value_or(QString());
}

bool OrderLogsMachine::isControl(const QString& frame)
{
    return frame == u"ready" || frame == u"wait";
}

std::optional<QString> OrderLogsMachine::onFrame(const QString& frame)
{
    if (frame == u"ready") {
        _ready = true;
        return std::nullopt;
    }
    if (frame == u"wait")
        return std::nullopt;
    // Even the first text is cut, to a tail long enough for a first look at the log.
    return onLog(pickLog(frame, _container, firstLength));
}

std::optional<QString> OrderLogsMachine::onLog(QString text)
{
    if (text.isEmpty() || text == _lastText)
        return std::nullopt;
    if (text.size() > keptLength && !_lastText.isEmpty())
        text = tailOf(text, keptLength);
    // An unchanged long log cut to the same tail is no news either.
    if (text == _lastText)
        return std::nullopt;
    _lastText = text;
    return text;
}

// ---- the socket ----

OrderLogsSession::OrderLogsSession(qint64 orderId, bool container, LogsCallback onLogs,
    TokenSource tokenSource, QString host, Options options, QObject* parent)
    : QObject(parent)
    , _onLogs(std::move(onLogs))
    , _tokenSource(std::move(tokenSource))
    , _host(std::move(host))
    , _options(std::move(options))
    , _ticker(new QTimer(this))
    , _openTimer(new QTimer(this))
    , _machine(orderId, container)
    , _socketThread(new QThread(this))
    , _socketHome(new QObject)
{
    // The sockets live on a thread of their own: a snapshot of megabytes is put together from
    // its frames there, which held the event loop's thread for a tenth of a second and more.
    _socketHome->moveToThread(_socketThread);
    QObject* home = _socketHome;
    // Whatever socket is left goes with the thread, on it.
    connect(
        _socketThread, &QThread::finished, home, [home] { delete home; }, Qt::DirectConnection);
    _socketThread->start();
    _ticker->setInterval(_options.tickInterval);
    connect(_ticker, &QTimer::timeout, this, &OrderLogsSession::tick);
    _openTimer->setSingleShot(true);
    _openTimer->setInterval(_options.openTimeout);
    connect(_openTimer, &QTimer::timeout, this, [this] { _onFailure(_socket); });
    runDetached(_connect());
}

OrderLogsSession::~OrderLogsSession()
{
    close();
    _socketThread->quit();
    _socketThread->wait();
}

bool OrderLogsSession::isOpen() const { return _socket && _socketOpen; }

QCoro::Task<void> OrderLogsSession::_connect()
{
    if (_closed)
        co_return;
    QPointer<OrderLogsSession> self(this);
    std::optional<QString> token;
    try {
        TokenSource source = _tokenSource;
        token = co_await source();
    } catch (...) {
        // An unreadable token store is treated as no token: retrying it would spin.
        token.reset();
    }
    if (!self || _closed)
        co_return;
    if (!token || token->isEmpty()) {
        _onLogs(_machine.lastText());
        co_return;
    }
    _open(*token);
}

void OrderLogsSession::_open(const QString& token)
{
    // The token is one path segment; it never goes into a log.
    const QUrl url(_options.scheme + QStringLiteral("://") + _host + QStringLiteral("/ws/logs/")
        + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    socket->moveToThread(_socketThread);
    _socket = socket;
    _socketOpen = false;
    connect(socket, &QWebSocket::connected, this, [this, socket] { _onOpened(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { _onFailure(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, socket] { _onFailure(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& frame) {
        if (socket == _socket)
            _onMessage(frame);
    });
    _openTimer->start();
    QObject* home = _socketHome;
    QMetaObject::invokeMethod(socket, [socket, home, url] {
        socket->setParent(home);
        socket->open(url);
    });
}

void OrderLogsSession::_onOpened(QWebSocket* socket)
{
    if (socket != _socket)
        return;
    if (_closed) {
        QMetaObject::invokeMethod(socket, [socket] { socket->close(); });
        return;
    }
    _openTimer->stop();
    _socketOpen = true;
    _machine.connectionOpened();
    if (!_options.manualTicks)
        _ticker->start();
    Q_EMIT opened();
}

void OrderLogsSession::tick()
{
    if (_closed || !isOpen())
        return;
    if (const std::optional<QString> frame = _machine.tick()) {
        QWebSocket* socket = _socket;
        QMetaObject::invokeMethod(
            socket, [socket, text = *frame] { socket->sendTextMessage(text); });
    }
}

void OrderLogsSession::_onMessage(const QString& frame)
{
    if (_closed)
        return;
    // Snapshots are taken in the order they came: behind one being picked, any waits.
    if (!OrderLogsMachine::isControl(frame) && (_picking || frame.size() >= pickedAsideLength)) {
        _waitingFrames.append(frame);
        if (!_picking)
            _pickAside();
        return;
    }
    if (const std::optional<QString> text = _machine.onFrame(frame))
        _onLogs(*text);
}

namespace {
// Picking a long snapshot apart takes a while: off the global pool.
QThreadPool& logPickers()
{
    static QThreadPool* const pool = newOneThreadPool(30000);
    return *pool;
}
} // namespace

void OrderLogsSession::_pickAside()
{
    _picking = true;
    QPointer<OrderLogsSession> self(this);
    logPickers().start([self, frame = _waitingFrames.takeFirst(),
                           container = _machine.container()] {
        QString text = OrderLogsMachine::pickLog(frame, container, OrderLogsMachine::firstLength);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text = std::move(text)] {
                if (self)
                    self->_onPicked(text);
            },
            Qt::QueuedConnection);
    });
}

void OrderLogsSession::_onPicked(const QString& text)
{
    _picking = false;
    if (_closed)
        return;
    if (const std::optional<QString> shown = _machine.onLog(text))
        _onLogs(*shown);
    // The callback may have closed the session.
    if (!_closed && !_waitingFrames.isEmpty())
        _pickAside();
}

void OrderLogsSession::_onFailure(QWebSocket* socket)
{
    // An error and the end of the stream both arrive for one failure; the first one counts.
    if (!socket || socket != _socket || _closed)
        return;
    _reconnect();
}

void OrderLogsSession::_reconnect()
{
    if (_closed)
        return;
    _dropSocket();
    QTimer::singleShot(_options.reconnectDelay, this, [this] {
        if (!_closed)
            runDetached(_connect());
    });
}

void OrderLogsSession::_dropSocket()
{
    _ticker->stop();
    _openTimer->stop();
    _socketOpen = false;
    if (QWebSocket* socket = _socket) {
        _socket = nullptr;
        socket->disconnect(this);
        QMetaObject::invokeMethod(socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void OrderLogsSession::close()
{
    if (_closed)
        return;
    _closed = true;
    _ticker->stop();
    _openTimer->stop();
    _socketOpen = false;
    if (QWebSocket* socket = _socket) {
        _socket = nullptr;
        socket->disconnect(this);
        QMetaObject::invokeMethod(socket, [socket] {
            // Still opening: closed at once when the handshake completes.
            connect(socket, &QWebSocket::connected, socket, [socket] { socket->close(); });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        });
    }
}
