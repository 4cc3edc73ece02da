/*
 * Checks how SettingsService divides its values between plain preferences and a secure store, and
 * what it reports after loading, saving, clearing and failing. Each test builds its own
 * TempStores, then drives the service through runTask, which waits for the task and lets its
 * exception through. Outcomes are read both from the service's getters and from the stores
 * themselves.
 */
#include "infrastructure/services/settings_service.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QFile>
#include <QTest>

namespace {
// Reads the store directly, not through the service. No value means the key is absent, while an
// entry holding empty text gives an empty string; several checks depend on that difference.
std::optional<QString> secureValue(TempStores& stores, const QString& key)
{
    return runTask(stores.secure->read(key));
}
// Returns the raw bytes on disk, which can show text that a key lookup no longer finds. A file
// that cannot be opened gives an empty array, so it counts as not holding the text.
QByteArray prefsFile(const TempStores& stores)
{
    QFile file(stores.prefs->filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
const std::optional<QString> none;
} // namespace

class TestSettingsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartWritesNothing()
    {
        TempStores stores;
        SettingsService settings(stores.prefs);
        runTask(settings.init());
        QCOMPARE(settings.hiveKey(), none);
        QCOMPARE(settings.farmId(), none);
        QVERIFY(stores.secure->values().isEmpty());
        QVERIFY(stores.prefs->keys().isEmpty());
    }

    void loadMigratesLegacyValues_data()
    {
        // A null string means the entry is absent and a non-null empty one means it is stored with
        // empty text, so QString() and u""_qs are not interchangeable in these rows.
        QTest::addColumn<QString>("secure");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("secureAfter");
        QTest::addColumn<bool>("plainKept");
        QTest::newRow("plain moves to secure")
            << QString() << u"abc"_qs << u"abc"_qs << u"abc"_qs << false;
        QTest::newRow("secure wins, plain destroyed")
            << u"sec"_qs << u"abc"_qs << u"sec"_qs << u"sec"_qs << false;
        // Empty text is neither migrated nor deleted by a load: nothing reaches the secure store,
        // and the plain key remains.
        QTest::newRow("empty plain stays where it is")
            << QString() << u""_qs << QString() << QString() << true;
        QTest::newRow("empty secure counts as none")
            << u""_qs << QString() << QString() << u""_qs << false;
    }
    void loadMigratesLegacyValues()
    {
        QFETCH(QString, secure);
        QFETCH(QString, plain);
        QFETCH(QString, expected);
        QFETCH(QString, secureAfter);
        QFETCH(bool, plainKept);
        const auto opt = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        TempStores stores;
        for (const QString& key : { u"hiveKey"_qs, u"farmId"_qs }) {
            if (!secure.isNull())
                runTask(stores.secure->write(key, secure));
            if (!plain.isNull())
                stores.prefs->setString(key, plain);
        }
        SettingsService settings(stores.prefs);
        runTask(settings.init());
        QCOMPARE(settings.hiveKey(), opt(expected));
        QCOMPARE(settings.farmId(), opt(expected));
        QCOMPARE(secureValue(stores, u"hiveKey"_qs), opt(secureAfter));
        QCOMPARE(secureValue(stores, u"farmId"_qs), opt(secureAfter));
        QCOMPARE(stores.prefs->contains(u"hiveKey"_qs), plainKept);
        QCOMPARE(stores.prefs->contains(u"farmId"_qs), plainKept);
        // An empty search text is found in any byte array, so rows without plain text must skip
        // this. For the others, "abc" must be gone from the file itself, not merely from the keys.
        if (!plain.isEmpty())
            QVERIFY(!prefsFile(stores).contains(plain.toUtf8()));
    }

    void userAuthKeyIsMovedOverwrittenAndDeleted()
    {
        TempStores stores;
        stores.prefs->setString(u"userAuthKey"_qs, u"legacy-secret"_qs);
        SettingsService settings(stores.prefs);
        runTask(settings.init());
        QVERIFY(!stores.prefs->contains(u"userAuthKey"_qs));
        QCOMPARE(
            secureValue(stores, u"userAuthKey"_qs), std::optional<QString>(u"legacy-secret"_qs));
        QCOMPARE(settings.hiveKey(), none);

        runTask(settings.saveSettings(u"farm"_qs, u"hive"_qs));
        // Saving blanks this entry instead of removing it; the later clear deletes it. QString
        // compares null and empty as equal, so either form passes here.
        QCOMPARE(secureValue(stores, u"userAuthKey"_qs), std::optional<QString>(QString()));
        QCOMPARE(settings.farmId(), std::optional<QString>(u"farm"_qs));
        QCOMPARE(settings.hiveKey(), std::optional<QString>(u"hive"_qs));
        QCOMPARE(secureValue(stores, u"farmId"_qs), std::optional<QString>(u"farm"_qs));
        QCOMPARE(secureValue(stores, u"hiveKey"_qs), std::optional<QString>(u"hive"_qs));

        runTask(settings.clearSavedSettings());
        QVERIFY(stores.secure->values().isEmpty());
        QCOMPARE(settings.farmId(), none);
        QCOMPARE(settings.hiveKey(), none);
    }

    void savingEmptyTextsLoadsAsNone()
    {
        TempStores stores;
        SettingsService settings(stores.prefs);
        runTask(settings.saveSettings(QString(), QString()));
        QCOMPARE(secureValue(stores, u"hiveKey"_qs), std::optional<QString>(QString()));
        QCOMPARE(secureValue(stores, u"farmId"_qs), std::optional<QString>(QString()));
        // A second instance has to load from the stores, so this tests how empty entries are
        // loaded and not state kept from the save.
        SettingsService reloaded(stores.prefs);
        runTask(reloaded.init());
        QCOMPARE(reloaded.hiveKey(), none);
        QCOMPARE(reloaded.farmId(), none);
    }

    void saveAndClearPurgeLegacyCopies()
    {
        TempStores stores;
        SettingsService settings(stores.prefs);
        // init() is not run, so save and clear must purge these keys themselves. The texts are
        // empty because a load leaves an empty hiveKey or farmId in the plain preferences.
        for (const QString& key : { u"hiveKey"_qs, u"farmId"_qs, u"userAuthKey"_qs })
            stores.prefs->setString(key, QString());
        runTask(settings.saveSettings(u"1"_qs, u"k"_qs));
        QVERIFY(stores.prefs->keys().isEmpty());
        for (const QString& key : { u"hiveKey"_qs, u"farmId"_qs, u"userAuthKey"_qs })
            stores.prefs->setString(key, QString());
        runTask(settings.clearSavedSettings());
        QVERIFY(stores.prefs->keys().isEmpty());
    }

    void failures()
    {
        TempStores stores;
        SettingsService settings(stores.prefs);
        runTask(settings.saveSettings(u"farm"_qs, u"hive"_qs));
        stores.secure->setFailing(true);

        try {
            runTask(settings.saveSettings(u"other"_qs, u"other"_qs));
            QFAIL("save should fail");
        } catch (const SettingsSaveException& error) {
            QVERIFY(QString::fromUtf8(error.what())
                        .startsWith(u"Error saving settings: Secure store"_qs));
        }
        QCOMPARE(settings.farmId(), std::optional<QString>(u"farm"_qs));

        // A load lets the store's exception through as it is, whereas a save reports it as
        // SettingsSaveException with its own prefix.
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(settings.loadSettings()));
        QCOMPARE(settings.hiveKey(), std::optional<QString>(u"hive"_qs));
        // Gives the clear a plain copy to remove, showing that the purge happens even though the
        // secure store throws.
        stores.prefs->setString(u"farmId"_qs, u"plain"_qs);
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(settings.clearSavedSettings()));
        // The keyring kept its values, but the loaded and plain copies are gone.
        QCOMPARE(settings.hiveKey(), std::nullopt);
        QCOMPARE(settings.farmId(), std::nullopt);
        QVERIFY(!stores.prefs->contains(u"farmId"_qs));
    }
};

QTEST_GUILESS_MAIN(TestSettingsService)
#include "test_settings_service.moc"
