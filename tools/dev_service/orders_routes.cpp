/*
 * Answers a marketplace client's order calls from a list kept in memory: listing, rebooting,
 * repricing, cancelling and a live log over WebSocket. addOrdersRoutes adds sample orders to the
 * service's placed orders and wraps the POST handlers, so that the session is checked first, due
 * timeline steps are applied next and the handler then works on the updated list. One shared
 * OrdersState holds the list pointer, the times behind the rate limits and the position in the
 * timeline; the handlers and log viewers keep it alive. Orders that end are flagged and stay in
 * the list.
 */
#include "dev_service.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cmath>
#include <memory>
#include <vector>

namespace bj = boost::json;

namespace {

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// The demo account's orders live in the service's list of placed orders, so an order placed
// through create_order shows up here too.
struct OrdersState {
    // The service owns this array; findOrder dereferences the pointer unchecked, so it must be set
    // before a request arrives.
    json::Array* orders = nullptr;
    // Order id to the times of its reboots and of its last price lowering.
    QMap<qint64, QList<qint64>> reboots;
    // An id without an entry reads as time 0, so a first lowering doesn't have to wait.
    QMap<qint64, qint64> lowered;
    // The timeline: seconds since the start, and the steps already applied.
    std::function<qint64()> elapsed;
    // Index of the next step in orderEvents(); it only grows, so a step runs once.
    int eventsApplied = 0;
};

// The price is per day: 1.2 at an age of three hours gives a spend of 1.2 * 10800 / 86400 = 0.15.
// Age and length are in seconds, and length minus age is the time left.
bj::object sampleOrder(qint64 id, const char* gpu, int backend, double price, const char* coin,
    qint64 age, qint64 length, int status)
{
    bj::object order;
    order["id"] = id;
    order["price"] = price;
    order["mrl"] = length;
    order["image"] = "nvidia/cuda:12.2.0-runtime-ubuntu22.04";
    order["currency"] = coin;
    order["spend"] = price * static_cast<double>(age) / 86400.0;
    order["ct"] = now() - age;
    order["specs"] = bj::object { { "gpu", gpu }, { "ram", 64 }, { "oc", false },
        { "backend_version", backend } };
    order["si"] = 2000 + id % 100;
    order["mon_container"] = status;
    order["online"] = true;
    order["pub_cluster"] = bj::array { "node-eu1.mexal.example" };
    order["tcp_ports"] = bj::array { "22:40022", "8888:48888" };
    return order;
}

std::vector<bj::object> sampleOrders()
{
    const qint64 day = 86400;
    std::vector<bj::object> orders;
    // Deployed, on demand, with a web endpoint and an auto-login template.
    bj::object web
        = sampleOrder(5001, "RTX 4090", 6, 1.2, "MEXAL-Blockchain", 3 * 3600, 7 * day, 2);
    web["http_pub"] = "o5001.mexal.example:8443";
    web["auto_login"] = "admin:demo-pass@(URL)/lab?token=demo";
    web["my_past_rating"] = 4.5;
    orders.push_back(web);
    // A spot bid still running, on a host with overclocking.
    bj::object spot = sampleOrder(5002, "RTX 3090", 6, 0.00002, "bitcoin", 2 * day, 10 * day, 2);
    spot["spot"] = true;
    spot["specs"].as_object()["oc"] = true;
    orders.push_back(spot);
    // A spot bid that was outbid.
    bj::object paused = sampleOrder(5003, "RTX 3080", 6, 0.35, "MEXAL-Blockchain", day, 5 * day, 2);
    // Flags differ in JSON type between orders: spot is true on 5002 and 1 here, paused is a text
    // here and a boolean once the timeline or a new price sets it.
    paused["spot"] = 1;
    paused["paused"] = "1";
    orders.push_back(paused);
    // Still pulling its image.
    orders.push_back(sampleOrder(5004, "A100 80GB", 6, 3.1, "USD-Blockchain", 120, 3 * day, 0));
    // Its container failed to start.
    orders.push_back(sampleOrder(5005, "RTX 4080", 6, 0.9, "MEXAL-Blockchain", 1800, 2 * day, 1));
    // The host went offline; status unknown.
    bj::object offline
        = sampleOrder(5006, "RTX 3070", 6, 0.4, "MEXAL-Blockchain", 5 * day, 30 * day, 7);
    offline["online"] = false;
    // The key goes altogether, so the 7 passed above is dropped and readers meet an order without
    // a container status.
    offline.erase("mon_container");
    orders.push_back(offline);
    // An older backend: no live logs there.
    bj::object legacy
        = sampleOrder(5007, "GTX 1080 Ti", 5, 0.15, "MEXAL-Blockchain", 4 * day, 14 * day, 2);
    // Plain texts where the other samples carry arrays, so both shapes occur in one list.
    legacy["tcp_ports"] = "22";
    legacy["pub_cluster"] = "legacy.mexal.example";
    orders.push_back(legacy);
    // Ends within the hour.
    orders.push_back(sampleOrder(5008, "RTX 4090", 6, 1.1, "MEXAL-Blockchain", day - 1800, day, 2));
    // Ended.
    for (qint64 id : { 5009, 5010, 5011 }) {
        // The age grows with the id, to 27, 30 and 33 days for a one-day rental, and the ratings
        // come out as 2, 3 and 4.
        bj::object closed = sampleOrder(
            id, "RTX 3090", 6, 0.8, "MEXAL-Blockchain", (id - 5000) * 3 * day, day, 2);
        closed["expired"] = true;
        closed["online"] = false;
        closed["my_past_rating"] = static_cast<double>(id - 5007);
        orders.push_back(closed);
    }
    // Over its rental length but not yet marked ended.
    orders.push_back(
        sampleOrder(5012, "RTX 2080", 6, 0.2, "MEXAL-Blockchain", 3 * day, 2 * day, 2));
    return orders;
}

// Empty both for a body that is no JSON object and for a key without a usable integer; findOrder
// takes the empty result as it is.
std::optional<qint64> integerField(const DevRequest& request, bj::string_view key)
{
    const json::Object* body = request.jsonObject();
    if (!body)
        return std::nullopt;
    if (const auto exact = json::getInt(*body, key))
        return exact;
    return std::nullopt;
}

// The result points into the array and holds only until the array changes size, so look the order
// up again for each request. Ended orders are found too.
bj::object* findOrder(OrdersState& state, std::optional<qint64> id)
{
    for (bj::value& order : *state.orders) {
        // Testing id first matters: two empty optionals compare equal, so a missing id would
        // otherwise match an order that has no id.
        if (id && order.is_object() && json::getInt(order.get_object(), "id") == id)
            return &order.get_object();
    }
    return nullptr;
}

DevReply ok(bj::object fields = {})
{
    fields["status"] = "ok";
    return DevReply::json(fields);
}

DevReply refusal(const char* code, bj::object fields = {})
{
    fields["status"] = "error";
    fields["error"] = code;
    return DevReply::json(fields);
}

// Sets flags and leaves the order in the array: the listing hides it unless all orders are asked
// for, and a later lookup still finds it.
void expire(bj::object& order)
{
    order["expired"] = true;
    order["online"] = false;
}

// apply is a plain function pointer, so a step can't capture anything and works from its two
// arguments alone.
struct OrderEvent {
    qint64 atSeconds;
    const char* line;
    void (*apply)(OrdersState&, qint64 startedAt);
};

// Keep this sorted by atSeconds, because advance stops at the first step that isn't due. Steps
// that change an existing order do nothing when it isn't found.
const std::vector<OrderEvent>& orderEvents()
{
    static const std::vector<OrderEvent> events {
        { 120, "order 5004 deployed (\"Order Deployed\")",
            [](OrdersState& state, qint64) {
                if (bj::object* order = findOrder(state, 5004))
                    (*order)["mon_container"] = 2;
            } },
        { 180, "order 5013 created with 50 minutes left (\"Order Expiring Soon\")",
            [](OrdersState& state, qint64 startedAt) {
                bj::object order
                    = sampleOrder(5013, "RTX 4070", 6, 0.6, "MEXAL-Blockchain", 0, 50 * 60, 2);
                // Dated by the timeline, not by the call that applies the step. If the first call
                // comes ten minutes after the start, the order is already seven minutes old and
                // has 43 of its 50 minutes left.
                order["ct"] = startedAt + 180;
                order["spend"] = 0.0;
                state.orders->push_back(std::move(order));
            } },
        { 240, "spot order 5002 outbid (\"Outbid\")",
            [](OrdersState& state, qint64) {
                if (bj::object* order = findOrder(state, 5002))
                    (*order)["paused"] = true;
            } },
        { 360, "order 5007 ends (\"Order Completed\")",
            [](OrdersState& state, qint64) {
                if (bj::object* order = findOrder(state, 5007))
                    expire(*order);
            } },
    };
    return events;
}

// Applies the steps that are due; every orders call sees the same timeline.
void advance(OrdersState& state, qint64 startedAt)
{
    // An empty function means the timeline is off; orders then change through requests alone.
    if (!state.elapsed)
        return;
    const qint64 elapsed = state.elapsed();
    const auto& events = orderEvents();
    // Catches up on whatever fell due since the last call: with none applied and 250 seconds gone,
    // the steps at 120, 180 and 240 run in that order and the one at 360 waits.
    while (state.eventsApplied < int(events.size())
        && events.at(state.eventsApplied).atSeconds <= elapsed)
        events.at(state.eventsApplied++).apply(state, startedAt);
}

// One viewer of the live log: "wait", then "ready", then after "order<id>" a snapshot a second.
class LogViewer : public QObject {
public:
    // Takes the socket over as a child: deleting the viewer deletes the socket, and the socket's
    // disconnect deletes the viewer. The dev pointer has to outlive both.
    LogViewer(
        std::unique_ptr<QWebSocket> socket, std::shared_ptr<OrdersState> state, DevService* dev)
        : _socket(socket.release())
        , _state(std::move(state))
        , _dev(dev)
    {
        _socket->setParent(this);
        connect(_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
        connect(_socket, &QWebSocket::textMessageReceived, this, &LogViewer::onFrame);
        connect(&_push, &QTimer::timeout, this, &LogViewer::push);
        _socket->sendTextMessage(QStringLiteral("wait"));
        // With this as the context, the call is dropped if the viewer is deleted within the 400
        // ms.
        QTimer::singleShot(
            400, this, [this] { _socket->sendTextMessage(QStringLiteral("ready")); });
    }

private:
    // The frame "order5001" selects 5001, and text that is no number gives 0. A further order
    // frame switches the order and restarts the timer, while the line count runs on.
    void onFrame(const QString& frame)
    {
        if (!frame.startsWith(u"order"))
            return;
        _orderId = frame.mid(5).toLongLong();
        _push.start(1000);
        // The timer first fires after a second, so this sends the first snapshot at once.
        push();
    }
    // Sends the whole log again, one line longer each time. The order is searched for on every
    // push, because a pointer kept from the last one could dangle once the array has grown.
    void push()
    {
        const bj::object* order = nullptr;
        for (const bj::value& candidate : *_state->orders) {
            if (candidate.is_object() && json::getInt(candidate.get_object(), "id") == _orderId)
                order = &candidate.get_object();
        }
        bj::object logs;
        if (order) {
            ++_lines;
            QString container;
            for (int line = 1; line <= _lines; ++line)
                container += QStringLiteral("[%1] step %2: loss %3\n")
                                 .arg(QDateTime::currentDateTimeUtc()
                                          .addSecs(line - _lines)
                                          .toString(Qt::ISODate))
                                 .arg(line)
                                 .arg(2.0 / (1 + 0.1 * line), 0, 'f', 4);
            logs["container"] = bj::object { { "log", json::fromQString(container) } };
            logs["deployment"] = json::fromQString(
                QStringLiteral("Pulling image %1\nDigest: sha256:4f2c\nStatus: Downloaded newer "
                               "image\nContainer started (order %2)\n")
                    .arg(json::getString(*order, "image").value_or(QString()))
                    .arg(_orderId));
        }
        // For an unknown order the inner object is empty, and the frame is sent all the same.
        const bj::object frame { { "logs", bj::object { { "logs", std::move(logs) } } } };
        const QString text = QString::fromUtf8(json::serialize(frame));
        _socket->sendTextMessage(
            _dev->replyDamage() ? damagedLogFrame(*_dev->replyDamage(), text) : text);
    }

    QWebSocket* _socket;
    std::shared_ptr<OrdersState> _state;
    DevService* _dev;
    QTimer _push;
    qint64 _orderId = 0;
    int _lines = 0;
};

} // namespace

QStringList orderEventLines(bool enabled)
{
    if (!enabled)
        return { QStringLiteral("Order events: off") };
    QStringList lines { QStringLiteral(
        "Order events (notes show at the client's next poll, every 2 minutes after sign-in):") };
    // Whole minutes by integer division: 120, 180, 240 and 360 seconds show as 2, 3, 4 and 6, but
    // a step at 90 would show as 1.
    for (const OrderEvent& event : orderEvents())
        lines.append(QStringLiteral("  after %1 min: %2")
                         .arg(event.atSeconds / 60)
                         .arg(QString::fromUtf8(event.line)));
    return lines;
}

// Profile ids derive from the server id: 2001 gives 20011 and 20012, and a missing id gives 1 and
// 2. The second profile leaves out the three currency fields.
DevReply rentedServerOcProfiles(const json::Object& body)
{
    const qint64 server = json::getInt(body, "server_id").value_or(0);
    bj::array profiles;
    profiles.push_back(bj::object { { "id", server * 10 + 1 }, { "core_clock", 150 },
        { "mem_clock", 900 }, { "power_limit", 320 }, { "MEXAL-Blockchain", 0.05 },
        { "btc", 0.0000008 }, { "USD-Blockchain", 0.03 } });
    profiles.push_back(bj::object { { "id", server * 10 + 2 }, { "core_clock", -100 },
        { "mem_clock", 500 }, { "power_limit", 250 } });
    return ok({ { "oc", std::move(profiles) } });
}

// Call this once per service, since each call appends the samples again. The service must outlive
// the routes, which keep raw pointers to it and its list.
void addOrdersRoutes(DevService& service, OrderEventsOptions events)
{
    auto state = std::make_shared<OrdersState>();
    state->orders = &service.placedOrders();
    for (bj::object& order : sampleOrders())
        state->orders->push_back(std::move(order));
    const qint64 startedAt = now();
    if (events.enabled) {
        state->elapsed = std::move(events.elapsedSeconds);
        if (!state->elapsed) {
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            state->elapsed = [clock] { return clock->elapsed() / 1000; };
        }
    }
    DevService* dev = &service;
    // The order matters: a refused session returns before the timeline moves, and the steps run
    // before the handler, because a step may append to the array and so invalidate an order
    // pointer already taken.
    const auto guarded = [dev, state, startedAt](DevHandler handler) {
        return [dev, handler, state, startedAt](const DevRequest& request) {
            if (auto refused = dev->requireSession(request))
                return *refused;
            advance(*state, startedAt);
            return handler(request);
        };
    };

    service.route("POST", QStringLiteral("/webapi/marketplace/orders"),
        guarded([state](const DevRequest& request) {
            const json::Object* body = request.jsonObject();
            // Without a readable rc, only orders not marked expired are listed; 5012 is among
            // them, as running past its length sets no flag.
            const bool all = body && json::getBool(*body, "rc").value_or(false);
            bj::array orders;
            for (const bj::value& order : *state->orders) {
                if (order.is_object()
                    && (all || !json::getBool(order.get_object(), "expired").value_or(false)))
                    orders.push_back(order);
            }
            return ok({ { "orders", std::move(orders) } });
        }));

    service.route("POST", QStringLiteral("/webapi/marketplace/reset_container"),
        guarded([state](const DevRequest& request) {
            const auto id = integerField(request, "order_id");
            bj::object* order = findOrder(*state, id);
            if (!order)
                return refusal("order_dont_exist");
            // Appending keeps the times oldest first, so first() is the reboot that leaves the
            // hour soonest. With reboots at 1000 and 2000, a third try at 3000 is refused with
            // possible_in 1000 + 3600 - 3000 = 1600. Refused tries aren't recorded and don't
            // prolong the wait.
            QList<qint64>& times = (*state).reboots[*id];
            const qint64 hourAgo = now() - 3600;
            times.removeIf([hourAgo](qint64 time) { return time <= hourAgo; });
            if (times.size() >= 2)
                return refusal(
                    "reboot_quota_reached", { { "possible_in", times.first() + 3600 - now() } });
            times.append(now());
            (*order)["mon_container"] = 0;
            return ok();
        }));

    service.route("POST", QStringLiteral("/webapi/marketplace/set_spot_price"),
        guarded([state](const DevRequest& request) {
            const auto id = integerField(request, "order_id");
            const json::Object* body = request.jsonObject();
            const auto price = body ? json::getNumber(*body, "desired_price") : std::nullopt;
            if (!id || !price)
                return refusal("incomplete_data");
            bj::object* order = findOrder(*state, id);
            if (!order || !json::getBool(*order, "spot").value_or(true))
                return refusal("order_dont_exist");
            if (*price <= 0.0000001)
                return refusal("amount_too_low");
            const double current = json::getNumber(*order, "price").value_or(0);
            // A move of exactly half still passes: at 0.4 the new price may lie between 0.2 and
            // 0.6.
            if (std::abs(*price - current) > current / 2)
                return refusal("exceeded_max_step", { { "max_step", current / 2 } });
            // Only a strictly lower price has to wait; an equal one takes the other branch. After
            // a lowering at 1000, another at 1200 is refused with 1000 + 600 - 1200 = 400 seconds
            // left.
            if (*price < current) {
                const qint64 last = state->lowered.value(*id, 0);
                if (now() - last < 600)
                    return refusal("can_lower_every_600_seconds",
                        { { "time_to_lowering", last + 600 - now() } });
                state->lowered[*id] = now();
            } else {
                // A higher bid wins the server back.
                (*order)["paused"] = false;
            }
            (*order)["price"] = *price;
            return ok();
        }));

    service.route("POST", QStringLiteral("/webapi/marketplace/cancel_order"),
        guarded([state](const DevRequest& request) {
            bj::object* order = findOrder(*state, integerField(request, "id"));
            if (!order)
                return refusal("order_dont_exist");
            expire(*order);
            // The rating is optional: without an integer here the order ends just the same and
            // keeps the rating it had.
            if (const auto rating = integerField(request, "rating"))
                (*order)["my_past_rating"] = *rating;
            return ok();
        }));

    service.route("POST", QStringLiteral("/webapi/marketplace/cancel_all_orders"),
        guarded([state](const DevRequest& request) {
            const json::Object* body = request.jsonObject();
            const json::Array* listed = body ? json::getArray(*body, "orders") : nullptr;
            if (!listed)
                return refusal("incomplete_data");
            qint64 cancelled = 0;
            qint64 failed = 0;
            // Entries are judged one by one, and a bad one doesn't stop the rest. Entries for
            // 5001, 5001 again and an unknown id give cancelled 1, failed 2 and total 3, because
            // the repeat finds its order already expired.
            for (const bj::value& entry : *listed) {
                bj::object* order = nullptr;
                if (entry.is_object())
                    order = findOrder(*state, json::getInt(entry.get_object(), "id"));
                if (order && !json::getBool(*order, "expired").value_or(false)) {
                    expire(*order);
                    ++cancelled;
                } else {
                    ++failed;
                }
            }
            return ok({ { "cancelled", cancelled }, { "failed", failed },
                { "total", cancelled + failed } });
        }));

    // Shadowed by the hosting routes' handler when both are added; it answers rented servers here.
    service.route("POST", QStringLiteral("/webapi/get_server_oc_profiles"),
        guarded([](const DevRequest& request) {
            const json::Object* body = request.jsonObject();
            return rentedServerOcProfiles(body ? *body : json::Object {});
        }));

    service.route("POST", QStringLiteral("/webapi/set_order_oc_profile"),
        guarded([state](const DevRequest& request) {
            bj::object* order = findOrder(*state, integerField(request, "order_id"));
            const json::Object* body = request.jsonObject();
            if (!order || !body || !json::getObject(*body, "oc_profile"))
                return refusal("incomplete_data");
            return ok();
        }));

    // The live log on the same origin: the upgraded connections of the HTTP server. Qt upgrades
    // only a request that a route handles without answering, so this one stays silent for an
    // upgrade.
    QHttpServer* server = &service.httpServer();
    server->route(QStringLiteral("/ws/logs/<arg>"),
        [](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            if (request.value(QByteArrayLiteral("upgrade")).toLower() != "websocket")
                responder.write(QHttpServerResponder::StatusCode::NotFound);
        });
    QObject::connect(server, &QHttpServer::newWebSocketConnection, server, [server, dev, state] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (server->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = server->nextPendingWebSocketConnection();
            const QString path = socket->requestUrl().path(QUrl::FullyEncoded);
            const QString prefix = QStringLiteral("/ws/logs/");
            // The path stays encoded until the prefix is cut off, so the token is decoded exactly
            // once.
            const QString token = QUrl::fromPercentEncoding(path.mid(prefix.size()).toLatin1());
            if (!path.startsWith(prefix) || !dev->isSession(token)) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                // The unique_ptr would delete the socket at the end of this pass, before the close
                // handshake is through. Released and parented to the server, it deletes itself
                // once disconnected.
                QWebSocket* closing = socket.release();
                closing->setParent(server);
                QObject::connect(
                    closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
                continue;
            }
            auto* viewer = new LogViewer(std::move(socket), state, dev);
            viewer->setParent(server);
        }
    });
}
