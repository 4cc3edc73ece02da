/*
 * Serves two browser pages from the program's built-in resources and, when given a handler, the
 * sign-in call behind the identity page. A page is read and filled in on each request and then
 * sent with headers that limit what it may load and contact. An unreadable page and an unknown
 * provider both end as 404.
 */
#include "bridge_routes.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

// Q_INIT_RESOURCE can't be used inside a namespace, so this wrapper stays outside the anonymous
// one below.
static void initBridgePages() { Q_INIT_RESOURCE(dev_bridge); }

namespace {
QByteArray page(const QString& name)
{
    initBridgePages();
    QFile file(QStringLiteral(":/dev_bridge/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The login route compares against the same constant, so the page and the check can't drift
    // apart.
    return file.readAll().replace("{{RECAPTCHA_TOKEN}}", devRecaptchaToken.toUtf8());
}

QHttpServerResponse htmlResponse(const QByteArray& html)
{
    // page() gives an empty array when the resource can't be opened, and that becomes the 404.
    if (html.isEmpty())
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
    QHttpServerResponse response("text/html; charset=utf-8", html);
    // The query carries the attempt's nonce: keep it out of caches and referrers, and let the
    // page talk to nothing but this service and the app on the loopback address.
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Content-Security-Policy",
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self' http://127.0.0.1:*; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'");
    return response;
}

bool isProvider(const QString& provider)
{
    return provider == QStringLiteral("google") || provider == QStringLiteral("github")
        || provider == QStringLiteral("huggingface");
}
} // namespace

void registerBridgeRoutes(QHttpServer& server, OAuthLoginHandler oauthLogin)
{
    server.route(QStringLiteral("/tavrino-bridge.html"), QHttpServerRequest::Method::Get,
        [] { return htmlResponse(page(QStringLiteral("tavrino-bridge.html"))); });
    server.route(QStringLiteral("/tavrino-oauth-bridge.html"), QHttpServerRequest::Method::Get,
        [] { return htmlResponse(page(QStringLiteral("tavrino-oauth-bridge.html"))); });
    // Calling an empty std::function throws, so without a handler the route isn't registered at
    // all.
    if (!oauthLogin)
        return;
    server.route(QStringLiteral("/webapi/<arg>/oauth/login"), QHttpServerRequest::Method::Post,
        [oauthLogin](const QString& provider) {
            if (!isProvider(provider))
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
            return QHttpServerResponse("application/json", oauthLogin(provider));
        });
}
