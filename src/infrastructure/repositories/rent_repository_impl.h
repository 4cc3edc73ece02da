#pragma once

#include "domain/entities/rent_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class DioClient;
class PreferencesStore;

// A failed balances or prices call; the text names the call and its cause.
class RentRepositoryException : public AppException {
public:
    using AppException::AppException;
};

// The user's coin balances, the coins' USD prices and the user id the balances reply carries.
// Nothing is cached: every call asks the service again.
class RentRepository {
public:
    static constexpr const char* userIdKey = "user_id";

    RentRepository(std::shared_ptr<DioClient> dio, std::shared_ptr<PreferencesStore> prefs);

    // Also stores the reply's "user_id".
    QCoro::Task<Balances> fetchBalances();
    QCoro::Task<Prices> fetchPrices();
    std::optional<QString> getUserId() const;

private:
    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<PreferencesStore> _prefs;
};
