#include "infrastructure/services/desktop_oauth_service.h"

#include "platform/service_hosts.h"

#include <QUrlQuery>

QString oauthProviderQueryValue(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::google:
        return QStringLiteral("google");
    case OAuthProvider::github:
        return QStringLiteral("github");
    case OAuthProvider::huggingface:
        return QStringLiteral("huggingface");
    }
    return {};
}

QString oauthProviderLabel(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::google:
        return QStringLiteral("Google");
    case OAuthProvider::github:
        return QStringLiteral("GitHub");
    case OAuthProvider::huggingface:
        return QStringLiteral("Hugging Face");
    }
    return {};
}

DesktopOAuthException::DesktopOAuthException(QString code)
    : AppException(QStringLiteral("DesktopOAuthException(") + code + QLatin1Char(')'))
    , _code(std::move(code))
{
}

DesktopOAuthService::DesktopOAuthService(QObject* parent)
    : QObject(parent)
{
}

void DesktopOAuthService::cancel()
{
    if (const QPointer<BridgeAttempt> attempt = std::exchange(_attempt, nullptr))
        attempt->cancel();
}

QCoro::Task<OAuthResult> DesktopOAuthService::signIn(OAuthProvider provider)
{
    const QString nonce = bridgeRandomHex();
    BridgeAttempt* opened = BridgeAttempt::open(
        loopbackPath, nonce, _timeout, QStringLiteral("oauth_timeout"), _requestTimeout);
    if (!opened)
        throw DesktopOAuthException(bridge_codes::portBindFailed);
    const QString state = bridgeRandomHex();
    const QPointer<BridgeAttempt> attempt = opened;
    _attempt = attempt;
    connect(opened, &BridgeAttempt::ended, this, [this, opened] {
        if (_attempt == opened)
            _attempt = nullptr;
    });
    QCoro::Task<BridgeOutcome> pending = opened->outcome();

    QUrl page = ServiceHosts::webUrl(bridgePagePath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), oauthProviderQueryValue(provider));
    query.addQueryItem(QStringLiteral("port"), QString::number(opened->port()));
    query.addQueryItem(QStringLiteral("desktop_state"), state);
    query.addQueryItem(QStringLiteral("nonce"), nonce);
    page.setQuery(query);

    const QPointer<DesktopOAuthService> self = this;
    const bool launched = co_await launchBridgePage(_launcher, std::move(page));
    if (!launched) {
        if (attempt)
            attempt->abandon();
        if (self && self->_attempt == attempt)
            self->_attempt = nullptr;
        throw DesktopOAuthException(bridge_codes::browserLaunchFailed);
    }

    const BridgeOutcome outcome = co_await std::move(pending);
    if (const auto* code = std::get_if<QString>(&outcome))
        throw DesktopOAuthException(*code);
    const BridgePost& post = std::get<BridgePost>(outcome);
    if (post.state != state)
        throw DesktopOAuthException(bridge_codes::stateMismatch);
    if (!post.token || post.token->isEmpty())
        throw DesktopOAuthException(QStringLiteral("oauth_no_token"));
    co_return OAuthResult { *post.token, post.mfaRequired };
}
