#pragma once

#include "domain/entities/hiveos_onboarding_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TokenStorageRepository;
class WebApiDioClient;

// A failed onboarding load, with a sentence ready to show.
class HiveosOnboardingException : public AppException {
public:
    explicit HiveosOnboardingException(QString message);

    const QString& message() const { return text(); }
};

// The onboarding authorisation, the marketplace limits and the MEXAL price, through the web-API
// client (paths under "/webapi"; the token goes into the body here, not in the client).
class HiveosOnboardingRepositoryImpl {
public:
    // Null arguments take the registry's web-API client and a token store over its preferences.
    explicit HiveosOnboardingRepositoryImpl(std::shared_ptr<WebApiDioClient> client = nullptr,
        std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    QCoro::Task<QString> fetchOnboardingAuth();
    // Never fails: the default limits stand in for any failure.
    QCoro::Task<HiveosOnboardingLimits> fetchLimits();

    static QString _mapError(const std::optional<QString>& code);

private:
    // Never fails: 0 stands in for any failure.
    static QCoro::Task<double> _fetchMexalPerUsd(std::shared_ptr<WebApiDioClient> client);
    static QCoro::Task<QString> _token(std::shared_ptr<TokenStorageRepository> tokens);

    std::shared_ptr<WebApiDioClient> _client;
    std::shared_ptr<TokenStorageRepository> _tokens;
};
