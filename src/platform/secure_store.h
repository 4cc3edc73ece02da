#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// The OS credential store is unavailable, locked, or refused the operation. Nothing is ever
// written anywhere else in its place.
class SecureStoreException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secrets by key. Reading an absent key answers nullopt; deleting one is no error, but a
// deletion that may have left the entry in place fails.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The process-wide store: the OS credential store unless replaced (tests use the in-memory
    // one).
    static std::shared_ptr<SecureStore> shared();
    static void setShared(std::shared_ptr<SecureStore> store);
};

// The keyring's first answer takes longest: qtkeychain loads the Secret Service library, connects
// and agrees a session key. The first call loads that library on a thread of its own; make it
// first thing, while the application object is being made. The second starts the rest on the
// keyring's thread, with a read of an entry that is never stored, so that nothing is unlocked or
// asked for and no secret is read; start-up's own reads then find the keyring open. Its answer
// is dropped. The loading thread touches no Qt, so it may run before the application object.
void loadKeyringLibraryAhead();
void openKeyringAhead();

// The raw calls of the OS credential store, as answered; tests replace them to act out a
// keyring's answers.
class KeychainBackend {
public:
    enum class Status { Ok, NotFound, Failed };
    struct Answer {
        Status status = Status::Ok;
        QString text;
        QString error;
    };
    // Whether the store still keeps an entry, locked or not.
    enum class Presence { Gone, Kept, Unknown };

    virtual ~KeychainBackend() = default;
    virtual QCoro::Task<Answer> read(QString service, QString key) = 0;
    virtual QCoro::Task<Answer> write(QString service, QString key, QString value) = 0;
    virtual QCoro::Task<Answer> remove(QString service, QString key) = 0;
    virtual QCoro::Task<Presence> presence(QString service, QString key) = 0;

    // qtkeychain, never with its plain-text fallback.
    static std::shared_ptr<KeychainBackend> system();
};

// The OS credential store (Secret Service on Linux, Keychain on macOS) through qtkeychain.
// A removal counts only once the store no longer keeps the entry: a locked Secret Service
// collection skips its items and still answers "done" or "not found".
// The keyring runs its jobs one at a time, so a read of a key that is already being read waits
// for that read's answer (or failure) instead of queuing a job of its own. Nothing is kept once
// it has answered: the next read asks the keyring again. A write or removal of the key leaves a
// read in flight to those who asked before it; reads after it ask afresh, behind it in the queue.
class KeychainSecureStore final : public SecureStore {
public:
    // `backend` defaults to the system one.
    explicit KeychainSecureStore(
        QString serviceName, std::shared_ptr<KeychainBackend> backend = nullptr);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    struct SharedRead;
    using SharedReads = QHash<QString, std::shared_ptr<SharedRead>>;

private:
    QString _serviceName;
    std::shared_ptr<KeychainBackend> _backend;
    // The reads in flight by key; shared with them, which may outlive the store.
    std::shared_ptr<SharedReads> _reads = std::make_shared<SharedReads>();
};

// Secrets kept in memory for tests; can be told to fail like a locked keyring. Like the OS store,
// it answers on a later turn of the event loop unless told to answer at once.
class MemorySecureStore final : public SecureStore {
public:
    enum class Timing { Later, Immediate };

    explicit MemorySecureStore(Timing timing = Timing::Later)
        : _timing(timing)
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setFailing(bool failing) { _failing = failing; }
    void setTiming(Timing timing) { _timing = timing; }
    const QHash<QString, QString>& values() const { return _values; }
    bool contains(const QString& key) const { return _values.contains(key); }

private:
    QCoro::Task<void> _answerTurn() const;

    QHash<QString, QString> _values;
    bool _failing = false;
    Timing _timing;
};
