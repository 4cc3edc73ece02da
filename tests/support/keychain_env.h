#pragma once

#include "domain/repositories/auth_repository.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/services/settings_service.h"
#include "support/app_env.h"
#include "support/locked_keyring.h"

#include <QHash>

// The started application's secrets moved into a keychain store over `backend`: the token
// storage, the settings, the worker credentials and the use cases all go through it.
inline std::shared_ptr<KeychainSecureStore> useKeychain(
    AppEnv& env, std::shared_ptr<KeychainBackend> backend)
{
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("TavrinoTest"), backend);
    SecureStore::setShared(store);
    ServiceRegistry& registry = ServiceRegistry::instance();
    const auto prefs = env.stores.prefs;
    auto tokens = std::make_shared<TokenStorageRepositoryImpl>(prefs, store);
    registry.registerInstance<TokenStorageRepository>(tokens);
    registry.registerInstance<SettingsService>(std::make_shared<SettingsService>(prefs, store));
    registry.registerInstance<WorkersRepository>(std::make_shared<WorkersRepository>(prefs, store));
    env.factory = std::make_shared<UseCaseFactory>(registry.get<AuthRepository>(), tokens);
    return store;
}

// One user's secrets, each value marked so that a log line quoting one is easy to find.
inline QHash<QString, QString> userSecrets()
{
    return { { QStringLiteral("auth_token"), QStringLiteral("tok-SECRET-1") },
        { QStringLiteral("hiveKey"), QStringLiteral("hive-SECRET-2") },
        { QStringLiteral("farmId"), QStringLiteral("farm-SECRET-3") },
        { QStringLiteral("userAuthKey"), QStringLiteral("uak-SECRET-4") } };
}
