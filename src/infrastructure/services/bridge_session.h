#pragma once

#include "infrastructure/services/loopback_bridge.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>

// A bridge attempt that failed with an error code; text form "<kind>(<code>)".
class BridgeException : public AppException {
public:
    const QString& code() const { return _code; }

protected:
    BridgeException(const QString& kind, QString code);

private:
    QString _code;
};

// The browser round trip of a bridge service: opens an attempt, launches the bridge page and
// awaits what the page posts. Each service adds only its query and its reading of the post.
// One attempt at a time.
class BridgeSession : public QObject {
    Q_OBJECT

public:
    // Ends the open attempt with "cancelled_by_user"; does nothing without one.
    void cancel();
    bool hasOpenAttempt() const { return _attempt && _attempt->isOpen(); }

    // For tests: shorter time-outs, and a stand-in for the browser launch.
    void setTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { _requestTimeout = timeout; }
    void setLauncher(BridgeLauncher launcher) { _launcher = std::move(launcher); }

protected:
    // The bridge page's query for an attempt listening on `port` and expecting `nonce`.
    using QueryBuilder = std::function<QUrlQuery(quint16 port, const QString& nonce)>;

    // `timeoutCode` ends an attempt that hears nothing within the time-out.
    BridgeSession(QString loopbackPath, std::chrono::milliseconds timeout, QString timeoutCode,
        QObject* parent);

    // The accepted post, or the error code the attempt ended with ("port_bind_failed" and
    // "browser_launch_failed" included).
    QCoro::Task<BridgeOutcome> run(QString pagePath, QueryBuilder query);

private:
    const QString _loopbackPath;
    const QString _timeoutCode;
    std::chrono::milliseconds _timeout;
    std::chrono::milliseconds _requestTimeout = BridgeAttempt::defaultRequestTimeout;
    BridgeLauncher _launcher;
    // The cancel hook: the open attempt.
    QPointer<BridgeAttempt> _attempt;
};
