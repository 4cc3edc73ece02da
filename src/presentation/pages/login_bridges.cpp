/*
 * Adapts the two desktop browser services to the bridge interfaces that the sign-in page awaits
 * and cancels, with each adapter owning its service and forwarding calls to it, and supplies the
 * default factories.
 */
#include "presentation/pages/login_bridges.h"

namespace {

class DesktopRecaptchaBridge final : public RecaptchaBridge {
public:
    explicit DesktopRecaptchaBridge(std::unique_ptr<DesktopRecaptchaService> service)
        : _service(std::move(service))
    {
    }
    // The service's own task is passed on unchanged, so its result and its exceptions reach the
    // awaiting page directly.
    QCoro::Task<QString> obtainToken() override { return _service->obtainToken(); }
    void cancel() override { _service->cancel(); }

private:
    std::unique_ptr<DesktopRecaptchaService> _service;
};

class DesktopOAuthBridge final : public OAuthBridge {
public:
    explicit DesktopOAuthBridge(std::unique_ptr<DesktopOAuthService> service)
        : _service(std::move(service))
    {
    }
    QCoro::Task<OAuthResult> signIn(OAuthProvider provider) override
    {
        return _service->signIn(provider);
    }
    void cancel() override { _service->cancel(); }

private:
    std::unique_ptr<DesktopOAuthService> _service;
};

} // namespace

std::shared_ptr<RecaptchaBridge> desktopRecaptchaBridge(
    std::unique_ptr<DesktopRecaptchaService> service)
{
    // A passed service is taken over by the bridge; null gets a default one, so _service is set in
    // bridges made here.
    if (!service)
        service = std::make_unique<DesktopRecaptchaService>();
    return std::make_shared<DesktopRecaptchaBridge>(std::move(service));
}

std::shared_ptr<OAuthBridge> desktopOAuthBridge(std::unique_ptr<DesktopOAuthService> service)
{
    if (!service)
        service = std::make_unique<DesktopOAuthService>();
    return std::make_shared<DesktopOAuthBridge>(std::move(service));
}

RecaptchaFactory defaultRecaptchaFactory()
{
    // Passes no service, so every call of the factory builds a new bridge with a new service.
    return [] { return desktopRecaptchaBridge(); };
}

OAuthFactory defaultOAuthFactory()
{
    return [] { return desktopOAuthBridge(); };
}
