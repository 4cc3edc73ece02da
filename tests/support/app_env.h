/*
 * Runs the real start-up inside a test and exposes the resulting application state. The order in
 * the constructor matters: the shared secure store and the service hosts are replaced and the
 * registry emptied before start-up runs, and the factory comes last because it takes its
 * repositories from the filled registry. The destructor clears the process-wide state again for
 * the next test.
 */
#pragma once

#include "app/startup.h"
#include "domain/use_cases/usecase_factory.h"
#include "infrastructure/services/notification_service.h"
#include "platform/service_registry.h"
#include "support/fake_service.h"
#include "support/gated_secure_store.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTemporaryDir>

#include <memory>

// The application as start-up leaves it, against a fake service: fresh stores (the secure one
// gated), the registry filled by the real start-up, and a use-case factory over it.
struct AppEnv {
    TempStores stores;
    std::shared_ptr<GatedSecureStore> secure = std::make_shared<GatedSecureStore>();
    FakeService fake;
    QTemporaryDir documents;
    std::shared_ptr<UseCaseFactory> factory;

    AppEnv()
    {
        SecureStore::setShared(secure);
        fake.pointServiceHostsHere();
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }));
        factory
            = std::make_shared<UseCaseFactory>(ServiceRegistry::instance().get<AuthRepository>(),
                ServiceRegistry::instance().get<TokenStorageRepository>());
    }
    ~AppEnv()
    {
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
    }
    // A copy would reset the shared notification service and registry while the other instance
    // still relied on them.
    AppEnv(const AppEnv&) = delete;
    AppEnv& operator=(const AppEnv&) = delete;

    // Looks into the inner store directly instead of going through the gated wrapper.
    bool hasToken() const { return secure->inner.contains(u"auth_token"_qs); }
    std::optional<QString> token() const
    {
        if (!hasToken())
            return std::nullopt;
        return secure->inner.values().value(u"auth_token"_qs);
    }
    void storeToken(const QString& token) { runTask(secure->inner.write(u"auth_token"_qs, token)); }
};
