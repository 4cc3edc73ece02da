/*
 * Runs one browser sign-in as a coroutine: it builds the bridge page's query, waits for the base
 * session's outcome, and turns that into a token result or an exception carrying a short code. A
 * fresh random state goes out in the query and must come back in the post.
 */
#include "infrastructure/services/desktop_oauth_service.h"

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
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new provider is left out.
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
    : BridgeException(QStringLiteral("DesktopOAuthException"), std::move(code))
{
}

DesktopOAuthService::DesktopOAuthService(QObject* parent)
    : BridgeSession(loopbackPath, defaultTimeout, QStringLiteral("oauth_timeout"), parent)
{
}

QCoro::Task<OAuthResult> DesktopOAuthService::signIn(OAuthProvider provider)
{
    const QString state = bridgeRandomHex();
    // The port and nonce are parameters because the session supplies them; provider and state are
    // captured by copy.
    const auto pageQuery = [provider, state](quint16 port, const QString& nonce) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("provider"), oauthProviderQueryValue(provider));
        query.addQueryItem(QStringLiteral("port"), QString::number(port));
        query.addQueryItem(QStringLiteral("desktop_state"), state);
        query.addQueryItem(QStringLiteral("nonce"), nonce);
        return query;
    };
    const BridgeOutcome outcome = co_await run(bridgePagePath, pageQuery);
    if (const auto* code = std::get_if<QString>(&outcome))
        throw DesktopOAuthException(*code);
    const BridgePost& post = std::get<BridgePost>(outcome);
    // Compared before the token is looked at, so a post with another state fails as a mismatch
    // even when it carries a token.
    if (post.state != state)
        throw DesktopOAuthException(bridge_codes::stateMismatch);
    // A missing and an empty token fail alike, also when mfaRequired is set.
    if (!post.token || post.token->isEmpty())
        throw DesktopOAuthException(QStringLiteral("oauth_no_token"));
    co_return OAuthResult { *post.token, post.mfaRequired };
}
