#pragma once

#include <QString>

// A successful password sign-in.
struct AuthEntity {
    // The session token, or the login token the two-factor call needs when mfaRequired is set.
    QString token;
    bool mfaRequired = false;

    bool operator==(const AuthEntity&) const = default;
};
