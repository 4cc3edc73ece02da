/*
 * Runs an OrdersListController against a fake HTTP service and checks what a user of the orders
 * tab would notice: the lists, the selection, the snack texts and the requests sent. Each test
 * builds its own environment, sets the replies for the paths it needs, runs a controller task to
 * its end and then compares. Dialogs are replaced by hand-offs that answer at once from fields the
 * test can change and that record their arguments. Replies can be held back or dropped, which lets
 * a test overlap two calls or lose an answer. The notification service is a shared singleton, so
 * the one test that uses it resets it before and after.
 */
#include "presentation/controllers/orders_list_controller.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_service.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/polled_orders.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Fixed clock in seconds. It lies 1000 s after the base that serveOrders adds ids to, so served
// order 300 is 700 s old and order 500 would be 500 s old.
constexpr qint64 now = 1'700'001'000;

// Takes the value by copy, so it lives in the coroutine frame and the task doesn't depend on the
// field it came from. A later change to that field affects the next dialog, not this one.
template <typename T> QCoro::Task<T> answer(T value) { co_return value; }
QCoro::Task<void> done() { co_return; }

const char* const pricesPath = "/webapi/coins/usd/prices";

// The controller over the fake service, with a fixed clock and hand-offs that answer what the
// test sets.
struct OrdersListControllerEnv : OrdersEnv {
    std::unique_ptr<OrdersListController> controller;
    QList<OrdersSnack> snacks;
    // Shared by the reboot and the bulk cancel confirmations, so setting it to false declines
    // both.
    bool confirmAnswer = true;
    QList<int> confirmCounts;
    // Empty stands for a dismissed dialog, which cancels nothing. Zero is a different answer: the
    // order is cancelled, but no rating is sent.
    std::optional<int> rating = 3;
    QList<bool> askedRating;
    // Empty means the dialog was closed without a price, and then no request goes out.
    std::optional<double> spotPrice = 0.75;
    QList<bool> logsContainer;
    QList<std::pair<qint64, qint64>> messages;
    std::optional<MarketplaceServer> spotServer;
    // Kept so that a test can report a placed bid after the market dialog's task has already
    // ended.
    std::function<void()> onBidPlaced;

    OrdersListControllerEnv()
    {
        // A load needs prices as well as orders, so a good price reply is in place from the start
        // and tests only have to set the orders.
        servePrices();
        controller = std::make_unique<OrdersListController>(
            OrdersListController::Services {
                repository, std::make_shared<MarketplaceRepository>(dio) },
            [] { return now; });
        // The controller is also the context object, so the connection ends with it. This lambda
        // and the hand-offs below capture this, so the environment must stay at the address where
        // it was built.
        QObject::connect(controller.get(), &OrdersListController::snack, controller.get(),
            [this](const OrdersSnack& s) { snacks.append(s); });
        OrdersListController::Handoffs h;
        h.confirmBulkCancel = [this](int count) {
            confirmCounts.append(count);
            return answer(confirmAnswer);
        };
        h.confirmReboot = [this](Order) { return answer(confirmAnswer); };
        h.cancelDialog = [this](Order, bool ask) {
            askedRating.append(ask);
            return answer(rating);
        };
        h.spotPriceDialog = [this](Order) { return answer(spotPrice); };
        h.logsDialog = [this](Order, bool container) {
            logsContainer.append(container);
            return done();
        };
        h.messageThread = [this](qint64 orderId, qint64 serverId) {
            messages.append({ orderId, serverId });
            return done();
        };
        // Keeps only the server and the callback. The numeric arguments are dropped, so no test
        // here checks them.
        h.spotMarket = [this](MarketplaceServer server, qint64, double, double,
                           std::function<void()> placed) {
            spotServer = server;
            onBidPlaced = placed;
            return done();
        };
        controller->setHandoffs(h);
    }

    // Only the status changes; the body stays well formed. With 500 the load therefore has to fail
    // on the status, not on unreadable JSON. Calling this again for the same path puts the new
    // reply in force.
    void servePrices(int status = 200)
    {
        fake.on("POST", pricesPath)
            .replyRaw(status,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':40000,"
                   "'MEXAL-Blockchain':0.5}}"),
                "application/json");
    }

    // Orders by id: active unless listed in `expired`, ct = 1700000000 + id.
    void serveOrders(QList<qint64> ids, QList<qint64> expired = {})
    {
        QByteArray body = "{\"status\":\"ok\",\"orders\":[";
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (i > 0)
                body += ',';
            // For id 50 listed in expired this gives si 1050, ct 1700000050 and "expired":true. An
            // active order leaves the expired key out altogether. Because ct grows with the id,
            // newest first is the same as highest id first.
            body += "{\"id\":" + QByteArray::number(ids[i])
                + ",\"price\":1,\"currency\":\"MEXAL-Blockchain\",\"spot\":1,\"si\":"
                + QByteArray::number(ids[i] + 1000)
                + ",\"ct\":" + QByteArray::number(1700000000 + ids[i])
                + (expired.contains(ids[i]) ? ",\"expired\":true}" : "}");
        }
        body += "]}";
        fake.on("POST", pathOf("orders")).replyRaw(200, body, "application/json");
    }

    // Keeps the controller's order, so comparing the result checks the sorting as well as which
    // orders are in the list.
    QList<qint64> activeIds() const
    {
        QList<qint64> out;
        for (const Order& o : controller->activeOrders())
            out << o.id;
        return out;
    }
    QList<qint64> closedIds() const
    {
        QList<qint64> out;
        for (const Order& o : controller->closedOrders())
            out << o.id;
        return out;
    }
    void load() { runTask(controller->_loadData()); }
};

} // namespace

// QTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot with the same name before it.
class TestOrdersListController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadSplitsNewestFirst()
    {
        OrdersListControllerEnv env;
        // The controller counts as loading before any load has been started, so an empty list at
        // that point isn't mistaken for a finished result.
        QVERIFY(env.controller->isLoading());
        // The ids are out of order on purpose: the reply's order must not matter. Orders 300, 200
        // and 100 stay active by falling ct, and 50 goes to Closed.
        env.serveOrders({ 300, 100, 200, 50 }, { 50 });
        env.load();
        QVERIFY(!env.controller->isLoading());
        QCOMPARE(env.activeIds(), (QList<qint64> { 300, 200, 100 }));
        QCOMPARE(env.closedIds(), (QList<qint64> { 50 }));
        // The service names the coin "bitcoin", while the price map is keyed by the short form
        // "btc".
        QCOMPARE(env.controller->usdPrices().value(u"btc"_qs), 40000.0);
    }

    void eitherFailureFailsAndKeepsLists()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2 });
        env.load();
        // Here the orders reply is good and only the prices fail. Order 3 must still not appear,
        // because a load takes over both results or neither.
        env.servePrices(500);
        env.serveOrders({ 3 });
        env.load();
        QVERIFY(env.controller->error().has_value());
        QVERIFY(!env.controller->isLoading());
        QCOMPARE(env.activeIds(), (QList<qint64> { 2, 1 }));

        // Now the other half fails: the prices are good and the orders reply reports an error in
        // its body. The lists from the first load remain.
        env.servePrices();
        env.serve("orders", "{'status':'error','msg':'nope'}");
        env.load();
        QVERIFY(env.controller->error()->startsWith(u"Exception: "));
        QCOMPARE(env.activeIds(), (QList<qint64> { 2, 1 }));
    }

    void newestLoadWins()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1 });
        env.fake.on("POST", OrdersEnv::pathOf("orders"))
            .replyRaw(200, js("{'status':'ok','orders':[{'id':1,'ct':5}]}"), "application/json")
            .held();
        // A QCoro task starts running when it is called, so this load sends its request without
        // being awaited and then stays suspended on the held reply.
        auto first = env.controller->_loadData();
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), 1));
        // The newer reply replaces the held one for later requests, so the second load finishes
        // while the first is still waiting.
        env.serveOrders({ 2 });
        env.load();
        QCOMPARE(env.activeIds(), (QList<qint64> { 2 }));
        // The count of 1 proves that the first reply was still outstanding. Without it the test
        // could pass with the loads simply running one after the other.
        QCOMPARE(env.fake.releaseHeld(), 1);
        // QCoro tasks can be moved but not copied. Running the older load to its end shows that
        // its late result, order 1, is thrown away.
        runTask(std::move(first));
        QCOMPARE(env.activeIds(), (QList<qint64> { 2 }));
        QVERIFY(!env.controller->isLoading());
    }

    void selectionIsPrunedByLoads()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2, 3 });
        env.load();
        env.controller->setSelectionMode(true);
        env.controller->_toggleOrderSelection(3);
        env.controller->_toggleOrderSelection(1);
        // Order 3 is still in the reply but has expired, which is enough to drop it from the
        // selection. Order 1 is still active, so selection mode goes on.
        env.serveOrders({ 1, 2, 3 }, { 3 });
        env.load();
        QCOMPARE(env.controller->selectedIds(), (QList<qint64> { 1 }));
        QVERIFY(env.controller->selectionMode());
        // Order 1 is now missing from the reply altogether. That prunes it too, and losing the
        // last chosen id ends selection mode.
        env.serveOrders({ 2 }, {});
        env.load();
        QVERIFY(env.controller->selectedIds().isEmpty());
        QVERIFY(!env.controller->selectionMode());
        // Selection mode on, nothing chosen: a load ends it.
        env.controller->setSelectionMode(true);
        QVERIFY(env.controller->selectionMode());
        env.load();
        QVERIFY(!env.controller->selectionMode());
    }

    void selectAllToggles()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2 });
        env.load();
        env.controller->setSelectionMode(true);
        env.controller->_toggleOrderSelection(1);
        env.controller->_toggleSelectAll();
        // Order 1 was chosen first, yet the result follows the list, newest first. Selecting all
        // takes the list's order rather than adding the rest behind the earlier choice.
        QCOMPARE(env.controller->selectedIds(), (QList<qint64> { 2, 1 }));
        QVERIFY(env.controller->allSelected());
        env.controller->_toggleSelectAll();
        QVERIFY(env.controller->selectedIds().isEmpty());
        env.controller->setSelectionMode(false);
        QVERIFY(!env.controller->selectionMode());
    }

    void bulkCancel_data()
    {
        // The replies are wrapped in QByteArray because QTest stores a plain literal as QString,
        // which wouldn't match this column's type. The snack column relies on that same
        // conversion.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << "Orders will be cancelled soon"
                            << true;
        // A partial failure still counts as done: the text gives both numbers, and the selection
        // is cleared as after a full success.
        QTest::newRow("partly") << QByteArray("{'status':'ok','cancelled':2,'failed':1}")
                                << "2 cancelled, 1 failed" << true;
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << "Could not cancel orders"
                                 << false;
        // Not a reply body: the test turns this value into an HTTP 503, so the row covers a failed
        // call rather than a refusal by the service.
        QTest::newRow("broken") << QByteArray("503") << "Failed to cancel orders" << false;
    }
    void bulkCancel()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        QFETCH(bool, cleared);
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2, 3 });
        env.load();
        env.controller->setSelectionMode(true);
        env.controller->_toggleOrderSelection(3);
        env.controller->_toggleOrderSelection(1);
        if (reply == "503")
            env.fake.on("POST", OrdersEnv::pathOf("cancel_all_orders")).reply(503);
        else
            env.serve("cancel_all_orders", reply.constData());
        // Counted before the call, because the load above has already used this path once.
        const int loadsBefore = env.fake.count(OrdersEnv::pathOf("orders"));
        runTask(env.controller->_cancelSelectedOrders());
        QCOMPARE(env.confirmCounts, (QList<int> { 2 }));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("cancel_all_orders")), 1);
        const json::Object sent = env.sent("cancel_all_orders");
        // The ids go out in the order they were chosen, 3 before 1, and each carries a rating of 5
        // without the rating dialog being asked.
        QCOMPARE(QString::fromUtf8(json::serialize(sent.at("orders"))),
            u"[{\"id\":3,\"rating\":5},{\"id\":1,\"rating\":5}]"_qs);
        QCOMPARE(env.snacks.last().text, snack);
        // After a failure both the mode and the chosen ids stay, so the user can try again without
        // choosing anew.
        QCOMPARE(env.controller->selectionMode(), !cleared);
        QCOMPARE(env.controller->selectedIds().isEmpty(), cleared);
        QVERIFY(!env.controller->isBulkCancelling());
        // Waits for the request instead of comparing the count at once, since the reload may still
        // be on its way when the cancel task ends.
        if (cleared)
            QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), loadsBefore + 1));
    }

    void bulkCancelRunsOnceAtATime()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1 });
        env.load();
        env.controller->setSelectionMode(true);
        env.controller->_toggleOrderSelection(1);
        env.fake.on("POST", OrdersEnv::pathOf("cancel_all_orders"))
            .replyRaw(200, js("{'status':'ok'}"), "application/json")
            .held();
        auto first = env.controller->_cancelSelectedOrders();
        // Once the request has arrived, the first call is past its confirmation and stuck on the
        // held reply, which is the state the second call has to meet.
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("cancel_all_orders"), 1));
        QVERIFY(env.controller->isBulkCancelling());
        // This must finish while the first call is still waiting. The confirmation count staying
        // at 1 shows that it returns before asking the user, not merely before sending.
        runTask(env.controller->_cancelSelectedOrders());
        QCOMPARE(env.confirmCounts.size(), 1);
        env.fake.releaseHeld();
        runTask(std::move(first));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("cancel_all_orders")), 1);
        QVERIFY(!env.controller->isBulkCancelling());
    }

    void rebootOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<OrdersSnackTone>("tone");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << "Reboot requested"
                            << OrdersSnackTone::success;
        // Seconds are rounded up to whole minutes: 61 / 60 is just over 1 and gives 2. The next
        // row checks that 0 stays 0 and isn't raised to 1.
        QTest::newRow("61 s") << QByteArray(
            "{'status':'error','error':'reboot_quota_reached','possible_in':61}")
                              << "Reboot available again in ~2 min" << OrdersSnackTone::warning;
        QTest::newRow("0 s") << QByteArray(
            "{'status':'error','error':'reboot_quota_reached','possible_in':0}")
                             << "Reboot available again in ~0 min" << OrdersSnackTone::warning;
        QTest::newRow("other") << QByteArray("{'status':'error'}") << "Failed to reboot container"
                               << OrdersSnackTone::error;
    }
    void rebootOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        QFETCH(OrdersSnackTone, tone);
        OrdersListControllerEnv env;
        env.serve("reset_container", reply.constData());
        // No load has run and this order is in no list, so the reboot has to work from the order
        // it is given.
        Order o;
        o.id = 101;
        runTask(env.controller->_rebootOrder(o));
        QCOMPARE(env.snacks.size(), 1);
        QCOMPARE(env.snacks.last().text, snack);
        QCOMPARE(env.snacks.last().tone, tone);
        // With the confirmation declined, the request count must stay at the 1 left by the first
        // call.
        env.confirmAnswer = false;
        runTask(env.controller->_rebootOrder(o));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("reset_container")), 1);
    }

    void spotPriceOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("snack");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << "bitcoin"
                            << "Spot price updated";
        // The wait is rounded up as for reboots, so 61 s reads as 2 minutes.
        QTest::newRow("cooldown 61") << QByteArray(
            "{'status':'error','error':'can_lower_every_600_seconds','time_to_lowering':61}")
                                     << "bitcoin"
                                     << "You can lower the price again in ~2 min";
        // The limit is written with eight decimals for bitcoin, so 0.5 becomes 0.50000000. When
        // the reply has no max_step, as in the next row, the bracket is left out.
        QTest::newRow("step btc") << QByteArray(
            "{'status':'error','error':'exceeded_max_step','max_step':0.5}")
                                  << "bitcoin"
                                  << "Change exceeds the allowed step (max 0.50000000)";
        QTest::newRow("step no value")
            << QByteArray("{'status':'error','error':'exceeded_max_step'}") << "bitcoin"
            << "Change exceeds the allowed step";
        QTest::newRow("too low") << QByteArray("{'status':'error','error':'amount_too_low'}")
                                 << "bitcoin"
                                 << "Price is too low.";
        QTest::newRow("transport") << QByteArray("503") << "bitcoin"
                                   << "Failed to update spot price";
    }
    void spotPriceOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, currency);
        QFETCH(QString, snack);
        OrdersListControllerEnv env;
        if (reply == "503")
            env.fake.on("POST", OrdersEnv::pathOf("set_spot_price")).reply(503);
        else
            env.serve("set_spot_price", reply.constData());
        Order o;
        o.id = 101;
        o.currency = currency;
        runTask(env.controller->_setSpotPrice(o));
        QCOMPARE(env.snacks.last().text, snack);
        const int sent = env.fake.count(OrdersEnv::pathOf("set_spot_price"));
        QVERIFY(sent <= 1);
        // A dismissed dialog must send nothing, so the count is compared with the one taken after
        // the first call.
        env.spotPrice.reset();
        runTask(env.controller->_setSpotPrice(o));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("set_spot_price")), sent);
    }

    // The reply to a write is lost after the service read it: sent once, the may-have sentence,
    // and the orders read again before the task ends, so a cancelled order leaves Active.
    void aLostReplySaysSoAndReadsTheOrdersAgain_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("snack");
        QTest::newRow("reboot") << QByteArray("reset_container")
                                << u"The reboot may have gone through. Check the order's status "
                                   "before rebooting again."_qs;
        QTest::newRow("spot price") << QByteArray("set_spot_price")
                                    << u"The spot price change may have gone through. Check the "
                                       "price shown before changing it again."_qs;
        QTest::newRow("cancel") << QByteArray("cancel_order")
                                << u"The cancellation may have gone through. Check your orders "
                                   "before cancelling again."_qs;
        QTest::newRow("bulk cancel") << QByteArray("cancel_all_orders")
                                     << u"The cancellations may have gone through. Check your "
                                        "orders before cancelling again."_qs;
    }
    void aLostReplySaysSoAndReadsTheOrdersAgain()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, snack);
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2 });
        env.load();
        // The list is newest first, so the last entry is order 1, the one that the next orders
        // reply marks as ended.
        const Order order = env.controller->activeOrders().last();
        QCOMPARE(order.id, 1);
        // The request is counted as received but gets no answer, so the controller can't know
        // whether the write took effect.
        env.fake.on("POST", OrdersEnv::pathOf(call.constData())).drop();
        // The service acted: order 1 has ended.
        env.serveOrders({ 1, 2 }, { 1 });
        const int loads = env.fake.count(OrdersEnv::pathOf("orders"));
        if (call == "reset_container") {
            runTask(env.controller->_rebootOrder(order));
        } else if (call == "set_spot_price") {
            runTask(env.controller->_setSpotPrice(order));
        } else if (call == "cancel_order") {
            runTask(env.controller->_cancelOrder(order));
        } else {
            // Only the bulk call works from the selection. The other three calls are handed the
            // order itself.
            env.controller->setSelectionMode(true);
            env.controller->_toggleOrderSelection(1);
            runTask(env.controller->_cancelSelectedOrders());
        }
        // A lost reply must not lead to a second attempt, since the first may already have been
        // carried out.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf(call.constData())), 1);
        QCOMPARE(env.snacks.size(), 1);
        QCOMPARE(env.snacks.last().text, snack);
        QCOMPARE(env.snacks.last().tone, OrdersSnackTone::warning);
        // Compared directly, without waiting for a request: the new load has to be finished by the
        // time the task ends. The list checks below depend on that too.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), loads + 1);
        QVERIFY(!env.controller->isLoading());
        QCOMPARE(env.activeIds(), QList<qint64> { 2 });
        QCOMPARE(env.closedIds(), QList<qint64> { 1 });
        // This matters for the bulk row, where the mode was switched on. Order 1 was the only one
        // chosen and has moved to Closed.
        QVERIFY(!env.controller->selectionMode());
        QVERIFY(!env.controller->isBulkCancelling());
    }

    void cancelAsksRatingAfterTenMinutes()
    {
        OrdersListControllerEnv env;
        Order o;
        o.id = 101;
        // Exactly 600 s old is still too young to be asked for a rating. One second more, as
        // below, is enough.
        o.ct = now - 600;
        runTask(env.controller->_cancelOrder(o));
        o.ct = now - 601;
        env.rating = 0;
        runTask(env.controller->_cancelOrder(o));
        QCOMPARE(env.askedRating, (QList<bool> { false, true }));
        QCOMPARE(env.snacks.last().text, u"Order will be cancelled soon"_qs);
        // A rating of 0 leaves the key out of the request instead of sending a zero.
        QVERIFY(!env.sent("cancel_order").contains("rating"));
        env.serve("cancel_order", "{'status':'error'}");
        runTask(env.controller->_cancelOrder(o));
        QCOMPARE(env.snacks.last().text, u"Could not cancel order"_qs);
        env.rating.reset();
        runTask(env.controller->_cancelOrder(o));
        // Four calls were made but three requests sent: the young order, the one rated 0 and the
        // one that was refused. The last call ended with the dismissed dialog.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("cancel_order")), 3);
    }

    void ratingFollowsCreationTime_data()
    {
        QTest::addColumn<qint64>("ct");
        QTest::addColumn<bool>("asks");
        QTest::newRow("ten minutes") << now - 600 << false;
        QTest::newRow("just over") << now - 601 << true;
        // Taking this value from now would exceed the range of qint64, so the age can't be had by
        // a plain subtraction. The order still has to count as old.
        QTest::newRow("start of time") << std::numeric_limits<qint64>::min() << true;
        // The opposite limit: adding 600 to this value would overflow. A creation time in the
        // future counts as young, so no rating is asked.
        QTest::newRow("end of time") << std::numeric_limits<qint64>::max() << false;
    }
    void ratingFollowsCreationTime()
    {
        OrdersListControllerEnv env;
        Order o;
        QFETCH(qint64, ct);
        o.ct = ct;
        // QTEST compares the result with the "asks" column of the current row.
        QTEST(env.controller->asksRating(o), "asks");
    }

    void dialogsGetTheirArguments()
    {
        OrdersListControllerEnv env;
        Order o;
        o.id = 101;
        o.si = 7;
        o.currency = u"bitcoin"_qs;
        o.specs = boost::json::parse(R"({"gpu":"RTX 4090"})").as_object();
        o.status = u"Deployed"_qs;
        runTask(env.controller->_showLogs(o));
        o.status = u"Deploying"_qs;
        runTask(env.controller->_showLogs(o));
        // The container flag follows the status: true for "Deployed" and false for "Deploying".
        QCOMPARE(env.logsContainer, (QList<bool> { true, false }));
        runTask(env.controller->_messageHost(o));
        // The thread is opened with the order's id and its si value as the server id.
        QCOMPARE(env.messages.value(0), (std::pair<qint64, qint64>(101, 7)));

        env.serveOrders({ 1 });
        env.load();
        runTask(env.controller->_showSpotMarket(o));
        QVERIFY(env.spotServer);
        // The server is built from the order alone: its id is the order's si, the owner is left at
        // 0 and the order's own currency is the single allowed coin. Order 101 isn't in the loaded
        // list.
        QCOMPARE(env.spotServer->id(), 7);
        QCOMPARE(env.spotServer->owner(), 0);
        QCOMPARE(env.spotServer->allowedCoins(), QStringList { u"bitcoin"_qs });
        const int loads = env.fake.count(OrdersEnv::pathOf("orders"));
        // The dialog's task is already over here, so the callback must start a load by itself.
        env.onBidPlaced();
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), loads + 1));
    }

    // What the status poll saw change shows in the tab at once, without a load.
    void polledChangesShowInPlace()
    {
        OrdersListControllerEnv env;
        env.serveOrders({ 1, 2, 3 });
        env.load();
        env.controller->setSelectionMode(true);
        env.controller->_toggleOrderSelection(2);
        const int loads = env.fake.count(OrdersEnv::pathOf("orders"));
        QSignalSpy updated(env.controller.get(), &OrdersListController::ordersUpdated);

        // The service is one instance for the whole process, so anything left over from elsewhere
        // is cleared first. Otherwise the first poll below might not be a first sight.
        NotificationService& service = NotificationService::instance();
        service.reset();
        Order polled = env.controller->activeOrders().at(1);
        QCOMPARE(polled.id, qint64(2));
        // The served order carries no status details, and it then reads as "unknown".
        QCOMPARE(polled.status, u"unknown"_qs);
        // Captures polled by reference, so the edits below are what the next poll returns. The
        // source has to be taken out again before polled goes out of scope.
        service.setOrdersSource([&polled] { return polledLater({ polled }); });
        runTask(service._checkOrderStatuses());
        QCOMPARE(updated.size(), 0); // a first sight is no change
        polled.status = u"Deployed"_qs;
        polled.online = true;
        runTask(service._checkOrderStatuses());
        QCOMPARE(updated.size(), 1);
        QCOMPARE(env.activeIds(), (QList<qint64> { 3, 2, 1 }));
        QCOMPARE(env.controller->activeOrders().at(1).status, u"Deployed"_qs);
        QVERIFY(env.controller->activeOrders().at(1).online);
        // The change came through the poll alone; the orders were not requested again.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), loads);
        service.setOrdersSource({});
        service.reset();

        // An order the tab does not hold changes nothing.
        Order stranger = polled;
        stranger.id = 9;
        env.controller->applyChangedOrder(stranger);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(env.activeIds(), (QList<qint64> { 3, 2, 1 }));

        // One that has ended moves to Closed and leaves the selection.
        Order ended = polled;
        ended.expired = true;
        env.controller->applyChangedOrder(ended);
        QCOMPARE(updated.size(), 2);
        QCOMPARE(env.activeIds(), (QList<qint64> { 3, 1 }));
        QCOMPARE(env.closedIds(), QList<qint64> { 2 });
        // Order 2 was the only one chosen, so its move to Closed empties the selection and ends
        // the mode as well.
        QVERIFY(env.controller->selectedIds().isEmpty());
        QVERIFY(!env.controller->selectionMode());

        // While a load runs, its result answers instead.
        env.fake.on("POST", OrdersEnv::pathOf("orders"))
            .replyRaw(200,
                js("{'status':'ok','orders':[{'id':1,'ct':1700000001,'mon_container':0}]}"),
                "application/json")
            .held();
        env.controller->reload();
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), loads + 1));
        // The active list is now 3, 1, so index 1 is order 1, which the held reply also contains.
        Order early = env.controller->activeOrders().at(1);
        early.status = u"Failed"_qs;
        env.controller->applyChangedOrder(early);
        // No signal means that the change was not applied. The running load will replace the lists
        // anyway.
        QCOMPARE(updated.size(), 2);
        env.fake.releaseHeld();
        // reload() gives back no task to run, so the event loop is turned until the load has
        // ended.
        QTRY_VERIFY(!env.controller->isLoading());
        QCOMPARE(env.activeIds(), QList<qint64> { 1 });
        // The status comes from the load, where mon_container 0 reads as "Deploying", and not from
        // the "Failed" offered while it ran. Order 3 is gone because the reply doesn't list it.
        QCOMPARE(env.controller->activeOrders().at(0).status, u"Deploying"_qs);
    }

    void exportShowsFileName()
    {
        OrdersListControllerEnv env;
        OrdersListController::Handoffs h;
        // The environment's own hand-offs leave this one unset. No load has run either, so the
        // export goes ahead with empty lists.
        h.exportOrders = [](QList<Order>, UsdPriceMap) {
            return answer(u"/home/u/.local/share/x/exports/tavrino_orders_1.csv"_qs);
        };
        env.controller->setHandoffs(h);
        runTask(env.controller->_exportOrders());
        // Only the part after the last slash is shown, not the folder.
        QCOMPARE(env.snacks.last().text, u"Exported: tavrino_orders_1.csv"_qs);
        QCOMPARE(env.snacks.last().durationMs, 3000);
    }
};

// Runs the tests with a QCoreApplication, which gives the tasks an event loop without needing a
// display. The include after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestOrdersListController)
#include "test_orders_list_controller.moc"
