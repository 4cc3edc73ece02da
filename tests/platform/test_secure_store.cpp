#include "platform/secure_store.h"
#include "support/task_runner.h"

#include <QRandomGenerator>
#include <QTest>

// The in-memory store and, when the test script has started an unlocked keyring, the real one.
class TestSecureStore : public QObject {
    Q_OBJECT

private:
    void roundTrip(SecureStore& store)
    {
        const QString key = QStringLiteral("test_key_%1").arg(QRandomGenerator::system()->generate());
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        runTask(store.write(key, QStringLiteral("s3cret ✓")));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("s3cret ✓")));
        runTask(store.write(key, QString()));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QString()));
        runTask(store.remove(key));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        // Deleting an absent key is no error.
        runTask(store.remove(key));
    }

private Q_SLOTS:
    void memoryStore()
    {
        MemorySecureStore store;
        roundTrip(store);
        store.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runTask(store.read(QStringLiteral("k"))));
        QVERIFY_THROWS_EXCEPTION(
            SecureStoreException, runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))));
    }

    void realKeyring()
    {
        if (qEnvironmentVariable("TAVRINO_KEYRING_AVAILABLE") != QStringLiteral("1"))
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        KeychainSecureStore store(QStringLiteral("TavrinoTest"));
        roundTrip(store);
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
