/*
 * Computes what a renter pays from what a host asks, and picks the one coin a server's price is
 * shown in. RenterFees::fromJson() builds the fee table from the reply, or nothing at all if a
 * single figure is bad. ServerDisplayPrice::select() and selectSpot() choose a coin by the host's
 * prices, then priced() runs that price through RenterFees::applyTo() and converts the result to
 * USD. Fees therefore do not influence which coin is chosen.
 */
#include "domain/entities/renter_fees.h"

#include "platform/json.h"

#include <algorithm>
#include <cmath>

namespace bj = boost::json;

namespace {

constexpr double kDefaultBasePercent = 5;
constexpr double kDefaultMaxReductionPercent = 50;
constexpr double kDefaultMaxPohAmount = 2000000;

// A fee amount: absent or null gives the fallback, a finite number itself, anything else fails.
std::optional<double> feeNumber(const bj::value* value, double fallback, bool& ok)
{
    if (!value || value->is_null())
        return fallback;
    const auto read = json::number(*value);
    if (!read || !std::isfinite(*read)) {
        // The flag is cleared here and not set again, so callers can read several figures in a row
        // and test it once at the end.
        ok = false;
        return std::nullopt;
    }
    return read;
}

// A missing map is empty and no error, and a null percent counts as 0. One bad percent discards
// the whole map.
QMap<QString, double> percentMap(const bj::object* object, bool& ok)
{
    QMap<QString, double> map;
    if (!object)
        return map;
    for (const auto& member : *object) {
        const auto percent = feeNumber(&member.value(), 0, ok);
        if (!percent)
            return {};
        map.insert(json::toQString(member.key()), *percent);
    }
    return map;
}

// Accepts and returns null so that calls can be nested: a missing or non-object level anywhere in
// the path ends as nullptr.
const bj::object* objectAt(const bj::object* object, bj::string_view key)
{
    if (!object)
        return nullptr;
    const bj::value* value = object->if_contains(key);
    return value ? value->if_object() : nullptr;
}

} // namespace

RenterFees::RenterFees(QMap<QString, double> base, QMap<QString, double> extra,
    double maxReductionPercent, double maxPohAmount, double pohBalance)
    : _base(std::move(base))
    , _extra(std::move(extra))
    , _maxReductionPercent(maxReductionPercent)
    , _maxPohAmount(maxPohAmount)
    , _pohBalance(pohBalance)
{
}

const RenterFees& RenterFees::defaults()
{
    static const RenterFees table({}, {}, kDefaultMaxReductionPercent, kDefaultMaxPohAmount, 0);
    return table;
}

std::optional<RenterFees> RenterFees::fromJson(const bj::object& reply)
{
    bool ok = true;
    const bj::object* onDemand = objectAt(objectAt(&reply, "renter_fees"), "on_demand");
    QMap<QString, double> base = percentMap(objectAt(onDemand, "base"), ok);
    QMap<QString, double> extra = percentMap(objectAt(onDemand, "extra"), ok);
    const bj::object* poh = objectAt(&reply, "poh_config");
    const auto maxReduction = feeNumber(
        poh ? poh->if_contains("max_reduction_percent") : nullptr, kDefaultMaxReductionPercent, ok);
    const auto maxAmount
        = feeNumber(poh ? poh->if_contains("max_poh_amount") : nullptr, kDefaultMaxPohAmount, ok);
    const auto balance = feeNumber(reply.if_contains("poh_balance"), 0, ok);
    // Must precede the dereferences below: feeNumber() returns an empty optional just when it has
    // cleared the flag.
    if (!ok)
        return std::nullopt;
    return RenterFees(std::move(base), std::move(extra), *maxReduction, *maxAmount, *balance);
}

// The PoH reduction lowers the base percent and leaves the extra alone. With base 5, extra 1, a
// cap of 2000000, a balance of 1000000 and a maximum reduction of 50, the reduction is 25, the fee
// 5 * 0.75 + 1 = 4.75 percent, and a host price of 100 becomes 104.75.
double RenterFees::applyTo(const QString& coinKey, double hostPricePerDay) const
{
    // Written as a negation so that NaN is returned unchanged too.
    if (!(hostPricePerDay > 0))
        return hostPricePerDay;
    const double base = _base.value(coinKey, kDefaultBasePercent);
    const double extra = _extra.value(coinKey, 0);
    const double feePercent = base * (1 - _pohReduction() / 100) + extra;
    return hostPricePerDay * (1 + feePercent / 100);
}

double RenterFees::_pohReduction() const
{
    // Also keeps 0 / 0 out of the division below when both balance and cap are 0.
    if (!(_pohBalance > 0))
        return 0;
    // A cap of 0 gives an infinite ratio, which the clamp turns into the full reduction.
    const double ratio = std::clamp(_pohBalance / _maxPohAmount, 0.0, 1.0);
    return ratio * _maxReductionPercent;
}

const ServerDisplayPrice& ServerDisplayPrice::zero()
{
    static const ServerDisplayPrice price { CoinKey::usd, QStringLiteral("USD"), 0, 0 };
    return price;
}

namespace {

struct Candidate {
    // A reference, so a Candidate must not outlive the key it was built from.
    const QString& key;
    double hostPrice;
    bool accepted;
    double usdRate;
};

ServerDisplayPrice priced(const Candidate& candidate, const RenterFees& fees)
{
    const double perDay = fees.applyTo(candidate.key, candidate.hostPrice);
    return ServerDisplayPrice { candidate.key, coinTicker(candidate.key), perDay,
        perDay * candidate.usdRate };
}

} // namespace

ServerDisplayPrice ServerDisplayPrice::select(
    const MarketplaceServer& server, const RenterFees& fees, double btcUsd, double mexalUsd)
{
    // The array order is the order of preference for both passes below.
    const Candidate candidates[] = {
        { CoinKey::mexal, server.onDemandMexal(), server.acceptsMexal(), mexalUsd },
        { CoinKey::usd, server.onDemandUsd(), server.acceptsUsd(), 1 },
        { CoinKey::bitcoin, server.onDemandBtc(), server.acceptsBtc(), btcUsd },
    };
    for (const Candidate& candidate : candidates) {
        if (candidate.accepted && candidate.hostPrice > 0)
            return priced(candidate, fees);
    }
    // Second pass for a server that prices none of its accepted coins: one that accepts bitcoin
    // but sets just a MEXAL price is shown in MEXAL.
    for (const Candidate& candidate : candidates) {
        if (candidate.hostPrice > 0)
            return priced(candidate, fees);
    }
    return zero();
}

ServerDisplayPrice ServerDisplayPrice::selectSpot(
    const MarketplaceServer& server, const RenterFees& fees, double mexalUsd)
{
    if (server.acceptsMexal() && server.spotMexal() > 0)
        return priced({ CoinKey::mexal, server.spotMexal(), true, mexalUsd }, fees);
    if (server.acceptsUsd() && server.spotUsd() > 0)
        return priced({ CoinKey::usd, server.spotUsd(), true, 1 }, fees);
    return zero();
}
