#include "platform/secure_store.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <coroutine>

namespace {
std::shared_ptr<SecureStore>& sharedSlot()
{
    static std::shared_ptr<SecureStore> store;
    return store;
}

[[noreturn]] void throwFor(const QKeychain::Job& job, const char* operation)
{
    throw SecureStoreException(std::string("Secure store ") + operation
        + " failed: " + job.errorString().toStdString());
}

template<typename Job>
QCoro::Task<void> runJob(Job* job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}
} // namespace

std::shared_ptr<SecureStore> SecureStore::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<KeychainSecureStore>(QStringLiteral(TAVRINO_KEYCHAIN_SERVICE));
    return slot;
}

void SecureStore::setShared(std::shared_ptr<SecureStore> store) { sharedSlot() = std::move(store); }

KeychainSecureStore::KeychainSecureStore(QString serviceName)
    : _serviceName(std::move(serviceName))
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(_serviceName);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throwFor(*job, "read");
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(_serviceName);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throwFor(*job, "write");
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(_serviceName);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throwFor(*job, "delete");
}

namespace {
// Suspends until the event loop has turned once, as a keychain job does at the least.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) const
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return false;
        QTimer::singleShot(0, app, [handle] { handle.resume(); });
        return true;
    }
    void await_resume() const noexcept { }
};
} // namespace

QCoro::Task<void> MemorySecureStore::_answerTurn() const
{
    if (_timing == Timing::Later)
        co_await NextTurn {};
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    co_await _answerTurn();
    if (_failing)
        throw SecureStoreException("Secure store read failed: store is locked");
    auto it = _values.constFind(key);
    if (it == _values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    co_await _answerTurn();
    if (_failing)
        throw SecureStoreException("Secure store write failed: store is locked");
    _values.insert(key, value);
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    co_await _answerTurn();
    if (_failing)
        throw SecureStoreException("Secure store delete failed: store is locked");
    _values.remove(key);
}
