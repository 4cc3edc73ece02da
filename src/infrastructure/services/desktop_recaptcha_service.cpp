/*
 * Obtains a captcha token through the browser: the page query goes to the base session's run,
 * whose outcome is either an error code, rethrown as this service's exception, or a post holding
 * the token.
 */
#include "infrastructure/services/desktop_recaptcha_service.h"

#include <QUrlQuery>

DesktopRecaptchaException::DesktopRecaptchaException(QString code)
    : BridgeException(QStringLiteral("DesktopRecaptchaException"), std::move(code))
{
}

DesktopRecaptchaService::DesktopRecaptchaService(QObject* parent)
    : BridgeSession(loopbackPath, defaultTimeout, QStringLiteral("recaptcha_timeout"), parent)
{
}

QCoro::Task<QString> DesktopRecaptchaService::obtainToken()
{
    // Captures nothing: unlike the OAuth sign-in, no state value is sent or compared here, only
    // the nonce handed in.
    const auto pageQuery = [](quint16 port, const QString& nonce) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("port"), QString::number(port));
        query.addQueryItem(QStringLiteral("action"), QStringLiteral("login"));
        query.addQueryItem(QStringLiteral("nonce"), nonce);
        return query;
    };
    const BridgeOutcome outcome = co_await run(bridgePagePath, pageQuery);
    if (const auto* code = std::get_if<QString>(&outcome))
        throw DesktopRecaptchaException(*code);
    const BridgePost& post = std::get<BridgePost>(outcome);
    // An absent token and an empty one end in the same code, so callers never receive an empty
    // string.
    if (!post.token || post.token->isEmpty())
        throw DesktopRecaptchaException(QStringLiteral("recaptcha_no_token"));
    co_return *post.token;
}
