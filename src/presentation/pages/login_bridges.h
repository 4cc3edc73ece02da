#pragma once

#include "infrastructure/services/desktop_oauth_service.h"
#include "infrastructure/services/desktop_recaptcha_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// The sign-in page's hold on the two browser bridges: the captcha of the password sign-in and the
// sign-in with an outside identity. Each attempt gets a new bridge object, which the page awaits
// and can cancel while it is open; the page keeps it alive until its result is in.

class RecaptchaBridge {
public:
    virtual ~RecaptchaBridge() = default;
    // The captcha token; fails with DesktopRecaptchaException.
    virtual QCoro::Task<QString> obtainToken() = 0;
    // Ends the open attempt with "cancelled_by_user"; nothing without one.
    virtual void cancel() = 0;
};

class OAuthBridge {
public:
    virtual ~OAuthBridge() = default;
    // Fails with DesktopOAuthException.
    virtual QCoro::Task<OAuthResult> signIn(OAuthProvider provider) = 0;
    virtual void cancel() = 0;
};

using RecaptchaFactory = std::function<std::shared_ptr<RecaptchaBridge>()>;
using OAuthFactory = std::function<std::shared_ptr<OAuthBridge>()>;

// The bridges over the loopback services; a null service is a new one with its defaults.
std::shared_ptr<RecaptchaBridge> desktopRecaptchaBridge(
    std::unique_ptr<DesktopRecaptchaService> service = nullptr);
std::shared_ptr<OAuthBridge> desktopOAuthBridge(
    std::unique_ptr<DesktopOAuthService> service = nullptr);

// A new DesktopRecaptchaService / DesktopOAuthService for every attempt.
RecaptchaFactory defaultRecaptchaFactory();
OAuthFactory defaultOAuthFactory();
