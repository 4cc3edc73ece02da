#pragma once

#include "domain/entities/host_earning_entity.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class EarningsRepository;
class MarketplaceRepository;

// Texts of the earnings page.
namespace earnings_text {

// "0.00" below 0.005 in magnitude, else 2 decimals.
QString formatUsd(double value);
// "0" below 1e-8 in magnitude, else 8 decimals.
QString formatBtc(double value);
// "0" below 0.005 in magnitude, else 5 decimals.
QString formatMexal(double value);

// "1 of 3 servers active": rented servers of all listed.
QString activityPhrase(const QList<HostEarning>& earnings);
// The summary card's forecast line; without prices the unavailable form.
QString forecastLine(
    const HostEarningsSummary& summary, bool hasPrices, double btcPrice, double mexalPrice);

// `publicName` when present (even empty), else `name`; "#" and the id when that is empty.
QString displayName(const HostServer& server);
// Equal GPU names grouped in first-seen order ("2x RTX 4090, RTX 3090"); without GPUs the specs'
// "gpu", else "No GPUs detected".
QString summarizeGpus(const HostServer& server);

enum class ServerStatus { rented, online, offline, setup };
ServerStatus statusFor(const HostServer& server);
QString statusLabel(ServerStatus status);

// "12.50000 MEXAL + 0.00100000 BTC + $3.00 USD" of the amounts above 0, or "No payments yet".
QString coinBreakdown(const HostEarning& earning);
// A server's "Earned (30d)" figure: "$" and the value, "-" when negative, "—" without prices.
QString earnedFigure(double dollars, bool hasPrices);

} // namespace earnings_text

// Coin totals of a revenue list.
struct CoinTotals {
    double btc = 0;
    double mexal = 0;
    double usd = 0;
    bool operator==(const CoinTotals&) const = default;
};

// The earnings page's state and its one load: the server list, then the forecast, the overall
// revenue, the prices and each server's revenue (at most six requests at a time).
class EarningsController : public QObject {
    Q_OBJECT

public:
    static constexpr int maxRevenueRequests = 6;

    struct PerServerRevenue {
        QList<HostEarning> earnings;
        bool partial = false;
    };

    EarningsController(std::shared_ptr<EarningsRepository> earningsRepo,
        std::shared_ptr<MarketplaceRepository> marketplaceRepo, QObject* parent = nullptr);

    // Ignored while a load runs.
    QCoro::Task<void> _loadData();

    // Sums in integer units (1e-8 BTC and MEXAL, 0.01 USD); every reward counts as MEXAL. A
    // payment in another currency is left out and noted on the debug console.
    static CoinTotals _aggregateRevenue(const QList<RevenuePeriod>& periods);
    // The same sums as money: a coin that took in an amount the readers clamped, ran past what
    // its units hold or came out below zero is NaN, which the money formats show as the dash.
    static CoinTotals _revenueFigures(const QList<RevenuePeriod>& periods);
    // Each server's revenue in list order; a failed or refused request counts as none and marks
    // the result partial.
    static QCoro::Task<PerServerRevenue> _loadPerServerRevenue(
        std::shared_ptr<EarningsRepository> repo, QList<HostServer> servers);

    bool loading() const { return _loading; }
    bool loadInFlight() const { return _loadInFlight; }
    const std::optional<QString>& error() const { return _error; }
    const HostEarningsSummary& summary() const { return _summary; }
    const QMap<QString, double>& prices() const { return _prices; }
    bool hasPrices() const { return _hasPrices; }
    bool partial() const { return _partial; }
    // Server rows of the last load left out as unreadable: the page then shows what it has, not
    // "no servers".
    int skippedServers() const { return _skippedServers; }
    double btcPrice() const { return _prices.value(QStringLiteral("btc")); }
    double mexalPrice() const { return _prices.value(QStringLiteral("mexal")); }

    // What a coin amount set is worth in US dollars at the loaded prices.
    double dollars(double btc, double mexal, double usd) const;
    QString forecastLine() const;

Q_SIGNALS:
    void changed();
    // A load finished with something to show: the page fades its content in.
    void loaded();

private:
    std::shared_ptr<EarningsRepository> _earningsRepo;
    std::shared_ptr<MarketplaceRepository> _marketplaceRepo;
    bool _loading = true;
    bool _loadInFlight = false;
    std::optional<QString> _error;
    HostEarningsSummary _summary;
    QMap<QString, double> _prices;
    bool _hasPrices = false;
    bool _partial = false;
    int _skippedServers = 0;
};
