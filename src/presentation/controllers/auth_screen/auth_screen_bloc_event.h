#pragma once

#include <QString>

#include <variant>

// From the sign-in page.
struct SignInWithEmailAndPassword {
    QString email;
    QString password;
    QString recaptchaToken;
};

// From the sign-in page, after a browser sign-in.
struct SignInWithOAuthToken {
    QString token;
    bool mfaRequired = false;
};

// From the two-factor page; `token` is the login token.
struct VerifyTwoFactorCode {
    QString token;
    QString code;
};

// Back to the start: before a browser sign-in, or back from the two-factor page.
struct ResetAuthFlow { };

// From the settings page.
struct Logout { };

using AuthEvent = std::variant<SignInWithEmailAndPassword, SignInWithOAuthToken,
    VerifyTwoFactorCode, ResetAuthFlow, Logout>;
