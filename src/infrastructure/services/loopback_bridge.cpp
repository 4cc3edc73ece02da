#include "infrastructure/services/loopback_bridge.h"

#include "core/utils/safe_launch.h"
#include "platform/json.h"
#include "platform/service_hosts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <cmath>
#include <coroutine>

namespace {
using Status = QHttpServerResponder::StatusCode;

// Answers left in a closing connection get this long to leave before the connection is cut.
constexpr int lingerMs = 2000;

// The text form of a posted field; JSON null counts as missing.
std::optional<QString> textForm(const json::Value* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return json::toQString(value->get_string());
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    if (value->is_double()) {
        const double number = value->get_double();
        QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(number) && !text.contains(QLatin1Char('.'))
            && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    if (value->is_bool())
        return value->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(json::serialize(*value));
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameSecret(const QString& expected, const std::optional<QString>& given)
{
    if (!given)
        return false;
    const QByteArray a = expected.toUtf8();
    const QByteArray b = given->toUtf8();
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void answer(QHttpServerResponder& responder, Status status,
    const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body = {},
    const QByteArray& contentType = {})
{
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers)
        responder.writeHeader(name, value);
    if (!contentType.isEmpty())
        responder.writeHeader("Content-Type", contentType);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}
} // namespace

QString bridgeWebOrigin()
{
    const QUrl host = ServiceHosts::webHost();
    const QString scheme = host.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + host.host(QUrl::FullyEncoded).toLower();
    const int port = host.port();
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : 80;
    if (port != -1 && port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QString bridgeRandomHex()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<bool> launchBridgePage(BridgeLauncher launcher, QUrl page)
{
    try {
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
    [[maybe_unused]] const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const std::optional<json::Value> value = json::tryParse(body);
    if (!value)
        return std::nullopt;
    BridgePost post;
    if (value->is_object()) {
        const json::Object& object = value->get_object();
        post.token = textForm(object.if_contains("token"));
        post.state = textForm(object.if_contains("state"));
        post.nonce = textForm(object.if_contains("nonce"));
        const json::Value* mfa = object.if_contains("mfa_required");
        post.mfaRequired = mfa && mfa->is_bool() && mfa->get_bool();
    }
    return post;
}

struct BridgeAttempt::Completion {
    std::optional<BridgeOutcome> value;
    std::coroutine_handle<> waiter;
};

namespace {
struct CompletionAwaiter {
    std::shared_ptr<BridgeAttempt::Completion>* completion;
    bool await_ready() const noexcept { return (*completion)->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { (*completion)->waiter = handle; }
    void await_resume() const noexcept { }
};
} // namespace

BridgeAttempt::BridgeAttempt(QString loopbackPath, QString nonce, QString timeoutCode)
    : _loopbackPath(std::move(loopbackPath))
    , _nonce(std::move(nonce))
    , _timeoutCode(std::move(timeoutCode))
    , _origin(bridgeWebOrigin().toUtf8())
    , _server(new QHttpServer(this))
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

BridgeAttempt* BridgeAttempt::open(
    QString loopbackPath, QString nonce, std::chrono::milliseconds timeout, QString timeoutCode)
{
    auto* attempt
        = new BridgeAttempt(std::move(loopbackPath), std::move(nonce), std::move(timeoutCode));
    attempt->_port = attempt->_server->listen(QHostAddress::LocalHost, 0);
    if (attempt->_port == 0) {
        delete attempt;
        return nullptr;
    }
    attempt->_server->setMissingHandler(
        [attempt](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            attempt->handle(request, responder);
        });
    for (QTcpServer* listener : attempt->_server->servers()) {
        connect(listener, &QTcpServer::acceptError, attempt, [attempt, listener] {
            attempt->settle(listener->errorString());
            attempt->closeServer();
        });
    }
    connect(attempt->_timer, &QTimer::timeout, attempt, [attempt] {
        attempt->settle(attempt->_timeoutCode);
        attempt->closeServer();
    });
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
    settle(bridge_codes::browserLaunchFailed);
    closeServer();
}

void BridgeAttempt::handle(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    if (request.url().path() != _loopbackPath) {
        answer(responder, Status::NotFound, {});
        return;
    }
    const QList<std::pair<QByteArray, QByteArray>> cors {
        { "Access-Control-Allow-Origin", _origin },
        { "Access-Control-Allow-Methods", "POST, OPTIONS" },
        { "Access-Control-Allow-Headers", "Content-Type, Access-Control-Request-Private-Network" },
        { "Access-Control-Allow-Private-Network", "true" },
        { "Vary", "Origin" },
    };
    switch (request.method()) {
    case QHttpServerRequest::Method::Options:
        answer(responder, Status::NoContent, cors);
        return;
    case QHttpServerRequest::Method::Post:
        break;
    default:
        answer(responder, Status::MethodNotAllowed, cors);
        return;
    }
    if (request.value("origin") != _origin) {
        answer(responder, Status::Forbidden, cors);
        return;
    }
    const std::optional<BridgePost> post = parseBridgePost(request.body());
    if (!post) {
        answer(responder, Status::BadRequest, cors);
        return;
    }
    if (!sameSecret(_nonce, post->nonce)) {
        answer(responder, Status::Forbidden, cors);
        settle(bridge_codes::nonceMismatch);
        closeServer();
        return;
    }
    _timer->stop();
    stopListening();
    answer(responder, Status::Ok, cors, "{\"ok\":true}", "application/json");
    settle(*post);
    closeServer();
}

void BridgeAttempt::settle(BridgeOutcome outcome)
{
    if (_completion->value)
        return;
    _completion->value = std::move(outcome);
    if (const std::coroutine_handle<> waiter = std::exchange(_completion->waiter, {})) {
        // Resumed from the event loop, never from inside the server's request handling.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

void BridgeAttempt::stopListening()
{
    for (QTcpServer* listener : _server->servers())
        listener->close();
}

void BridgeAttempt::closeServer()
{
    if (_ended)
        return;
    _ended = true;
    _timer->stop();
    stopListening();
    // Connections close as soon as what was written to them has left; idle ones at once.
    bool lingering = false;
    for (QTcpServer* listener : _server->servers()) {
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                continue;
            connect(socket, &QTcpSocket::disconnected, this, [this] {
                bool open = false;
                for (QTcpServer* l : _server->servers())
                    for (QTcpSocket* s : l->findChildren<QTcpSocket*>())
                        open = open || s->state() != QAbstractSocket::UnconnectedState;
                if (!open)
                    _lingerTimer->start(0);
            });
            socket->disconnectFromHost();
            lingering = lingering || socket->state() != QAbstractSocket::UnconnectedState;
        }
    }
    _lingerTimer->start(lingering ? lingerMs : 0);
    Q_EMIT ended();
}

void BridgeAttempt::finishClosing()
{
    for (QTcpServer* listener : _server->servers())
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>())
            socket->abort();
    deleteLater();
}

namespace {
QCoro::Task<BridgeOutcome> awaitCompletion(std::shared_ptr<BridgeAttempt::Completion> completion)
{
    CompletionAwaiter awaiter { &completion };
    co_await awaiter;
    co_return *completion->value;
}
} // namespace

QCoro::Task<BridgeOutcome> BridgeAttempt::outcome() { return awaitCompletion(_completion); }
