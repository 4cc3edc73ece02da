/*
 * Serves a generated marketplace: the server list, the user's favourites, block list, pins and
 * notes, spot bids, uptime charts and orders. At start the sample rows become both the ready-made
 * list reply and an index by id, from which a few servers are picked to give fixed special
 * outcomes. Handlers share one MarketplaceState and, except for the public price route, run behind
 * a session check. An accepted order marks its server rented in the index and is normally added to
 * the service's list of placed orders, from which the user's own spot bids are read back.
 */
#include "dev_service.h"
#include "platform/service_hosts.h"

#include "sample_data/marketplace_sample_data.h"

#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace bj = boost::json;

namespace {

// What the dev service knows of one listed server.
struct ListedServer {
    // Read from the sample row, then set by createOrder once an order is accepted; nothing here
    // sets it back.
    bool rented = false;
    // In hours: placeOrder multiplies it by 3600 for the order it records.
    qint64 mrl = 0;
    QStringList allowedCoins;
    bj::object spot; // coin key to host price per day
};

// The user's lists and orders, kept in memory while the service runs.
struct MarketplaceState {
    // Built once at start and sent unchanged. Later rentals alter the index below, not these
    // bytes.
    QByteArray serversReply;
    // Sorted by id, which chooseOutcomeServers relies on when it picks from the front and the
    // back.
    std::map<qint64, ListedServer> servers;
    QList<qint64> favourites;
    QList<qint64> blacklist;
    QList<qint64> pinned;
    QMap<qint64, QString> serverNotes;
    QMap<qint64, QString> hostNotes;
    // Idempotency key to the answer it got: a repeated attempt gets the same answer.
    QMap<QString, QByteArray> orders;
    // Borrowed from the service, not owned. The code that reads it copes with null by treating it
    // as no orders.
    json::Array* placed = nullptr; // the service's list of placed orders
    // Servers that answer orders with one outcome each, so that every banner can be seen.
    qint64 unverifiedServer = 0;
    // This and the other special ids stay 0 when the catalogue is too small to choose them.
    qint64 priceChangeServer = 0;
    qint64 spotTakenServer = 0;
    // Servers whose uptime chart answers with a code instead of a link.
    qint64 noGraphServer = 0;
    qint64 graphErrorServer = 0;
    // A server that can be added to the favourites and the block list but never leaves them.
    qint64 listLockedServer = 0;
    // On-demand orders only; a spot order on these servers skips this refusal.
    QList<qint64> lowBalanceServers; // refuse on-demand orders with "insufficient_balance"
    // The price the price-change server announced, per coin; an order at it is accepted.
    QMap<QString, double> announcedPrices;
};

// Adds the fields to a body that already holds status "ok". A field named "status" would overwrite
// it.
DevReply ok(const bj::object& fields = {})
{
    bj::object body { { "status", "ok" } };
    for (const auto& field : fields)
        body[field.key()] = field.value();
    return DevReply::json(body);
}

// Empty both when the request has no JSON object as its body and when the key yields no integer,
// so callers need one test for either case.
std::optional<qint64> integerField(const DevRequest& request, bj::string_view key)
{
    const json::Object* body = request.jsonObject();
    return body ? json::getInt(*body, key) : std::nullopt;
}

// Keeps the list's order, so clients see ids in the order they were added.
bj::array idArray(const QList<qint64>& ids)
{
    bj::array out;
    for (qint64 id : ids)
        out.emplace_back(id);
    return out;
}

// JSON object keys are strings, so the ids are written in decimal: the note on server 42 is stored
// under "42".
bj::object noteMap(const QMap<qint64, QString>& notes)
{
    bj::object out;
    for (auto it = notes.begin(); it != notes.end(); ++it)
        out[std::to_string(it.key())] = json::fromQString(it.value());
    return out;
}

// Builds the index from the same rows the list reply is made of, so the ids accepted by the other
// calls are those the client was shown. If the rows do not parse to an array, the index stays
// empty.
void indexServers(MarketplaceState& state, const QByteArray& rowsJson)
{
    const std::optional<json::Value> rows = json::tryParse(rowsJson);
    if (!rows || !rows->is_array())
        return;
    for (const bj::value& row : rows->get_array()) {
        const bj::object* object = row.if_object();
        const std::optional<qint64> id = object ? json::getInt(*object, "id") : std::nullopt;
        // Without an id a row cannot be looked up, so it is left out and the rest are still
        // indexed.
        if (!id)
            continue;
        ListedServer server;
        server.rented = json::getBool(*object, "rented").value_or(false);
        server.mrl = json::getInt(*object, "mrl").value_or(0);
        // Coins are kept as text because createOrder compares them with the order's currency
        // field. A row without this array allows no coin, and each order for it is refused.
        if (const json::Array* coins = json::getArray(*object, "allowed_coins")) {
            for (const bj::value& coin : *coins)
                server.allowedCoins.append(json::textForm(coin));
        }
        if (const json::Object* price = json::getObject(*object, "price")) {
            if (const json::Object* spot = json::getObject(*price, "spot"))
                server.spot = *spot;
        }
        // emplace keeps the first row if an id occurs twice.
        state.servers.emplace(*id, std::move(server));
    }
}

// A write to one of the id lists: the id must be a listed server.
DevReply listWrite(
    MarketplaceState& state, QList<qint64>& list, bool add, const DevRequest& request)
{
    const std::optional<qint64> id = integerField(request, "server_id");
    if (!id)
        return DevReply::error("incomplete_data");
    if (!state.servers.contains(*id))
        return DevReply::error("invalid_server_id");
    // Adding an id already present changes nothing and still answers "ok", which keeps the list
    // free of duplicates and makes a repeated call harmless.
    if (add && !list.contains(*id))
        list.append(*id);
    // Removing an id that is not in the list is answered with "ok" too.
    if (!add)
        list.removeAll(*id);
    return ok();
}

// A removal from the favourites or the block list; the locked server refuses it.
DevReply listRemoval(MarketplaceState& state, QList<qint64>& list, const DevRequest& request)
{
    // A missing id is passed on, so that listWrite answers it with "incomplete_data".
    const std::optional<qint64> id = integerField(request, "server_id");
    if (id && *id == state.listLockedServer)
        return DevReply::error("list_locked");
    return listWrite(state, list, false, request);
}

// Stores, replaces or clears a note. The target id is not checked against the listed servers, as
// host ids are not in that index.
DevReply setNote(MarketplaceState& state, const DevRequest& request)
{
    const std::optional<QString> scope = request.field("scope");
    const std::optional<qint64> id = integerField(request, "target_id");
    const std::optional<QString> note = request.field("note");
    if (!scope || !id || !note)
        return DevReply::error("incomplete_data");
    // Picks the map to write to; a scope other than "server" or "host" gives null and is refused
    // below.
    QMap<qint64, QString>* notes = *scope == QStringLiteral("server") ? &state.serverNotes
        : *scope == QStringLiteral("host")                            ? &state.hostNotes
                                                                      : nullptr;
    if (!notes)
        return DevReply::error("invalid_scope");
    // An empty note deletes the entry, so the notes reply never carries blank texts.
    if (note->isEmpty())
        notes->remove(*id);
    else
        notes->insert(*id, *note);
    return ok();
}

// Deleting a note that does not exist still answers "ok"; only missing fields and an unknown scope
// are refused.
DevReply deleteNote(MarketplaceState& state, const DevRequest& request)
{
    const std::optional<QString> scope = request.field("scope");
    const std::optional<qint64> id = integerField(request, "target_id");
    if (!scope || !id)
        return DevReply::error("incomplete_data");
    if (*scope == QStringLiteral("server"))
        state.serverNotes.remove(*id);
    else if (*scope == QStringLiteral("host"))
        state.hostNotes.remove(*id);
    else
        return DevReply::error("invalid_scope");
    return ok();
}

// A few seeded bids around the host's spot prices; none is the user's own.
// The user's own running spot orders on a server, as bids marked "my".
bj::array ownBids(const MarketplaceState& state, qint64 serverId)
{
    bj::array bids;
    if (!state.placed)
        return bids;
    for (const bj::value& entry : *state.placed) {
        if (!entry.is_object())
            continue;
        const bj::object& order = entry.get_object();
        // The flag may be a boolean or a number in the shared list, so true and any non-zero
        // integer both count as spot.
        const bool spot = json::getBool(order, "spot").value_or(false)
            || json::getInt(order, "spot").value_or(0) != 0;
        // getInt gives an optional, and an empty one differs from every id, so an order without
        // "si" is skipped here.
        if (!spot || json::getInt(order, "si") != serverId
            || json::getBool(order, "expired").value_or(false))
            continue;
        // The flag is read as boolean true or the string "1"; an order without it counts as
        // active.
        const bj::value* paused = order.if_contains("paused");
        const bool isPaused = paused
            && ((paused->is_bool() && paused->get_bool())
                || (paused->is_string() && paused->get_string() == "1"));
        bids.emplace_back(bj::object { { "offer_id", json::getInt(order, "id").value_or(0) },
            { "bid", json::getNumber(order, "price").value_or(0) }, { "active", !isPaused },
            { "my", true },
            { "currency", order.contains("currency") ? order.at("currency") : bj::value() } });
    }
    return bids;
}

// Puts the user's own bids first, then adds generated ones for each coin with a positive minimum
// price.
DevReply spotMarket(const MarketplaceState& state, const DevRequest& request)
{
    const std::optional<qint64> id = integerField(request, "id");
    const auto found = id ? state.servers.find(*id) : state.servers.end();
    // Gathered before the refusal below, because a server missing from the index still has a
    // market if the user holds a spot order on it.
    bj::array mine = id ? ownBids(state, *id) : bj::array();
    if (found == state.servers.end() && mine.empty())
        return DevReply::error("marketplace_dont_exist");
    // Stands in for such a server. It has no spot prices, so the reply then holds just the user's
    // own bids.
    static const ListedServer unlisted { false, 168, {}, {} };
    const ListedServer& server = found == state.servers.end() ? unlisted : found->second;
    // The id is certainly set here, since without one the lookup and the bids are both empty and
    // the call has returned. Seeding with it repeats the same generated prices on every request,
    // so the market does not jump between refreshes.
    QRandomGenerator random(static_cast<quint32>(*id));
    bj::array offers = std::move(mine);
    for (const auto& [coin, price] : server.spot) {
        const double minimum = price.is_number() ? price.to_number<double>() : 0;
        if (minimum <= 0)
            continue;
        // 0 to 3 bids per coin.
        const int count = random.bounded(4);
        for (int i = 0; i < count; ++i) {
            // Between 1.00 and 1.59 times the minimum: for a minimum of 2.00, bids run from 2.00
            // to 3.18.
            const double bid = minimum * (1.0 + random.bounded(60) / 100.0);
            // The offer id builds on the offers already in the array, the user's included. On
            // server 42 with no own bids the first is 42 * 100 + 0 + 1 = 4201; with one own bid it
            // is 4202. About one generated bid in five is inactive.
            offers.emplace_back(
                bj::object { { "offer_id", *id * 100 + static_cast<qint64>(offers.size()) + 1 },
                    { "bid", std::round(bid * 100) / 100 }, { "active", random.bounded(5) != 0 },
                    { "my", false }, { "currency", coin } });
        }
    }
    bj::object data {
        { "offers", std::move(offers) },
        { "server",
            bj::object { { "min_pricing", server.spot }, { "mrl", server.mrl },
                { "visibility", true }, { "online", !server.rented } } },
        { "currency_rates_in_usd",
            bj::object { { "bitcoin", sample_data::sampleBtcUsd },
                { "MEXAL-Blockchain", sample_data::sampleMexalUsd }, { "USD-Blockchain", 1 } } },
    };
    return ok(bj::object { { "data", std::move(data) } });
}

// The status is "ok" in every case; the "grafana" field holds either a code or the link. A missing
// or unknown id gets the same "no-graph" as the server chosen to have no chart.
DevReply uptimeChart(const MarketplaceState& state, const DevRequest& request)
{
    const std::optional<qint64> id = integerField(request, "id");
    if (!id || !state.servers.contains(*id) || *id == state.noGraphServer)
        return ok(bj::object { { "grafana", "no-graph" } });
    if (*id == state.graphErrorServer)
        return ok(bj::object { { "grafana", "server-error" } });
    return ok(bj::object { { "grafana",
        json::fromQString(QStringLiteral("https://%1/d/uptime?orgId=1&var-server=%2")
                              .arg(ServiceHosts::uptimeDashboardHost())
                              .arg(*id)) } });
}

// Answers an order that createOrder has already checked, and records it in the shared list where
// ownBids will find it.
DevReply placeOrder(MarketplaceState& state, const json::Object& body, qint64 id, bool spot)
{
    // Above every id listed so far.
    qint64 orderId = 500001;
    // With nothing listed the id is 500001; if the highest listed id is 500007, the new one is
    // 500008.
    if (state.placed) {
        for (const bj::value& entry : *state.placed) {
            if (entry.is_object())
                orderId = std::max(orderId, json::getInt(entry.get_object(), "id").value_or(0) + 1);
        }
    }
    // Returns before anything is recorded, so this order gets an id but does not appear in the
    // orders list.
    if (id == state.unverifiedServer) {
        return DevReply::json(bj::object { { "status", "unverified" }, { "order_id", orderId } });
    }
    if (state.placed) {
        // As the orders list shows it; the passwords in "env" stay out.
        const auto found = state.servers.find(id);
        // At least one hour, and 24 if the server is not indexed. The order stores seconds: an mrl
        // of 168 is written as 604800.
        const qint64 hours
            = found == state.servers.end() ? 24 : std::max<qint64>(1, found->second.mrl);
        bj::object order { { "id", orderId }, { "si", id },
            { "currency", body.contains("currency") ? body.at("currency") : bj::value() },
            { "image", body.contains("image") ? body.at("image") : bj::value() }, { "spot", spot },
            { "price", json::getNumber(body, spot ? "spotprice" : "required_price").value_or(0) },
            { "ct", QDateTime::currentSecsSinceEpoch() }, { "mrl", hours * 3600 }, { "spend", 0 },
            { "mon_container", 0 }, { "online", true },
            { "specs", bj::object { { "gpu", "RTX 4090" }, { "backend_version", 6 } } } };
        state.placed->push_back(std::move(order));
    }
    return DevReply::json(bj::object { { "status", "completed" }, { "order_id", orderId } });
}

// Validates the request, replays an earlier answer if there is one, then lets the first matching
// refusal win. Only when none applies is the order placed.
DevReply createOrder(MarketplaceState& state, const DevRequest& request)
{
    const json::Object* body = request.jsonObject();
    const std::optional<qint64> id = integerField(request, "renting_server");
    const std::optional<QString> currency = request.field("currency");
    // Any type other than "spot", a missing one included, is treated as on demand.
    const bool spot = request.field("type") == QStringLiteral("spot");
    const std::optional<QString> key = request.field("idempotency_key");
    if (!body || !id || !currency)
        return DevReply::error("incomplete_data");
    // The two kinds of order carry their price under different names, and placeOrder reads it by
    // the same rule.
    const std::optional<double> price
        = json::getNumber(*body, spot ? "spotprice" : "required_price");
    // The idempotency key is required on demand only; spot orders are neither stored nor replayed.
    if (!price || (!spot && (!key || key->isEmpty())))
        return DevReply::error("incomplete_data");
    // Must come before the checks on the server: the first attempt marked it rented, so a retry
    // with the same key would otherwise get "cant_be_ordered" instead of its original success.
    if (!spot) {
        if (const auto previous = state.orders.find(*key); previous != state.orders.end())
            return DevReply { 200, *previous };
    }
    // The order of the tests decides which code is seen. A rented server reports that before its
    // coins or the balance are looked at, so the special outcomes show only while the server is
    // free.
    const auto found = state.servers.find(*id);
    DevReply reply;
    if (found == state.servers.end())
        reply = DevReply::error("server_unavailable");
    else if (found->second.rented)
        reply = DevReply::error("cant_be_ordered");
    else if (!found->second.allowedCoins.contains(*currency))
        reply = DevReply::error("currency-not-allowed");
    else if (!spot && state.lowBalanceServers.contains(*id))
        reply = DevReply::error("insufficient_balance");
    else if (spot && *id == state.spotTakenServer)
        reply = DevReply::error("you_already_have_spot_order");
    else if (!spot && *id == state.priceChangeServer
        && state.announcedPrices.value(*currency, -1) != *price) {
        // A price of 1.00 becomes 1.10 + 0.50 = 1.60. Ordering at exactly 1.60 with a new
        // idempotency key then goes through; any other price is raised afresh and replaces the
        // announced one. The -1 default above means no price has been announced for the coin yet.
        const double newPrice = std::round(*price * 1.1 * 100000) / 100000 + 0.5;
        state.announcedPrices.insert(*currency, newPrice);
        reply = DevReply::json(bj::object {
            { "status", "error" }, { "error", "price_not_matching" }, { "new_price", newPrice } });
    } else {
        reply = placeOrder(state, *body, *id, spot);
        // Taken from now on: a new order for it is refused as for any rented server.
        found->second.rented = true;
    }
    // Refusals are stored as well, so repeating a key repeats its error even if the cause has
    // gone. A fresh attempt needs a new key.
    if (!spot)
        state.orders.insert(*key, reply.body);
    return reply;
}

// The last three free servers answer orders with "unverified", a changed price (on demand) and
// "you_already_have_spot_order" (spot).
void chooseOutcomeServers(MarketplaceState& state, DevService& service)
{
    // Walks from the highest id down and stops at five free servers. If servers 1 to 10 are all
    // free, 10 is unverified, 9 changes its price, 8 has the spot order, and 7 and 6 lack balance.
    QList<qint64> free;
    for (auto it = state.servers.rbegin(); it != state.servers.rend() && free.size() < 5; ++it) {
        if (!it->second.rented)
            free.append(it->first);
    }
    // Leaves the whole function, so the chart and locked servers below are not chosen either.
    if (free.size() < 3)
        return;
    state.unverifiedServer = free[0];
    state.priceChangeServer = free[1];
    state.spotTakenServer = free[2];
    service.addNote(QStringLiteral("Server #%1 answers orders with \"unverified\"").arg(free[0]));
    service.addNote(
        QStringLiteral("Server #%1 answers on-demand orders with a changed price").arg(free[1]));
    service.addNote(
        QStringLiteral("Server #%1 answers spot bids with an existing spot order").arg(free[2]));
    // With three or four free servers this outcome is left out and the others still work.
    if (free.size() >= 5) {
        state.lowBalanceServers = { free[3], free[4] };
        service.addNote(QStringLiteral("Servers #%1 and #%2 refuse on-demand orders for an "
                                       "insufficient balance")
                            .arg(free[3])
                            .arg(free[4]));
    }
    // The second and third in the list; the first keeps its chart.
    if (state.servers.size() < 3)
        return;
    // Goes by position alone, rented or not, so in a small catalogue one server may have both an
    // order outcome and a chart outcome.
    auto next = std::next(state.servers.begin());
    state.noGraphServer = next->first;
    state.graphErrorServer = std::next(next)->first;
    service.addNote(
        QStringLiteral("Server #%1 has no uptime chart (\"no-graph\")").arg(state.noGraphServer));
    service.addNote(QStringLiteral("Server #%1 answers its uptime chart with \"server-error\"")
                        .arg(state.graphErrorServer));
    if (state.servers.size() < 4)
        return;
    // Two steps on from the second server is the fourth, hence the size check just above.
    state.listLockedServer = std::next(next, 2)->first;
    service.addNote(QStringLiteral("Server #%1 refuses to leave the favourites and the block list "
                                   "(\"list_locked\")")
                        .arg(state.listLockedServer));
}

} // namespace

// The steps build on each other: the rows are generated, then indexed, and only then can the
// special servers be chosen from the index.
void addMarketplaceRoutes(DevService& service, MarketplaceRoutesOptions options)
{
    auto state = std::make_shared<MarketplaceState>();
    sample_data::MarketplaceSampleOptions sample;
    // Holds the range for any caller, whatever checks were made before.
    sample.count = std::clamp(options.servers, 0, 30000);
    sample.seed = options.seed;
    const QByteArray rows = sample_data::marketplaceServerRows(sample).rowsJson;
    state->serversReply = sample_data::marketplaceServersReply(rows);
    indexServers(*state, rows);
    // A pointer into the service, so orders placed here and those other routes put in the same
    // list share one numbering. The service must outlive the handlers.
    state->placed = &service.placedOrders();
    chooseOutcomeServers(*state, service);

    const DevService* s = &service;
    // Every marketplace call belongs to a session, as on the real service.
    const auto add = [&service, s, state](const char* method, const char* path,
                         std::function<DevReply(MarketplaceState&, const DevRequest&)> handler) {
        service.route(method, QString::fromLatin1(path),
            [s, state, handler = std::move(handler)](const DevRequest& request) {
                if (auto refused = s->requireSession(request))
                    return *refused;
                return handler(*state, request);
            });
    };

    add("GET", "/webapi/marketplace/servers", [](MarketplaceState& st, const DevRequest&) {
        return DevReply { 200, st.serversReply };
    });
    // Public: the HiveOS onboarding page asks without a token.
    service.route("POST", QStringLiteral("/webapi/coins/usd/prices"), [](const DevRequest&) {
        // The same sample rates that spotMarket reports, so prices converted on either page agree.
        return ok(bj::object { { "coin_prices_in_usd",
            bj::object { { "bitcoin", sample_data::sampleBtcUsd },
                { "MEXAL-Blockchain", sample_data::sampleMexalUsd } } } });
    });
    add("POST", "/webapi/marketplace/renter_fees", [](MarketplaceState&, const DevRequest&) {
        const bj::object percents { { "MEXAL-Blockchain", 3 }, { "bitcoin", 5 },
            { "USD-Blockchain", 5 } };
        // Fixed figures, the same for every session and untouched by orders.
        return ok(bj::object {
            { "renter_fees",
                bj::object { { "on_demand",
                    bj::object {
                        { "base", percents }, { "extra", bj::object { { "bitcoin", 1 } } } } } } },
            { "poh_config",
                bj::object { { "max_reduction_percent", 50 }, { "max_poh_amount", 2000000 } } },
            { "poh_balance", 250000 },
        });
    });
    add("POST", "/webapi/marketplace/favourites", [](MarketplaceState& st, const DevRequest&) {
        return ok(bj::object { { "favourited_servers", idArray(st.favourites) } });
    });
    add("POST", "/webapi/marketplace/blacklist", [](MarketplaceState& st, const DevRequest&) {
        return ok(bj::object { { "blacklisted_servers", idArray(st.blacklist) } });
    });
    add("POST", "/webapi/marketplace/pinned", [](MarketplaceState& st, const DevRequest&) {
        return ok(bj::object { { "pinned_servers", idArray(st.pinned) } });
    });
    add("POST", "/webapi/marketplace/notes", [](MarketplaceState& st, const DevRequest&) {
        return ok(bj::object { { "notes",
            bj::object {
                { "server", noteMap(st.serverNotes) }, { "host", noteMap(st.hostNotes) } } } });
    });
    add("POST", "/webapi/marketplace/favourite_server",
        [](MarketplaceState& st, const DevRequest& r) {
            return listWrite(st, st.favourites, true, r);
        });
    add("POST", "/webapi/marketplace/unfavourite_server",
        [](MarketplaceState& st, const DevRequest& r) {
            return listRemoval(st, st.favourites, r);
        });
    add("POST", "/webapi/marketplace/blacklist_server",
        [](MarketplaceState& st, const DevRequest& r) {
            return listWrite(st, st.blacklist, true, r);
        });
    add("POST", "/webapi/marketplace/unblacklist_server",
        [](MarketplaceState& st, const DevRequest& r) { return listRemoval(st, st.blacklist, r); });
    add("POST", "/webapi/marketplace/pin_server", [](MarketplaceState& st, const DevRequest& r) {
        return listWrite(st, st.pinned, true, r);
    });
    // Uses listWrite directly, not listRemoval, so the locked server can still be unpinned.
    add("POST", "/webapi/marketplace/unpin_server", [](MarketplaceState& st, const DevRequest& r) {
        return listWrite(st, st.pinned, false, r);
    });
    // These functions already have the handler's shape and need no lambda around them.
    add("POST", "/webapi/marketplace/set_note", setNote);
    add("POST", "/webapi/marketplace/delete_note", deleteNote);
    add("POST", "/webapi/get_uptime_chart", uptimeChart);
    add("POST", "/webapi/marketplace/get_spot", spotMarket);
    add("POST", "/webapi/create_order", createOrder);
}
