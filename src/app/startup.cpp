/*
 * Takes the application from its stores to a shown window. Start-up brings up the service locator
 * first, because the migrations, the settings and the lazily built services all look things up in
 * it. The root view is built from those services afterwards, and the window appears only when the
 * state holder asks for the splash to go. Failures in the token, settings, lock and notification
 * steps are logged and swallowed so that the launch goes on; others reach the awaiting caller.
 */
#include "app/startup.h"

#include "core/services/service_locator.h"
#include "domain/use_cases/usecase_factory.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/search_history_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/launch_trace.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/system_notifications.h"
#include "platform/ui/splash.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/my_app.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

namespace {

// Stored names: renaming this one would make the removal below run again on preferences that
// already hold the old flag.
const QString autorentDoneKey = QStringLiteral("autorent_migration_v1_done");
const QString autorentDataKey = QStringLiteral("autorent_data");

// Best effort: the exception is kept, logged as a warning after the handler, and the task ends
// normally, so a failed cleanup does not stop start-up.
QCoro::Task<void> migrateLegacyToken()
{
    std::exception_ptr failure;
    try {
        auto storage = ServiceLocator::get<TokenStorageRepository>();
        // The cleanup is called on this concrete class; for another implementation the cast gives
        // null and the step does nothing.
        if (auto impl = std::dynamic_pointer_cast<TokenStorageRepositoryImpl>(storage))
            co_await impl->migrateAndClearLegacy();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Logger(QStringLiteral("TokenMigration"))
            .warning(QStringLiteral("Legacy token cleanup failed"), describeException(failure));
}

// A keyring that is locked or missing must not keep the application from starting: the settings
// then start empty and the settings page can still save them later.
QCoro::Task<std::shared_ptr<SettingsService>> loadSettings(std::shared_ptr<PreferencesStore> prefs)
{
    auto settings = std::make_shared<SettingsService>(prefs);
    std::exception_ptr failure;
    try {
        co_await settings->init();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Logger(QStringLiteral("Settings"))
            .severe(QStringLiteral("Settings load failed"), describeException(failure));
        // init() may have thrown partway, so that object is dropped for a fresh one on which
        // init() has not run. The caller gets a usable pointer either way.
        settings = std::make_shared<SettingsService>(prefs);
    }
    co_return settings;
}

// The flag is set after the removal, so a launch that finds it returns early. A flag stored as
// false also counts as done.
void removeObsoleteData(PreferencesStore& prefs)
{
    // Only the presence of the flag counts, not its value.
    if (prefs.contains(autorentDoneKey))
        return;
    prefs.remove(autorentDataKey);
    prefs.setBool(autorentDoneKey, true);
}

// The settings go in as an instance because they are already loaded. The others are factories that
// look up their dependencies when run, so PreferencesStore and DioClient must be registered by the
// first use, not in any order among these lines.
void registerServices(std::shared_ptr<SettingsService> settings)
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.registerInstance<SettingsService>(std::move(settings));
    registry.registerLazy<WorkersRepository>([] {
        return std::make_shared<WorkersRepository>(ServiceLocator::get<PreferencesStore>());
    });
    registry.registerLazy<RentRepository>([] {
        return std::make_shared<RentRepository>(
            ServiceLocator::get<DioClient>(), ServiceLocator::get<PreferencesStore>());
    });
    registry.registerLazy<MarketplaceRepository>(
        [] { return std::make_shared<MarketplaceRepository>(ServiceLocator::get<DioClient>()); });
    registry.registerLazy<SearchHistoryService>([] {
        return std::make_shared<SearchHistoryService>(ServiceLocator::get<PreferencesStore>());
    });
    registry.registerLazy<FavoritesService>(
        [] { return std::make_shared<FavoritesService>(ServiceLocator::get<PreferencesStore>()); });
    registry.registerLazy<MarketplacePinsService>([] {
        return std::make_shared<MarketplacePinsService>(ServiceLocator::get<PreferencesStore>());
    });
    registry.registerLazy<MarketplaceNotesService>([] {
        return std::make_shared<MarketplaceNotesService>(ServiceLocator::get<PreferencesStore>());
    });
    // migrateStaleLock() asks for this service during start-up, so its registration has to come
    // before that step.
    registry.registerLazy<AppLockService>([] {
        return std::make_shared<AppLockService>(
            ServiceLocator::get<PreferencesStore>(), SecureStore::shared());
    });
    registry.registerLazy<NotificationPreferencesService>([] {
        return std::make_shared<NotificationPreferencesService>(
            ServiceLocator::get<PreferencesStore>());
    });
}

// The lookup sits inside the try as well, so a service that cannot be built is logged like a
// failed migration and start-up still completes.
QCoro::Task<void> migrateStaleLock()
{
    std::exception_ptr failure;
    try {
        auto lock = ServiceLocator::get<AppLockService>();
        co_await lock->migrateStaleLock();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Logger(QStringLiteral("AppLock"))
            .warning(QStringLiteral("App lock migration failed"), describeException(failure));
}

} // namespace

// An exception from initialize() or from the preferences lookup passes to whoever awaits this
// task. The two migrations and the settings load deal with their own.
QCoro::Task<void> runStartup(StartupOptions options)
{
    co_await ServiceLocator::initialize(options.logBaseDirectory);
    co_await migrateLegacyToken();
    auto prefs = ServiceLocator::get<PreferencesStore>();
    auto settings = co_await loadSettings(prefs);
    removeObsoleteData(*prefs);
    registerServices(std::move(settings));
    co_await migrateStaleLock();
}

// Call after runStartup() has finished, since the lookups here rely on its registrations. It only
// prepares the window; showing it waits for the state holder's signal.
RootView showRootView(QMainWindow* window)
{
    RootView view;
    // They live as long as the window, which is the whole run.
    view.themeBloc = new ThemeBloc(window);
    view.themeBloc->add(LoadThemeEvent {});
    view.factory = std::make_shared<UseCaseFactory>(
        ServiceLocator::get<AuthRepository>(), ServiceLocator::get<TokenStorageRepository>());
    view.appBloc = new AppBloc(view.factory, window);
    // Queued: requests the new pages started (the Market's list first) go out before the first
    // frame is laid out and painted.
    QObject::connect(
        view.appBloc, &AppBloc::splashRemovalRequested, window,
        [window = QPointer<QMainWindow>(window)] {
            // The splash goes even when the window has been destroyed meanwhile; the guarded
            // pointer is then null and the rest is skipped.
            removeSplash();
            if (!window)
                return;
            window->show();
            // Each widget shown asks for a repaint of itself later; taken now, they join the
            // window's first frame instead of painting the whole window a second time after it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
            LaunchTrace::mark("window-shown");
            // runApplication() turned this off while no window was up; from here closing the last
            // window ends the run.
            QGuiApplication::setQuitOnLastWindowClosed(true);
        },
        Qt::QueuedConnection);
    // What the first page reads is asked for before the state holder reads the stored token:
    // all wait for one keyring read, and the reads go out first, while the pages are built.
    ServiceLocator::get<MarketplaceRepository>()->prefetchMarketplaceReads();
    // The connection above must exist by now: a removal signal emitted without it would be lost,
    // leaving the splash up and the window hidden.
    view.appBloc->add(AppStarted {});
    view.app = new MyApp(view.appBloc, view.factory, view.themeBloc, window);
    // The main window takes ownership of its central widget, so the pointer returned in the view
    // must not be deleted by the caller.
    window->setCentralWidget(view.app);
    return view;
}

// A null facility means one is created here. It reaches NotificationService only after
// initialize() has succeeded; on failure that service keeps what it had and a warning is logged.
QCoro::Task<void> initSystemNotifications(std::shared_ptr<SystemNotifications> facility)
{
    std::exception_ptr failure;
    try {
        if (!facility)
            facility = std::make_shared<SystemNotifications>();
        co_await facility->initialize();
        NotificationService::instance().setSystemNotifications(facility);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Logger(QStringLiteral("Notifications"))
            .warning(
                QStringLiteral("System notifications init failed"), describeException(failure));
}

// Returns at once, as open() does not block, so the event loop must be running for the dialog to
// work. The box has no parent and deletes itself on closing; however it is dismissed, finished
// ends the run with exit code 1.
void showStartupFailure(const QString& reason)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Tavrino"),
        QStringLiteral("Tavrino could not start."), QMessageBox::Close);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, qApp, [] { QCoreApplication::exit(1); });
    box->open();
}
