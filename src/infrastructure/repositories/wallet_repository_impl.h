#pragma once

#include "domain/entities/wallet_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>

#include <memory>

class DioClient;
class TokenStorageRepository;

// A balances reply that was refused or is no object. Text form "Exception: " + message.
class WalletLoadException : public AppException {
public:
    explicit WalletLoadException(const QString& message);
};

// What the service answered to a deposit-address request that reached it.
struct DepositAddressReply {
    bool ok = false; // "status" "ok" with a non-null "address"
    std::optional<QString> error; // "error" in its text form
};

// The wallet page's own calls: the balances document read whole, and deposit addresses.
class WalletRepository {
public:
    explicit WalletRepository(
        std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    // Throws WalletLoadException with the reply's "error" or "Failed to fetch wallets"; a wrong
    // type or a transport failure throws its own exception.
    QCoro::Task<BalancesBundle> fetchBalances();
    // Any failure to read the token, reach the service or read the reply throws.
    QCoro::Task<DepositAddressReply> generateDepositAddress(QString coin);

private:
    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<TokenStorageRepository> _tokens;
};
