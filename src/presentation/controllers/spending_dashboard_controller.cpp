/*
 * Loads orders together with dollar prices and turns them into spending totals, a daily series, a
 * ranking of GPU models and an export. A successful load replaces _orders, _skippedOrders and
 * _usdPrices together; a failed one leaves them as they were. The static functions do the
 * arithmetic on whatever they are given, and the const members feed them the stored data, period
 * and currency, so no derived figure is cached. Both coroutines watch the controller through a
 * QPointer and test it after a wait before touching members again.
 */
#include "presentation/controllers/spending_dashboard_controller.h"

#include "core/utils/number_format.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/data_export_service.h"
#include "platform/async.h"
#include "platform/failure_text.h"

#include <QHash>
#include <QPointer>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(spendingDiagnostics, "tavrino.spending")

namespace {

constexpr qint64 secondsPerDay = 86400;

// The type of the exception being handled, as the diagnostics name it.
QString currentExceptionTypeName()
{
    // Set only while an exception is being handled, so the callers run this inside their catch
    // blocks; elsewhere the answer is "unknown".
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return QStringLiteral("unknown");
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    QString text = QString::fromUtf8(status == 0 && name ? name.get() : type->name());
    // A failure that carries its cause (std::throw_with_nested) goes by the failure's own name.
    static const QString nested = QStringLiteral("std::_Nested_exception<");
    // For example, "std::_Nested_exception<NetError>" becomes "NetError": the prefix and one
    // closing bracket are cut off.
    if (text.startsWith(nested) && text.endsWith(u'>'))
        text = text.mid(nested.size(), text.size() - nested.size() - 1);
    return text;
}

} // namespace

// An empty clock is replaced by the system's local time, so _clock can be called without a check.
SpendingDashboardController::SpendingDashboardController(
    Services services, Clock clock, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

SpendingDashboardController::~SpendingDashboardController() = default;

void SpendingDashboardController::setPeriod(const QString& period)
{
    if (period == _period)
        return;
    _period = period;
    Q_EMIT changed();
}

void SpendingDashboardController::setDisplayCurrency(const QString& currency)
{
    if (currency == _displayCurrency)
        return;
    _displayCurrency = currency;
    Q_EMIT changed();
}

void SpendingDashboardController::reload() { runDetached(_loadData()); }

// Announces the loading state, fetches, then writes either the error or the new data. A superseded
// load returns without touching _isLoading, because that flag now belongs to the newer load.
QCoro::Task<void> SpendingDashboardController::_loadData()
{
    const QPointer<SpendingDashboardController> self(this);
    // Only the newest load may write the page; an older one that finishes later is dropped.
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT changed();

    auto load = fetchOrdersAndPrices(_services);
    std::optional<QString> failure;
    std::optional<QString> transportText;
    OrdersAndPrices data;
    try {
        data = co_await std::move(load);
    } catch (...) {
        // Both texts are taken here because the exception is current only inside the handler; the
        // code below works on these copies.
        failure = currentExceptionTypeName();
        transportText = transportFailureText(std::current_exception());
    }
    if (failure)
        qCDebug(spendingDiagnostics).noquote() << u"Spending data load failed: "_qs + *failure;
    if (!self || generation != _loadGeneration)
        co_return;
    _isLoading = false;
    if (failure) {
        // The last good data stays but is not shown. A service out of reach is worded as on
        // every other tab.
        _error = transportText.value_or(QStringLiteral("Failed to load spending data"));
        Q_EMIT changed();
        co_return;
    }
    _orders = std::move(data.orders.orders);
    _skippedOrders = data.orders.skipped;
    _usdPrices = std::move(data.prices);
    Q_EMIT changed();
    Q_EMIT loaded();
}

QCoro::Task<void> SpendingDashboardController::_exportData()
{
    const QPointer<SpendingDashboardController> self(this);
    if (_orders.isEmpty() || !_handoffs.chooseExport)
        co_return;
    // Copied because setHandoffs may replace the member during a wait. The copy lives in the
    // coroutine frame, so the exporter reference below stays valid until the end.
    const Handoffs handoffs = _handoffs;
    const std::optional<ExportKind> choice = co_await handoffs.chooseExport();
    if (!self || !choice)
        co_return;
    const auto& exporter
        = *choice == ExportKind::orders ? handoffs.exportOrders : handoffs.exportSpending;
    if (!exporter)
        co_return;
    // Taken after the dialog closes, so a load that finished meanwhile is included, while one
    // finishing during the write cannot alter what is exported.
    const QList<Order> orders = _orders;
    const UsdPriceMap prices = _usdPrices;
    std::optional<QString> failure;
    QString path;
    try {
        path = co_await exporter(orders, prices);
    } catch (...) {
        failure = currentExceptionTypeName();
    }
    if (failure)
        qCDebug(spendingDiagnostics).noquote() << u"Spending export failed: "_qs + *failure;
    if (!self)
        co_return;
    if (failure)
        Q_EMIT snack(SpendingSnack { QStringLiteral("Export failed"), false, 4000 });
    else
        Q_EMIT snack(SpendingSnack {
            u"Exported to: "_qs + path.mid(path.lastIndexOf(u'/') + 1), true, 3000 });
}

int SpendingDashboardController::periodDays(const QString& period)
{
    if (period == u"7d")
        return 7;
    if (period == u"90d")
        return 90;
    return 30;
}

double SpendingDashboardController::_convertOrderAmount(
    double amount, const QString& coinKey, const UsdPriceMap& prices, const QString& display)
{
    // Goes through dollars: 50 USD at a btc price of 25000 gives 0.002. A missing or zero price
    // gives 0 rather than a division by zero, and any other display stays in dollars.
    const double usd = DataExportService::usdValue(amount, coinKey, prices);
    if (display == u"mexal" || display == u"btc") {
        const double price = prices.value(display, 0.0);
        return price > 0 ? usd / price : 0;
    }
    return usd;
}

double SpendingDashboardController::totalSpend(
    const QList<Order>& orders, const UsdPriceMap& prices, const QString& display)
{
    double total = 0;
    for (const Order& order : orders) {
        if (order.spend)
            total += _convertOrderAmount(*order.spend, order.currency, prices, display);
    }
    return total;
}

int SpendingDashboardController::orderCount(const QList<Order>& orders)
{
    // Looks at the status alone, so an order without a spend still counts unless it is "Failed".
    return int(std::count_if(orders.begin(), orders.end(),
        [](const Order& order) { return order.status != u"Failed"; }));
}

// Each order is charged at ct, ct + 24 h and so on, once per active day, and each charge adds an
// equal share to the point of its local date. Days without spend stay in the series as zeros.
QList<DailySpend> SpendingDashboardController::dailySpending(const QList<Order>& orders,
    const UsdPriceMap& prices, const QString& display, const QDateTime& now, int days)
{
    QList<DailySpend> series;
    if (orders.isEmpty() || days <= 0)
        return series;
    const qint64 nowSecs = now.toSecsSinceEpoch();
    // The dates of now − (days − i) × 24 h, oldest first. Around a daylight-saving change a date
    // can come twice (one point) or be stepped over.
    LocalDays localDays;
    QList<QDate> dates;
    for (int i = 1; i <= days; ++i) {
        // With days = 30, i = 1 steps back 29 days and i = 30 is now. The check below keeps the
        // dates strictly rising, which the indexing further down relies on.
        const QDate date = localDays.dateOf(nowSecs - qint64(days - i) * secondsPerDay);
        if (!date.isValid() || (!dates.isEmpty() && dates.last() >= date))
            continue;
        dates.append(date);
        series.append(DailySpend { date.toString(Qt::ISODate), 0 });
    }
    if (series.isEmpty())
        return series;

    // Every calendar day from the first date to the last with its first second, and the point it
    // feeds (-1 for a date stepped over). An order's day then finds its point by comparing
    // seconds, not by converting each moment to local time.
    const QDate first = dates.first();
    // Both ends count: 1 and 30 March are 29 days apart, so span is 30. The extra entry in starts
    // is the first second after the last day and closes the window.
    const auto span = std::size_t(first.daysTo(dates.last()) + 1);
    std::vector<qint64> starts(span + 1);
    for (std::size_t c = 0; c <= span; ++c)
        starts[c] = first.addDays(qint64(c)).startOfDay().toSecsSinceEpoch();
    std::vector<int> pointOf(span, -1);
    for (int k = 0; k < dates.size(); ++k)
        pointOf[std::size_t(first.daysTo(dates[k]))] = k;
    const qint64 windowStart = starts.front();
    const qint64 windowEnd = starts.back();

    for (const Order& order : orders) {
        if (!order.spend)
            continue;
        const int active = orderActiveDays(order, nowSecs);
        // Only the days that can fall inside the series: an order may count up to 9,999 days.
        if (order.ct >= windowEnd || order.ct < windowStart - qint64(active) * secondsPerDay)
            continue;
        // The share is taken over the full active length, even if part lies outside the window: 30
        // over 10 days is 3 a day.
        const double daily
            = _convertOrderAmount(*order.spend / active, order.currency, prices, display);
        // Rounds up to the first charge inside the window. With ct 100000 s before windowStart,
        // (100000 + 86399) / 86400 = 2, and that charge falls 72800 s into the window.
        int day = order.ct < windowStart
            ? int((windowStart - order.ct + secondsPerDay - 1) / secondsPerDay)
            : 0;
        qint64 moment = order.ct + qint64(day) * secondsPerDay;
        // Finds the last day starting at or before moment. If moment is at or past windowEnd this
        // equals span, and the loop below does not run.
        auto calendarDay = std::size_t(
            std::upper_bound(starts.begin(), starts.end(), moment) - starts.begin() - 1);
        for (; day < active && moment < windowEnd; ++day, moment += secondsPerDay) {
            // A 25-hour day can hold two charges and a 23-hour day none, so the step is not always
            // one. Since moment is below the last entry of starts, the index stays in range.
            while (starts[calendarDay + 1] <= moment)
                ++calendarDay;
            if (const int point = pointOf[calendarDay]; point >= 0)
                series[point].amount += daily;
        }
    }
    return series;
}

double SpendingDashboardController::averagePerDay(const QList<DailySpend>& series, int days)
{
    if (series.isEmpty() || days <= 0)
        return 0;
    double sum = 0;
    for (const DailySpend& point : series)
        sum += point.amount;
    // Divides by the period, not by the number of points: 29 points left by a clock change are
    // still averaged over 30 days.
    return sum / days;
}

QString SpendingDashboardController::gpuOf(const Order& order)
{
    const boost::json::value* gpu = order.specs.if_contains("gpu");
    if (gpu == nullptr || !gpu->is_string())
        return QStringLiteral("Unknown");
    return QString::fromUtf8(gpu->get_string().data(), qsizetype(gpu->get_string().size()));
}

QList<GpuSpend> SpendingDashboardController::orderBreakdown(
    const QList<Order>& orders, const UsdPriceMap& prices, const QString& display)
{
    QList<GpuSpend> groups;
    QHash<QString, qsizetype> indexOf;
    for (const Order& order : orders) {
        if (!order.spend)
            continue;
        const QString gpu = gpuOf(order);
        // A new model is stored with index groups.size(), the slot it is about to take; that
        // equality tells the next step to append its row.
        auto found = indexOf.constFind(gpu);
        if (found == indexOf.constEnd())
            found = indexOf.insert(gpu, groups.size());
        if (*found == groups.size())
            groups.append(GpuSpend { gpu, 0, 0 });
        groups[*found].sum += _convertOrderAmount(*order.spend, order.currency, prices, display);
    }
    // Stable, so models with equal sums stay in order of first appearance. The indexes in indexOf
    // no longer hold after this.
    std::stable_sort(groups.begin(), groups.end(),
        [](const GpuSpend& a, const GpuSpend& b) { return a.sum > b.sum; });
    if (groups.size() > 6)
        groups.resize(6);
    // Fractions are relative to the top row: sums of 40 and 10 give 1 and 0.25. A top sum of zero
    // gives 0 throughout.
    const double largest = groups.isEmpty() ? 0 : groups.first().sum;
    for (GpuSpend& group : groups)
        group.fraction = largest > 0 ? group.sum / largest : 0;
    return groups;
}

QString SpendingDashboardController::formatAmount(double amount, const QString& display)
{
    // A sum past any real spending (nonsense that still read as an amount, times a price) is
    // the dash, never a run of digits.
    if (display == u"btc")
        return Format::money(amount, 8) + u" BTC";
    if (display == u"mexal")
        return Format::money(amount, 5) + u" MEXAL";
    return Format::dollars(amount, 2);
}

int SpendingDashboardController::_periodDays() const { return periodDays(_period); }

double SpendingDashboardController::_totalSpend() const
{
    return totalSpend(_orders, _usdPrices, _displayCurrency);
}

int SpendingDashboardController::orderCount() const { return orderCount(_orders); }

bool SpendingDashboardController::partial() const
{
    return _skippedOrders > 0
        || std::any_of(_orders.cbegin(), _orders.cend(), [](const Order& o) { return !o.spend; });
}

QList<DailySpend> SpendingDashboardController::_computeDailySpending() const
{
    // Reads the clock on each call, so the window moves on with time even without a reload.
    return dailySpending(_orders, _usdPrices, _displayCurrency, _clock(), _periodDays());
}

double SpendingDashboardController::averagePerDay() const
{
    return averagePerDay(_computeDailySpending(), _periodDays());
}

QList<GpuSpend> SpendingDashboardController::_buildOrderBreakdown() const
{
    return orderBreakdown(_orders, _usdPrices, _displayCurrency);
}

QString SpendingDashboardController::_formatAmount(double amount) const
{
    return formatAmount(amount, _displayCurrency);
}
