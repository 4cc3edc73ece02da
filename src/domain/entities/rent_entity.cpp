/*
 * Reads the USD rates of the two coins from a price reply, where a missing or null rate becomes 0
 * and a malformed one fails the whole read.
 */
#include "domain/entities/rent_entity.h"

#include "core/utils/money_amount.h"

namespace {
double price(const json::Object& object, const char* key)
{
    const json::Value* value = json::find(object, json::key(key));
    if (!value || value->is_null())
        return 0;
    const auto number = json::number(*value);
    if (!number)
        throw json::ParseError(std::string("price of ") + key + " is not a number");
    // Refused like a wrong type: "$Infinity" is no price.
    if (!money::isAmount(*number))
        throw json::ParseError(std::string("price of ") + key + " is not an amount");
    return *number;
}
} // namespace

Prices Prices::fromJson(const json::Object& object)
{
    // Filled by position: the two calls must follow the member order btc, mexal.
    return Prices { price(object, "bitcoin"), price(object, "MEXAL-Blockchain") };
}
