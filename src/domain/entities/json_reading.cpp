/*
 * Turns loosely typed JSON values into optional numbers, integers and booleans. Both
 * lenientInteger and lenientReal start from lenientNumber, so texts and numbers take the same path
 * before each adds its own check.
 */
#include "domain/entities/json_reading.h"

#include <cmath>
#include <string_view>

namespace jsonread {

std::optional<double> lenientNumber(const bj::value* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        const bj::string& text = value->get_string();
        return json::parseDecimalNumber(std::string_view(text.data(), text.size()));
    }
    return json::number(*value);
}

std::optional<qint64> lenientInteger(const bj::value* value)
{
    const auto read = lenientNumber(value);
    if (!read)
        return std::nullopt;
    // Throwing keeps a number that is present but unusable apart from an absent one, which gave
    // nullopt above.
    const auto integer = json::truncated(*read);
    if (!integer)
        throw ReadError(
            "Number " + json::plainNumber(*read).toStdString() + " is not a valid integer");
    return integer;
}

std::optional<double> lenientReal(const bj::value* value)
{
    const auto read = lenientNumber(value);
    if (!read || !std::isfinite(*read))
        return std::nullopt;
    return read;
}

bool lenientBool(const bj::value* value)
{
    if (!value)
        return false;
    if (value->is_bool())
        return value->get_bool();
    if (const auto read = json::number(*value))
        return *read != 0;
    // Texts are matched, not parsed: the number 2 reads as true, the text "2" as false.
    if (value->is_string()) {
        const bj::string& text = value->get_string();
        return text == "true" || text == "1";
    }
    return false;
}

} // namespace jsonread
