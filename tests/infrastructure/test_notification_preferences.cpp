/*
 * Checks the notification switches and the removal of saved worker credentials against temporary
 * stores. Each test builds its own TempStores, so no setting carries over from one test to the
 * next. Writes run through runTask before the stores are read back, and the key list and revision
 * counter of the preferences show how much was really written.
 */
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

class TestNotificationPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expected");
        for (const auto& type : notificationPreferenceTypes)
            QTest::newRow(type.key) << QString::fromLatin1(type.key) << type.defaultVal;
        // A key missing from the table reads as enabled, even though nothing is stored for it.
        QTest::newRow("outside the table") << u"something_else"_qs << true;
    }
    void defaults()
    {
        QFETCH(QString, key);
        QFETCH(bool, expected);
        TempStores stores;
        NotificationPreferencesService service(stores.prefs);
        QCOMPARE(service.isEnabled(key), expected);
    }

    void bulkWritesTouchOnlyTableKeys()
    {
        TempStores stores;
        NotificationPreferencesService service(stores.prefs);
        runTask(service.disableAll());
        for (const auto& type : notificationPreferenceTypes)
            QVERIFY(!service.isEnabled(QString::fromLatin1(type.key)));
        QVERIFY(service.isEnabled(u"something_else"_qs));
        // One stored key per table entry: disableAll() writes every switch out and adds nothing
        // else.
        QCOMPARE(stores.prefs->keys().size(), qsizetype(notificationPreferenceTypes.size()));
        runTask(service.setEnabled(u"general_info"_qs, true));
        QVERIFY(service.isEnabled(u"general_info"_qs));
        // The stored name is the type's key with notif_pref_ in front.
        QCOMPARE(stores.prefs->getBool(u"notif_pref_general_info"_qs), std::optional<bool>(true));
    }

    void workerCredentialsCleared()
    {
        TempStores stores;
        runTask(stores.secure->write(u"workers_credentials"_qs, u"{}"_qs));
        WorkersRepository repo(stores.prefs);
        const auto untouched = stores.prefs->revision();
        runTask(repo.clearSavedCredentials());
        QVERIFY(!stores.secure->contains(u"workers_credentials"_qs));
        QVERIFY(stores.prefs->keys().isEmpty());
        // Without a plain copy nothing is written to the preferences.
        QCOMPARE(stores.prefs->revision(), untouched);
        // The count starts before the setString() below, so that write is the first of the three
        // steps expected at the end.
        const auto revision = stores.prefs->revision();
        stores.prefs->setString(u"workers_credentials"_qs, u"plain"_qs);
        runTask(repo.clearSavedCredentials());
        QVERIFY(!stores.prefs->contains(u"workers_credentials"_qs));
        // Overwritten with the empty text, then removed.
        QCOMPARE(stores.prefs->revision(), revision + 3);
    }
};

QTEST_GUILESS_MAIN(TestNotificationPreferences)
#include "test_notification_preferences.moc"
