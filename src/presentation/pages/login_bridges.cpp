#include "presentation/pages/login_bridges.h"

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

SignInBridgeError::SignInBridgeError(QString code, QString text)
    : _code(std::move(code))
    , _text(std::move(text))
    , _what(_text.toStdString())
{
}

namespace {

// Stands in until the loopback bridge services are part of the build: every attempt fails as if
// the browser could not be opened.
class UnavailableRecaptchaBridge final : public RecaptchaBridge {
public:
    QCoro::Task<QString> obtainToken() override
    {
        throw SignInBridgeError(QStringLiteral("browser_launch_failed"),
            QStringLiteral("DesktopRecaptchaException(browser_launch_failed)"));
        co_return QString();
    }
    void cancel() override { }
};

class UnavailableOAuthBridge final : public OAuthBridge {
public:
    QCoro::Task<OAuthResult> signIn(OAuthProvider) override
    {
        throw SignInBridgeError(QStringLiteral("browser_launch_failed"),
            QStringLiteral("DesktopOAuthException(browser_launch_failed)"));
        co_return OAuthResult {};
    }
    void cancel() override { }
};

} // namespace

RecaptchaFactory defaultRecaptchaFactory()
{
    return [] { return std::make_shared<UnavailableRecaptchaBridge>(); };
}

OAuthFactory defaultOAuthFactory()
{
    return [] { return std::make_shared<UnavailableOAuthBridge>(); };
}
