// The Spending tab's inputs, the orders reply and the USD prices reply (their keys differ, so one
// document holds both), then every figure the tab and the two exports work out from them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/order.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/data_export_service.h"
#include "presentation/controllers/spending_dashboard_controller.h"

#include <QDateTime>

// A zone with daylight-saving changes, named so that the C library does not look at
// /etc/localtime again on every local-time conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("TZ", "America/New_York");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object))
        return 0;
    QList<Order> orders;
    UsdPriceMap prices;
    try {
        orders = HttpOrdersRepository::readOrders(*object);
        prices = MarketplaceRepository::readPricesUsd(*object);
    } catch (const OrdersException&) {
        return 0;
    } catch (const OrderFormatException&) {
        return 0;
    } catch (const MarketplaceException&) {
        return 0;
    }
    using C = SpendingDashboardController;
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1'768'910'400);
    for (const QString& display : { u"usd"_qs, u"mexal"_qs, u"btc"_qs }) {
        [[maybe_unused]] const QString total
            = C::formatAmount(C::totalSpend(orders, prices, display), display);
        [[maybe_unused]] const qsizetype models = C::orderBreakdown(orders, prices, display).size();
        for (const int days : { 7, 30, 90 }) {
            const QList<DailySpend> series = C::dailySpending(orders, prices, display, now, days);
            [[maybe_unused]] const double average = C::averagePerDay(series, days);
        }
    }
    [[maybe_unused]] const int count = C::orderCount(orders);
    [[maybe_unused]] const QByteArray table = DataExportService::ordersCsv(orders, prices);
    // The spending export writes a row per order and active day, up to 9,999 days each: a bound on
    // the rows keeps one input quick.
    qint64 rows = 0;
    for (const Order& order : orders)
        rows += orderActiveDays(order, now);
    if (rows <= 400) [[maybe_unused]]
        const QByteArray days = DataExportService::spendingCsv(orders, prices, now);
    return 0;
}
