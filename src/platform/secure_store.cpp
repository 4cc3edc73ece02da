#include "platform/secure_store.h"

#include "build_config.h"
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#endif

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <thread>
#include <utility>
#include <vector>

namespace {
std::shared_ptr<SecureStore>& storeSlot()
{
    static std::shared_ptr<SecureStore> store;
    return store;
}

// qtkeychain waits on several round trips to the Secret Service for each job, each answered
// through the event loop of the thread that started it. On a thread of their own the jobs go on
// while the GUI thread lays out and paints; only the answer waits for it. The one thread also
// keeps qtkeychain's queue in the order the calls were made.
QObject* keyringContext()
{
    static WorkerThread thread(QStringLiteral("keyring"));
    return thread.context();
}

// `makeJob` builds the job on the keyring thread; `read` takes what the answer needs from the
// finished job there. The caller resumes on its own thread's event loop.
template <typename MakeJob, typename Read>
QCoro::Task<KeychainBackend::Answer> runJob(MakeJob makeJob, Read read)
{
    // Resumed straight from the answer's own turn of the event loop: one more turn would queue
    // the caller behind whatever the GUI thread has lined up meanwhile.
    struct Outcome {
        KeychainBackend::Answer answer;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct Answered {
        Outcome* outcome;
        bool await_ready() const noexcept { return outcome->done; }
        void await_suspend(std::coroutine_handle<> handle) const { outcome->waiter = handle; }
        void await_resume() const noexcept { }
    };
    auto outcome = std::make_shared<Outcome>();
    QObject* caller = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        keyringContext(),
        [makeJob, read, outcome, caller = QPointer<QObject>(caller)] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, read, outcome, caller] {
                KeychainBackend::Answer answer;
                if (job->error() == QKeychain::EntryNotFound)
                    answer.status = KeychainBackend::Status::NotFound;
                else if (job->error() != QKeychain::NoError)
                    answer.status = KeychainBackend::Status::Failed;
                answer.error = job->errorString();
                read(job, answer);
                job->deleteLater();
                if (!caller)
                    return;
                QMetaObject::invokeMethod(
                    caller,
                    [outcome, answer = std::move(answer)]() mutable {
                        outcome->answer = std::move(answer);
                        outcome->done = true;
                        if (const std::coroutine_handle<> waiter
                            = std::exchange(outcome->waiter, {}))
                            waiter.resume();
                    },
                    Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
    // A caller that goes first is not resumed.
    struct Forget {
        Outcome* outcome;
        ~Forget() { outcome->waiter = {}; }
    } const forget { outcome.get() };
    const Answered answered { outcome.get() };
    co_await answered;
    co_return std::move(outcome->answer);
}

void keepAnswer(QKeychain::Job*, KeychainBackend::Answer&) { }

class QtKeychainBackend final : public KeychainBackend {
public:
    QCoro::Task<Answer> read(QString service, QString key) override
    {
        return runJob(
            [service, key] {
                auto* job = new QKeychain::ReadPasswordJob(service);
                job->setKey(key);
                return job;
            },
            [](QKeychain::Job* job, Answer& answer) {
                answer.text = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
            });
    }

    QCoro::Task<Answer> write(QString service, QString key, QString value) override
    {
        return runJob(
            [service, key, value] {
                auto* job = new QKeychain::WritePasswordJob(service);
                job->setKey(key);
                job->setTextData(value);
                return job;
            },
            keepAnswer);
    }

    QCoro::Task<Answer> remove(QString service, QString key) override
    {
        return runJob(
            [service, key] {
                auto* job = new QKeychain::DeletePasswordJob(service);
                job->setKey(key);
                return job;
            },
            keepAnswer);
    }

    QCoro::Task<Presence> presence(QString service, QString key) override
    {
#if defined(Q_OS_LINUX)
        // The Secret Service lists locked items too, without asking to unlock them; the
        // attributes are the ones qtkeychain stores its entries under.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        QMap<QString, QString> attributes;
        attributes.insert(QStringLiteral("user"), key);
        attributes.insert(QStringLiteral("server"), service);
        call << QVariant::fromValue(attributes);
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
        if (!watcher->isFinished())
            co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
        watcher->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
        if (reply.isError()) {
            // No Secret Service at all: the deletion went to another backend, whose answer holds.
            const QDBusError::ErrorType type = reply.error().type();
            if (type == QDBusError::ServiceUnknown)
                co_return Presence::Gone;
            co_return Presence::Unknown;
        }
        const bool kept = !reply.argumentAt<0>().isEmpty() || !reply.argumentAt<1>().isEmpty();
        co_return kept ? Presence::Kept : Presence::Gone;
#else
        // The Keychain answers "not found" only for an absent item.
        Q_UNUSED(service)
        Q_UNUSED(key)
        co_return Presence::Gone;
#endif
    }
};
} // namespace

namespace {
#if defined(Q_OS_LINUX)
// Waited for at exit, should the run end that soon.
struct LibraryLoading {
    std::thread thread;
    ~LibraryLoading()
    {
        if (thread.joinable())
            thread.join();
    }
};

LibraryLoading& libraryLoading()
{
    static LibraryLoading loading;
    return loading;
}
#endif
} // namespace

void loadKeyringLibraryAhead()
{
#if defined(Q_OS_LINUX)
    LibraryLoading& loading = libraryLoading();
    if (loading.thread.joinable())
        return;
    // No Qt on this thread: the first thread that touches Qt becomes its main thread, and an
    // application object made on another thread then takes no input. The name is the one
    // qtkeychain loads; a library once loaded stays for the run, so its later load finds it here.
    loading.thread = std::thread([] { dlopen("libsecret-1.so.0", RTLD_LAZY); });
#endif
}

void openKeyringAhead()
{
    QMetaObject::invokeMethod(
        keyringContext(),
        [] {
            auto* job = new QKeychain::ReadPasswordJob(QStringLiteral(TAVRINO_KEYCHAIN_SERVICE));
            job->setKey(QStringLiteral("never-stored"));
            job->setInsecureFallback(false);
            // Deletes itself once finished.
            job->start();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<KeychainBackend> KeychainBackend::system()
{
    static const auto backend = std::make_shared<QtKeychainBackend>();
    return backend;
}

std::shared_ptr<SecureStore> SecureStore::shared()
{
    auto& slot = storeSlot();
    if (!slot)
        slot = std::make_shared<KeychainSecureStore>(QStringLiteral(TAVRINO_KEYCHAIN_SERVICE));
    return slot;
}

void SecureStore::setShared(std::shared_ptr<SecureStore> store) { storeSlot() = std::move(store); }

KeychainSecureStore::KeychainSecureStore(
    QString serviceName, std::shared_ptr<KeychainBackend> backend)
    : _serviceName(std::move(serviceName))
    , _backend(backend ? std::move(backend) : KeychainBackend::system())
{
}

// One keyring read and those waiting for its answer.
struct KeychainSecureStore::SharedRead {
    bool answered = false;
    std::optional<QString> value;
    std::exception_ptr failure;
    std::vector<std::coroutine_handle<>> waiters;

    // Suspends until the read has answered.
    struct Answer {
        SharedRead* read;
        bool await_ready() const noexcept { return read->answered; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            read->waiters.push_back(handle);
        }
        std::optional<QString> await_resume() const
        {
            if (read->failure)
                std::rethrow_exception(read->failure);
            return read->value;
        }
    };

    void answer()
    {
        answered = true;
        // Each waiter goes on in a turn of its own, as it would after its own job.
        for (const std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
    }
};

namespace {
QCoro::Task<std::optional<QString>> readOnce(
    std::shared_ptr<KeychainBackend> backend, QString service, QString key)
{
    const KeychainBackend::Answer answer = co_await backend->read(service, key);
    if (answer.status == KeychainBackend::Status::NotFound)
        co_return std::nullopt;
    if (answer.status == KeychainBackend::Status::Failed)
        throw SecureStoreException("Secure store read failed: " + answer.error.toStdString());
    co_return answer.text;
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    const std::shared_ptr<SharedReads> reads = _reads;
    const std::shared_ptr<SharedRead> pending = reads->value(key);
    if (pending) {
        const SharedRead::Answer answer { pending.get() };
        co_return co_await answer;
    }
    const auto shared = std::make_shared<SharedRead>();
    reads->insert(key, shared);
    const std::shared_ptr<KeychainBackend> backend = _backend;
    try {
        shared->value = co_await readOnce(backend, _serviceName, key);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    // A write or removal since may have put a newer read in its place.
    if (reads->value(key) == shared)
        reads->remove(key);
    shared->answer();
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    // A copy: the waiters read theirs from the shared answer after this returns.
    std::optional<QString> value = shared->value;
    co_return value;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    // Reads from now on must come after this write.
    _reads->remove(key);
    auto backend = _backend;
    const KeychainBackend::Answer answer = co_await backend->write(_serviceName, key, value);
    if (answer.status != KeychainBackend::Status::Ok)
        throw SecureStoreException("Secure store write failed: " + answer.error.toStdString());
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    // Reads from now on must come after this removal.
    _reads->remove(key);
    auto backend = _backend;
    const KeychainBackend::Answer answer = co_await backend->remove(_serviceName, key);
    if (answer.status == KeychainBackend::Status::Failed)
        throw SecureStoreException("Secure store delete failed: " + answer.error.toStdString());
    // "Done" and "not found" are both what a locked collection answers while it keeps the item.
    const KeychainBackend::Presence left = co_await backend->presence(_serviceName, key);
    if (left == KeychainBackend::Presence::Kept)
        throw SecureStoreException("Secure store delete failed: \"" + key.toStdString()
            + "\" is still stored (the keyring may be locked)");
    if (left == KeychainBackend::Presence::Unknown)
        throw SecureStoreException("Secure store delete failed: could not confirm that \""
            + key.toStdString() + "\" is gone (the keyring is unreachable)");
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
