/*
 * Loads a host's earnings and turns them into the figures and texts a page shows. _loadData reads
 * the server list first and stops there if that fails or truly holds no servers; the forecast, the
 * overall revenue, the prices and the revenue per server follow. A failure in one of these later
 * steps marks the result partial instead of ending the load. Revenue rows go through one integer
 * summing helper, read out in two ways: as held sums for the servers and as money, with NaN for a
 * broken sum, for the summary. Summary and prices are gathered in locals and published together,
 * before changed and loaded are emitted.
 */
#include "presentation/controllers/earnings_controller.h"

#include "core/utils/display_text.h"
#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"
#include "infrastructure/repositories/earnings_repository_impl.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/logging.h"

#include <QLoggingCategory>
#include <QPointer>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(earningsConsole, "EarningsScreen")

namespace earnings_text {

// A figure past any real earnings (the clamp times a price) is the dash.
QString formatUsd(double value)
{
    // The test on the magnitude keeps a tiny negative such as -0.004 from showing as a signed
    // zero. NaN fails the comparison and so goes on to Format::money.
    return std::fabs(value) < 0.005 ? QStringLiteral("0.00") : Format::money(value, 2);
}

QString formatBtc(double value)
{
    return std::fabs(value) < 1e-8 ? QStringLiteral("0") : Format::money(value, 8);
}

QString formatMexal(double value)
{
    return std::fabs(value) < 0.005 ? QStringLiteral("0") : Format::money(value, 5);
}

QString activityPhrase(const QList<HostEarning>& earnings)
{
    qsizetype rented = 0;
    for (const HostEarning& earning : earnings) {
        if (earning.server.rented)
            ++rented;
    }
    const qsizetype total = earnings.size();
    return QString::number(rented) + QStringLiteral(" of ") + QString::number(total)
        + QStringLiteral(" server") + (total == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" active");
}

QString forecastLine(
    const HostEarningsSummary& summary, bool hasPrices, double btcPrice, double mexalPrice)
{
    const QString activity = activityPhrase(summary.earnings);
    // Must come before the sums: without prices the coin prices are 0, and the forecast would
    // silently shrink to its dollar part.
    if (!hasPrices)
        return QStringLiteral("Daily forecast unavailable — ") + activity;
    const RevenueForecast& f = summary.forecast;
    const double rental = f.btc * btcPrice + f.mexal * mexalPrice + f.usd;
    const double poh = f.poh * mexalPrice;
    const double total = rental + poh;
    // The split is shown when both parts exceed half a cent. With 10 MEXAL at $0.50, $2 in dollars
    // and 4 PoH at the same price, rental is 7, PoH is 2 and the line reads "~$9.00/day ($7.00
    // rental + $2.00 PoH)". Otherwise the short form still gives the total of both.
    if (rental > 0.005 && poh > 0.005)
        return QStringLiteral("~$") + formatUsd(total) + QStringLiteral("/day ($")
            + formatUsd(rental) + QStringLiteral(" rental + $") + formatUsd(poh)
            + QStringLiteral(" PoH) — ") + activity;
    return QStringLiteral("~$") + formatUsd(total) + QStringLiteral("/day from ") + activity;
}

QString displayName(const HostServer& server)
{
    const QString name = display_text::shown(server.publicName ? *server.publicName : server.name);
    // Emptiness is tested on the text as shown, so a name that display_text reduces to nothing
    // also falls back to the id.
    return name.isEmpty() ? QStringLiteral("#") + QString::number(server.id) : name;
}

QString summarizeGpus(const HostServer& server)
{
    // The specs are a fallback for an empty GPU list. Their "gpu" value may be of any JSON type,
    // as its text form is taken; a null counts as absent.
    if (server.gpus.isEmpty()) {
        const json::Value* gpu = server.specs.if_contains("gpu");
        const QString text
            = gpu && !gpu->is_null() ? display_text::shown(json::textForm(*gpu)) : QString();
        return text.isEmpty() ? QStringLiteral("No GPUs detected") : text;
    }
    // Two parallel lists, names[i] seen counts[i] times. They must grow together; a map would lose
    // the first-seen order.
    QStringList names;
    QList<int> counts;
    for (const QString& gpu : server.gpus) {
        const qsizetype at = names.indexOf(gpu);
        if (at < 0) {
            names.append(gpu);
            counts.append(1);
        } else {
            ++counts[at];
        }
    }
    QStringList groups;
    for (qsizetype i = 0; i < names.size(); ++i)
        groups.append(counts[i] > 1 ? QString::number(counts[i]) + QStringLiteral("x ") + names[i]
                                    : names[i]);
    return display_text::shown(groups.join(QStringLiteral(", ")));
}

ServerStatus statusFor(const HostServer& server)
{
    // The flags can overlap, so the order decides: a rented server is rented whatever its other
    // flags say, and one that is connected but not online is offline. With none of the three set
    // it is still in setup.
    if (server.rented)
        return ServerStatus::rented;
    if (server.online)
        return ServerStatus::online;
    if (server.connected)
        return ServerStatus::offline;
    return ServerStatus::setup;
}

QString statusLabel(ServerStatus status)
{
    switch (status) {
    case ServerStatus::rented:
        return QStringLiteral("Rented");
    case ServerStatus::online:
        return QStringLiteral("Online");
    case ServerStatus::offline:
        return QStringLiteral("Offline");
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case ServerStatus::setup:
        break;
    }
    return QStringLiteral("Setup");
}

QString coinBreakdown(const HostEarning& earning)
{
    QStringList parts;
    if (earning.mexal > 0)
        parts.append(formatMexal(earning.mexal) + QStringLiteral(" MEXAL"));
    if (earning.btc > 0)
        parts.append(formatBtc(earning.btc) + QStringLiteral(" BTC"));
    if (earning.usd > 0)
        parts.append(QStringLiteral("$") + formatUsd(earning.usd) + QStringLiteral(" USD"));
    return parts.isEmpty() ? QStringLiteral("No payments yet") : parts.join(QStringLiteral(" + "));
}

QString earnedFigure(double dollars, bool hasPrices)
{
    if (!hasPrices)
        return QStringLiteral("—");
    if (dollars < 0)
        return QStringLiteral("-");
    return QStringLiteral("$") + formatUsd(dollars);
}

} // namespace earnings_text

namespace {

// The nearest integer, halves away from zero, held at the ends of the 64-bit range: a clamped
// amount of 1e12 coins is 1e20 units, past what a qint64 holds.
qint64 toUnits(double amount, double scale)
{
    // Rounding, not truncation: a product that lands just under a whole unit in binary floating
    // point must not lose that unit.
    const double rounded = std::round(amount * scale);
    // 2^63 is exact as a double, while the largest qint64 is not. Both ends are tested before the
    // cast, since casting a double outside the range is undefined.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

// One coin's sum in whole units, held at the ends of the 64-bit range. `money` stays true while
// every amount taken in was below the readers' clamp and the units never ran into an end.
struct UnitSum {
    qint64 units = 0;
    // Once false it stays false. A later amount of the opposite sign can bring the units back from
    // an end, so the units alone would not tell that the sum is broken.
    bool money = true;

    void add(double amount, double scale)
    {
        const double held = RevenuePeriod::_clampMagnitude(amount);
        // An amount at the limit may have been cut down by the clamp, so its true size is unknown
        // and the sum no longer counts as money.
        if (std::fabs(held) >= RevenuePeriod::amountLimit)
            money = false;
        const qint64 added = toUnits(held, scale);
        if (added == std::numeric_limits<qint64>::max()
            || added == std::numeric_limits<qint64>::min())
            money = false;
        // On overflow the builtin stores the wrapped result in units, which is why it is
        // overwritten here. A sum can only overflow when both operands have the same sign, so the
        // sign of the added amount tells which end was passed.
        if (__builtin_add_overflow(units, added, &units)) {
            units = added > 0 ? std::numeric_limits<qint64>::max()
                              : std::numeric_limits<qint64>::min();
            money = false;
        }
    }
};

struct RevenueSums {
    UnitSum btc;
    UnitSum mexal;
    UnitSum usd;
};

// These are compared with a period's currency exactly, letter case included; a payment under
// another spelling is left out of the sums.
const QString bitcoinKey = QStringLiteral("bitcoin");
const QString mexalKey = QStringLiteral("MEXAL-Blockchain");
const QString usdKey = QStringLiteral("USD-Blockchain");

// The workers' shared cursor and the result slots, in list order.
struct RevenuePool {
    std::shared_ptr<EarningsRepository> repo;
    QList<HostServer> servers;
    // A plain integer without a lock: the workers are coroutines that interleave at their
    // co_await, and none stands between testing the cursor and advancing it. This holds as long as
    // they all run on one thread.
    qsizetype cursor = 0;
    QList<HostEarning> slots;
    bool partial = false;
};

// Reads servers one after another until the cursor reaches the end. The pool is taken by value, so
// it lives as long as a worker still needs it. Exceptions are caught per request, so one failing
// server does not stop the rest.
QCoro::Task<void> revenueWorker(std::shared_ptr<RevenuePool> pool)
{
    while (pool->cursor < pool->servers.size()) {
        // Taken and advanced before the request, so no two workers read the same server.
        const qsizetype index = pool->cursor++;
        const HostServer server = pool->servers[index];
        RevenueRows read;
        bool failed = false;
        try {
            read = co_await pool->repo->fetchRevenueByServer(server.id);
        } catch (...) {
            failed = true;
        }
        if (failed || read.refused)
            pool->partial = true;
        const CoinTotals totals = EarningsController::_aggregateRevenue(read.rows);
        // Written after a failure too, then with zero totals, so the result keeps one entry per
        // server in the list's order.
        pool->slots[index] = HostEarning { server, totals.btc, totals.mexal, totals.usd };
    }
}

} // namespace

EarningsController::EarningsController(std::shared_ptr<EarningsRepository> earningsRepo,
    std::shared_ptr<MarketplaceRepository> marketplaceRepo, QObject* parent)
    : QObject(parent)
    , _earningsRepo(std::move(earningsRepo))
    , _marketplaceRepo(std::move(marketplaceRepo))
{
}

namespace {

// Whole units keep the sum exact: ten payments of 0.1 BTC are ten times 10,000,000 units and give
// exactly 1 BTC, where adding the doubles would drift just below it.
RevenueSums sumRevenue(const QList<RevenuePeriod>& periods)
{
    RevenueSums sums;
    for (const RevenuePeriod& period : periods) {
        if (period.currency == bitcoinKey)
            sums.btc.add(period.paymentAmount, 1e8);
        else if (period.currency == mexalKey)
            sums.mexal.add(period.paymentAmount, 1e8);
        else if (period.currency == usdKey)
            sums.usd.add(period.paymentAmount, 100);
        else
            // The name as far as a log line needs it: a service text may run to 64 KiB.
            qCDebug(earningsConsole).noquote()
                << QStringLiteral("unknown earnings currency: ") + period.currency.left(64);
        // Outside the currency choice on purpose: a bitcoin period with payment 0.001 and reward 2
        // adds 100,000 units to BTC and 200,000,000 to MEXAL, and a period in an unknown currency
        // still adds its reward.
        sums.mexal.add(period.rewardAmount, 1e8);
    }
    return sums;
}

// A sum as money: none (NaN, the dash) when it is not, or when it came out below zero.
double moneyFigure(const UnitSum& sum, double scale)
{
    const double value = static_cast<double>(sum.units) / scale;
    return sum.money && money::isAmount(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Ignores the money flag, so a sum held at the upper end comes out as about 9.2e10 coins rather
// than NaN.
CoinTotals EarningsController::_aggregateRevenue(const QList<RevenuePeriod>& periods)
{
    const RevenueSums sums = sumRevenue(periods);
    return CoinTotals { static_cast<double>(sums.btc.units) / 1e8,
        static_cast<double>(sums.mexal.units) / 1e8, static_cast<double>(sums.usd.units) / 100 };
}

// The rule is applied per coin: a broken MEXAL sum turns to NaN while BTC and USD keep their
// figures.
CoinTotals EarningsController::_revenueFigures(const QList<RevenuePeriod>& periods)
{
    const RevenueSums sums = sumRevenue(periods);
    return CoinTotals { moneyFigure(sums.btc, 1e8), moneyFigure(sums.mexal, 1e8),
        moneyFigure(sums.usd, 100) };
}

QCoro::Task<EarningsController::PerServerRevenue> EarningsController::_loadPerServerRevenue(
    std::shared_ptr<EarningsRepository> repo, QList<HostServer> servers)
{
    auto pool = std::make_shared<RevenuePool>();
    pool->repo = std::move(repo);
    pool->servers = std::move(servers);
    // Sized before the workers are created, since a QCoro task starts running when called and
    // writes to its slot by index.
    pool->slots.resize(pool->servers.size());
    // Ten servers get six workers, three get three, and an empty list gets none.
    const qsizetype workers = std::min<qsizetype>(pool->servers.size(), maxRevenueRequests);
    std::vector<QCoro::Task<void>> running;
    running.reserve(static_cast<std::size_t>(workers));
    for (qsizetype i = 0; i < workers; ++i)
        running.push_back(revenueWorker(pool));
    // Awaiting in turn does not serialize the requests, as the workers are already running; it
    // just ensures that all have ended before the slots are read.
    for (QCoro::Task<void>& worker : running)
        co_await std::move(worker);
    co_return PerServerRevenue { pool->slots, pool->partial };
}

QCoro::Task<void> EarningsController::_loadData()
{
    if (_loadInFlight)
        co_return;
    // Each path that ends with the controller alive must clear this again, or every later load
    // would be ignored.
    _loadInFlight = true;
    _loading = true;
    _error.reset();
    Q_EMIT changed();

    // The controller may be destroyed during any co_await. Members are touched after one only once
    // self has been checked; the repositories are held in locals so the requests do not depend on
    // the controller.
    QPointer<EarningsController> self(this);
    auto repo = _earningsRepo;
    auto market = _marketplaceRepo;

    HostServersRead listed;
    std::exception_ptr failure;
    try {
        listed = co_await repo->fetchHostServerList();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The earlier summary and prices stay in place beside the error, and loaded is not emitted.
    if (failure) {
        _error = describeException(failure);
        _loading = false;
        _loadInFlight = false;
        Q_EMIT changed();
        co_return;
    }
    const QList<HostServer>& servers = listed.servers;
    _skippedServers = listed.skipped;
    // Only a list that truly holds none is "no servers": unreadable rows still earn.
    if (servers.isEmpty() && listed.skipped == 0) {
        _summary = HostEarningsSummary {};
        _prices.clear();
        _hasPrices = false;
        _partial = false;
        _loading = false;
        _loadInFlight = false;
        Q_EMIT changed();
        Q_EMIT loaded();
        co_return;
    }

    // Kept local until the end, so the page does not see the flag change while it still shows the
    // figures of the previous load.
    bool partial = listed.skipped > 0;
    ForecastRead forecast;
    try {
        forecast = co_await repo->fetchRevenueForecast();
    } catch (...) {
        forecast = ForecastRead {};
        partial = true;
    }
    if (forecast.refused)
        partial = true;
    if (!self)
        co_return;

    RevenueRows overall;
    try {
        overall = co_await repo->fetchRevenueRange();
    } catch (...) {
        overall = RevenueRows {};
        partial = true;
    }
    if (overall.refused)
        partial = true;
    if (!self)
        co_return;

    // Optional, to tell a failed request from a price map that came back empty; _hasPrices is
    // taken from this.
    std::optional<UsdPriceMap> prices;
    try {
        prices = co_await market->fetchPricesUsd();
    } catch (...) {
        partial = true;
    }
    if (!self)
        co_return;

    // The summary's figures follow the money rule; a coin that breaks it shows the dash.
    const CoinTotals totals = _revenueFigures(overall.rows);
    const PerServerRevenue perServer = co_await _loadPerServerRevenue(repo, servers);
    if (perServer.partial)
        partial = true;
    if (!self)
        co_return;

    _summary = HostEarningsSummary { perServer.earnings, totals.btc, totals.mexal, totals.usd,
        forecast.forecast };
    _prices = prices.value_or(UsdPriceMap {});
    _hasPrices = prices.has_value();
    _partial = partial;
    _loading = false;
    _loadInFlight = false;
    Q_EMIT changed();
    Q_EMIT loaded();
}

double EarningsController::dollars(double btc, double mexal, double usd) const
{
    // Without loaded prices both coin prices are 0 and just the dollar part is left, so callers
    // need hasPrices() to judge the result. With 0.001 BTC at 60,000, 10 MEXAL at 0.5 and $3 it
    // gives 60 + 5 + 3 = 68. A NaN amount makes the whole result NaN.
    return btc * btcPrice() + mexal * mexalPrice() + usd;
}

QString EarningsController::forecastLine() const
{
    return earnings_text::forecastLine(_summary, _hasPrices, btcPrice(), mexalPrice());
}
