/*
 * Reads the spot market of one server: the bids on it, the server's own terms and the coin rates.
 * SpotMarket::fromJson() drives the other readers and treats failures by their weight: an offer
 * with an unusable id is dropped, while an unusable "mrl" of the server lets the ReadError through
 * and ends the whole read. Missing values become 0, false or empty.
 */
#include "domain/entities/spot_market.h"

#include "domain/entities/json_reading.h"

namespace bj = boost::json;

namespace {

// Numbers and numeric texts; other entries, and infinities, are dropped.
CoinAmounts coinAmounts(const bj::value* value)
{
    CoinAmounts amounts;
    if (!value || !value->is_object())
        return amounts;
    for (const auto& entry : value->get_object()) {
        // Keeps null, booleans and nested values away from the number reader, so such a coin is
        // left out and not listed with some amount.
        if (!entry.value().is_number() && !entry.value().is_string())
            continue;
        if (const auto amount = jsonread::lenientReal(&entry.value()))
            amounts.append({ json::toQString(entry.key()), *amount });
    }
    return amounts;
}

} // namespace

// Gives nullopt for a coin that is not listed, which is different from a listed amount of 0.
std::optional<double> coinAmount(const CoinAmounts& amounts, QStringView coinKey)
{
    for (const auto& [key, amount] : amounts) {
        if (key == coinKey)
            return amount;
    }
    return std::nullopt;
}

std::optional<SpotBid> SpotBid::fromJson(const bj::object& offer)
{
    SpotBid bid;
    try {
        // Caught here so that the error costs one offer and not the list. An absent id is no error
        // and gives 0.
        bid.offerId = jsonread::lenientInteger(offer.if_contains("offer_id")).value_or(0);
    } catch (const jsonread::ReadError&) {
        return std::nullopt;
    }
    bid.bid = jsonread::lenientReal(offer.if_contains("bid")).value_or(0);
    bid.active = jsonread::lenientBool(offer.if_contains("active"));
    bid.isMine = jsonread::lenientBool(offer.if_contains("my"));
    if (const bj::value* currency = json::present(offer, "currency"))
        bid.currency = json::textForm(*currency);
    return bid;
}

const SpotMarketServer& SpotMarketServer::empty()
{
    static const SpotMarketServer server;
    return server;
}

SpotMarketServer SpotMarketServer::fromJson(const bj::object& server)
{
    return SpotMarketServer {
        .minPricing = coinAmounts(server.if_contains("min_pricing")),
        .mrl = jsonread::lenientInteger(server.if_contains("mrl")).value_or(0),
        .visible = jsonread::lenientBool(server.if_contains("visibility")),
        .online = jsonread::lenientBool(server.if_contains("online")),
    };
}

SpotMarket SpotMarket::fromJson(const bj::object& data)
{
    SpotMarket market;
    if (const bj::value* offers = data.if_contains("offers"); offers && offers->is_array()) {
        for (const bj::value& offer : offers->get_array()) {
            if (!offer.is_object())
                continue;
            if (auto bid = SpotBid::fromJson(offer.get_object()))
                market.offers.append(std::move(*bid));
        }
    }
    const bj::value* server = data.if_contains("server");
    // A missing or malformed server is replaced by one with no minimum prices, invisible and
    // offline.
    market.server = server && server->is_object() ? SpotMarketServer::fromJson(server->get_object())
                                                  : SpotMarketServer::empty();
    market.currencyRatesInUsd = coinAmounts(data.if_contains("currency_rates_in_usd"));
    return market;
}

// Returns a copy, so changing it does not change the offer in the list.
std::optional<SpotBid> SpotMarket::myBid() const
{
    for (const SpotBid& bid : offers) {
        if (bid.isMine)
            return bid;
    }
    return std::nullopt;
}
