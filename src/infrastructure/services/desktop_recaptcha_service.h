#pragma once

#include "infrastructure/services/loopback_bridge.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

// Text form "DesktopRecaptchaException(<code>)".
class DesktopRecaptchaException : public AppException {
public:
    explicit DesktopRecaptchaException(QString code);
    const QString& code() const { return _code; }

private:
    QString _code;
};

// The captcha of the password sign-in, solved in the user's browser: the bridge page posts the
// captcha token back to a loopback server that this service opens for the attempt.
class DesktopRecaptchaService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(120);
    static inline const QString bridgePagePath = QStringLiteral("/tavrino-bridge.html");
    static inline const QString loopbackPath = QStringLiteral("/recaptcha");

    explicit DesktopRecaptchaService(QObject* parent = nullptr);

    // The captcha token; fails with DesktopRecaptchaException.
    QCoro::Task<QString> obtainToken();
    // Ends the open attempt with "cancelled_by_user"; does nothing without one.
    void cancel();
    bool hasOpenAttempt() const { return _attempt && _attempt->isOpen(); }

    // For tests: shorter time-outs, and a stand-in for the browser launch.
    void setTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { _requestTimeout = timeout; }
    void setLauncher(BridgeLauncher launcher) { _launcher = std::move(launcher); }

private:
    std::chrono::milliseconds _timeout = defaultTimeout;
    std::chrono::milliseconds _requestTimeout = BridgeAttempt::defaultRequestTimeout;
    BridgeLauncher _launcher;
    QPointer<BridgeAttempt> _attempt;
};
