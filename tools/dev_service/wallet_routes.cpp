/*
 * Plays the wallet side of the service for one demo user: balances, withdrawals and deposit
 * addresses. The three routes share one state in memory, so a withdrawal or a newly given address
 * shows up in the next balances reply. A withdrawal runs through its checks in a fixed order and
 * changes the balance at the very end. Special two-factor codes pick a refusal from a table, and
 * the same table feeds the help text, so the two cannot drift apart.
 */
#include "dev_service.h"

#include <QMap>

#include <cmath>
#include <memory>

namespace bj = boost::json;

namespace {

struct DevWallet {
    const char* name;
    double balance;
    std::optional<double> fee;
    // Three cases: no value leaves the key out of the balances reply, an empty text means no
    // address has been given yet, and anything else is the address.
    std::optional<const char*> deposit;
    bool noDeposit = false;
};

// The demo user's wallets, kept in memory: a withdrawal takes its amount and fee off. The bitcoin
// balance has more decimals than the coin and the USD fee one more than the coin, as the service
// may send them.
struct WalletState {
    QList<DevWallet> wallets {
        { "bitcoin", 0.0123456789, 0.00002, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4" },
        { "MEXAL-Blockchain", 1520.5, 2.5, "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed" },
        { "USD-Blockchain", 842.75, 0.125, "" },
        { "XYZ", 12.5, 0.1, std::nullopt, true },
    };
};

// The ledger counts in units of 10^-10, finer than any demo amount, fee or coin: sums and
// comparisons are exact, as the service's are, and a balance goes out as the decimal it holds.
constexpr double unitsPerCoin = 1e10;
// Rounding to the nearest unit removes the binary error of the double: 0.0123456789 becomes
// exactly 123456789. The qint64 range ends near 922 million coins, so larger values must be turned
// away before they get here.
qint64 unitsOf(double coins) { return std::llround(coins * unitsPerCoin); }
double coinsOf(qint64 units) { return static_cast<double>(units) / unitsPerCoin; }

struct Refusal {
    const char* code;
    // Extra fields for the reply; refuse() adds the status and the error code to them.
    bj::object details;
};

// Two-factor codes that reach the service's refusals; any other code but 123456 is refused as
// invalid.
const QList<std::pair<const char*, Refusal>>& refusalCodes()
{
    static const QList<std::pair<const char*, Refusal>> codes {
        { "000001",
            { "new_account", { { "result", bj::object { { "days", 2 }, { "hours", 5 } } } } } },
        { "000002", { "amount_too_high", { { "max_withdraw_amount", 0.05 } } } },
        { "000003", { "amount_too_low", { { "min_withdraw_amount", 0.001 } } } },
        { "000004", { "amount_too_high_per_day", { { "max_withdraw_per_day", 0.2 } } } },
        { "000005", { "maintenance", {} } },
        { "000006", { "rate_limited", {} } },
        { "000007", { "invalid_evm_network_id", {} } },
        { "000008", { "invalid_address", {} } },
        { "000009", { "missed_2fa", {} } },
        { "000010", { "invalid_amount", {} } },
        { "000011", { "withdrawals_paused_for_review", {} } },
    };
    return codes;
}

// These limits are reported to the client and not tested by withdraw(); the codes 000002 and
// 000003 bring up the matching refusals.
bj::object section(double minimum, double maximum)
{
    return bj::object { { "withdrawal_min", minimum }, { "withdrawal_max", maximum } };
}

DevReply balances(const WalletState& state)
{
    bj::array wallets;
    for (const DevWallet& wallet : state.wallets) {
        bj::object entry { { "name", wallet.name }, { "balance", wallet.balance } };
        // Optional fields are left out rather than sent as null, so XYZ goes out without a deposit
        // key and with no_deposit set.
        if (wallet.fee)
            entry["withdrawal_fee"] = *wallet.fee;
        if (wallet.deposit)
            entry["deposit"] = *wallet.deposit;
        if (wallet.noDeposit)
            entry["no_deposit"] = true;
        wallets.emplace_back(std::move(entry));
    }
    bj::object mexal = section(200, 30000);
    mexal["evm_network_id"] = 56;
    mexal["withdrawal_fee"] = 2.5;
    bj::object usd = section(10, 10000);
    usd["networks"] = bj::array {
        bj::object {
            { "evm_network_id", 1 }, { "network", "Ethereum" }, { "deposit_confirmations", 12 } },
        bj::object { { "evm_network_id", 56 }, { "network", "BNB Smart Chain" },
            { "deposit_confirmations", 15 } },
    };
    usd["available_tokens"] = bj::array { "USDT", "USDC" };
    return DevReply::json(bj::object { { "status", "ok" }, { "user_id", 10427 },
        { "wallets", std::move(wallets) }, { "mexal_token", std::move(mexal) },
        { "usd_token", std::move(usd) }, { "bitcoin_blockchain", section(0.0001, 0.1) } });
}

DevReply refuse(const char* code, bj::object details = {})
{
    // The details arrive by value, so filling them in leaves the shared refusal table as it was.
    details["status"] = "error";
    details["error"] = code;
    return DevReply::json(details);
}

DevReply withdraw(WalletState& state, const DevRequest& request)
{
    const json::Object* body = request.jsonObject();
    const auto coin = request.field("coin");
    const auto amountText = request.field("amount");
    const auto address = request.field("address");
    const auto code = request.field("mfa_code");
    if (!body || !coin || !amountText || !address || !code)
        return refuse("incomplete_data");
    // Points into the shared state, so the new balance written at the end is kept for later
    // requests.
    DevWallet* wallet = nullptr;
    for (DevWallet& candidate : state.wallets) {
        if (*coin == QLatin1String(candidate.name))
            wallet = &candidate;
    }
    if (!wallet)
        return refuse("invalid_coin");
    const auto amount = json::parseDecimalNumber(*amountText);
    if (!amount || *amount <= 0)
        return refuse("invalid_amount");
    // Only these two coins need a network, and any integer passes here; an unsupported network is
    // acted out with code 000007.
    if ((*coin == u"MEXAL-Blockchain" || *coin == u"USD-Blockchain")
        && !json::getInt(*body, "evm_network_id"))
        return refuse("evm_network_id_required");
    // The code is checked after the form of the request and before the balance. A refusal code
    // therefore needs a well-formed request, but works with an amount larger than the wallet
    // holds.
    if (*code != u"123456") {
        for (const auto& [trigger, refusal] : refusalCodes()) {
            if (*code == QLatin1String(trigger))
                return refuse(refusal.code, refusal.details);
        }
        return refuse("invalid_mfa_code");
    }
    if (*amount > wallet->balance) // beyond any balance, and beyond the units' range
        return refuse("insufficient_balance");
    // Taking 0.01 bitcoin costs 100000000 + 200000 units out of 123456789, which leaves 23256789
    // units, or 0.0023256789.
    const qint64 total = unitsOf(*amount) + unitsOf(wallet->fee.value_or(0));
    const qint64 held = unitsOf(wallet->balance);
    // Amount and fee may use up the wallet exactly: 842.625 USD plus the fee of 0.125 takes 842.75
    // down to 0.
    if (total > held)
        return refuse("insufficient_balance");
    wallet->balance = coinsOf(held - total);
    return DevReply::json(bj::object { { "status", "ok" } });
}

// An EVM wallet without an address gets one; the same address on every later ask.
DevReply depositAddress(WalletState& state, const DevRequest& request)
{
    const auto coin = request.field("coin");
    for (DevWallet& wallet : state.wallets) {
        // Without a coin in the request no wallet matches, and the loop ends in the refusal below.
        if (!coin || *coin != QLatin1String(wallet.name))
            continue;
        // Bitcoin and XYZ are refused here, although the bitcoin wallet has an address in the
        // balances reply.
        if (*coin != u"MEXAL-Blockchain" && *coin != u"USD-Blockchain")
            break;
        // The second star reads the first character, so this is true for an empty text. The
        // address is stored in the wallet, which is why later asks return the same one.
        if (!wallet.deposit || !**wallet.deposit)
            wallet.deposit = "0x52908400098527886e0f7030069857d2e4169ee7";
        return DevReply::json(bj::object { { "status", "ok" }, { "address", *wallet.deposit } });
    }
    return refuse("invalid_coin");
}

} // namespace

QString walletWithdrawHelp()
{
    QString help = QStringLiteral("Withdraw: 2FA code 123456 succeeds");
    // Reads the table that withdraw() searches, so a new refusal code appears in the help without
    // a change here.
    for (const auto& [trigger, refusal] : refusalCodes())
        help += u"; " + QLatin1String(trigger) + u" refuses with " + QLatin1String(refusal.code);
    return help + u"\n";
}

void addWalletRoutes(DevService& service)
{
    // The three handlers hold this state together; a separate one per route would hide withdrawals
    // from the balances.
    auto state = std::make_shared<WalletState>();
    const DevService* s = &service;
    service.route(
        "POST", QStringLiteral("/webapi/balances"), [s, state](const DevRequest& request) {
            if (auto refused = s->requireSession(request))
                return *refused;
            return balances(*state);
        });
    service.route(
        "POST", QStringLiteral("/webapi/withdraw"), [s, state](const DevRequest& request) {
            if (auto refused = s->requireSession(request))
                return *refused;
            return withdraw(*state, request);
        });
    service.route("POST", QStringLiteral("/webapi/get_deposit_address"),
        [s, state](const DevRequest& request) {
            if (auto refused = s->requireSession(request))
                return *refused;
            return depositAddress(*state, request);
        });
}
