/*
 * Builds the JSON a wallet test serves and the client side that reads it. A test fills a balances
 * document or a transactions page through chained calls and hands it to WalletEnv, which scripts
 * it as a fake service reply; the recorded request bodies can be read back afterwards. The
 * constructor points the hosts at the fake service and stores a token before it makes the client
 * that the repositories share.
 */
#include "support/wallet_env.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "support/task_runner.h"

BalancesDocument& BalancesDocument::wallet(
    const char* name, double balance, std::optional<double> withdrawalFee, const char* deposit)
{
    // A fee or deposit that is not given leaves its key out instead of sending null. Each call
    // appends, so the same name twice gives two wallets.
    json::Object wallet { { "name", name }, { "balance", balance } };
    if (withdrawalFee)
        wallet["withdrawal_fee"] = *withdrawalFee;
    if (deposit)
        wallet["deposit"] = deposit;
    _document["wallets"].as_array().emplace_back(std::move(wallet));
    return *this;
}

// Creates the section at first use and returns the same one later, so mexalToken() and limits()
// fill one object in either order. A value that is not an object is replaced by an empty one.
json::Object& BalancesDocument::section(const char* name)
{
    json::Value& value = _document[name];
    if (!value.is_object())
        value = json::Object {};
    return value.as_object();
}

// With neither value given the section is still created, as an empty object.
BalancesDocument& BalancesDocument::mexalToken(
    std::optional<json::Value> networkId, std::optional<double> fee)
{
    json::Object& token = section("mexal_token");
    if (networkId)
        token["evm_network_id"] = *networkId;
    if (fee)
        token["withdrawal_fee"] = *fee;
    return *this;
}

BalancesDocument& BalancesDocument::usdToken(
    const QList<std::pair<qint64, const char*>>& networks, const QStringList& tokens)
{
    json::Object& token = section("usd_token");
    json::Array list;
    for (const auto& [id, name] : networks)
        list.emplace_back(json::Object {
            { "evm_network_id", id }, { "network", name }, { "deposit_confirmations", 12 } });
    // A second call replaces both lists, unlike wallet(), while bounds set by limits() stay in the
    // section.
    token["networks"] = std::move(list);
    token["available_tokens"] = json::fromStringList(tokens);
    return *this;
}

BalancesDocument& BalancesDocument::limits(
    const char* section, std::optional<double> minimum, std::optional<double> maximum)
{
    // The parameter hides the member function of the same name, hence this->.
    json::Object& bounds = this->section(section);
    if (minimum)
        bounds["withdrawal_min"] = *minimum;
    if (maximum)
        bounds["withdrawal_max"] = *maximum;
    return *this;
}

BalancesDocument& BalancesDocument::userId(json::Value id)
{
    _document["user_id"] = std::move(id);
    return *this;
}

WalletEnv::WalletEnv()
{
    fake.pointServiceHostsHere();
    // Waits for the write, so the token is in the store before any client exists to send it.
    runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
    dio = std::make_shared<DioClient>();
    withdrawRoute().reply(200, json::Object { { "status", "ok" } });
}

void WalletEnv::serveBalances(const BalancesDocument& document)
{
    // build() returns a copy, so changing the document afterwards does not change this reply.
    fake.on("POST", "/webapi/balances").reply(200, document.build());
}

QList<json::Object> WalletEnv::withdrawBodies() const
{
    QList<json::Object> bodies;
    for (const RecordedRequest& request : fake.requests(u"/webapi/withdraw")) {
        const json::Object* body = request.jsonObject();
        // A body that is not a JSON object becomes an empty one and is not skipped, so entry i
        // still belongs to request i.
        bodies.append(body ? *body : json::Object {});
    }
    return bodies;
}

WithdrawController::Services WalletEnv::services() const
{
    // Each call makes new repositories, all over the same client and preferences.
    return { std::make_shared<RentRepository>(dio, stores.prefs),
        std::make_shared<MarketplaceRepository>(dio) };
}

std::unique_ptr<WithdrawController> WalletEnv::makeController(WithdrawDialogInputs inputs) const
{
    return std::make_unique<WithdrawController>(std::move(inputs), services());
}

TransactionsReply& TransactionsReply::row(
    const char* txid, std::optional<qint64> completed, const char* coin, double amount)
{
    json::Object row { { "amount", amount }, { "coin", coin }, { "type", "deposit" },
        { "txid", txid } };
    if (completed)
        row["completed"] = *completed;
    return raw(std::move(row));
}

TransactionsReply& TransactionsReply::raw(json::Value element)
{
    _reply["txs"].as_array().emplace_back(std::move(element));
    return *this;
}

TransactionsReply& TransactionsReply::total(qint64 total)
{
    // Set by hand and not counted from the rows, so a page can claim more rows than it holds.
    _reply["total"] = total;
    return *this;
}

TransactionsReply& TransactionsReply::hasMore(bool more)
{
    _reply["has_more"] = more;
    return *this;
}

void WalletEnv::servePrices(double btc, double mexal)
{
    pricesRoute().reply(200,
        json::Object { { "status", "ok" },
            { "coin_prices_in_usd",
                json::Object { { "bitcoin", btc }, { "MEXAL-Blockchain", mexal } } } });
}

void WalletEnv::serveTransactions(const QList<TransactionsReply>& pages)
{
    FakeRoute& route = transactionsRoute();
    for (const TransactionsReply& page : pages)
        route.reply(200, page.build());
}

QList<json::Object> WalletEnv::bodies(QAnyStringView path) const
{
    QList<json::Object> bodies;
    for (const RecordedRequest& request : fake.requests(path)) {
        const json::Object* body = request.jsonObject();
        bodies.append(body ? *body : json::Object {});
    }
    return bodies;
}
