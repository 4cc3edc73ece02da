/*
 * Checks the secret stores: the in-memory one, the keychain one over the real keyring, and the
 * keychain one over a backend that plays a locked keyring. Store calls are coroutines that start
 * when called, and runTask drives them to their end, so tests of overlapping calls create all
 * their tasks first and run them afterwards. CountingKeyring sits between store and keyring, and
 * its count shows which reads shared a request. Tests on the real keyring are skipped unless the
 * environment announces one, and they remove the entries they wrote as their last step.
 */
#include "build_config.h"
#include "platform/secure_store.h"
#include "support/locked_keyring.h"
#include "support/task_runner.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// The flag is set only after the write resumes, so a caller that still sees false right after the
// call knows that the write suspended. Both the store and the flag must outlive the task.
QCoro::Task<void> writeAndMark(SecureStore& store, bool* done)
{
    co_await store.write(QStringLiteral("k"), QStringLiteral("v"));
    *done = true;
}

// The real keyring, counting the reads it is asked for; can turn their answers into failures.
class CountingKeyring final : public KeychainBackend {
public:
    int reads = 0;
    bool failReads = false;

    // The arguments come by value, so the coroutine frame owns them while the read is suspended.
    QCoro::Task<Answer> read(QString service, QString key) override
    {
        // Counted before the first suspension, so a test can check the number as soon as it has
        // created its tasks.
        ++reads;
        // This copy keeps the real backend alive in the coroutine frame during the wait.
        auto keyring = _keyring;
        Answer answer = co_await keyring->read(service, key);
        // Tested after the keyring has answered, so what counts is the flag at that moment, not
        // when the read began.
        if (failReads)
            answer = Answer { Status::Failed, {}, QStringLiteral("The collection is locked") };
        co_return answer;
    }
    QCoro::Task<Answer> write(QString service, QString key, QString value) override
    {
        return _keyring->write(service, key, value);
    }
    QCoro::Task<Answer> remove(QString service, QString key) override
    {
        return _keyring->remove(service, key);
    }
    QCoro::Task<Presence> presence(QString service, QString key) override
    {
        return _keyring->presence(service, key);
    }

private:
    std::shared_ptr<KeychainBackend> _keyring = KeychainBackend::system();
};

// The random number keeps a run from meeting entries that an aborted or parallel run left in the
// same keyring.
QString freshKey()
{
    return QStringLiteral("test_key_%1").arg(QRandomGenerator::system()->generate());
}

// An unset variable reads as an empty string, so it counts as no keyring, as does any value other
// than exactly "1".
bool keyringAvailable() { return qEnvironmentVariable("TAVRINO_KEYRING_AVAILABLE") == u"1"; }
} // namespace

// The in-memory store and, when the test script has started an unlocked keyring, the real one.
class TestSecureStore : public QObject {
    Q_OBJECT

private:
    // Not a slot, so Qt Test does not run it by itself. It uses only the SecureStore interface,
    // which lets the same sequence hold both stores to one behaviour.
    void roundTrip(SecureStore& store)
    {
        const QString key
            = QStringLiteral("test_key_%1").arg(QRandomGenerator::system()->generate());
        QCOMPARE(runTask(store.read(key)), std::optional<QString>());
        runTask(store.write(key, QStringLiteral("s3cret ✓")));
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("s3cret ✓")));
        // An empty text is a stored value: the read gives an optional holding an empty string, not
        // the empty optional of an absent key.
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
        // Looked at before the event loop runs: with the default timing the flag is false and the
        // key is not stored yet, with Immediate both have already happened.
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
        // Asked directly, past the store, so the entry is found only if the store passed on the
        // same service name and key.
        auto backend = KeychainBackend::system();
        runTask(store.write(key, QStringLiteral("s3cret")));
        QCOMPARE(runTask(backend->presence(QStringLiteral("TavrinoTest"), key)),
            KeychainBackend::Presence::Kept);
        runTask(store.remove(key));
        QCOMPARE(runTask(backend->presence(QStringLiteral("TavrinoTest"), key)),
            KeychainBackend::Presence::Gone);
    }

    // Opening the keyring ahead leaves nothing behind, and the calls made right after it, queued
    // behind its read, answer as before.
    void openingAheadLeavesNothing()
    {
        if (!keyringAvailable())
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        KeychainSecureStore store(QStringLiteral("TavrinoTest"));
        const QString key
            = QStringLiteral("ahead_key_%1").arg(QRandomGenerator::system()->generate());
        loadKeyringLibraryAhead();
        openKeyringAhead();
        runTask(store.write(key, QStringLiteral("kept")));
        // Opening again between the write and the read must not disturb an entry that is already
        // stored.
        openKeyringAhead();
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("kept")));
        // This looks under the configured service name, not the test's own.
        QCOMPARE(runTask(KeychainBackend::system()->presence(
                     QStringLiteral(TAVRINO_KEYCHAIN_SERVICE), QStringLiteral("never-stored"))),
            KeychainBackend::Presence::Gone);
        runTask(store.remove(key));
    }

    // Reads of a key while one is in flight wait for its answer; the next read asks again.
    void concurrentReadsShareOneJob()
    {
        if (!keyringAvailable())
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        auto keyring = std::make_shared<CountingKeyring>();
        KeychainSecureStore store(QStringLiteral("TavrinoTest"), keyring);
        const QString key = freshKey();
        runTask(store.write(key, QStringLiteral("tok-1")));

        std::vector<QCoro::Task<std::optional<QString>>> reads;
        for (int i = 0; i < 5; ++i)
            reads.push_back(store.read(key));
        // Another key is a read of its own.
        auto other = store.read(freshKey());
        // Five reads of one key make one request and the other key makes the second, all before
        // any task has been run to its end.
        QCOMPARE(keyring->reads, 2);
        for (auto& read : reads)
            QCOMPARE(runTask(std::move(read)), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(runTask(std::move(other)), std::optional<QString>());
        // Still 2: the waiting reads took the shared answer and did not ask again on resuming.
        QCOMPARE(keyring->reads, 2);

        // Nothing is kept once the keyring has answered.
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(keyring->reads, 3);
        runTask(store.remove(key));
    }

    void failedReadReachesEveryWaiter()
    {
        if (!keyringAvailable())
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        auto keyring = std::make_shared<CountingKeyring>();
        KeychainSecureStore store(QStringLiteral("TavrinoTest"), keyring);
        const QString key = freshKey();
        runTask(store.write(key, QStringLiteral("tok-1")));
        keyring->failReads = true;

        auto first = store.read(key);
        auto second = store.read(key);
        auto third = store.read(key);
        QCOMPARE(keyring->reads, 1);
        // Tasks can be moved but not copied, so the list holds pointers to them.
        for (auto* read : { &first, &second, &third }) {
            const std::exception_ptr failure = runTaskError(std::move(*read));
            // Must come before the rethrow, since rethrowing a null exception_ptr is undefined.
            QVERIFY(failure);
            QVERIFY_THROWS_EXCEPTION(SecureStoreException, std::rethrow_exception(failure));
        }

        // The failure is not kept either.
        keyring->failReads = false;
        QCOMPARE(runTask(store.read(key)), std::optional<QString>(QStringLiteral("tok-1")));
        // One request shared by the three failed reads, and one for the read that succeeded.
        QCOMPARE(keyring->reads, 2);
        runTask(store.remove(key));
    }

    // Reads asked before a write or removal may answer what was stored before it; reads asked
    // after it never do, so a sign-out's removal is not undone by a read already in flight.
    void changeWhileReadInFlight_data()
    {
        QTest::addColumn<bool>("removes");
        QTest::newRow("write") << false;
        QTest::newRow("removal") << true;
    }
    void changeWhileReadInFlight()
    {
        QFETCH(bool, removes);
        const std::optional<QString> after
            = removes ? std::nullopt : std::optional<QString>(QStringLiteral("tok-2"));
        if (!keyringAvailable())
            QSKIP("needs the unlocked keyring that scripts/test.sh starts");
        auto keyring = std::make_shared<CountingKeyring>();
        KeychainSecureStore store(QStringLiteral("TavrinoTest"), keyring);
        const QString key = freshKey();
        runTask(store.write(key, QStringLiteral("tok-1")));

        // The order of these five calls is the test. The first two share a request, the change
        // starts while that is in flight, and the last two must not join it but share a new one.
        auto before = store.read(key);
        auto joined = store.read(key);
        auto change = removes ? store.remove(key) : store.write(key, QStringLiteral("tok-2"));
        auto later = store.read(key);
        auto laterStill = store.read(key);
        // One request from before the change and one from after it. Had the later reads joined the
        // first, this would be 1 and they could answer "tok-1".
        QCOMPARE(keyring->reads, 2);

        QCOMPARE(runTask(std::move(before)), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(runTask(std::move(joined)), std::optional<QString>(QStringLiteral("tok-1")));
        runTask(std::move(change));
        QCOMPARE(runTask(std::move(later)), after);
        QCOMPARE(runTask(std::move(laterStill)), after);
        QCOMPARE(runTask(store.read(key)), after);
        // The read just above finds none in flight, so it makes the third request.
        QCOMPARE(keyring->reads, 3);
        runTask(store.remove(key));
    }

    // A deletion counts only once the keyring no longer lists the entry.
    void removalIsConfirmed_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("locked");
        // The status travels through the table as an int and is cast back to the enum before it is
        // given to the backend.
        QTest::addColumn<int>("lockedAnswer");
        QTest::addColumn<bool>("searchFails");
        QTest::addColumn<bool>("removed");
        const int notFound = int(KeychainBackend::Status::NotFound);
        const int done = int(KeychainBackend::Status::Ok);
        QTest::newRow("stored") << true << false << done << false << true;
        QTest::newRow("absent") << false << false << done << false << true;
        QTest::newRow("absent, keyring locked") << false << true << notFound << false << true;
        // Compare with the row above: the same answer from the locked keyring, but here the entry
        // still exists, so the removal must fail.
        QTest::newRow("locked, answers not found") << true << true << notFound << false << false;
        QTest::newRow("locked, answers done") << true << true << done << false << false;
        // With no search result nothing confirms that the entry is gone, so the removal is
        // reported as failed.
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
        // Put straight into the backend, before the lock is set, so the starting state does not
        // depend on the store's own write.
        if (stored)
            backend->values.insert(QStringLiteral("auth_token"), QStringLiteral("tok-123"));
        backend->locked = locked;
        backend->lockedRemoveAnswer = KeychainBackend::Status(lockedAnswer);
        backend->searchFails = searchFails;

        const std::exception_ptr failure = runTaskError(store.remove(QStringLiteral("auth_token")));

        // A null pointer means that the removal succeeded, so this holds when the outcome matches
        // the row's "removed" column.
        QCOMPARE(failure == nullptr, removed);
        if (failure) {
            try {
                // Rethrowing is how the message behind an exception_ptr is reached. An exception
                // of another type would pass this handler and fail the test.
                std::rethrow_exception(failure);
            } catch (const SecureStoreException& error) {
                // The error text may end up in a log or on screen, so it must not carry the stored
                // secret.
                QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("tok-123")));
            }
        }
        // The reported result must match what the backend holds. The row with the failing search
        // is left out, because there the failure says only that the outcome is unknown.
        if (!searchFails)
            QCOMPARE(backend->values.contains(QStringLiteral("auth_token")), !removed);
    }
};

// Creates a QCoreApplication, which gives the tasks an event loop without needing a display.
QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
