#pragma once

#include "platform/json.h"
#include "presentation/controllers/withdraw_controller.h"
#include "support/fake_service.h"
#include "support/temp_preferences.h"

#include <QList>

#include <memory>
#include <optional>

class DioClient;

// A balances document ("status" "ok") built up by the test.
class BalancesDocument {
public:
    BalancesDocument& wallet(const char* name, double balance,
        std::optional<double> withdrawalFee = std::nullopt, const char* deposit = nullptr);
    // "mexal_token" with a network id and fee; either may be left out.
    BalancesDocument& mexalToken(
        std::optional<json::Value> networkId, std::optional<double> fee = std::nullopt);
    // "usd_token" with networks (id, name) and the accepted token names.
    BalancesDocument& usdToken(
        const QList<std::pair<qint64, const char*>>& networks, const QStringList& tokens = {});
    // Bounds inside the coin's section ("mexal_token", "usd_token", "bitcoin_blockchain").
    BalancesDocument& limits(const char* section, std::optional<double> minimum,
        std::optional<double> maximum = std::nullopt);
    BalancesDocument& userId(json::Value id);

    json::Value build() const { return _document; }

private:
    json::Object& section(const char* name);

    json::Object _document { { "status", "ok" }, { "wallets", json::Array {} } };
};

// One page of "/webapi/transactions" built up by the test ("status" "ok").
class TransactionsReply {
public:
    // A deposit row of `coin` with the txid and completion time (none: not completed).
    TransactionsReply& row(const char* txid, std::optional<qint64> completed = std::nullopt,
        const char* coin = "MEXAL-Blockchain", double amount = 1);
    // Any element of "txs" as given (a rejected row, a bare number).
    TransactionsReply& raw(json::Value element);
    TransactionsReply& total(qint64 total);
    TransactionsReply& hasMore(bool more);

    json::Value build() const { return _reply; }

private:
    json::Object _reply { { "status", "ok" }, { "txs", json::Array {} } };
};

// The wallet's calls over the fake service: a session token stored, the repositories built over
// one client, "/webapi/withdraw" answering "ok" until a test scripts otherwise. Every withdraw
// body is recorded by the fake service.
struct WalletEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;

    WalletEnv();

    void serveBalances(const BalancesDocument& document);
    FakeRoute& withdrawRoute() { return fake.on("POST", "/webapi/withdraw"); }
    FakeRoute& pricesRoute() { return fake.on("POST", "/webapi/coins/usd/prices"); }
    // Prices "ok" with the two coins' USD prices.
    void servePrices(double btc, double mexal);
    FakeRoute& depositRoute() { return fake.on("POST", "/webapi/get_deposit_address"); }
    // Each page answers one request, in order.
    FakeRoute& transactionsRoute() { return fake.on("POST", "/webapi/transactions"); }
    void serveTransactions(const QList<TransactionsReply>& pages);
    // The JSON bodies sent to `path`, in arrival order.
    QList<json::Object> bodies(QAnyStringView path) const;
    // The withdraw bodies in arrival order.
    QList<json::Object> withdrawBodies() const;
    WithdrawController::Services services() const;
    // A controller for the inputs over fresh repositories, not yet started.
    std::unique_ptr<WithdrawController> makeController(WithdrawDialogInputs inputs) const;
};
