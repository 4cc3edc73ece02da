/*
 * Checks how the login token is read, migrated, saved and deleted when it can live in two places:
 * under "auth_token" in the secure store and under "token" in plain preferences. Each test builds
 * its own TempStores, seeds the stores directly, runs the storage calls to completion with runTask
 * and then looks into the stores again, so a right answer with a wrong side effect still fails.
 * TempStores comes before the object under test, which is given at most the preferences and has to
 * reach the secure store by itself.
 */
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

class TestTokenStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An invalid QVariant stands for "no value", which keeps an absent token apart from a stored
    // empty string; the rows need both.
    void getToken_data()
    {
        QTest::addColumn<QVariant>("secure");
        QTest::addColumn<QVariant>("legacy");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QVariant>("secureAfter");
        QTest::addColumn<bool>("legacyKeptAfter");
        const QVariant none;
        QTest::newRow("nothing") << none << none << none << none << false;
        QTest::newRow("secure only")
            << QVariant(u"s"_qs) << none << QVariant(u"s"_qs) << QVariant(u"s"_qs) << false;
        QTest::newRow("legacy migrates on read")
            << none << QVariant(u"old"_qs) << QVariant(u"old"_qs) << QVariant(u"old"_qs) << false;
        QTest::newRow("secure wins, legacy untouched on read")
            << QVariant(u"s"_qs) << QVariant(u"old"_qs) << QVariant(u"s"_qs) << QVariant(u"s"_qs)
            << true;
        // The caller gets nothing, yet the empty string stays in the secure store: a read does not
        // tidy up.
        QTest::newRow("empty secure counts as none")
            << QVariant(QString()) << none << none << QVariant(QString()) << false;
        // An empty legacy value is not migrated, so the secure store stays without an entry and
        // the "token" key remains.
        QTest::newRow("empty legacy counts as none")
            << none << QVariant(QString()) << none << none << true;
    }
    void getToken()
    {
        QFETCH(QVariant, secure);
        QFETCH(QVariant, legacy);
        QFETCH(QVariant, expected);
        QFETCH(QVariant, secureAfter);
        QFETCH(bool, legacyKeptAfter);
        TempStores stores;
        if (secure.isValid())
            runTask(stores.secure->write(u"auth_token"_qs, secure.toString()));
        if (legacy.isValid())
            stores.prefs->setString(u"token"_qs, legacy.toString());
        TokenStorageRepositoryImpl repo(stores.prefs);
        const auto token = runTask(repo.getToken());
        // Presence is compared before the value, so a missing token fails here and is never
        // dereferenced.
        QCOMPARE(token.has_value(), expected.isValid());
        if (token)
            QCOMPARE(*token, expected.toString());
        const auto after = runTask(stores.secure->read(u"auth_token"_qs));
        QCOMPARE(after.has_value(), secureAfter.isValid());
        if (after)
            QCOMPARE(*after, secureAfter.toString());
        QCOMPARE(stores.prefs->contains(u"token"_qs), legacyKeptAfter);
    }

    void migrationKeepsSecureTokenAndPurges()
    {
        TempStores stores;
        runTask(stores.secure->write(u"auth_token"_qs, u"s"_qs));
        stores.prefs->setString(u"token"_qs, u"old"_qs);
        TokenStorageRepositoryImpl repo(stores.prefs);
        // With both copies present "s" wins over "old", as in getToken(), but here the plain copy
        // goes as well, while a mere read leaves it.
        runTask(repo.migrateAndClearLegacy());
        QCOMPARE(runTask(stores.secure->read(u"auth_token"_qs)), std::optional<QString>(u"s"_qs));
        QVERIFY(!stores.prefs->contains(u"token"_qs));
        // The plain copy never survives in the file either.
        QFile file(stores.prefs->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("old"));
    }

    void migrationMovesLegacyWhenSecureEmpty()
    {
        TempStores stores;
        stores.prefs->setString(u"token"_qs, u"old"_qs);
        TokenStorageRepositoryImpl repo(stores.prefs);
        runTask(repo.migrateAndClearLegacy());
        QCOMPARE(runTask(stores.secure->read(u"auth_token"_qs)), std::optional<QString>(u"old"_qs));
        QVERIFY(!stores.prefs->contains(u"token"_qs));
    }

    void saveAndDeletePurgeLegacy()
    {
        TempStores stores;
        stores.prefs->setString(u"token"_qs, u"old"_qs);
        DeferredTokenStorage storage;
        runTask(storage.saveToken(u"new"_qs));
        QVERIFY(!stores.prefs->contains(u"token"_qs));
        QCOMPARE(runTask(storage.getToken()), std::optional<QString>(u"new"_qs));
        // A key holding an empty string still counts as contained, so deletion has to remove the
        // key and not just look for a usable token.
        stores.prefs->setString(u"token"_qs, QString());
        runTask(storage.deleteToken());
        // The second call finds nothing to delete and must still succeed.
        runTask(storage.deleteToken());
        QVERIFY(!stores.prefs->contains(u"token"_qs));
        QCOMPARE(runTask(storage.getToken()), std::optional<QString>());
    }

    void failingSecureStoreReachesCaller()
    {
        TempStores stores;
        stores.prefs->setString(u"token"_qs, u"old"_qs);
        // Set after seeding, so the legacy token is there while the secure store refuses to work.
        stores.secure->setFailing(true);
        TokenStorageRepositoryImpl repo(stores.prefs);
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(repo.getToken()));
        // The legacy value stays for the next attempt.
        QCOMPARE(stores.prefs->getString(u"token"_qs), std::optional<QString>(u"old"_qs));
        // A deletion the keyring refuses still destroys the plain copy, then fails.
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(repo.deleteToken()));
        QVERIFY(!stores.prefs->contains(u"token"_qs));
    }
};

QTEST_GUILESS_MAIN(TestTokenStorage)
#include "test_token_storage.moc"
