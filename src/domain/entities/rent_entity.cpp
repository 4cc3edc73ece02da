#include "domain/entities/rent_entity.h"

namespace {
double price(const json::Object& object, const char* key)
{
    const json::Value* value = json::find(object, json::key(key));
    if (!value || value->is_null())
        return 0;
    if (const auto number = json::number(*value))
        return *number;
    throw json::ParseError(std::string("price of ") + key + " is not a number");
}
} // namespace

Prices Prices::fromJson(const json::Object& object)
{
    return Prices { price(object, "bitcoin"), price(object, "MEXAL-Blockchain") };
}
