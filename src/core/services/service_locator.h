#pragma once

#include "platform/service_registry.h"

#include <QCoroTask>
#include <QString>

#include <memory>

// The start-up façade over the process-wide service registry.
class ServiceLocator {
public:
    ServiceLocator() = delete;

    // Registers the file logger (opened, cleaned and subscribed to the log hub), the HTTP clients,
    // the preferences-store handle and the lazy repositories, then removes stale CSV exports.
    // `logBaseDirectory` replaces the documents directory as the home of "logs" (tests); empty
    // means the documents directory.
    static QCoro::Task<void> initialize(QString logBaseDirectory = QString());

    template <typename T> static std::shared_ptr<T> get()
    {
        return ServiceRegistry::instance().get<T>();
    }

private:
    static QCoro::Task<void> _registerLogging(QString logBaseDirectory);
    static void _registerNetworking();
    static void _registerRepositories();
};
