/*
 * Drives the order routes of a DevService through HttpOrdersRepository: listing, timed events,
 * cancelling, rebooting, spot prices, overclocking profiles and live logs. OrdersRoutesEnv starts
 * the service and points the client at it, and its order method fetches again on each call, so a
 * check sees the state after the latest change. failure catches one exception type and hands it
 * back, so that its figures can be compared. The tests lean on fixed sample ids, and within a test
 * the steps build on each other, so their order matters.
 */
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/service_hosts.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The dev service in-process, the client's hosts pointed at it and its session token stored.
struct OrdersRoutesEnv {
    TempStores stores;
    DevService service;
    std::shared_ptr<HttpOrdersRepository> repository;

    // With `hostRoutes`, the host's routes come first, as in the dev service itself.
    explicit OrdersRoutesEnv(OrderEventsOptions events = {}, bool hostRoutes = false)
    {
        if (hostRoutes)
            addHostingRoutes(service);
        addOrdersRoutes(service, std::move(events));
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        runTask(stores.secure->write(u"auth_token"_qs, service.startSession()));
        repository = std::make_shared<HttpOrdersRepository>(std::make_shared<DioClient>());
    }
    // Undoes the process-wide setOrigin, which would otherwise outlive the service it points to.
    ~OrdersRoutesEnv() { ServiceHosts::resetToBuildDefaults(); }

    // Asks for completed orders too, so an order that has expired or been cancelled is still
    // found. An unknown id gives a default-constructed Order and not an error.
    Order order(qint64 id)
    {
        for (const Order& order : runTask(repository->fetchOrders(true))) {
            if (order.id == id)
                return order;
        }
        return {};
    }
};

// Returns a copy of the E that the task threw. Success and an exception of another type both give
// nullopt, so a QVERIFY on the result fails in either case.
template <typename E> std::optional<E> failure(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

class TestOrdersRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void completedOrdersOnlyOnRequest()
    {
        OrdersRoutesEnv env;
        addSpendingRoutes(env.service);
        const auto completed = [](const QList<Order>& orders) {
            QList<Order> out;
            for (const Order& order : orders) {
                // Keeps ids 4001 to 4040, which are the 40 counted below, and leaves out the
                // sample orders numbered from 5001.
                if (order.id > 4000 && order.id <= 4040)
                    out << order;
            }
            return out;
        };
        QVERIFY(completed(runTask(env.repository->fetchOrders())).isEmpty());
        const QList<Order> all = completed(runTask(env.repository->fetchOrders(true)));
        QCOMPARE(all.size(), 40);
        QSet<QString> coins;
        QSet<QString> gpus;
        int failed = 0;
        int zeroLength = 0;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const Order& order : all) {
            coins.insert(order.currency);
            gpus.insert(json::getString(order.specs, "gpu").value_or(QString()));
            failed += order.status == u"Failed" ? 1 : 0;
            zeroLength += order.mrl == 0 ? 1 : 0;
            QVERIFY(order.expired);
            // Each order began within the last 120 days and its whole length, ct + mrl, has
            // already run out.
            QVERIFY(order.ct > now - 120 * 86400 && order.ct + order.mrl < now);
            QVERIFY(order.spend > 0);
        }
        QCOMPARE(coins.size(), 3);
        QVERIFY(gpus.size() >= 5);
        QVERIFY(std::any_of(
            gpus.begin(), gpus.end(), [](const QString& gpu) { return gpu.contains(u','); }));
        QCOMPARE(failed, 1);
        QCOMPARE(zeroLength, 1);
    }

    void orderTimelineRunsFromTheStart()
    {
        // The service reads this variable through the lambda, so assigning to it moves the
        // timeline without waiting. It is declared before env because the lambda holds a reference
        // to it.
        qint64 elapsed = 0;
        OrdersRoutesEnv env(OrderEventsOptions {
            .enabled = true, .elapsedSeconds = [&elapsed] { return elapsed; } });
        const auto active = [&env] {
            QMap<qint64, Order> byId;
            for (const Order& order : runTask(env.repository->fetchOrders()))
                byId.insert(order.id, order);
            return byId;
        };
        QMap<qint64, Order> orders = active();
        QCOMPARE(orders.value(5004).status, u"Deploying"_qs);
        QVERIFY(!orders.value(5002).paused);
        QVERIFY(!orders.contains(5013));
        QVERIFY(orders.contains(5007));
        const qint64 startedAt = QDateTime::currentSecsSinceEpoch();

        // One second before the mark and the mark itself are both checked, which pins the change
        // to exactly 120 s. The same is done at 359 and 360 below.
        elapsed = 119;
        QCOMPARE(active().value(5004).status, u"Deploying"_qs);
        elapsed = 120;
        QCOMPARE(active().value(5004).status, u"Deployed"_qs);
        elapsed = 180;
        orders = active();
        QVERIFY(orders.contains(5013));
        // Real time has hardly moved, so the simulated 180 s are subtracted by hand. An end 3178 s
        // after startedAt leaves 2998 s, which lies within the accepted 2941 to 3000. The spare
        // minute absorbs the real seconds the test takes.
        const qint64 left = orders.value(5013).ct + orders.value(5013).mrl - startedAt - 180;
        QVERIFY2(left > 49 * 60 && left <= 50 * 60, qPrintable(QString::number(left)));
        elapsed = 240;
        QVERIFY(active().value(5002).paused);
        QVERIFY(active().value(5002).spot);
        elapsed = 359;
        QVERIFY(active().contains(5007));
        elapsed = 360;
        QVERIFY(!active().contains(5007));
        // The order has left the active list but is still returned when completed orders are asked
        // for.
        QVERIFY(env.order(5007).expired);

        // Off: the sample stays as it is.
        OrdersRoutesEnv still(
            OrderEventsOptions { .enabled = false, .elapsedSeconds = [] { return 3600; } });
        // An elapsed time of 3600 s is far beyond the 120 s at which the order became Deployed
        // above, so Deploying here shows that the time is ignored.
        QCOMPARE(still.order(5004).status, u"Deploying"_qs);
        QVERIFY(orderEventLines(false) == QStringList { u"Order events: off"_qs });
        QCOMPARE(orderEventLines(true).size(), 5);
    }

    void sampleCoversEveryCardState()
    {
        OrdersRoutesEnv env;
        const QList<Order> all = runTask(env.repository->fetchOrders(true));
        QCOMPARE(all.size(), 12);
        QSet<QString> statuses;
        bool spot = false, paused = false, offline = false, expired = false, oldBackend = false,
             web = false, autoLogin = false;
        for (const Order& order : all) {
            statuses.insert(order.status);
            spot |= order.spot;
            paused |= order.paused;
            // Expired orders are left out, so the flag needs a running order whose machine is
            // offline.
            offline |= !order.online && !order.expired;
            expired |= order.expired;
            oldBackend |= json::getInt(order.specs, "backend_version") == 5;
            web |= order.httpPub.has_value();
            autoLogin |= order.autoLogin.has_value();
            QVERIFY(!order.pubCluster.isEmpty());
        }
        QCOMPARE(statuses,
            (QSet<QString> { u"Deployed"_qs, u"Deploying"_qs, u"Failed"_qs, u"unknown"_qs }));
        QVERIFY(spot && paused && offline && expired && oldBackend && web && autoLogin);
        const QList<Order> active = runTask(env.repository->fetchOrders());
        QCOMPARE(active.size(), 9);
    }

    void changesAreHonoured()
    {
        OrdersRoutesEnv env;
        QVERIFY(runTask(env.repository->cancelOrder(5001, 4)));
        QVERIFY(env.order(5001).expired);
        QCOMPARE(env.order(5001).myPastRating, 4.0);
        // Order 5001 was cancelled just above, so it is the one that fails while 5004 succeeds.
        // The result is still ok when only part of the list could be cancelled.
        const BulkCancelResult bulk = runTask(env.repository->cancelOrders({ 5004, 5001 }));
        QVERIFY(bulk.ok);
        QCOMPARE(bulk.cancelled, 1);
        QCOMPARE(bulk.failed, 1);

        runTask(env.repository->rebootOrder(5002));
        runTask(env.repository->rebootOrder(5002));
        // Two reboots are accepted and the third is refused, with a wait of just under an hour.
        const auto quota = failure<RebootQuotaException>(env.repository->rebootOrder(5002));
        QVERIFY(quota);
        QVERIFY(quota->possibleIn() > 3500 && quota->possibleIn() <= 3600);

        const double price = env.order(5003).price.value();
        QVERIFY(env.order(5003).paused);
        // Doubling is a step of the full price, twice the allowed price / 2. With a price of 1.0
        // the step would be 1.0 against a limit of 0.5, while the later rise to 1.2 is only 0.2
        // and goes through, which also ends the pause.
        const auto step
            = failure<SpotPriceMaxStepException>(env.repository->setSpotPrice(5003, price * 2));
        QVERIFY(step);
        QCOMPARE(step->maxStep(), price / 2);
        runTask(env.repository->setSpotPrice(5003, price * 1.2));
        QVERIFY(!env.order(5003).paused);
        runTask(env.repository->setSpotPrice(5003, price));
        // The first lowering, from price * 1.2 back to price, is accepted. A second one straight
        // after it has to wait close to ten minutes.
        const auto cooldown
            = failure<SpotPriceCooldownException>(env.repository->setSpotPrice(5003, price * 0.9));
        QVERIFY(cooldown);
        QVERIFY(cooldown->timeToLowering() > 590);
        QVERIFY(failure<SpotPriceException>(env.repository->setSpotPrice(999, 1)));

        const QList<OcProfileOption> profiles = runTask(env.repository->fetchOcProfiles(2002));
        QCOMPARE(profiles.size(), 3);
        // The second profile carries a mexalPrice and the third does not, so both cases of the
        // optional are covered.
        QVERIFY(profiles[1].mexalPrice && !profiles[2].mexalPrice);
        runTask(env.repository->setOrderOcProfile(profiles[1].settings, 5002));
    }

    void rentedServerProfilesBesideTheHostRoutes()
    {
        // The host's routes answer the same call for the account's own machines.
        OrdersRoutesEnv env({}, true);
        // Server 2002 is a rented one, so the answer must match the one given without the host's
        // routes.
        const QList<OcProfileOption> profiles = runTask(env.repository->fetchOcProfiles(2002));
        QCOMPARE(profiles.size(), 3);
        QVERIFY(profiles[1].mexalPrice);
    }

    void liveLogOnTheSameOrigin()
    {
        OrdersRoutesEnv env;
        QStringList texts;
        std::unique_ptr<OrderLogsSession> session = env.repository->streamOrderLogs(
            true, [&texts](const QString& text) { texts.append(text); }, 5001);
        // The text arrives through the event loop, which this macro keeps running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty(), TestWaits::longMs);
        QVERIFY(texts.first().contains(u"step 1"_qs));
        session->close();

        QStringList deployment;
        session = env.repository->streamOrderLogs(
            false, [&deployment](const QString& text) { deployment.append(text); }, 5001);
        QTRY_VERIFY_WITH_TIMEOUT(!deployment.isEmpty(), TestWaits::longMs);
        QVERIFY(deployment.first().startsWith(u"Pulling image"_qs));
        session->close();

        // A token that is not a session gets its connection closed, again and again.
        runTask(env.stores.secure->write(u"auth_token"_qs, u"not-a-session"_qs));
        QStringList refused;
        session = env.repository->streamOrderLogs(
            true, [&refused](const QString& text) { refused.append(text); }, 5001);
        QSignalSpy opened(session.get(), &OrderLogsSession::opened);
        // A second opened signal means that the session connected again after being closed, and no
        // log text may have arrived by then.
        QTRY_VERIFY_WITH_TIMEOUT(opened.count() >= 2, TestWaits::longMs);
        QVERIFY(refused.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrdersRoutes)
#include "test_orders_routes.moc"
