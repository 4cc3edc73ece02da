#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;

// The demo account's two-factor sign-in, one state for the sign-in and the settings routes: off,
// the fixed code the service was started with, or a TOTP secret enabled from the settings page.
class DevTwoFactor {
public:
    explicit DevTwoFactor(std::optional<QString> fixedCode = std::nullopt);

    bool isActive() const { return _fixedCode.has_value() || !_secret.isEmpty(); }
    // The fixed code, or the enabled secret's code at `unixSeconds` (one step of drift allowed).
    bool accepts(const QString& code, qint64 unixSeconds) const;
    // A base32 TOTP secret; it replaces a fixed code.
    void enable(QString secret);
    void disable();

private:
    std::optional<QString> _fixedCode;
    QString _secret;
};

// The demo account's two-factor settings. The two-factor
// secret is a real TOTP secret (RFC 6238: SHA-1, 30 s steps, 6 digits), so an authenticator app
// can enable and disable two-factor sign-in against the dev service.
void registerSettingsRoutes(QHttpServer& server,
    std::function<bool(const QString& token)> tokenValid,
    std::shared_ptr<DevTwoFactor> twoFactor = std::make_shared<DevTwoFactor>());

namespace totp {
// RFC 4648 base32, case-insensitive, padding and blanks ignored; empty for invalid input.
QByteArray base32Decode(const QString& text);
QString base32Encode(const QByteArray& bytes);
// The 6-digit code of `key` at `unixSeconds`.
QString code(const QByteArray& key, qint64 unixSeconds);
// Whether `candidate` is the code of the base32 `secret` at `unixSeconds` or one step either
// side (clock drift).
bool verify(const QString& secret, const QString& candidate, qint64 unixSeconds);
} // namespace totp
