#pragma once

#include "domain/entities/failure_entity.h"

// The transport outcomes the sign-in path tells apart; in memory only.
enum class DataSource {
    forbidden,
    unauthorised,
    notFound,
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    noInternetConnection,
    cancel,
    connectionError,
    defaultError,
};

namespace DataSourceExtension {
// The fixed text shown for an outcome.
Failure getFailure(DataSource source);
} // namespace DataSourceExtension
