/*
 * Converts the service's server rows, revenue rows and forecasts into the earnings page's values,
 * accepting numbers written as text. Amounts go through parseFiniteAmount, which bounds them with
 * RevenuePeriod::_clampMagnitude; ids go through parseOptionalInt, which avoids rounding. Unusable
 * or missing fields fall back to defaults, so one bad field does not spoil the rest of its row.
 */
#include "domain/entities/host_earning_entity.h"

#include "domain/entities/json_reading.h"

#include <cmath>

namespace {

// The number 1 and the text "true" count as false, and so does a missing key.
bool isTrue(const json::Object& row, json::bj::string_view key)
{
    const json::Value* value = row.if_contains(key);
    return value && value->is_bool() && value->get_bool();
}

} // namespace

double RevenuePeriod::_clampMagnitude(double value)
{
    // The finiteness test comes first, so infinity becomes 0 and not the limit; -3e15 is finite
    // and becomes -1e12.
    if (!std::isfinite(value))
        return 0;
    if (std::fabs(value) >= RevenuePeriod::amountLimit)
        return std::copysign(RevenuePeriod::amountLimit, value);
    return value;
}

double parseFiniteAmount(const json::Value* value)
{
    const std::optional<double> read = jsonread::lenientNumber(value);
    return RevenuePeriod::_clampMagnitude(read.value_or(0));
}

std::optional<qint64> parseOptionalInt(const json::Value* value)
{
    const std::optional<double> read = jsonread::lenientNumber(value);
    if (!read)
        return std::nullopt;
    // Integers keep every digit; a double would round ids past 2^53.
    if (const std::optional<qint64> exact = json::strictInteger(*value))
        return exact;
    // Tries the text as an integer before falling back on the double: "9007199254740993" keeps its
    // last digit, which the double would turn into 2, while "12.9" goes on to truncation and gives
    // 12.
    if (value->is_string()) {
        const json::bj::string& text = value->get_string();
        if (const auto whole
            = json::parseDecimalInteger(std::string_view(text.data(), text.size())))
            return whole;
    }
    return json::truncated(*read);
}

HostServer HostServer::fromJson(const json::Object& row)
{
    HostServer server;
    server.id = parseOptionalInt(row.if_contains("id")).value_or(0);
    const json::Value* name = row.if_contains("name");
    if (name && !name->is_null())
        server.name = json::textForm(*name);
    // An empty text is kept as a set value, distinct from a missing or null one, which leaves
    // publicName unset.
    const json::Value* publicName = row.if_contains("public_name");
    if (publicName && !publicName->is_null())
        server.publicName = json::textForm(*publicName);
    if (const json::Array* gpus = json::getArray(row, "gpu_array")) {
        for (const json::Value& gpu : *gpus) {
            // Null and empty elements are dropped, so positions in gpus need not match those in
            // "gpu_array".
            const QString text = gpu.is_null() ? QString() : json::textForm(gpu);
            if (!text.isEmpty())
                server.gpus.append(text);
        }
    }
    server.online = isTrue(row, "online");
    server.rented = isTrue(row, "rented");
    server.connected = isTrue(row, "connected");
    if (const json::Object* specs = json::getObject(row, "specs"))
        server.specs = *specs;
    return server;
}

RevenuePeriod RevenuePeriod::fromJson(const json::Object& row)
{
    RevenuePeriod period;
    const json::Value* currency = row.if_contains("currency");
    if (currency && !currency->is_null())
        period.currency = json::textForm(*currency);
    period.paymentAmount = parseFiniteAmount(row.if_contains("payment_amount"));
    period.rewardAmount = parseFiniteAmount(row.if_contains("reward_amount"));
    return period;
}

RevenueForecast RevenueForecast::fromJson(const json::Object& data)
{
    RevenueForecast forecast;
    // A missing key reads as 0, so a partial reply still yields a forecast.
    forecast.btc = parseFiniteAmount(data.if_contains("forecast_btc"));
    forecast.mexal = parseFiniteAmount(data.if_contains("forecast_mexal"));
    forecast.usd = parseFiniteAmount(data.if_contains("forecast_usd"));
    forecast.poh = parseFiniteAmount(data.if_contains("forecast_poh"));
    return forecast;
}
