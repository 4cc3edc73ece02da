/*
 * Removes saved worker credentials from the secure store and then from the plain preferences,
 * reporting a secure store failure after both have been tried.
 */
#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "platform/preferences_store.h"
#include "platform/secure_store.h"

namespace {
const QString credentialsKey = QStringLiteral("workers_credentials");
}

WorkersRepository::WorkersRepository(
    std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure)
    : _prefs(std::move(prefs))
    , _secure(secure ? std::move(secure) : SecureStore::shared())
{
}

QCoro::Task<void> WorkersRepository::clearSavedCredentials()
{
    auto secure = _secure;
    std::exception_ptr failure;
    try {
        co_await secure->remove(credentialsKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // The plain copy goes even when the keyring keeps its entry.
    _purgeLegacy();
    if (failure)
        std::rethrow_exception(failure);
}

void WorkersRepository::_purgeLegacy()
{
    if (!_prefs->contains(credentialsKey))
        return;
    // The value is overwritten before its key is removed, so an entry that outlived the removal
    // would hold an empty text instead of credentials.
    _prefs->setString(credentialsKey, QString());
    _prefs->remove(credentialsKey);
}
