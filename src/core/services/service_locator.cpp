/*
 * Sets up the services in a fixed order: file logging, network clients, then repositories, and
 * last the clean-up of old exports. Logging comes first so that records from the later steps can
 * reach the file. The repositories take the clients and the preferences store from the registry,
 * so these have to be registered before one is built.
 */
#include "core/services/service_locator.h"

#include "core/logging/file_logger.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/auth_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/services/data_export_service.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"

QCoro::Task<void> ServiceLocator::initialize(QString logBaseDirectory)
{
    co_await _registerLogging(std::move(logBaseDirectory));
    _registerNetworking();
    _registerRepositories();
    // Exports older than a day go; this never fails.
    co_await DataExportService::cleanupStaleExports();
}

QCoro::Task<void> ServiceLocator::_registerLogging(QString logBaseDirectory)
{
    auto logger = std::make_shared<FileLogger>(std::move(logBaseDirectory));
    co_await logger->initialize();
    // Needs initialize before it, as it returns at once while the file log is off.
    co_await logger->cleanOldLogs();
    ServiceRegistry::instance().registerInstance<FileLogger>(logger);
    LogHub::instance().setMinimumLevel(LogLevel::Fine);
    // Done even when the file log could not start; log() then drops each record.
    logger->attach();
}

void ServiceLocator::_registerNetworking()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.registerInstance<DioClient>(std::make_shared<DioClient>());
    registry.registerInstance<WebApiDioClient>(std::make_shared<WebApiDioClient>());
}

void ServiceLocator::_registerRepositories()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.registerInstance<PreferencesStore>(PreferencesStore::shared());
    // The factory looks up its client when it runs, not here; _registerNetworking has registered
    // it by then.
    registry.registerLazy<AuthRepository>([]() -> std::shared_ptr<AuthRepository> {
        return std::make_shared<AuthRepositoryImpl>(get<WebApiDioClient>());
    });
    registry.registerLazy<TokenStorageRepository>([]() -> std::shared_ptr<TokenStorageRepository> {
        return std::make_shared<TokenStorageRepositoryImpl>(get<PreferencesStore>());
    });
}
