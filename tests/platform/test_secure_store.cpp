#include "platform/secure_store.h"
#include "support/locked_keyring.h"
#include "support/task_runner.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
QCoro::Task<void> writeAndMark(SecureStore& store, bool* done)
{
    co_await store.write(QStringLiteral("k"), QStringLiteral("v"));
    *done = true;
}
} // namespace

// The in-memory store and, when the test script has started an unlocked keyring, the real one.
class TestSecureStore : public QObject {
    Q_OBJECT

private:
    void roundTrip(SecureStore& store)
    {
        const QString key
            = QStringLiteral("test_key_%1").arg(QRandomGenerator::system()->generate());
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

    // By default the test store answers on a later turn of the event loop, as the keyring does,
    // so the code under test really suspends.
    void memoryStoreTiming_data()
    {
        QTest::addColumn<bool>("immediate");
        QTest::newRow("later (default)") << false;
        QTest::newRow("immediate") << true;
    }
    void memoryStoreTiming()
    {
        QFETCH(bool, immediate);
        MemorySecureStore store;
        if (immediate)
            store.setTiming(MemorySecureStore::Timing::Immediate);
        bool done = false;
        auto task = writeAndMark(store, &done);
        QCOMPARE(done, immediate);
        QCOMPARE(store.contains(QStringLiteral("k")), immediate);
        runTask(std::move(task));
        QVERIFY(done);
        QCOMPARE(store.values().value(QStringLiteral("k")), QStringLiteral("v"));
    }

    void realKeyring()
    {
        if (qEnvironmentVariable("TAVRINO_KEYRING_AVAILABLE") != QStringLiteral("1"))
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        KeychainSecureStore store(QStringLiteral("TavrinoTest"));
        roundTrip(store);
        // The search that confirms a removal finds what the store wrote.
        const QString key
            = QStringLiteral("test_key_%1").arg(QRandomGenerator::system()->generate());
        auto backend = KeychainBackend::system();
        runTask(store.write(key, QStringLiteral("s3cret")));
        QCOMPARE(runTask(backend->presence(QStringLiteral("TavrinoTest"), key)),
            KeychainBackend::Presence::Kept);
        runTask(store.remove(key));
        QCOMPARE(runTask(backend->presence(QStringLiteral("TavrinoTest"), key)),
            KeychainBackend::Presence::Gone);
    }

    // A deletion counts only once the keyring no longer lists the entry.
    void removalIsConfirmed_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("lockedAnswer");
        QTest::addColumn<bool>("searchFails");
        QTest::addColumn<bool>("removed");
        const int notFound = int(KeychainBackend::Status::NotFound);
        const int done = int(KeychainBackend::Status::Ok);
        QTest::newRow("stored") << true << false << done << false << true;
        QTest::newRow("absent") << false << false << done << false << true;
        QTest::newRow("absent, keyring locked") << false << true << notFound << false << true;
        QTest::newRow("locked, answers not found") << true << true << notFound << false << false;
        QTest::newRow("locked, answers done") << true << true << done << false << false;
        QTest::newRow("search unreachable") << true << false << done << true << false;
    }
    void removalIsConfirmed()
    {
        QFETCH(bool, stored);
        QFETCH(bool, locked);
        QFETCH(int, lockedAnswer);
        QFETCH(bool, searchFails);
        QFETCH(bool, removed);
        auto backend = std::make_shared<LockedKeyringBackend>();
        KeychainSecureStore store(QStringLiteral("TavrinoTest"), backend);
        if (stored)
            backend->values.insert(QStringLiteral("auth_token"), QStringLiteral("tok-123"));
        backend->locked = locked;
        backend->lockedRemoveAnswer = KeychainBackend::Status(lockedAnswer);
        backend->searchFails = searchFails;

        const std::exception_ptr failure = runTaskError(store.remove(QStringLiteral("auth_token")));

        QCOMPARE(failure == nullptr, removed);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const SecureStoreException& error) {
                QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("tok-123")));
            }
        }
        if (!searchFails)
            QCOMPARE(backend->values.contains(QStringLiteral("auth_token")), !removed);
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
