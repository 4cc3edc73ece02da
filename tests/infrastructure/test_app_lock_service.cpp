/*
 * Drives AppLockService against temporary preferences, a temporary secure store and a clock that
 * moves only when a test moves it. The enabled switch and the time of the last authentication sit
 * in preferences, while the salt and hash of the passcode sit in the secure store. Tests that need
 * a working lock call setPasscode first, because that one call stores the hash, turns the lock on
 * and stamps the time shouldLock measures from. They then check both what the service answers and
 * the raw keys left in the two stores.
 */
#include "infrastructure/services/app_lock_service.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QCryptographicHash>
#include <QTest>

namespace {
constexpr qint64 startMs = 1741334400000;

struct Fixture {
    TempStores stores;
    std::shared_ptr<qint64> now = std::make_shared<qint64>(startMs);
    AppLockService lock { stores.prefs, stores.secure, [now = now] { return *now; } };

    // A missing key comes back as an empty string, so this helper cannot tell absent from empty.
    QString secure(const char* key)
    {
        return runTask(stores.secure->read(QString::fromLatin1(key))).value_or(QString());
    }
};
} // namespace

class TestAppLockService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The limits of 4 and 64 apply after trimming: "  123  " has 7 characters but counts as 3, and
    // the blank one counts as 0.
    void passcodeLength_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3") << u"123"_qs << false;
        QTest::newRow("4") << u"1234"_qs << true;
        QTest::newRow("64") << QString(64, QLatin1Char('7')) << true;
        QTest::newRow("65") << QString(65, QLatin1Char('7')) << false;
        QTest::newRow("3 with spaces") << u"  123  "_qs << false;
        QTest::newRow("blank") << u"      "_qs << false;
    }
    void passcodeLength()
    {
        QFETCH(QString, passcode);
        QFETCH(bool, accepted);
        Fixture f;
        QCOMPARE(runTask(f.lock.setPasscode(passcode)), accepted);
        QCOMPARE(f.lock.isLockEnabled(), accepted);
        QCOMPARE(runTask(f.lock.hasPasscode()), accepted);
        // A refused passcode must leave no trace, not even a switch stored as false.
        if (!accepted)
            QVERIFY(f.stores.prefs->keys().isEmpty());
    }

    void storedSaltAndHash()
    {
        Fixture f;
        QVERIFY(runTask(f.lock.setPasscode(u" 1234 "_qs)));
        const QString salt = f.secure("app_lock_passcode_salt");
        const QString hash = f.secure("app_lock_passcode_hash");
        // 16 bytes make five groups of 3 and one byte over: 20 characters, then 2 more and "==",
        // 24 in all.
        QCOMPARE(salt.size(), 24);
        QVERIFY(salt.endsWith(u"=="_qs));
        // The URL alphabet matters here: the decoder skips characters outside it, so a salt
        // holding one "+" or "/" would decode to 15 bytes.
        QCOMPARE(QByteArray::fromBase64(salt.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
        // The trimmed passcode is what is hashed, after the salt and a colon.
        const QByteArray expected = QCryptographicHash::hash(
            QByteArray(salt.toUtf8() + ":1234"), QCryptographicHash::Sha256)
                                        .toHex();
        QCOMPARE(hash, QString::fromLatin1(expected));
        QCOMPARE(f.stores.prefs->getBool(u"app_lock_enabled"_qs), std::optional<bool>(true));
        QCOMPARE(f.stores.prefs->getInt(u"app_lock_last_auth"_qs), std::optional<qint64>(startMs));

        QVERIFY(runTask(f.lock.verifyPasscode(u"1234"_qs)));
        // Verifying trims like setting does, and a tab counts as white space.
        QVERIFY(runTask(f.lock.verifyPasscode(u"  1234\t"_qs)));
        QVERIFY(!runTask(f.lock.verifyPasscode(u"1235"_qs)));

        // Setting the same passcode again makes a new salt and hash.
        QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        QVERIFY(f.secure("app_lock_passcode_salt") != salt);
        QVERIFY(f.secure("app_lock_passcode_hash") != hash);
        QVERIFY(runTask(f.lock.verifyPasscode(u"1234"_qs)));
    }

    void hashOfAnotherLengthNeverMatches()
    {
        Fixture f;
        QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        const QString hash = f.secure("app_lock_passcode_hash");
        // The first 64 characters are still right, so a comparison that stopped at the shorter
        // length would wrongly accept this.
        runTask(f.stores.secure->write(u"app_lock_passcode_hash"_qs, hash + u"0"_qs));
        QVERIFY(!runTask(f.lock.verifyPasscode(u"1234"_qs)));
        // Same length this time, but upper-case hex: the comparison is exact and does not ignore
        // case.
        runTask(f.stores.secure->write(u"app_lock_passcode_hash"_qs, hash.toUpper()));
        QVERIFY(!runTask(f.lock.verifyPasscode(u"1234"_qs)));
    }

    void lockTiming()
    {
        Fixture f;
        QVERIFY(!f.lock.shouldLock());
        QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        // Setting a passcode counts as an authentication, so the user is not locked out straight
        // away.
        QVERIFY(!f.lock.shouldLock());
        *f.now = startMs + AppLockService::lockWindowMs;
        // The window includes its last millisecond: at exactly lockWindowMs the session still
        // holds, and one more makes the lock due.
        QVERIFY(!f.lock.shouldLock());
        *f.now += 1;
        QVERIFY(f.lock.shouldLock());

        // A successful check stamps the current time, so the elapsed time falls back to zero.
        QVERIFY(runTask(f.lock.verifyPasscode(u"1234"_qs)));
        QVERIFY(!f.lock.shouldLock());
        *f.now += AppLockService::lockWindowMs + 1;
        // The refresh moves the stamp even though the window has already run out by one
        // millisecond.
        runTask(f.lock.refreshSession());
        QVERIFY(!f.lock.shouldLock());

        // With the lock on and no time stored, the lock is due.
        f.stores.prefs->remove(u"app_lock_last_auth"_qs);
        QVERIFY(f.lock.shouldLock());
    }

    // The preferences file can hold any number: one at the start of the range is long ago.
    void storedTimeAtStartOfRangeLocks()
    {
        Fixture f;
        QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        // Subtracting this value from the current time does not fit in a qint64. A plain
        // difference could wrap to a negative number and pass for a recent login, so the service
        // has to handle it and lock.
        f.stores.prefs->setInt(u"app_lock_last_auth"_qs, std::numeric_limits<qint64>::min());
        QVERIFY(f.lock.shouldLock());
    }

    // With the lock off a refresh must not write a time, or a stamp would exist without any
    // authentication.
    void refreshSessionOnlyWhenEnabled()
    {
        Fixture f;
        runTask(f.lock.refreshSession());
        QVERIFY(!f.stores.prefs->contains(u"app_lock_last_auth"_qs));
    }

    void disableLock()
    {
        Fixture f;
        QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        *f.now += 10;
        // The clock has moved 10 ms, so a wrong passcode that stamped the time would show as
        // startMs + 10 in the check below.
        QVERIFY(!runTask(f.lock.disableLock(u"9999"_qs)));
        QVERIFY(f.lock.isLockEnabled());
        QVERIFY(runTask(f.lock.hasPasscode()));
        QCOMPARE(f.stores.prefs->getInt(u"app_lock_last_auth"_qs), std::optional<qint64>(startMs));

        QVERIFY(runTask(f.lock.disableLock(u"1234"_qs)));
        QVERIFY(!f.lock.isLockEnabled());
        QVERIFY(!f.lock.shouldLock());
        QVERIFY(!runTask(f.lock.hasPasscode()));
        // Salt and hash must both go; hasPasscode alone might not notice one left behind.
        QVERIFY(f.stores.secure->values().isEmpty());
        QVERIFY(!f.stores.prefs->contains(u"app_lock_last_auth"_qs));
    }

    void migrateStaleLock_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withPasscode");
        QTest::addColumn<bool>("switchedOff");
        // A lock that is on with no passcode could never be opened, so this is the one row where
        // migration turns it off and returns true.
        QTest::newRow("on without passcode") << true << false << true;
        QTest::newRow("on with passcode") << true << true << false;
        QTest::newRow("off") << false << false << false;
    }
    void migrateStaleLock()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, withPasscode);
        QFETCH(bool, switchedOff);
        Fixture f;
        if (withPasscode)
            QVERIFY(runTask(f.lock.setPasscode(u"1234"_qs)));
        // This has to follow setPasscode, which writes the same switch and time itself.
        f.stores.prefs->setBool(u"app_lock_enabled"_qs, enabled);
        f.stores.prefs->setInt(u"app_lock_last_auth"_qs, startMs);
        f.stores.prefs->setBool(u"biometric_lock_enabled"_qs, true);
        f.stores.prefs->setInt(u"biometric_last_auth"_qs, 5);

        QCOMPARE(runTask(f.lock.migrateStaleLock()), switchedOff);
        // The old biometric keys go in all three rows, also where the app lock is left as it was.
        QVERIFY(!f.stores.prefs->contains(u"biometric_lock_enabled"_qs));
        QVERIFY(!f.stores.prefs->contains(u"biometric_last_auth"_qs));
        QCOMPARE(f.lock.isLockEnabled(), enabled && !switchedOff);
        QCOMPARE(f.stores.prefs->contains(u"app_lock_last_auth"_qs), !switchedOff);
    }

    void migrateKeepsNonBooleanBiometricSwitch()
    {
        Fixture f;
        // The stored value is text, not a boolean, so migration must leave the key in place
        // instead of removing it by name alone.
        f.stores.prefs->setString(u"biometric_lock_enabled"_qs, u"yes"_qs);
        QVERIFY(!runTask(f.lock.migrateStaleLock()));
        QVERIFY(f.stores.prefs->contains(u"biometric_lock_enabled"_qs));
    }

    void secureStoreFailureReachesCaller()
    {
        Fixture f;
        // The switch is set directly, so migration finds the lock on and has to ask the failing
        // secure store for a passcode.
        f.stores.prefs->setBool(u"app_lock_enabled"_qs, true);
        f.stores.secure->setFailing(true);
        // A failed read must not be taken for a missing passcode, which would switch the lock off.
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(f.lock.migrateStaleLock()));
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(f.lock.setPasscode(u"1234"_qs)));
        QVERIFY(f.lock.isLockEnabled());
        // No time was stamped, so setPasscode must not write it before the secure store has
        // accepted the passcode.
        QVERIFY(!f.stores.prefs->contains(u"app_lock_last_auth"_qs));
    }
};

QTEST_GUILESS_MAIN(TestAppLockService)
#include "test_app_lock_service.moc"
