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

// Secrets by key. Reading an absent key answers nullopt; deleting one is no error.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // The process-wide store: the OS credential store unless replaced (tests use the in-memory one).
    static std::shared_ptr<SecureStore> shared();
    static void setShared(std::shared_ptr<SecureStore> store);
};

// The OS credential store (Secret Service on Linux, Keychain on macOS) through qtkeychain,
// never with its plain-text fallback.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _serviceName;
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
