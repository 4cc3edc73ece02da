#pragma once

#include <QMetaType>
#include <QString>

#include <variant>

struct AuthInitial { };
// A password or browser sign-in is under way.
struct SignInWithEmailAndPasswordStarted { };
struct SignInWithEmailAndPasswordDone { };
struct SignInWithEmailAndPasswordFailed {
    QString message;
};
// A two-factor code must follow; `token` is the login token.
struct VerifyTwoFactorCodeRequired {
    QString token;
};
struct VerifyTwoFactorCodeStarted { };
struct VerifyTwoFactorCodeDone { };
struct VerifyTwoFactorCodeFailed {
    QString message;
};
struct LogoutDone { };

// Published states are not compared: each one reaches the listeners.
using AuthState = std::variant<AuthInitial, SignInWithEmailAndPasswordStarted,
    SignInWithEmailAndPasswordDone, SignInWithEmailAndPasswordFailed, VerifyTwoFactorCodeRequired,
    VerifyTwoFactorCodeStarted, VerifyTwoFactorCodeDone, VerifyTwoFactorCodeFailed, LogoutDone>;

Q_DECLARE_METATYPE(AuthState)
