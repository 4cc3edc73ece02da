#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class PreferencesStore;
class SecureStore;

// The passcode lock: a salted SHA-256 of the passcode in the secure store, the switch and the time
// of the last authentication in the preferences. The lock is due when it is on and more than five
// minutes have passed since the last authentication.
class AppLockService {
public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr qint64 lockWindowMs = 300000;
    static constexpr int minPasscodeLength = 4;
    static constexpr int maxPasscodeLength = 64;

    // `secure` defaults to the process-wide secure store, `clock` to the system clock.
    explicit AppLockService(std::shared_ptr<PreferencesStore> prefs,
        std::shared_ptr<SecureStore> secure = nullptr, Clock clock = nullptr);

    bool isLockEnabled() const;
    // Reads only the in-memory preferences; safe while building a view.
    bool shouldLock() const;

    QCoro::Task<bool> hasPasscode();
    // False, with nothing stored, when the trimmed passcode is not 4 to 64 characters long.
    QCoro::Task<bool> setPasscode(QString passcode);
    QCoro::Task<bool> verifyPasscode(QString passcode);
    QCoro::Task<bool> disableLock(QString passcode);
    QCoro::Task<void> refreshSession();
    // Start-up clean-up: drops the obsolete biometric keys and switches off a lock that lost its
    // passcode. True when it switched the lock off.
    QCoro::Task<bool> migrateStaleLock();

private:
    void _markAuthenticated();
    static QString _generateSalt();
    static QString _hash(const QString& passcode, const QString& salt);
    QCoro::Task<void> _clearPasscode();
    static bool _constantTimeEquals(const QString& a, const QString& b);

    std::shared_ptr<PreferencesStore> _prefs;
    std::shared_ptr<SecureStore> _secure;
    Clock _clock;
};
