/*
 * Runs the HTTP server on the loopback address and turns each request into a plain DevRequest for
 * the route handlers. A handler's reply may then be damaged or held back, by settings read at each
 * request, before it is written. Sign-in state is two sets of tokens, pending logins and sessions,
 * and completing a login moves a token from the first to the second.
 */
#include "dev_service.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRandomGenerator>
#include <QTimer>

namespace {

QHttpServerRequest::Methods methodOf(const QByteArray& method)
{
    using M = QHttpServerRequest::Method;
    if (method == "GET")
        return M::Get;
    if (method == "PUT")
        return M::Put;
    if (method == "DELETE")
        return M::Delete;
    if (method == "PATCH")
        return M::Patch;
    // Any other name is taken as POST, so a misspelt method registers a POST route instead of
    // failing.
    return M::Post;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get:
        return "GET";
    case M::Put:
        return "PUT";
    case M::Delete:
        return "DELETE";
    case M::Patch:
        return "PATCH";
    default:
        return "POST";
    }
}

DevRequest toDevRequest(const QHttpServerRequest& request)
{
    DevRequest out;
    out.method = methodName(request.method());
    out.path = request.url().path();
    out.query = request.query();
    for (const auto& [name, value] : request.headers())
        out.headers.set(name, value);
    out.body = request.body();
    // An empty body isn't parsed. Without JSON, field() finds nothing, but a token in the header
    // still counts.
    if (!out.body.isEmpty())
        out.json = json::tryParse(out.body);
    return out;
}

} // namespace

const json::Object* DevRequest::jsonObject() const { return json ? json->if_object() : nullptr; }

std::optional<QString> DevRequest::field(json::bj::string_view key) const
{
    const json::Object* object = jsonObject();
    return object ? json::getString(*object, key) : std::nullopt;
}

std::optional<QString> DevRequest::token() const
{
    // An empty header counts as none, so the body field gets its turn.
    if (const auto header = headers.value("auth"); header && !header->isEmpty())
        return QString::fromUtf8(*header);
    return field("token");
}

DevReply DevReply::json(const json::Value& body, int status)
{
    return DevReply { status, json::serialize(body) };
}

DevReply DevReply::error(const char* code)
{
    // The HTTP status stays 200 for a refusal, and a client tells it by the "status" field.
    return json(json::Object { { "status", "error" }, { "error", code } });
}

// _account is declared before _twoFactor and so is filled first, which lets the second line read
// the code from the member after the parameter was moved away.
DevService::DevService(DemoAccount account)
    : _account(std::move(account))
    , _twoFactor(std::make_shared<DevTwoFactor>(_account.twoFactorCode))
{
}

void DevService::route(const QByteArray& method, const QString& path, DevHandler handler)
{
    _server.route(path, methodOf(method),
        [this, path, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            DevReply reply = handler(toDevRequest(request));
            if (_damage && path != u"/webapi/login" && path != u"/webapi/submit_login_2fa")
                reply = damagedReply(*_damage, std::move(reply));
            // The reply is captured by value because a delayed answer runs after this handler has
            // returned.
            const auto answer = [reply](QHttpServerResponder&& to) {
                QHttpServerResponse(reply.contentType, reply.body,
                    static_cast<QHttpServerResponder::StatusCode>(reply.status))
                    .write(std::move(to));
            };
            const int delayMs = _replyDelays.value(path, 0);
            if (delayMs <= 0) {
                answer(std::move(responder));
                return;
            }
            // A responder can only be moved, so a shared pointer carries it into the timer's
            // callback. With _server as the context, a server destroyed earlier cancels the call.
            auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
            QTimer::singleShot(delayMs, &_server, [held, answer] { answer(std::move(*held)); });
        });
}

quint16 DevService::listen(quint16 port)
{
    _port = _server.listen(QHostAddress::LocalHost, port);
    return _port;
}

// The port is 0 until listen() succeeds, so ask for the origin only after that.
QString DevService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

QString DevService::newToken()
{
    // 24 bytes are six 32-bit words and give 48 hex digits. A size that isn't a multiple of four
    // would leave the last bytes unfilled.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32*>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    return QString::fromLatin1(bytes.toHex());
}

QString DevService::startSession()
{
    const QString token = newToken();
    _sessions.insert(token);
    return token;
}

bool DevService::isSession(const std::optional<QString>& token) const
{
    return token && _sessions.contains(*token);
}

std::optional<DevReply> DevService::requireSession(const DevRequest& request) const
{
    if (isSession(request.token()))
        return std::nullopt;
    return DevReply::error("invalid_token");
}

QString DevService::startLogin()
{
    const QString token = newToken();
    _pendingLogins.insert(token);
    return token;
}

bool DevService::isPendingLogin(const QString& loginToken) const
{
    return _pendingLogins.contains(loginToken);
}

void DevService::completeLogin(const QString& loginToken)
{
    // Nothing here checks that the token was pending, so callers have to ask isPendingLogin()
    // first.
    _pendingLogins.remove(loginToken);
    _sessions.insert(loginToken);
}
