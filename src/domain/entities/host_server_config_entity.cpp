/*
 * Builds a host's server configuration from two replies: a row of the server list through
 * fromJson, then that server's detail through withDetail, which layers the new values over a copy
 * by way of copyWith. The small readers at the top set how strict each field is, from JSON numbers
 * alone to texts that hold numbers, and replace unusable input with a fallback. A malformed id
 * throws instead. Marketplace limits are read in the same tolerant way, over built-in defaults.
 */
#include "domain/entities/host_server_config_entity.h"

#include "core/utils/display_text.h"
#include "core/utils/money_amount.h"
#include "domain/entities/coin_vocabulary.h"
#include "domain/entities/json_reading.h"

#include <cmath>

namespace {

namespace bj = boost::json;

const json::Value* member(const json::Object& object, bj::string_view key)
{
    return object.if_contains(key);
}

// The value's text form when present and not null.
std::optional<QString> optionalText(const json::Object& object, bj::string_view key)
{
    const json::Value* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return json::textForm(*value);
}

// Merges missing, null and empty into one empty text; optionalText is for fields where a missing
// value must stay apart from an empty one.
QString text(const json::Object& object, bj::string_view key)
{
    return optionalText(object, key).value_or(QString());
}

bool exactlyTrue(const json::Object& object, bj::string_view key)
{
    const json::Value* value = member(object, key);
    return value && value->is_bool() && value->get_bool();
}

// Not the negation of exactlyTrue: for a missing key, null or a text both return false. Negating
// this one therefore gives a flag that is on unless the service says false.
bool exactlyFalse(const json::Object& object, bj::string_view key)
{
    const json::Value* value = member(object, key);
    return value && value->is_bool() && !value->get_bool();
}

// A JSON number only; texts are not read.
double strictNumber(const json::Object& object, bj::string_view key, double fallback = 0)
{
    const json::Value* value = member(object, key);
    const auto number = value ? json::number(*value) : std::nullopt;
    // A missing key, a wrong kind and a non-finite number take the fallback, so callers get a
    // finite value as long as their fallback is finite.
    return number && std::isfinite(*number) ? *number : fallback;
}

// A price: a number that is no amount (negative, absurdly large) reads as a wrong type does.
double strictAmount(const json::Object& object, bj::string_view key)
{
    return money::amountOf(strictNumber(object, key)).value_or(0);
}

// A JSON number, or a text holding a decimal number; 0 otherwise.
double lenientConfigNumber(const json::Object& object, bj::string_view key)
{
    return jsonread::lenientReal(member(object, key)).value_or(0);
}

// A JSON number truncated toward zero, or a text holding a decimal integer.
std::optional<qint64> wholeNumber(const json::Value* value)
{
    if (!value)
        return std::nullopt;
    // The two kinds differ on fractions: the number 12.9 gives 12, while the text "12.9" is no
    // integer and gives nullopt.
    if (value->is_number())
        return json::truncatedNumber(*value);
    return json::parseDecimalInteger(json::textForm(*value));
}

qint64 lenientWholeNumber(const json::Object& object, bj::string_view key, qint64 fallback)
{
    return wholeNumber(member(object, key)).value_or(fallback);
}

// A JSON number truncated toward zero; nothing else.
qint64 truncatedOnly(const json::Object& object, bj::string_view key, qint64 fallback)
{
    const json::Value* value = member(object, key);
    const auto number = value ? json::truncatedNumber(*value) : std::nullopt;
    return number.value_or(fallback);
}

// Each element's text form (null as the empty text), empty texts dropped; not a list: empty.
QStringList textList(const json::Object& object, bj::string_view key)
{
    QStringList texts;
    const json::Array* list = json::getArray(object, key);
    if (!list)
        return texts;
    for (const json::Value& element : *list) {
        const QString entry = element.is_null() ? QString() : json::textForm(element);
        if (!entry.isEmpty())
            texts.append(entry);
    }
    return texts;
}

const json::Object emptyObject;

// The result refers into the given object or to emptyObject, so it must not be kept longer than
// the JSON it came from.
const json::Object& objectOr(const json::Object& object, bj::string_view key)
{
    const json::Object* inner = json::getObject(object, key);
    return inner ? *inner : emptyObject;
}

// The list keys prices by kind and then coin: "pricing":{"bitcoin":2} with
// "min_spot_pricing":{"bitcoin":1} gives the pair 2, 1. A missing object or coin gives 0 for its
// half.
CoinPricing listPricing(const json::Object& row, bj::string_view coin)
{
    return CoinPricing { strictAmount(objectOr(row, "pricing"), coin),
        strictAmount(objectOr(row, "min_spot_pricing"), coin) };
}

// The nesting is the reverse of listPricing, coin first and kind second, as in
// {"bitcoin":{"on_demand":2,"spot":1}}. An absent coin gives a default CoinPricing.
CoinPricing usdFor(const json::Value* usdPricing, bj::string_view coin)
{
    const json::Object* all = usdPricing ? usdPricing->if_object() : nullptr;
    const json::Object* entry = all ? json::getObject(*all, coin) : nullptr;
    if (!entry)
        return {};
    return CoinPricing { strictAmount(*entry, "on_demand"), strictAmount(*entry, "spot") };
}

bool textEquals(const json::Object& object, bj::string_view key, bj::string_view expected)
{
    const json::Value* value = member(object, key);
    return value && value->is_string() && value->get_string() == expected;
}

// "mrl" of the detail: a number to the nearest whole (halves away from zero), a text holding an
// integer; otherwise none.
std::optional<qint64> roundedHours(const json::Value* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    // Rounds before truncating, so 2.5 gives 3 and 2.4 gives 2; plain truncation would give 2 for
    // both. Integers and texts need no rounding and go to wholeNumber.
    if (value->is_double())
        return json::truncated(std::round(value->get_double()));
    return wholeNumber(value);
}

QList<UnlockCandidate> candidates(const json::Object& detail)
{
    QList<UnlockCandidate> list;
    if (const json::Array* entries = json::getArray(detail, "candidates_list")) {
        for (const json::Value& entry : *entries) {
            if (const json::Object* object = entry.if_object())
                list.append(UnlockCandidate::fromJson(*object));
        }
    }
    return list;
}

// The fallback serves twice: whole when the coin has no entry, and per bound inside
// PricingLimit::fromJson when an entry lacks one.
PricingLimit limitFor(
    const json::Object* limits, bj::string_view coin, const PricingLimit& fallback)
{
    const json::Object* entry = limits ? json::getObject(*limits, coin) : nullptr;
    return entry ? PricingLimit::fromJson(*entry, fallback) : fallback;
}

} // namespace

AutopriceConfig AutopriceConfig::fromServerJson(
    const json::Value* autoprice, const json::Value* usdPricing)
{
    const json::Object* flags = autoprice ? autoprice->if_object() : nullptr;
    // Without an object of flags the USD prices are not read either, even when usdPricing holds
    // them.
    if (!flags)
        return {};
    AutopriceConfig config;
    config.mexalUsd = textEquals(*flags, "MEXAL-Blockchain", "usd");
    config.btcUsd = textEquals(*flags, "bitcoin", "usd");
    config.mexalUsdPricing = usdFor(usdPricing, "MEXAL-Blockchain");
    config.btcUsdPricing = usdFor(usdPricing, "bitcoin");
    return config;
}

OcState OcState::fromJson(const json::Object& object)
{
    OcState state;
    state.allowOc = exactlyTrue(object, "allow_oc");
    state.ocGpus = text(object, "oc_gpus");
    state.xorgValid = exactlyTrue(object, "xorg_valid");
    state.oc = lenientWholeNumber(object, "oc", -2);
    state.stockOc = text(object, "stock_oc");
    if (const json::Object* driver = json::getObject(object, "driver")) {
        state.driverVersion = text(*driver, "version");
        state.driverStatus = text(*driver, "status");
        state.driverLatest = text(*driver, "latest");
    }
    return state;
}

MfpLockState MfpLockState::fromJson(const json::Object& object)
{
    MfpLockState lock;
    lock.lockBalanceFirst = lenientWholeNumber(object, "lock_balance_first", 0);
    lock.lockBalanceSecond = lenientWholeNumber(object, "lock_balance_second", 0);
    lock.lockBalanceThird = lenientWholeNumber(object, "lock_balance_third", 0);
    lock.mfpSectionFirst = lenientConfigNumber(object, "mfp_section_first");
    lock.mfpSectionSecond = lenientConfigNumber(object, "mfp_section_second");
    lock.mfpSectionThird = lenientConfigNumber(object, "mfp_section_third");
    lock.mfpExtraFeeReduction = lenientConfigNumber(object, "mfp_extra_fee_reduction");
    lock.unlockedBalance = lenientWholeNumber(object, "unlocked_balance", 0);
    lock.lastUnlockDate = mfp_lock::_parseDate(member(object, "last_unlock_date"));
    lock.lockBalanceInitialUpdate
        = mfp_lock::_parseDate(member(object, "lock_balance_initial_update"));
    // The switch to "mfp_usd" is decided by presence, not by usability: a null or missing
    // "max_fair_price_usd" changes the key, but an unreadable text there is taken as 0.
    const json::Value* maxFair = member(object, "max_fair_price_usd");
    lock.maxFairPriceUsd = lenientConfigNumber(
        object, maxFair && !maxFair->is_null() ? "max_fair_price_usd" : "mfp_usd");
    lock.mfp = lenientConfigNumber(object, "mfp");
    lock.mfpUsd = lenientConfigNumber(object, "mfp_usd");
    return lock;
}

ServerRating ServerRating::fromJson(const json::Value* value)
{
    const json::Object* rating = value ? value->if_object() : nullptr;
    if (!rating)
        return {};
    return ServerRating { strictNumber(*rating, "avg"), truncatedOnly(*rating, "cnt", 0) };
}

HostServerConfig HostServerConfig::fromJson(const json::Object& row)
{
    HostServerConfig server;
    // A missing or null id keeps the default, but one of the wrong kind throws: 12.7 becomes 12,
    // while the text "12" is refused, as is a number that truncatedNumber cannot convert.
    if (const json::Value* id = member(row, "id"); id && !id->is_null()) {
        const auto number = id->is_number() ? json::truncatedNumber(*id) : std::nullopt;
        if (!number)
            throw jsonread::ReadError(
                "\"id\" is not an integer: " + json::serialize(*id).toStdString());
        server.id = *number;
    }
    server.name = text(row, "name");
    server.publicName = optionalText(row, "public_name");
    server.gpus = textList(row, "gpu_array");
    server.online = exactlyTrue(row, "online");
    server.rented = exactlyTrue(row, "rented");
    server.connected = exactlyTrue(row, "connected");
    const QString visibility = text(row, "visibility");
    // Both "public" and "gigaspot" map to public_; other texts and a missing one give hidden, so
    // an unknown value does not show the server as public.
    server.visibility = visibility == u"public" || visibility == u"gigaspot"
        ? ServerVisibility::public_
        : ServerVisibility::hidden;
    server.allowedCurrencies = textList(row, "allowed_currencies");
    server.mexalPricing = listPricing(row, "MEXAL-Blockchain");
    server.btcPricing = listPricing(row, "bitcoin");
    server.usdPricing = listPricing(row, "USD-Blockchain");
    server.autoprice
        = AutopriceConfig::fromServerJson(member(row, "autoprice"), member(row, "usd_pricing"));
    server.mfpLock = MfpLockState::fromJson(row);
    server.oc = OcState::fromJson(row);
    server.isVpnEnabled = exactlyTrue(row, "is_vpn_enabled");
    // Defaults to on: a missing key, null or a text gives true, and a JSON false turns it off.
    server.isPartnerEnabled = !exactlyFalse(row, "is_partner_enabled");
    server.initToken = optionalText(row, "init_token");
    server.initialized = exactlyTrue(row, "initialized");
    server.monitoring = lenientWholeNumber(row, "monitoring", 0);
    return server;
}

// Works on a copy, so this object is unchanged. Many values replace the list's even when their key
// is missing, because readers such as exactlyTrue and text return something in each case: a detail
// without "is_vpn_enabled" sets that flag to false. The argument must therefore be a full reply,
// not a partial update.
HostServerConfig HostServerConfig::withDetail(const json::Object& detail) const
{
    const json::Object& job = objectOr(detail, "background_job");
    const json::Object& multipliers = objectOr(detail, "multipliers");
    std::optional<QString> grafana = optionalText(detail, "grafana");
    if (grafana && grafana->isEmpty())
        grafana.reset();
    // Designated initialisers must follow the member order of HostServerConfigChanges. Some keys
    // differ from the list row: the detail's "autoprice" is compared as a text, where the row
    // holds an object of flags, and the token comes from "init_communication_token", not
    // "init_token". Name, id, currencies and coin prices are not passed, so they stay as the list
    // gave them.
    return copyWith(HostServerConfigChanges {
        .mrl = roundedHours(member(detail, "mrl")),
        .backgroundJobImage = text(job, "image"),
        .backgroundJobCommand = text(job, "command"),
        .backgroundJobOcProfile = lenientWholeNumber(detail, "oc", -2),
        .mfpLock = MfpLockState::fromJson(detail),
        .oc = OcState::fromJson(detail),
        .isVpnEnabled = exactlyTrue(detail, "is_vpn_enabled"),
        .isPartnerEnabled = !exactlyFalse(detail, "is_partner_enabled"),
        .powAutoprice = textEquals(detail, "autoprice", "pow"),
        .powSpotMultiplier = strictNumber(multipliers, "spot"),
        .powOnDemandMultiplier = strictNumber(multipliers, "on_demand"),
        .reliability = strictNumber(detail, "reliability"),
        .kernel = text(detail, "kernel"),
        .onboardType = truncatedOnly(detail, "onboard_type", 0),
        .rating = ServerRating::fromJson(member(detail, "server_rating")),
        .grafana = std::move(grafana),
        .initToken = optionalText(detail, "init_communication_token"),
        .pendingInternetBenchmark = exactlyTrue(detail, "pending_internet_benchmark"),
        .initialized = exactlyTrue(detail, "initialized"),
        .monitoring = lenientWholeNumber(detail, "monitoring", 0),
        .candidatesList = candidates(detail),
    });
}

// Copies first and then overwrites, so a field without a change keeps its value. A new member of
// the changes struct needs its own replace line below, or its change is dropped without notice.
HostServerConfig HostServerConfig::copyWith(const HostServerConfigChanges& changes) const
{
    HostServerConfig copy = *this;
    // The test asks whether a change is present, not whether it is true or non-zero, so a change
    // to false, 0 or an empty text is applied.
    const auto replace = [](auto& field, const auto& change) {
        if (change)
            field = *change;
    };
    replace(copy.mrl, changes.mrl);
    replace(copy.backgroundJobImage, changes.backgroundJobImage);
    replace(copy.backgroundJobCommand, changes.backgroundJobCommand);
    replace(copy.backgroundJobOcProfile, changes.backgroundJobOcProfile);
    replace(copy.mfpLock, changes.mfpLock);
    replace(copy.oc, changes.oc);
    replace(copy.isVpnEnabled, changes.isVpnEnabled);
    replace(copy.isPartnerEnabled, changes.isPartnerEnabled);
    replace(copy.powAutoprice, changes.powAutoprice);
    replace(copy.powSpotMultiplier, changes.powSpotMultiplier);
    replace(copy.powOnDemandMultiplier, changes.powOnDemandMultiplier);
    replace(copy.reliability, changes.reliability);
    replace(copy.kernel, changes.kernel);
    replace(copy.onboardType, changes.onboardType);
    replace(copy.rating, changes.rating);
    replace(copy.grafana, changes.grafana);
    replace(copy.initToken, changes.initToken);
    replace(copy.pendingInternetBenchmark, changes.pendingInternetBenchmark);
    replace(copy.initialized, changes.initialized);
    replace(copy.monitoring, changes.monitoring);
    replace(copy.candidatesList, changes.candidatesList);
    // Set whatever the changes hold, so even an empty set marks the copy as having its detail.
    copy.detailLoaded = true;
    return copy;
}

QString HostServerConfig::displayName() const
{
    // An empty public name falls back to name just as an unset one does. The choice is made on the
    // raw texts, before display_text::shown.
    return display_text::shown(publicName && !publicName->isEmpty() ? *publicName : name);
}

bool HostServerConfig::btcEnabled() const { return allowedCurrencies.contains(CoinKey::bitcoin); }

bool HostServerConfig::usdEnabled() const { return allowedCurrencies.contains(CoinKey::usd); }

PricingLimit PricingLimit::fromJson(const json::Object& entry, const PricingLimit& fallback)
{
    // An entry with "min": 0.5 alone, over a fallback of 0.1 to 200, gives 0.5 to 200.
    return PricingLimit { strictNumber(entry, "min", fallback.min),
        strictNumber(entry, "max", fallback.max) };
}

MarketplaceLimits MarketplaceLimits::fromJson(const json::Object& reply)
{
    // Starts from the defaults, so each later read can pass the current value as its own fallback;
    // a reply without "pricing_limits" gives limitFor a null pointer and changes no price limit.
    MarketplaceLimits limits = defaultMarketplaceLimits;
    const json::Object* pricing = json::getObject(reply, "pricing_limits");
    limits.mexal = limitFor(pricing, "MEXAL-Blockchain", limits.mexal);
    limits.btc = limitFor(pricing, "bitcoin", limits.btc);
    limits.usd = limitFor(pricing, "USD-Blockchain", limits.usd);
    if (const json::Object* mrl = json::getObject(reply, "mrl")) {
        limits.mrlMin = truncatedOnly(*mrl, "min", limits.mrlMin);
        limits.mrlMax = truncatedOnly(*mrl, "max", limits.mrlMax);
    }
    return limits;
}
