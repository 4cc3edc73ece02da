/*
 * Runs one browser round trip: listen on a loopback port, open the page with that port and a
 * nonce, then await the outcome. `_attempt` tracks the open attempt so that cancel can reach it.
 */
#include "infrastructure/services/bridge_session.h"

#include "platform/service_hosts.h"

// The base is initialised first, so the text is built before `code` is moved.
BridgeException::BridgeException(const QString& kind, QString code)
    : AppException(kind + QLatin1Char('(') + code + QLatin1Char(')'))
    , _code(std::move(code))
{
}

BridgeSession::BridgeSession(
    QString loopbackPath, std::chrono::milliseconds timeout, QString timeoutCode, QObject* parent)
    : QObject(parent)
    , _loopbackPath(std::move(loopbackPath))
    , _timeoutCode(std::move(timeoutCode))
    , _timeout(timeout)
{
}

void BridgeSession::cancel()
{
    // The hook is emptied before the attempt is told to cancel.
    if (const QPointer<BridgeAttempt> attempt = std::exchange(_attempt, nullptr))
        attempt->cancel();
}

QCoro::Task<BridgeOutcome> BridgeSession::run(QString pagePath, QueryBuilder query)
{
    const QString nonce = bridgeRandomHex();
    BridgeAttempt* opened
        = BridgeAttempt::open(_loopbackPath, nonce, _timeout, _timeoutCode, _requestTimeout);
    if (!opened)
        co_return bridge_codes::portBindFailed;
    const QPointer<BridgeAttempt> attempt = opened;
    _attempt = attempt;
    // The comparison keeps an older attempt that ends late from clearing a newer one's hook.
    connect(opened, &BridgeAttempt::ended, this, [this, opened] {
        if (_attempt == opened)
            _attempt = nullptr;
    });
    // Taken before the launch suspends; afterwards the attempt or this session may be gone, hence
    // the QPointer checks.
    QCoro::Task<BridgeOutcome> pending = opened->outcome();

    QUrl page = ServiceHosts::webUrl(pagePath);
    page.setQuery(query(opened->port(), nonce));

    const QPointer<BridgeSession> self = this;
    const bool launched = co_await launchBridgePage(_launcher, std::move(page));
    if (!launched) {
        if (attempt)
            attempt->abandon();
        if (self && self->_attempt == attempt)
            self->_attempt = nullptr;
        co_return bridge_codes::browserLaunchFailed;
    }
    BridgeOutcome outcome = co_await std::move(pending);
    co_return outcome;
}
