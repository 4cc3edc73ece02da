#pragma once

#include "infrastructure/services/bridge_session.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

// Text form "DesktopRecaptchaException(<code>)".
class DesktopRecaptchaException : public BridgeException {
public:
    explicit DesktopRecaptchaException(QString code);
};

// The captcha of the password sign-in, solved in the user's browser: the bridge page posts the
// captcha token back to a loopback server that this service opens for the attempt.
class DesktopRecaptchaService : public BridgeSession {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(120);
    static inline const QString bridgePagePath = QStringLiteral("/tavrino-bridge.html");
    static inline const QString loopbackPath = QStringLiteral("/recaptcha");

    explicit DesktopRecaptchaService(QObject* parent = nullptr);

    // The captcha token; fails with DesktopRecaptchaException.
    QCoro::Task<QString> obtainToken();
};
