/*
 * Keeps the sign-in token in the secure store and drains plain copies out of the preferences. A
 * read takes the secure value first and turns to the legacy keys when that is missing or empty.
 * Secure writes come before the purge, so one that throws leaves the plain token where it was.
 * DeferredTokenStorage holds nothing itself: a new TokenStorageRepositoryImpl serves each of its
 * calls.
 */
#include "infrastructure/repositories/token_storage_repository_impl.h"

#include "platform/preferences_store.h"
#include "platform/secure_store.h"

QStringList TokenStorageRepositoryImpl::legacyKeys() { return { QStringLiteral("token") }; }

TokenStorageRepositoryImpl::TokenStorageRepositoryImpl(
    std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure)
    : _prefs(std::move(prefs))
    , _secure(secure ? std::move(secure) : SecureStore::shared())
{
}

QCoro::Task<std::optional<QString>> TokenStorageRepositoryImpl::getToken()
{
    // The copy keeps the store alive while suspended. The object itself must also outlive the
    // task, since `_prefs` is used after the awaits.
    auto secure = _secure;
    const auto stored = co_await secure->read(QString::fromLatin1(secureKey));
    if (stored && !stored->isEmpty())
        co_return stored;
    const auto legacy = _readLegacy();
    if (!legacy)
        co_return std::nullopt;
    co_await secure->write(QString::fromLatin1(secureKey), *legacy);
    co_await _purgeAllLegacy();
    co_return legacy;
}

QCoro::Task<void> TokenStorageRepositoryImpl::saveToken(QString token)
{
    auto secure = _secure;
    co_await secure->write(QString::fromLatin1(secureKey), token);
    co_await _purgeAllLegacy();
}

QCoro::Task<void> TokenStorageRepositoryImpl::deleteToken()
{
    auto secure = _secure;
    // A token left in the keyring must not also leave its plain copy behind.
    std::exception_ptr failure;
    // The exception is kept because `co_await` is not allowed inside a catch handler and the purge
    // has to run before the caller sees the failure.
    try {
        co_await secure->remove(QString::fromLatin1(secureKey));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await _purgeAllLegacy();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> TokenStorageRepositoryImpl::migrateAndClearLegacy()
{
    auto secure = _secure;
    if (const auto legacy = _readLegacy()) {
        // The secure store is read only when a plain token exists, so a start without one skips
        // that access.
        const auto stored = co_await secure->read(QString::fromLatin1(secureKey));
        if (!stored || stored->isEmpty())
            co_await secure->write(QString::fromLatin1(secureKey), *legacy);
    }
    // Runs without a usable legacy token too, which clears keys that hold an empty string.
    co_await _purgeAllLegacy();
}

std::optional<QString> TokenStorageRepositoryImpl::_readLegacy() const
{
    for (const QString& key : legacyKeys()) {
        const auto value = _prefs->getString(key);
        if (value && !value->isEmpty())
            return value;
    }
    return std::nullopt;
}

QCoro::Task<void> TokenStorageRepositoryImpl::_purgeAllLegacy()
{
    // The plain copy is overwritten before it is removed.
    for (const QString& key : legacyKeys()) {
        if (_prefs->contains(key)) {
            _prefs->setString(key, QString());
            _prefs->remove(key);
        }
    }
    co_return;
}

QCoro::Task<std::optional<QString>> DeferredTokenStorage::getToken()
{
    // The storage sits in this coroutine's frame, so it outlives the awaited task that uses it.
    TokenStorageRepositoryImpl storage(PreferencesStore::shared());
    co_return co_await storage.getToken();
}

QCoro::Task<void> DeferredTokenStorage::saveToken(QString token)
{
    TokenStorageRepositoryImpl storage(PreferencesStore::shared());
    co_await storage.saveToken(std::move(token));
}

QCoro::Task<void> DeferredTokenStorage::deleteToken()
{
    TokenStorageRepositoryImpl storage(PreferencesStore::shared());
    co_await storage.deleteToken();
}
