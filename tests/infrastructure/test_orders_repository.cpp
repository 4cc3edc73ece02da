/*
 * Checks the HTTP orders repository call by call: the body it sends, how it reads the reply, and
 * which exception each failure becomes. A test serves a reply through OrdersEnv, runs the
 * repository's coroutine to its end with ordersOutcome or runTask, and compares a short text with
 * the expected one. ordersFailure supplies the failure half of that text, so a single string pins
 * the exception's type, its numbers and its wording. The body is read back afterwards with
 * env.sent, which needs the call to have been made first.
 */
#include "domain/repositories/token_storage_repository.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/write_outcome.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/task_runner.h"

#include <QTest>
#include <QTimer>

#include <QCoroTimer>

namespace {

// "!" + the kind of a failure and its text form; every text is checked for the session token.
QString ordersFailure(std::exception_ptr error)
{
    QString text;
    // An exception_ptr can't be inspected directly, so it is thrown again and sorted by the
    // handlers. The first matching handler wins: the cooldown and max-step kinds must stand before
    // SpotPriceException, and std::exception must stay last, or a specific failure could show up
    // under a broader tag and lose its number.
    try {
        std::rethrow_exception(error);
    } catch (const RebootQuotaException& e) {
        text = u"quota:"_qs + QString::number(e.possibleIn()) + u":"_qs + e.text();
    } catch (const SpotPriceCooldownException& e) {
        text = u"cooldown:"_qs + QString::number(e.timeToLowering()) + u":"_qs + e.message();
    } catch (const SpotPriceMaxStepException& e) {
        // A missing step is shown as "-", so it can't be mistaken for a step of 0. With max_step
        // 0.25 the text starts "maxstep:0.25:".
        text = u"maxstep:"_qs + (e.maxStep() ? QString::number(*e.maxStep()) : u"-"_qs) + u":"_qs
            + e.message();
    } catch (const SpotPriceException& e) {
        text = u"spot:"_qs + e.message();
    } catch (const OrdersException& e) {
        text = u"plain:"_qs + e.text();
    } catch (const OutcomeUnknownException& e) {
        text = u"unknown:"_qs + e.text();
    } catch (const std::exception& e) {
        text = u"other:"_qs + QString::fromUtf8(e.what());
    }
    // The check comes after the text is complete, so it covers the branches above alike, including
    // the one for unexpected exceptions. A leak changes the outcome and fails the comparison in
    // the calling test.
    if (text.contains(OrdersEnv::sessionToken))
        return u"TOKEN LEAKED: "_qs + text;
    return u"!"_qs + text;
}

// Gives success and failure the same type, so that one QCOMPARE covers both. show must not produce
// a text starting with "!", which is kept for failures. T is named at the call, as in
// ordersOutcome<bool>, because it can't be deduced when a lambda is passed for the std::function.
template <typename T>
QString ordersOutcome(QCoro::Task<T> task, std::function<QString(const T&)> show)
{
    try {
        return show(runTask(std::move(task)));
    } catch (const TaskTimeout&) {
        // A timeout means the call never finished, which is a fault of the run and not an outcome
        // of the repository. Passing it on keeps it from being compared as an ordinary failure
        // text.
        throw;
    } catch (...) {
        return ordersFailure(std::current_exception());
    }
}

// The overload for calls without a value: runTaskError hands back the exception, or null when the
// task succeeded, which becomes "ok".
QString ordersOutcome(QCoro::Task<void> task)
{
    if (std::exception_ptr error = runTaskError(std::move(task)))
        return ordersFailure(error);
    return u"ok"_qs;
}

// js() lets the tests write JSON with single quotes, so the C++ strings need no escapes.
json::Value parsed(const char* text) { return json::parse(js(text)); }

// A token store that fails, later on the event loop, like a locked keyring.
class BrokenTokens final : public TokenStorageRepository {
public:
    QCoro::Task<std::optional<QString>> getToken() override
    {
        // The wait makes the coroutine suspend before it throws, so the failure arrives through
        // co_await in the repository and not during the first call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("keyring is locked");
    }
    QCoro::Task<void> saveToken(QString) override { co_return; }
    QCoro::Task<void> deleteToken() override { co_return; }
};

// Drops the list, so the void overload of ordersOutcome fits and failure tests need no show
// function. The shared_ptr is taken by value and keeps the repository alive while the coroutine is
// suspended.
QCoro::Task<void> fetchOnly(std::shared_ptr<HttpOrdersRepository> repository)
{
    co_await repository->fetchOrders();
}

// The "plain" tag is part of the prefix, so each row using it also checks that the failure arrived
// as an OrdersException.
const QString fetchPrefix = u"!plain:Exception: Failed to fetch orders: "_qs;

} // namespace

class TestOrdersRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void fetchOrders_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("no list") << QByteArray("{'status':'ok'}") << 200 << u"ids:"_qs;
        QTest::newRow("null list")
            << QByteArray("{'status':'ok','orders':null}") << 200 << u"ids:"_qs;
        // Of the seven rows two survive: 9, and '7', whose text is read as a number. The result is
        // 9,7 and not 7,9, so sorting the list would break this row.
        QTest::newRow("id 0, gigaspot and unreadable ids dropped, reply order kept") << QByteArray(
            "{'status':'ok','orders':[{'id':9},{'id':0},{'id':5,'gigaspot':1},"
            "{'id':'abc'},{'id':'NaN'},{'id':-3},{'id':'7'}]}") << 200 << u"ids:9,7"_qs;
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << 200
                                 << fetchPrefix + u"Orders request failed."_qs;
        // An element that is no object fails the whole call, although the order before it is fine.
        // An unreadable id, by contrast, costs just its own row.
        QTest::newRow("an element that is a number")
            << QByteArray("{'status':'ok','orders':[{'id':1},3]}") << 200
            << fetchPrefix + u"An order is not an object"_qs;
        QTest::newRow("an order with a number for its image")
            << QByteArray("{'status':'ok','orders':[{'id':1,'image':5}]}") << 200
            << fetchPrefix + u"Order field \"image\" is not a text"_qs;
        QTest::newRow("list not a list") << QByteArray("{'status':'ok','orders':{}}") << 200
                                         << fetchPrefix + u"\"orders\" is not a list"_qs;
        QTest::newRow("not an object")
            << QByteArray("['ok']") << 200 << fetchPrefix + u"the reply is not a JSON object"_qs;
    }
    void fetchOrders()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        OrdersEnv env;
        // serve() must come before the call, since the fake answers with what is installed when
        // the request arrives.
        env.serve("orders", reply.constData(), status);
        const auto show = [](const QList<Order>& orders) -> QString {
            QStringList ids;
            for (const Order& order : orders)
                ids.append(QString::number(order.id));
            return u"ids:"_qs + ids.join(u',');
        };
        QCOMPARE(ordersOutcome<QList<Order>>(env.repository->fetchOrders(true), show), outcome);
    }

    // Rows left out because they cannot be read are counted for the page; hidden kinds are not.
    void orderListCountsUnreadableRows_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("none") << QByteArray("{'status':'ok','orders':[{'id':4}]}")
                              << u"ids:4 skipped:0"_qs;
        // Four of the five rows are skipped: null, 'abc', 0 and -1. Zero and negative ids count as
        // unreadable, the same as text that is no number.
        QTest::newRow("unreadable ids") << QByteArray(
            "{'status':'ok','orders':[{'id':null},{'id':'abc'},{'id':2},{'id':0},{'id':-1}]}")
                                        << u"ids:2 skipped:4"_qs;
        // The second element has no id at all and still isn't counted: being hidden outweighs
        // being unreadable. Testing the id first would give skipped:1.
        QTest::newRow("gigaspot is hidden, not unreadable")
            << QByteArray("{'status':'ok','orders':[{'id':5,'gigaspot':true},{'gigaspot':1}]}")
            << u"ids: skipped:0"_qs;
        // A missing id counts as unreadable too, and the expired flag on the second row doesn't
        // hide it from the count. An empty list with skipped:2 can thus be told from having no
        // orders.
        QTest::newRow("all unreadable")
            << QByteArray("{'status':'ok','orders':[{'price':1},{'id':'x','expired':true}]}")
            << u"ids: skipped:2"_qs;
    }
    void orderListCountsUnreadableRows()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        OrdersEnv env;
        env.serve("orders", reply.constData(), 200);
        const auto show = [](const OrdersRead& read) -> QString {
            QStringList ids;
            for (const Order& order : read.orders)
                ids.append(QString::number(order.id));
            return u"ids:"_qs + ids.join(u',') + u" skipped:" + QString::number(read.skipped);
        };
        QCOMPARE(ordersOutcome<OrdersRead>(env.repository->fetchOrderList(true), show), outcome);
    }

    void fetchOrdersBodyAndTransportFailures()
    {
        OrdersEnv env;
        // The two calls differ in their argument alone: true adds rc to the body, while the
        // default leaves it out altogether and does not send it as false.
        runTask(env.repository->fetchOrders(true));
        QCOMPARE(env.sent("orders"), parsed("{'rc':true,'token':'tok-ORDERS-1'}").as_object());
        runTask(env.repository->fetchOrders());
        // No body of its own: the client's interceptor adds only the token.
        QCOMPARE(env.sent("orders"), parsed("{'token':'tok-ORDERS-1'}").as_object());

        // From here each serve or drop replaces the answer for the same path, and the next fetch
        // meets it. The steps therefore have to stay in pairs.
        env.serve("orders", "{'status':'error'}", 500);
        // Transport failures are worded for people, with no method, address or Qt name.
        QCOMPARE(ordersOutcome(fetchOnly(env.repository)),
            fetchPrefix + u"The service answered with an error (500)."_qs);
        env.fake.on("POST", OrdersEnv::pathOf("orders")).drop();
        QCOMPARE(ordersOutcome(fetchOnly(env.repository)),
            fetchPrefix + u"Could not reach the service. Check your connection and try again."_qs);
        // A reply that ends the session reaches the caller as the wrapped transport failure.
        env.serve("orders", "{'status':'error','error':'token_expired'}");
        QCOMPARE(ordersOutcome(fetchOnly(env.repository)),
            fetchPrefix + u"Your session has ended. Please sign in again."_qs);
    }

    void rebootOrder_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << u"ok"_qs;
        // The wait is cut to whole numbers and not rounded: 125.9 gives 125, where rounding would
        // give 126.
        QTest::newRow("quota with a real wait")
            << QByteArray("{'error':'reboot_quota_reached','possible_in':125.9}")
            << u"!quota:125:Reboot quota reached"_qs;
        QTest::newRow("quota without a wait") << QByteArray("{'error':'reboot_quota_reached'}")
                                              << u"!quota:0:Reboot quota reached"_qs;
        // The text '60' is not converted, so the wait falls back to 0, as if the field were
        // absent. The failure must still be a quota failure; a bad wait may not turn it into a
        // plain one.
        QTest::newRow("quota with a text wait")
            << QByteArray("{'error':'reboot_quota_reached','possible_in':'60'}")
            << u"!quota:0:Reboot quota reached"_qs;
        QTest::newRow("busy")
            << QByteArray("{'error':'busy'}")
            << u"!plain:Exception: Failed to reboot order: Reboot request failed."_qs;
        // The body is valid JSON, but a string and not an object. It counts as a refusal even
        // though the text itself says ok.
        QTest::newRow("not an object") << QByteArray(
            "'ok'") << u"!plain:Exception: Failed to reboot order: Reboot request failed."_qs;
    }
    void rebootOrder()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        OrdersEnv env;
        env.serve("reset_container", reply.constData());
        QCOMPARE(ordersOutcome(env.repository->rebootOrder(42)), outcome);
        const json::Object body = env.sent("reset_container");
        // Checks the keys in the order they are sent; the comparison of whole objects after it
        // checks the values. A new field in the body has to be added to both.
        QCOMPARE(keysOf(body), (QStringList { u"order_id"_qs, u"token"_qs }));
        QCOMPARE(body, parsed("{'order_id':42,'token':'tok-ORDERS-1'}").as_object());
    }

    // Without a stored token the calls that add it themselves send their body without it.
    void bodiesWithoutToken()
    {
        OrdersEnv env;
        // The token has to go before the first call. The bodies compared below have no token key
        // at all, neither empty nor null.
        env.removeToken();
        QCOMPARE(ordersOutcome(env.repository->rebootOrder(42)), u"ok"_qs);
        QCOMPARE(env.sent("reset_container"), parsed("{'order_id':42}").as_object());
        // A rating of 0 stands for no rating and is left out as well, so the id is all that
        // remains of this body.
        QVERIFY(runTask(env.repository->cancelOrder(5, 0)));
        QCOMPARE(env.sent("cancel_order"), parsed("{'id':5}").as_object());
        QCOMPARE(ordersOutcome(env.repository->setOrderOcProfile({}, 6)), u"ok"_qs);
        QCOMPARE(
            env.sent("set_order_oc_profile"), parsed("{'order_id':6,'oc_profile':{}}").as_object());
    }

    // Reading the token happens before the guarded part: its failure is not wrapped.
    void tokenFailureReachesTheCallerUnwrapped()
    {
        OrdersEnv env;
        // This repository is built by hand so that it shares the environment's client but reads
        // its token from the failing store. env.repository can't be used here, as it has a working
        // store.
        HttpOrdersRepository repository(env.dio, std::make_shared<BrokenTokens>());
        QCOMPARE(ordersOutcome(repository.rebootOrder(1)), u"!other:keyring is locked"_qs);
        QCOMPARE(ordersOutcome<bool>(
                     repository.cancelOrder(1, 3), [](const bool&) { return u"value"_qs; }),
            u"!other:keyring is locked"_qs);
        QCOMPARE(
            ordersOutcome(repository.setOrderOcProfile({}, 1)), u"!other:keyring is locked"_qs);
        // No request was made by any of the three calls: the token is read before sending, so a
        // locked store can't lead to a write that goes out without its token.
        QCOMPARE(env.fake.requests().size(), 0);
    }

    void setSpotPrice_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << u"ok"_qs;
        // The seconds left are cut down, 321.7 to 321. The message names no number; the caller
        // gets it from timeToLowering(), as it does the allowed step from maxStep().
        QTest::newRow("cooldown") << QByteArray(
            "{'error':'can_lower_every_600_seconds','time_to_lowering':321.7}")
                                  << u"!cooldown:321:You can lower the price again soon."_qs;
        QTest::newRow("cooldown without a number")
            << QByteArray("{'error':'can_lower_every_600_seconds','time_to_lowering':'x'}")
            << u"!cooldown:0:You can lower the price again soon."_qs;
        QTest::newRow("max step") << QByteArray("{'error':'exceeded_max_step','max_step':0.25}")
                                  << u"!maxstep:0.25:Price change exceeds the allowed step."_qs;
        // A missing step stays absent, unlike the missing cooldown above, which becomes 0. A
        // caller has to test maxStep() before using it.
        QTest::newRow("max step without a number")
            << QByteArray("{'error':'exceeded_max_step'}")
            << u"!maxstep:-:Price change exceeds the allowed step."_qs;
        QTest::newRow("too low") << QByteArray("{'error':'amount_too_low'}")
                                 << u"!spot:Price is too low."_qs;
        QTest::newRow("gone") << QByteArray("{'error':'order_dont_exist'}")
                              << u"!spot:This order no longer exists."_qs;
        QTest::newRow("incomplete") << QByteArray("{'error':'incomplete_data'}")
                                    << u"!spot:Missing required information."_qs;
        // An error code without a wording of its own gets the general sentence, and the code
        // itself isn't shown to the user. The kind stays "spot".
        QTest::newRow("other code")
            << QByteArray("{'error':'nope'}") << u"!spot:Could not update spot price."_qs;
        // The reply is a bare string that happens to equal a known code. The code counts only as
        // the error field of an object, so the outcome is the general one and not a max-step
        // failure.
        QTest::newRow("a text reply")
            << QByteArray("'exceeded_max_step'") << u"!spot:Could not update spot price."_qs;
    }
    void setSpotPrice()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        OrdersEnv env;
        env.serve("set_spot_price", reply.constData());
        QCOMPARE(ordersOutcome(env.repository->setSpotPrice(42, 2)), outcome);
        const json::Object body = env.sent("set_spot_price");
        QCOMPARE(keysOf(body), (QStringList { u"order_id"_qs, u"desired_price"_qs, u"token"_qs }));
        QVERIFY(body.at("order_id").is_int64());
        // A whole price still goes as a real.
        QVERIFY(body.at("desired_price").is_double());
        QCOMPARE(body.at("desired_price").get_double(), 2.0);
    }

    void setSpotPriceTransportFailureIsWrapped()
    {
        OrdersEnv env;
        // An error status ends as a plain OrdersException with the call's prefix, not as a
        // SpotPriceException, which stands for an answer the service gave about the price.
        env.serve("set_spot_price", "{'status':'error'}", 502);
        const QString got = ordersOutcome(env.repository->setSpotPrice(1, 0.5));
        QVERIFY2(
            got.startsWith(u"!plain:Exception: Failed to set spot price: "_qs), qPrintable(got));
    }

    // A write whose reply is lost after the service read it is sent once and reported as an
    // unknown outcome with its own sentence; a gateway's error status stays a plain failure.
    void aLostReplyIsAnUnknownOutcome_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reboot") << QByteArray("reset_container")
                                << u"!unknown:The reboot may have gone through. Check the order's "
                                   "status before rebooting again."_qs;
        QTest::newRow("spot price")
            << QByteArray("set_spot_price")
            << u"!unknown:The spot price change may have gone through. Check the price shown "
               "before changing it again."_qs;
        QTest::newRow("cancel") << QByteArray("cancel_order")
                                << u"!unknown:The cancellation may have gone through. Check your "
                                   "orders before cancelling again."_qs;
        QTest::newRow("bulk cancel")
            << QByteArray("cancel_all_orders")
            << u"!unknown:The cancellations may have gone through. Check your orders before "
               "cancelling again."_qs;
    }
    void aLostReplyIsAnUnknownOutcome()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, outcome);
        OrdersEnv env;
        // Builds a fresh task at each call, as a task can be run just once. The test uses it
        // twice, first for the lost reply and then for the error status.
        const auto write = [&]() -> QString {
            if (call == "reset_container")
                return ordersOutcome(env.repository->rebootOrder(9));
            if (call == "set_spot_price")
                return ordersOutcome(env.repository->setSpotPrice(9, 0.5));
            // The last two calls return a value, so their show functions give "value". That text
            // matches neither expectation, and an unexpected success fails the test.
            if (call == "cancel_order")
                return ordersOutcome<bool>(
                    env.repository->cancelOrder(9, 0), [](const bool&) { return u"value"_qs; });
            return ordersOutcome<BulkCancelResult>(env.repository->cancelOrders({ 9 }),
                [](const BulkCancelResult&) { return u"value"_qs; });
        };
        env.fake.on("POST", OrdersEnv::pathOf(call.constData())).drop();
        QCOMPARE(write(), outcome);
        // Has to be checked before the second write below, which goes to the same path and would
        // raise the count to 2. A higher count here would mean a retry, which could repeat a
        // reboot or a cancellation.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf(call.constData())), 1);

        // A 503 is an answer that did arrive, so it falls under "plain" even for the calls whose
        // lost reply is "unknown".
        env.serve(call.constData(), "{}", 503);
        const QString refused = write();
        QVERIFY2(refused.startsWith(u"!plain:Exception: Failed to "_qs), qPrintable(refused));
    }

    void cancelOrder_data()
    {
        QTest::addColumn<int>("rating");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("rated") << 4 << QByteArray("{'status':'ok'}")
                               << QByteArray("{'id':9,'rating':4,'token':'tok-ORDERS-1'}") << true;
        QTest::newRow("no rating") << 0 << QByteArray("{'status':'ok'}")
                                   << QByteArray("{'id':9,'token':'tok-ORDERS-1'}") << true;
        // A refusal comes back as false and doesn't throw. Callers have to look at the returned
        // value, since catching exceptions alone would miss it.
        QTest::newRow("refused is no error")
            << 5 << QByteArray("{'status':'error'}")
            << QByteArray("{'id':9,'rating':5,'token':'tok-ORDERS-1'}") << false;
        QTest::newRow("not an object")
            << 5 << QByteArray("[]") << QByteArray("{'id':9,'rating':5,'token':'tok-ORDERS-1'}")
            << false;
    }
    void cancelOrder()
    {
        QFETCH(int, rating);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        OrdersEnv env;
        env.serve("cancel_order", reply.constData());
        QCOMPARE(runTask(env.repository->cancelOrder(9, rating)), accepted);
        const json::Object sent = env.sent("cancel_order");
        QCOMPARE(sent, parsed(body.constData()).as_object());
        // Repeats the comparison for the order of the keys: id, then rating if there is one, then
        // token.
        QCOMPARE(keysOf(sent), keysOf(parsed(body.constData()).as_object()));
        // An error status does throw, so false is kept for a 200 reply that doesn't say ok.
        env.serve("cancel_order", "{}", 500);
        const QString got = ordersOutcome<bool>(
            env.repository->cancelOrder(9, 0), [](const bool&) { return u"value"_qs; });
        QVERIFY2(got.startsWith(u"!plain:Exception: Failed to cancel order: "_qs), qPrintable(got));
    }

    void cancelOrders_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        // When the reply says ok without counts, each order asked for is taken as cancelled: three
        // ids are sent, so 3 cancelled and 0 failed.
        QTest::newRow("ok, counts missing") << QByteArray("{'status':'ok'}") << u"ok 3 0"_qs;
        QTest::newRow("ok with counts")
            << QByteArray("{'status':'ok','cancelled':2,'failed':1}") << u"ok 2 1"_qs;
        // Counts are cut to whole numbers: 2.9 becomes 2 and 0.5 becomes 0. The total of 3.5 is
        // accepted but doesn't show in the result.
        QTest::newRow("real counts truncated")
            << QByteArray("{'status':'ok','cancelled':2.9,'failed':0.5,'total':3.5}")
            << u"ok 2 0"_qs;
        // The default depends on the status: a refusal without counts gives 0 cancelled, not the 3
        // of the first row. Counts that are present are still taken over, as the next row shows.
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << u"not ok 0 0"_qs;
        QTest::newRow("refused with counts")
            << QByteArray("{'status':'error','cancelled':1,'failed':2}") << u"not ok 1 2"_qs;
        QTest::newRow("not an object") << QByteArray("'ok'") << u"not ok 0 0"_qs;
        // The total is checked even though the result doesn't use it, so a total of the wrong type
        // fails the call. By then the service has answered ok, so this failure doesn't prove that
        // nothing was cancelled.
        QTest::newRow("total a text")
            << QByteArray("{'status':'ok','total':'3'}")
            << u"!plain:Exception: Failed to cancel orders: \"total\" is not a number"_qs;
        QTest::newRow("failed a flag")
            << QByteArray("{'status':'ok','failed':true}")
            << u"!plain:Exception: Failed to cancel orders: \"failed\" is not a number"_qs;
    }
    void cancelOrders()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        OrdersEnv env;
        env.serve("cancel_all_orders", reply.constData());
        const auto show = [](const BulkCancelResult& result) -> QString {
            return (result.ok ? u"ok "_qs : u"not ok "_qs) + QString::number(result.cancelled)
                + u" "_qs + QString::number(result.failed);
        };
        // The ids are given out of order on purpose: the body must list them as 3, 1, 2. Each
        // carries a rating of 5, which the caller doesn't pass.
        QCOMPARE(ordersOutcome<BulkCancelResult>(env.repository->cancelOrders({ 3, 1, 2 }), show),
            outcome);
        QCOMPARE(env.sent("cancel_all_orders"),
            parsed("{'orders':[{'id':3,'rating':5},{'id':1,'rating':5},{'id':2,'rating':5}],"
                   "'token':'tok-ORDERS-1'}")
                .as_object());
    }

    void fetchOcProfiles_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("outcome");
        // The Stock entry is put in front of what the service sends. The text 'x' is skipped
        // without failing the list, unlike a non-object among the orders.
        QTest::newRow("one profile, a text skipped")
            << QByteArray("{'oc':[{'id':4,'btc':0.0001},'x']}")
            << u"Stock[0 stock - - -]|Profile 4[4 - 0.0001 -]"_qs;
        // The id 2.7 is cut to 2. The Bitcoin price is read from btc, so bitcoin:9 is ignored and
        // shows as "-", while the other two prices use their long names.
        QTest::newRow("prices by their short keys")
            << QByteArray(
                   "{'oc':[{'id':2.7,'MEXAL-Blockchain':0.5,'bitcoin':9,'USD-Blockchain':1}]}")
            << u"Stock[0 stock - - -]|Profile 2[2 0.5 - 1]"_qs;
        QTest::newRow("no list, status not looked at")
            << QByteArray("{'status':'error'}") << u"Stock[0 stock - - -]"_qs;
        // The two entries share id 0 and a label, but the empty one alone counts as stock. What
        // decides is whether the settings are empty, not the id or the name.
        QTest::newRow("no id and empty profile")
            << QByteArray("{'oc':[{'core':5},{}]}")
            << u"Stock[0 stock - - -]|Profile 0[0 - - -]|Profile 0[0 stock - - -]"_qs;
        QTest::newRow("not an object")
            << QByteArray("[1]")
            << u"!plain:Exception: Failed to fetch OC profiles: OC profiles request failed."_qs;
        QTest::newRow("oc not a list")
            << QByteArray("{'oc':{}}")
            << u"!plain:Exception: Failed to fetch OC profiles: \"oc\" is not a list"_qs;
        // A price of the wrong type fails the whole list, whereas an absent price is fine and
        // shows as "-".
        QTest::newRow("price a text")
            << QByteArray("{'oc':[{'id':1,'btc':'0.1'}]}")
            << u"!plain:Exception: Failed to fetch OC profiles: \"btc\" is not a number"_qs;
        QTest::newRow("id a text")
            << QByteArray("{'oc':[{'id':'1'}]}")
            << u"!plain:Exception: Failed to fetch OC profiles: \"id\" is not a number"_qs;
    }
    void fetchOcProfiles()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        OrdersEnv env;
        env.serve("get_server_oc_profiles", reply.constData());
        const auto price = [](const std::optional<double>& value) -> QString {
            return value ? QString::number(*value) : u"-"_qs;
        };
        // Writes each option as label[id stock mexal btc usd], with "stock" there just for options
        // that say so. For example, Profile 4[4 - 0.0001 -] has a btc price and no other.
        const auto describe = [&](const QList<OcProfileOption>& options) -> QString {
            QStringList parts;
            for (const OcProfileOption& option : options)
                parts.append(option.label + u"["_qs + QString::number(option.id)
                    + (option.isStock() ? u" stock "_qs : u" "_qs) + price(option.mexalPrice)
                    + u" "_qs + price(option.btcPrice) + u" "_qs + price(option.usdPrice)
                    + u"]"_qs);
            return parts.join(u'|');
        };
        QCOMPARE(
            ordersOutcome<QList<OcProfileOption>>(env.repository->fetchOcProfiles(7), describe),
            outcome);
        QCOMPARE(env.sent("get_server_oc_profiles"),
            parsed("{'server_id':7,'token':'tok-ORDERS-1'}").as_object());
    }

    void ocProfileSettingsAreKeptAsReceived()
    {
        OrdersEnv env;
        // No reply is served here, so the answer is the one OrdersEnv installs itself. The three
        // options are Stock and the two profiles of that reply; changing the default reply means
        // changing the values below.
        const QList<OcProfileOption> options = runTask(env.repository->fetchOcProfiles(7));
        QCOMPARE(options.size(), 3);
        // The list holds its own copy of the stock option and not the shared object, so changing
        // the entry can't alter what stock() returns.
        QCOMPARE(&options[0] == &OcProfileOption::stock(), false);
        QCOMPARE(options[0].label, u"Stock"_qs);
        QVERIFY(options[0].isStock() && !options[0].btcPrice);
        // The settings keep fields the option has no member for in this test, such as core. They
        // are sent back when the profile is applied, so dropping one here would lose it for the
        // order.
        QCOMPARE(options[1].settings,
            parsed("{'id':4,'MEXAL-Blockchain':0.5,'btc':0.0001,'core':100}").as_object());
        QCOMPARE(options[1].btcPrice, 0.0001);
        QCOMPARE(options[2].usdPrice, 0.25);

        QCOMPARE(
            ordersOutcome(env.repository->setOrderOcProfile(options[1].settings, 55)), u"ok"_qs);
        const json::Object sent = env.sent("set_order_oc_profile");
        QCOMPARE(keysOf(sent), (QStringList { u"order_id"_qs, u"oc_profile"_qs, u"token"_qs }));
        QCOMPARE(sent.at("oc_profile").as_object(), options[1].settings);
        QCOMPARE(
            ordersOutcome(env.repository->setOrderOcProfile(OcProfileOption::stock().settings, 55)),
            u"ok"_qs);
        // Choosing stock sends an empty object under oc_profile. The key has to be there: stock is
        // an explicit choice, not the absence of a profile.
        QCOMPARE(env.sent("set_order_oc_profile").at("oc_profile"), json::Value(json::Object {}));

        env.serve("set_order_oc_profile", "{'status':'error','error':'bad'}");
        QCOMPARE(ordersOutcome(env.repository->setOrderOcProfile({}, 55)),
            u"!plain:Exception: Failed to apply OC profile: OC profile request failed."_qs);
    }
};

QTEST_GUILESS_MAIN(TestOrdersRepository)
#include "test_orders_repository.moc"
