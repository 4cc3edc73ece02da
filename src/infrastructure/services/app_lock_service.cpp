/*
 * Guards the app with a passcode whose salt and hash lie in the secure store, while the switch and
 * last authentication time lie in the preferences. setPasscode and verifyPasscode stamp that time,
 * and shouldLock compares it with the clock. The two stores are not updated together, so the order
 * of writes matters, and migrateStaleLock repairs a switch left on without a passcode.
 */
#include "infrastructure/services/app_lock_service.h"

#include "platform/preferences_store.h"
#include "platform/saturating_math.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <array>

namespace {
const QString enabledKey = QStringLiteral("app_lock_enabled");
const QString lastAuthKey = QStringLiteral("app_lock_last_auth");
const QString saltKey = QStringLiteral("app_lock_passcode_salt");
const QString hashKey = QStringLiteral("app_lock_passcode_hash");
// The biometric keys are used only by migrateStaleLock, which removes them.
const QString biometricEnabledKey = QStringLiteral("biometric_lock_enabled");
const QString biometricLastAuthKey = QStringLiteral("biometric_last_auth");
} // namespace

AppLockService::AppLockService(
    std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure, Clock clock)
    : _prefs(std::move(prefs))
    , _secure(secure ? std::move(secure) : SecureStore::shared())
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

bool AppLockService::isLockEnabled() const { return _prefs->getBool(enabledKey).value_or(false); }

bool AppLockService::shouldLock() const
{
    if (!isLockEnabled())
        return false;
    // With no recorded time the last authentication counts as 0, the epoch, so under the system
    // clock the lock is due.
    const qint64 lastAuth = _prefs->getInt(lastAuthKey).value_or(0);
    // The comparison is strict: 300000 ms after the last authentication is still open, 300001 ms
    // locks. Saturation keeps an extreme stored time from overflowing the subtraction.
    return saturatingSub(_clock(), lastAuth) > lockWindowMs;
}

QCoro::Task<bool> AppLockService::hasPasscode()
{
    auto secure = _secure;
    const auto hash = co_await secure->read(hashKey);
    const auto salt = co_await secure->read(saltKey);
    co_return hash && !hash->isEmpty() && salt && !salt->isEmpty();
}

QCoro::Task<bool> AppLockService::setPasscode(QString passcode)
{
    // verifyPasscode trims the same way, and both must agree or a stored passcode would never
    // match. The size counts UTF-16 units.
    const QString trimmed = passcode.trimmed();
    if (trimmed.size() < minPasscodeLength || trimmed.size() > maxPasscodeLength)
        co_return false;
    const QString salt = _generateSalt();
    const QString hash = _hash(trimmed, salt);
    auto secure = _secure;
    // Secrets go first: a write that throws skips the lines that switch the lock on and stamp the
    // time.
    co_await secure->write(saltKey, salt);
    co_await secure->write(hashKey, hash);
    _prefs->setBool(enabledKey, true);
    _markAuthenticated();
    co_return true;
}

QCoro::Task<bool> AppLockService::verifyPasscode(QString passcode)
{
    auto secure = _secure;
    const auto salt = co_await secure->read(saltKey);
    const auto hash = co_await secure->read(hashKey);
    if (!salt || salt->isEmpty() || !hash || hash->isEmpty())
        co_return false;
    if (!_constantTimeEquals(_hash(passcode.trimmed(), *salt), *hash))
        co_return false;
    _markAuthenticated();
    co_return true;
}

QCoro::Task<bool> AppLockService::disableLock(QString passcode)
{
    const bool verified = co_await verifyPasscode(passcode);
    if (!verified)
        co_return false;
    // If clearing throws, the switch stays on. Should only one entry be gone by then, hasPasscode
    // is false and migrateStaleLock turns the lock off at start-up.
    co_await _clearPasscode();
    _prefs->setBool(enabledKey, false);
    _prefs->remove(lastAuthKey);
    co_return true;
}

QCoro::Task<void> AppLockService::refreshSession()
{
    if (isLockEnabled())
        _markAuthenticated();
    co_return;
}

QCoro::Task<bool> AppLockService::migrateStaleLock()
{
    if (_prefs->getBool(biometricEnabledKey))
        _prefs->remove(biometricEnabledKey);
    if (_prefs->contains(biometricLastAuthKey))
        _prefs->remove(biometricLastAuthKey);
    if (!isLockEnabled())
        co_return false;
    // A read that throws leaves here with the lock still on; only entries found missing or empty
    // switch it off.
    const bool stored = co_await hasPasscode();
    if (stored)
        co_return false;
    _prefs->setBool(enabledKey, false);
    _prefs->remove(lastAuthKey);
    co_return true;
}

void AppLockService::_markAuthenticated() { _prefs->setInt(lastAuthKey, _clock()); }

QString AppLockService::_generateSalt()
{
    // Four 32-bit words make 16 random bytes, which become 24 base64 characters including the
    // padding.
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString AppLockService::_hash(const QString& passcode, const QString& salt)
{
    // The URL-safe base64 alphabet has no colon, so the first one marks the end of the salt.
    // Changing this layout would invalidate stored hashes.
    const QByteArray input = salt.toUtf8() + ':' + passcode.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<void> AppLockService::_clearPasscode()
{
    auto secure = _secure;
    co_await secure->remove(hashKey);
    co_await secure->remove(saltKey);
}

bool AppLockService::_constantTimeEquals(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    // Differing bits pile up through OR and are never cleared, so the loop runs to the end
    // wherever the first mismatch is.
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}
