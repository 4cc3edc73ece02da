#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QHttpServer;

// The captcha token that the dev captcha page posts back to the app.
inline const QString devRecaptchaToken = QStringLiteral("dev-recaptcha-ok");

// Answers POST "/webapi/<provider>/oauth/login" for "google", "github" or "huggingface": the
// JSON reply body, {"status":"ok","token":...,"mfa_required":...} or {"status":"error",...}.
using OAuthLoginHandler = std::function<QByteArray(const QString& provider)>;

// Serves the browser bridge pages "/tavrino-bridge.html" (captcha) and
// "/tavrino-oauth-bridge.html" (outside identity). Both post back to the app's loopback server
// from this service's origin. The identity page first asks this service for the token through
// "/webapi/<provider>/oauth/login"; those three routes are served only with `oauthLogin`.
void registerBridgeRoutes(QHttpServer& server, OAuthLoginHandler oauthLogin = {});
