/*
 * Wipes the signed-in user's data step by step and lets concurrent callers share one run.
 * clearAll() either waits on the Completion in the slot or puts a new one there and starts _run()
 * detached; _run() awaits _clearAll(), empties the slot and passes the outcome to the waiters. The
 * steps that need a service resolve it inside their own coroutine, and the guarded wrappers
 * swallow a failure or note it as a keyring error, so that the later steps still run.
 */
#include "infrastructure/services/user_state_cleaner.h"

#include "core/deep_linking/deep_link_handler.h"
#include "domain/repositories/token_storage_repository.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/session_expiry_interceptor.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/search_history_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/async.h"
#include "platform/completion.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/service_registry.h"

#include <QPixmapCache>
#include <QStringList>

#include <optional>

namespace {

// The wipe in progress, shared by every caller.
std::optional<Completion>& inFlight()
{
    // Empty while no wipe runs. There is no lock: clearAll() tests and fills the slot without a
    // co_await in between, which keeps the two together for callers on one thread.
    static std::optional<Completion> slot;
    return slot;
}

template <typename T> std::shared_ptr<T> resolve() { return ServiceRegistry::instance().get<T>(); }

// One step to the wipe: the first clear that throws ends it, and the lists after it and the two
// plain keys keep their values.
QCoro::Task<void> clearLists()
{
    auto prefs = resolve<PreferencesStore>();
    co_await GroupListService(prefs).clear();
    co_await FavoritesService(prefs).clear();
    co_await MarketplacePinsService(prefs).clear();
    co_await MarketplaceNotesService(prefs).clear();
    prefs->remove(QStringLiteral("user_id"));
    prefs->remove(QStringLiteral("templates"));
}

QCoro::Task<void> clearWorkerCredentials()
{
    // The local pointer lives in the coroutine's frame and so holds the repository until the
    // awaited call has ended.
    auto workers = resolve<WorkersRepository>();
    co_await workers->clearSavedCredentials();
}

QCoro::Task<void> clearSettings()
{
    auto settings = resolve<SettingsService>();
    co_await settings->clearSavedSettings();
}

QCoro::Task<void> clearSearchHistory()
{
    auto history = resolve<SearchHistoryService>();
    co_await history->clearHistory();
}

// A failure stops the loop; later switches keep their values.
QCoro::Task<void> resetNotificationSwitches()
{
    auto preferences = resolve<NotificationPreferencesService>();
    for (const NotificationPreferenceType& type : notificationPreferenceTypes)
        co_await preferences->setEnabled(QString::fromLatin1(type.key), type.defaultVal);
}

QCoro::Task<void> deleteToken()
{
    auto storage = resolve<TokenStorageRepository>();
    co_await storage->deleteToken();
}

QCoro::Task<void> resetDioClient()
{
    auto client = resolve<DioClient>();
    co_await client->reset();
}

QCoro::Task<void> resetWebApiClient()
{
    auto client = resolve<WebApiDioClient>();
    co_await client->reset();
}

// Awaits one step (a failure to resolve its service included, since that happens inside the
// step's coroutine); its failure leaves its data in place and the wipe goes on.
QCoro::Task<void> guarded(QCoro::Task<void> step)
{
    try {
        co_await std::move(step);
    } catch (...) {
    }
}

// Like guarded, but a keyring that may still keep the secret is noted in `failures`.
QCoro::Task<void> guardedSecret(QCoro::Task<void> step, QStringList* failures)
{
    try {
        co_await std::move(step);
    } catch (const SecureStoreException& error) {
        // Only the text is kept; _clearAll() decides at its end what the noted failures amount to.
        failures->append(QString::fromUtf8(error.what()));
    } catch (...) {
    }
}

} // namespace

QCoro::Task<void> UserStateCleaner::clearAll() const
{
    std::optional<Completion>& slot = inFlight();
    if (slot) {
        // A copy, because _run() empties the slot before it completes. Copies share one state, so
        // this wait still ends with that run and rethrows its failure.
        const Completion running = *slot;
        co_await running.wait();
        co_return;
    }
    const Completion started;
    // The slot is filled before the run starts. A QCoro task begins at once and may finish before
    // runDetached() returns; filled afterwards, the slot would keep a finished completion, and
    // later calls would return without wiping anything.
    slot = started;
    runDetached(_run(started));
    co_await started.wait();
}

QCoro::Task<void> UserStateCleaner::_run(Completion completion)
{
    std::exception_ptr failure;
    try {
        co_await _clearAll();
    } catch (...) {
        failure = std::current_exception();
    }
    // Emptied before the waiters are let go, so that a caller who asks for another wipe gets a new
    // run instead of the outcome of this one.
    std::optional<Completion>& slot = inFlight();
    if (slot && *slot == completion)
        slot.reset();
    completion.complete(failure);
}

QCoro::Task<void> UserStateCleaner::_clearAll()
{
    // First, so that replies to requests sent before the wipe can no longer end the session.
    bumpSessionEpoch();
    co_await guarded(clearLists());
    // Shared by the three steps that remove secrets. It lives in this frame, which outlasts each
    // awaited step, so the pointer they get stays valid.
    QStringList keyringFailures;
    co_await guardedSecret(clearWorkerCredentials(), &keyringFailures);
    co_await guardedSecret(clearSettings(), &keyringFailures);
    co_await guarded(clearSearchHistory());
    co_await guarded(resetNotificationSwitches());
    // reset() is called directly and gives no task to hand to guarded(), so the try block does the
    // same work here.
    try {
        NotificationService::instance().reset();
    } catch (...) {
    }
    DeepLinkHandler::clearPendingLink();
    co_await guardedSecret(deleteToken(), &keyringFailures);
    try {
        QPixmapCache::clear();
    } catch (...) {
    }
    co_await guarded(resetDioClient());
    co_await guarded(resetWebApiClient());
    // Looked at only after the last step, so a keyring that refuses does not keep the rest from
    // being wiped. Two failed steps give one log entry of two lines and one exception, which
    // reaches each waiter through _run().
    if (!keyringFailures.isEmpty()) {
        // The errors name keys, never values.
        Logger(QStringLiteral("UserStateCleaner"))
            .severe(QStringLiteral("Stored secrets could not be removed from the system keyring"),
                keyringFailures.join(QLatin1Char('\n')));
        throw SecretsLeftInKeyringException("Stored secrets remain in the system keyring");
    }
}
