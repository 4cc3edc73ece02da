/*
 * Runs fetchOrdersAndPrices against a fake HTTP service and checks how the two replies merge into
 * one result or one failure. Each test installs replies, starts the fetch with startFetch, and
 * spins the event loop until the shared Run says done. fetchOutcome then turns the result into one
 * comparable line. Held and dropped replies let the tests fix which request finishes first, so
 * they can show that the requests overlap and that a failure is reported after both have ended.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_and_prices.h"
#include "platform/logging.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/task_runner.h"

#include <QTest>

namespace {
constexpr const char* pricesPath = "/webapi/coins/usd/prices";

struct OrdersAndPricesEnv {
    OrdersEnv orders;
    OrderRepositories source;

    // Both repositories share the one DioClient of OrdersEnv, so orders and prices go to the same
    // fake service. The default prices (40000 and 2) let a test that cares about orders alone skip
    // serving prices.
    OrdersAndPricesEnv()
    {
        source.orders = orders.repository;
        source.marketplace = std::make_shared<MarketplaceRepository>(orders.dio);
        servePrices("{'status':'ok','coin_prices_in_usd':{'bitcoin':40000,'MEXAL-Blockchain':2}}");
    }
    // The constructor has already served a prices reply, so outcomes() counts on a later call for
    // the same path taking over from the earlier one.
    void servePrices(const char* reply, int status = 200)
    {
        orders.fake.on("POST", pricesPath).replyRaw(status, js(reply), "application/json");
    }
};

// The loaded orders and prices in words, or "!" + the text of the failure.
QString fetchOutcome(const std::optional<OrdersAndPrices>& data, const std::exception_ptr& error)
{
    // The error is looked at first because data is empty after a failure; the code below
    // dereferences data without a check and needs a finished, successful run.
    if (error) {
        const QString text = describeException(error);
        if (text.contains(OrdersEnv::sessionToken))
            return u"TOKEN LEAKED"_qs;
        return u"!"_qs + text;
    }
    QStringList ids;
    for (const Order& order : data->orders.orders)
        ids.append(QString::number(order.id));
    return ids.join(u',') + u" btc=" + QString::number(data->prices.value(u"btc"_qs)) + u" mexal="
        + QString::number(data->prices.value(u"mexal"_qs));
}

struct Run {
    bool done = false;
    std::optional<OrdersAndPrices> data;
    std::exception_ptr error;
};

// Source and run are taken by value: the coroutine goes on after startFetch has returned, so
// references to the caller's variables could dangle. Setting done last, on both paths, means a
// test that sees it true can read data or error.
QCoro::Task<void> driveFetch(OrderRepositories source, std::shared_ptr<Run> run)
{
    try {
        auto task = fetchOrdersAndPrices(std::move(source));
        run->data = co_await std::move(task);
    } catch (...) {
        run->error = std::current_exception();
    }
    run->done = true;
}

std::shared_ptr<Run> startFetch(const OrderRepositories& source)
{
    auto run = std::make_shared<Run>();
    // The task is dropped at the end of this function, but a QCoro coroutine that has started
    // keeps running without it. The test watches it through the shared Run.
    [[maybe_unused]] auto task = driveFetch(source, run);
    return run;
}
} // namespace

class TestOrdersAndPrices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<int>("ordersStatus");
        QTest::addColumn<QByteArray>("prices");
        QTest::addColumn<int>("pricesStatus");
        QTest::addColumn<QString>("outcome");
        const QByteArray ok = "{'status':'ok','coin_prices_in_usd':{'bitcoin':40000}}";
        const QByteArray refused = "{'status':'error'}";
        const QByteArray oneOrder = "{'status':'ok','orders':[{'id':5,'ct':1}]}";
        // This row's prices carry no MEXAL-Blockchain entry, and the lookup of a missing key gives
        // 0, hence mexal=0 next to btc=40000.
        QTest::newRow("both") << oneOrder << 200 << ok << 200 << u"5 btc=40000 mexal=0"_qs;
        QTest::newRow("orders refused")
            << refused << 200 << ok << 200
            << u"!Exception: Failed to fetch orders: Orders request failed."_qs;
        // The inner failure says what the prefix says: said once.
        QTest::newRow("prices refused")
            << oneOrder << 200 << refused << 200 << u"!Exception: Failed to fetch prices"_qs;
        // Both fail: the orders' failure is the one reported.
        QTest::newRow("both refused")
            << refused << 200 << refused << 200
            << u"!Exception: Failed to fetch orders: Orders request failed."_qs;
        // A 503 on the orders wins over the refused prices, whose body came with status 200, so
        // the order of reporting does not depend on the kind of failure.
        QTest::newRow("prices refused, orders error status")
            << oneOrder << 503 << refused << 200
            << u"!Exception: Failed to fetch orders: The service answered with an error (503)."_qs;
        QTest::newRow("prices error status")
            << oneOrder << 200 << QByteArray() << 502
            << u"!Exception: Failed to fetch prices: The service answered with an error (502)."_qs;
        QTest::newRow("orders session ended")
            << QByteArray("{'error':'invalid_token'}") << 200 << ok << 200
            << u"!Exception: Failed to fetch orders: Your session has ended. Please sign in again."_qs;
        QTest::newRow("prices session ended")
            << oneOrder << 200 << QByteArray("{'error':'invalid_token'}") << 200
            << u"!Exception: Failed to fetch prices: Your session has ended. Please sign in again."_qs;
    }
    void outcomes()
    {
        QFETCH(QByteArray, orders);
        QFETCH(int, ordersStatus);
        QFETCH(QByteArray, prices);
        QFETCH(int, pricesStatus);
        QFETCH(QString, outcome);
        OrdersAndPricesEnv env;
        env.orders.serve("orders", orders.constData(), ordersStatus);
        env.servePrices(prices.constData(), pricesStatus);
        const auto run = startFetch(env.source);
        QTRY_VERIFY(run->done);
        const QString text = fetchOutcome(run->data, run->error);
        QCOMPARE(text, outcome);
        QCOMPARE(env.orders.fake.count(OrdersEnv::pathOf("orders")), 1);
        QCOMPARE(env.orders.fake.count(pricesPath), 1);
        // The completed orders are asked for too.
        QVERIFY(env.orders.sent("orders").contains("rc"));
    }

    // Both requests are under way together: the prices are asked for while the orders' reply is
    // still held.
    void bothRequestsRunTogether()
    {
        OrdersAndPricesEnv env;
        env.orders.fake.on("POST", OrdersEnv::pathOf("orders"))
            .replyRaw(200, js("{'status':'ok','orders':[{'id':9,'ct':1}]}"), "application/json")
            .held();
        const auto run = startFetch(env.source);
        // If the prices were asked for after the orders, this wait would time out, because the
        // orders' reply stays held until releaseHeld().
        QTRY_COMPARE(env.orders.fake.count(pricesPath), 1);
        QCOMPARE(env.orders.fake.heldCount(), 1);
        QVERIFY(!run->done);
        QCOMPARE(env.orders.fake.releaseHeld(), 1);
        QTRY_VERIFY(run->done);
        QCOMPARE(fetchOutcome(run->data, run->error), u"9 btc=40000 mexal=2"_qs);
    }

    // A failed or lost orders reply is reported once the prices request has finished too.
    void aFailureWaitsForTheOtherRequest_data()
    {
        QTest::addColumn<bool>("ordersLost");
        QTest::newRow("orders refused") << false;
        QTest::newRow("orders reply lost") << true;
    }
    void aFailureWaitsForTheOtherRequest()
    {
        QFETCH(bool, ordersLost);
        OrdersAndPricesEnv env;
        if (ordersLost)
            env.orders.fake.on("POST", OrdersEnv::pathOf("orders")).drop();
        else
            env.orders.serve("orders", "{'status':'error'}");
        // Holding the prices reply keeps the second request open while the orders fail. Without it
        // both could end at once, and the check that run is not done would prove nothing.
        env.orders.fake.on("POST", pricesPath)
            .replyRaw(200, js("{'status':'ok','coin_prices_in_usd':{'MEXAL-Blockchain':3}}"),
                "application/json")
            .held();
        const auto run = startFetch(env.source);
        QTRY_COMPARE(env.orders.fake.heldCount(), 1);
        // The orders request must have reached the fake before done is checked; otherwise done
        // could be false just because nothing had been sent yet.
        QTRY_COMPARE(env.orders.fake.count(OrdersEnv::pathOf("orders")), 1);
        QVERIFY(!run->done);
        QCOMPARE(env.orders.fake.releaseHeld(), 1);
        QTRY_VERIFY(run->done);
        const QString text = fetchOutcome(run->data, run->error);
        QVERIFY2(text.startsWith(u"!Exception: Failed to fetch orders: "_qs), qPrintable(text));
        // Never sent again.
        QCOMPARE(env.orders.fake.count(OrdersEnv::pathOf("orders")), 1);
    }
};

// Runs the slots under a QCoreApplication, which gives the event loop without a GUI. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOrdersAndPrices)
#include "test_orders_and_prices.moc"
