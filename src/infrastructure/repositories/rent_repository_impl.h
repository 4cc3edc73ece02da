#pragma once

#include "domain/entities/rent_entity.h"
#include "domain/entities/wallet_entity.h"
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

// What a withdrawal sends.
struct WithdrawRequest {
    QString coin;
    // The amount that leaves for the address, written in the coin's decimals.
    QString amount;
    QString address;
    QString mfaCode;
    // Sent only when set: the network of an EVM coin, the token of the USD coin.
    std::optional<qint64> evmNetworkId;
    std::optional<QString> asset;
};

// What the service answered to a withdrawal that reached it.
struct WithdrawReply {
    bool ok = false;
    // The refusal: "error" in its text form, "unknown_error" without one.
    QString errorCode;
    // The reply object, empty when the reply is not an object.
    json::Object details;
};

// The user's coin balances, the coins' USD prices, the user id the balances reply carries, and
// the wallet's withdrawals. Nothing is cached: every call asks the service again.
class RentRepository {
public:
    static constexpr const char* userIdKey = "user_id";

    RentRepository(std::shared_ptr<DioClient> dio, std::shared_ptr<PreferencesStore> prefs);

    // Also stores the reply's "user_id".
    QCoro::Task<Balances> fetchBalances();
    QCoro::Task<Prices> fetchPrices();
    std::optional<QString> getUserId() const;
    // The service coin's network and fee from the balances document; none of either when the reply
    // is refused or has no "mexal_token" object. Throws on a transport failure or a wrong type.
    QCoro::Task<MexalTokenInfo> fetchMexalToken();
    // Posts the request once. Throws HttpError on a transport failure or an error status; every
    // reply that arrives is answered.
    QCoro::Task<WithdrawReply> withdraw(WithdrawRequest request);

private:
    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<PreferencesStore> _prefs;
};
