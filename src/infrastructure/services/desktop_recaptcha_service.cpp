#include "infrastructure/services/desktop_recaptcha_service.h"

#include "platform/service_hosts.h"

#include <QUrlQuery>

DesktopRecaptchaException::DesktopRecaptchaException(QString code)
    : AppException(QStringLiteral("DesktopRecaptchaException(") + code + QLatin1Char(')'))
    , _code(std::move(code))
{
}

DesktopRecaptchaService::DesktopRecaptchaService(QObject* parent)
    : QObject(parent)
{
}

void DesktopRecaptchaService::cancel()
{
    if (const QPointer<BridgeAttempt> attempt = std::exchange(_attempt, nullptr))
        attempt->cancel();
}

QCoro::Task<QString> DesktopRecaptchaService::obtainToken()
{
    const QString nonce = bridgeRandomHex();
    BridgeAttempt* opened = BridgeAttempt::open(
        loopbackPath, nonce, _timeout, QStringLiteral("recaptcha_timeout"), _requestTimeout);
    if (!opened)
        throw DesktopRecaptchaException(bridge_codes::portBindFailed);
    const QPointer<BridgeAttempt> attempt = opened;
    _attempt = attempt;
    connect(opened, &BridgeAttempt::ended, this, [this, opened] {
        if (_attempt == opened)
            _attempt = nullptr;
    });
    QCoro::Task<BridgeOutcome> pending = opened->outcome();

    QUrl page = ServiceHosts::webUrl(bridgePagePath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("port"), QString::number(opened->port()));
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("login"));
    query.addQueryItem(QStringLiteral("nonce"), nonce);
    page.setQuery(query);

    const QPointer<DesktopRecaptchaService> self = this;
    const bool launched = co_await launchBridgePage(_launcher, std::move(page));
    if (!launched) {
        if (attempt)
            attempt->abandon();
        if (self && self->_attempt == attempt)
            self->_attempt = nullptr;
        throw DesktopRecaptchaException(bridge_codes::browserLaunchFailed);
    }

    const BridgeOutcome outcome = co_await std::move(pending);
    if (const auto* code = std::get_if<QString>(&outcome))
        throw DesktopRecaptchaException(*code);
    const BridgePost& post = std::get<BridgePost>(outcome);
    if (!post.token || post.token->isEmpty())
        throw DesktopRecaptchaException(QStringLiteral("recaptcha_no_token"));
    co_return *post.token;
}
