/*
 * Reads wallet balances and USD prices side by side, derives portfolio figures from them, and asks
 * for deposit addresses. _loadData starts both reads, waits until both have ended, then stores
 * both results or reports the failure that came first. unitPrice, usdTotal and partial work on
 * what the last successful load stored. _generateAddress leaves that state alone and hands its
 * outcome, good or bad, back to the caller.
 */
#include "presentation/controllers/wallet_controller.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/wallet_repository_impl.h"
#include "platform/logging.h"
#include "platform/service_registry.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// A finished read: its value or its failure, and when it ended among its siblings.
template <typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
    int endedAs = 0;
};

// Turns a failure into a value, so that awaiting one read never throws past the other. The
// siblings share the clock: the first to end gets 1, the second 2, whatever order they are awaited
// in.
template <typename T>
QCoro::Task<Settled<T>> settleWithin(QCoro::Task<T> task, std::shared_ptr<int> clock)
{
    Settled<T> result;
    try {
        T value = co_await std::move(task);
        result.value = std::move(value);
    } catch (...) {
        result.error = std::current_exception();
    }
    result.endedAs = ++*clock;
    co_return result;
}

} // namespace

WalletController::Services WalletController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    return { std::make_shared<WalletRepository>(registry.get<DioClient>()),
        registry.find<MarketplaceRepository>() };
}

WalletController::WalletController(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
}

WalletController::~WalletController() = default;

QCoro::Task<void> WalletController::_loadData()
{
    const QPointer<WalletController> self(this);
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    _error.reset();
    Q_EMIT changed();
    auto clock = std::make_shared<int>(0);
    std::shared_ptr<WalletRepository> wallet = _services.wallet;
    std::shared_ptr<MarketplaceRepository> marketplace = _services.marketplace;
    // QCoro tasks run as soon as they are created, so both reads are under way before the first
    // co_await. Awaiting each call directly would run them one after the other.
    auto balancesTask = settleWithin(wallet->fetchBalances(), clock);
    auto pricesTask = settleWithin(marketplace->fetchPricesUsd(), clock);
    Settled<BalancesBundle> balances = co_await std::move(balancesTask);
    Settled<UsdPriceMap> prices = co_await std::move(pricesTask);
    // An overtaken load leaves _loading alone, because the newer load has set it and will end it.
    // self is tested first, since _loadGeneration belongs to an object that may be gone.
    if (!self || generation != _loadGeneration)
        co_return;
    if (balances.error || prices.error) {
        // When both fail and prices ended first, endedAs is 2 against 1 and the prices failure is
        // shown. The bundle and prices of an earlier load stay in place.
        const bool balancesFirst
            = balances.error && (!prices.error || balances.endedAs < prices.endedAs);
        _error = describeException(balancesFirst ? balances.error : prices.error);
        _loading = false;
        Q_EMIT changed();
        co_return;
    }
    _bundle = std::move(*balances.value);
    _prices = std::move(*prices.value);
    _loading = false;
    Q_EMIT changed();
    Q_EMIT loaded();
}

QCoro::Task<DepositAddressOutcome> WalletController::_generateAddress(QString coin)
{
    std::shared_ptr<WalletRepository> wallet = _services.wallet;
    try {
        const DepositAddressReply reply = co_await wallet->generateDepositAddress(coin);
        if (reply.ok)
            co_return DepositAddressOutcome { QStringLiteral("Deposit address generated"), true };
        co_return DepositAddressOutcome { depositErrorText(reply.error), false };
    } catch (...) {
        co_return DepositAddressOutcome { depositFailureText(), false };
    }
}

double WalletController::unitPrice(const QString& coin) const
{
    if (coin == CoinKey::usd)
        return 1;
    const std::optional<QString> key = coinPresentation(coin).priceKey;
    return key ? _prices.value(*key, 0) : 0;
}

// With 0.5 of a coin priced at 60000 and 20 USD the sum is 30000 + 20 = 30020. A coin without a
// price adds 0, but a NaN balance makes the sum NaN even then, since NaN times 0 is NaN.
double WalletController::usdTotal() const
{
    double total = 0;
    for (const WalletInfo& wallet : _bundle.wallets)
        total += wallet.balance * unitPrice(wallet.name);
    return total;
}

bool WalletController::partial() const
{
    return std::any_of(_bundle.wallets.cbegin(), _bundle.wallets.cend(),
        [](const WalletInfo& wallet) { return std::isnan(wallet.balance); });
}

QString WalletController::priceText(double price)
{
    return Format::dollars(price, price > 100 ? 2 : 6);
}

QString WalletController::depositErrorText(const std::optional<QString>& error)
{
    if (error == u"no_addresses_available")
        return QStringLiteral("No deposit addresses available. Please contact support.");
    if (error == u"assignment_failed")
        return QStringLiteral("Failed to assign deposit address. Please try again.");
    if (error == u"deposits_disabled")
        return QStringLiteral("Deposits are temporarily disabled.");
    if (error == u"invalid_coin")
        return QStringLiteral("Address generation is not supported for this coin.");
    return QStringLiteral("Failed to generate deposit address.");
}

QString WalletController::depositFailureText()
{
    return QStringLiteral("Failed to generate address. Please try again.");
}
