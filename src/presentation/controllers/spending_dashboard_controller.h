#pragma once

#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_and_prices.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The page's diagnostics: debug lines for the console, never the log file.
Q_DECLARE_LOGGING_CATEGORY(spendingDiagnostics)

// One point of the daily series: a local date "yyyy-MM-dd" and the amount in the display
// currency.
struct DailySpend {
    QString date;
    double amount = 0;

    friend bool operator==(const DailySpend&, const DailySpend&) = default;
};

// One row of the spend per GPU model: the all-time sum and its share of the largest sum.
struct GpuSpend {
    QString gpu;
    double sum = 0;
    double fraction = 0;

    friend bool operator==(const GpuSpend&, const GpuSpend&) = default;
};

struct SpendingSnack {
    QString text;
    bool success = true;
    int durationMs = 3000;

    friend bool operator==(const SpendingSnack&, const SpendingSnack&) = default;
};

// Everything the Spending tab works out apart from drawing: the loaded orders and prices, the
// chosen period and display currency, and the figures derived from them on every redraw.
class SpendingDashboardController : public QObject {
    Q_OBJECT

public:
    using Services = OrderRepositories;

    enum class ExportKind { orders, spending };

    struct Handoffs {
        // The "Export Data" dialog: the chosen export, none when cancelled or dismissed.
        std::function<QCoro::Task<std::optional<ExportKind>>()> chooseExport;
        // Each answers the full path of the written file.
        std::function<QCoro::Task<QString>(QList<Order> orders, UsdPriceMap prices)> exportOrders;
        std::function<QCoro::Task<QString>(QList<Order> orders, UsdPriceMap prices)> exportSpending;
    };

    // Local now.
    using Clock = std::function<QDateTime()>;

    explicit SpendingDashboardController(
        Services services, Clock clock = {}, QObject* parent = nullptr);
    ~SpendingDashboardController() override;

    // A hand-off that is not set answers no result.
    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }

    const QList<Order>& orders() const { return _orders; }
    const UsdPriceMap& usdPrices() const { return _usdPrices; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    const QString& period() const { return _period; }
    const QString& displayCurrency() const { return _displayCurrency; }
    QDateTime now() const { return _clock(); }

    // "7d", "30d" or "90d"; the figures are worked out again, nothing is reloaded.
    void setPeriod(const QString& period);
    // "usd", "mexal" or "btc"; likewise.
    void setDisplayCurrency(const QString& currency);

    QCoro::Task<void> _loadData();
    // Starts a load nobody waits for (Refresh, Retry).
    void reload();
    QCoro::Task<void> _exportData();

    // The figures of the current state.
    int _periodDays() const;
    double _totalSpend() const;
    int orderCount() const;
    // Some order rows could not be read, or some spends were no amount: the figures leave them
    // out and the page says so.
    bool partial() const;
    QList<DailySpend> _computeDailySpending() const;
    double averagePerDay() const;
    QList<GpuSpend> _buildOrderBreakdown() const;
    QString _formatAmount(double amount) const;

    // The same rules for any input, for tests and benchmarks.
    static int periodDays(const QString& period);
    static double _convertOrderAmount(
        double amount, const QString& coinKey, const UsdPriceMap& prices, const QString& display);
    // Orders whose spend is no amount count nowhere in the figures.
    static double totalSpend(
        const QList<Order>& orders, const UsdPriceMap& prices, const QString& display);
    static int orderCount(const QList<Order>& orders);
    // `days` points ending at the date of `now`; each order spreads its spend over its active
    // days. A date met twice around a daylight-saving change is one point.
    static QList<DailySpend> dailySpending(const QList<Order>& orders, const UsdPriceMap& prices,
        const QString& display, const QDateTime& now, int days);
    // The sum of the series over the period's length in days.
    static double averagePerDay(const QList<DailySpend>& series, int days);
    // The first six GPU models by all-time spend, largest first.
    static QList<GpuSpend> orderBreakdown(
        const QList<Order>& orders, const UsdPriceMap& prices, const QString& display);
    static QString formatAmount(double amount, const QString& display);
    // "Unknown" when the order's specs hold no GPU text.
    static QString gpuOf(const Order& order);

Q_SIGNALS:
    // Anything shown changed: loading, error, data, period or currency.
    void changed();
    // A load succeeded; the page runs the chart's reveal.
    void loaded();
    void snack(const SpendingSnack& snack);

private:
    Services _services;
    Clock _clock;
    Handoffs _handoffs;
    QList<Order> _orders;
    int _skippedOrders = 0;
    UsdPriceMap _usdPrices;
    bool _isLoading = true;
    std::optional<QString> _error;
    QString _period = QStringLiteral("30d");
    QString _displayCurrency = QStringLiteral("usd");
    quint64 _loadGeneration = 0;
};
