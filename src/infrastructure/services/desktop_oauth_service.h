#pragma once

#include "infrastructure/services/bridge_session.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

// The outside identity providers, in the order the sign-in page shows them.
enum class OAuthProvider { google, github, huggingface };

// "google", "github", "huggingface": the provider's value in the bridge page's query.
QString oauthProviderQueryValue(OAuthProvider provider);
// "Google", "GitHub", "Hugging Face": the provider's name in messages.
QString oauthProviderLabel(OAuthProvider provider);

struct OAuthResult {
    // The session token, or the login token when a two-factor code must follow; never empty.
    QString token;
    bool mfaRequired = false;
};

// Text form "DesktopOAuthException(<code>)".
class DesktopOAuthException : public BridgeException {
public:
    explicit DesktopOAuthException(QString code);
};

// Signing in with an outside identity in the user's browser: the bridge page of the service's
// website signs the user in and posts the service's token back to a loopback server that this
// service opens for the attempt. One attempt at a time per object; the sign-in page makes a new
// object for every attempt.
class DesktopOAuthService : public BridgeSession {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(300);
    static inline const QString bridgePagePath = QStringLiteral("/tavrino-oauth-bridge.html");
    static inline const QString loopbackPath = QStringLiteral("/oauth");

    explicit DesktopOAuthService(QObject* parent = nullptr);

    // Fails with DesktopOAuthException.
    QCoro::Task<OAuthResult> signIn(OAuthProvider provider);
};
