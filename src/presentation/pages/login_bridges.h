#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>

// The sign-in page's hold on the two browser bridges: the captcha of the password sign-in and the
// sign-in with an outside identity. Each attempt gets a new bridge object, which the page awaits
// and can cancel while it is open. Bridge failures reach the page as SignInBridgeError with the
// bridge's error code.

// The outside identity providers, in the order the sign-in page shows them.
enum class OAuthProvider { google, github, huggingface };
// "Google", "GitHub", "Hugging Face".
QString oauthProviderLabel(OAuthProvider provider);

struct OAuthResult {
    QString token;
    // The token is a login token and a two-factor code must follow.
    bool mfaRequired = false;
};

class SignInBridgeError : public std::exception {
public:
    // `text` is the bridge exception's text form, e.g. "DesktopOAuthException(oauth_timeout)".
    SignInBridgeError(QString code, QString text);
    const QString& code() const { return _code; }
    const QString& text() const { return _text; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _code;
    QString _text;
    std::string _what;
};

class RecaptchaBridge {
public:
    virtual ~RecaptchaBridge() = default;
    // The captcha token; fails with SignInBridgeError.
    virtual QCoro::Task<QString> obtainToken() = 0;
    // Ends the open attempt with "cancelled_by_user"; nothing without one.
    virtual void cancel() = 0;
};

class OAuthBridge {
public:
    virtual ~OAuthBridge() = default;
    // Fails with SignInBridgeError.
    virtual QCoro::Task<OAuthResult> signIn(OAuthProvider provider) = 0;
    virtual void cancel() = 0;
};

using RecaptchaFactory = std::function<std::shared_ptr<RecaptchaBridge>()>;
using OAuthFactory = std::function<std::shared_ptr<OAuthBridge>()>;

// Bridges over DesktopRecaptchaService and DesktopOAuthService.
RecaptchaFactory defaultRecaptchaFactory();
OAuthFactory defaultOAuthFactory();
