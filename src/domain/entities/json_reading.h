#pragma once

#include <QString>
#include <QStringView>

#include <boost/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

// Shared readers for the models built from service replies. "Text form" and the lenient readers
// follow the service's habits: numbers may come as texts, texts as numbers.
namespace jsonread {

namespace bj = boost::json;

// A value that a model cannot take (for example an id that cannot become an integer).
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JSON integer (written without point or exponent) that fits 64 bits.
inline std::optional<qint64> strictInteger(const bj::value& value)
{
    if (value.is_int64())
        return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<qint64>(value.get_uint64());
    return std::nullopt;
}

// Any JSON number as a double.
inline std::optional<double> number(const bj::value& value)
{
    switch (value.kind()) {
    case bj::kind::double_:
        return value.get_double();
    case bj::kind::int64:
        return static_cast<double>(value.get_int64());
    case bj::kind::uint64:
        return static_cast<double>(value.get_uint64());
    default:
        return std::nullopt;
    }
}
// A finite double truncated toward zero, when the result fits 64 bits.
std::optional<qint64> truncated(double value);
// Any JSON number truncated toward zero, when it fits 64 bits.
std::optional<qint64> truncatedNumber(const bj::value& value);

// "[+-]?[0-9]+" fitting 64 bits; nothing else (no blanks, no point, no hex).
std::optional<qint64> parseDecimalInteger(std::string_view text);
std::optional<qint64> parseDecimalInteger(QStringView text);
// "[+-]?(digits[.digits]|.digits)([eE][+-]?digits)?" with a finite result; nothing else.
std::optional<double> parseDecimalNumber(std::string_view text);
std::optional<double> parseDecimalNumber(QStringView text);

// A value as text: a text as it is, a number in its plain form (12, 12.5, 12.0), true/false,
// null as "null", objects and lists as JSON.
QString textForm(const bj::value& value);
QString toQString(bj::string_view text);

// False when any number inside the value is not finite (the parser reads 1e400 as infinity).
bool allNumbersFinite(const bj::value& value);

// Lenient readers: a number as it comes, a text parsed as a number; anything else, and a
// missing value (nullptr), is nullopt.
std::optional<double> lenientNumber(const bj::value* value);
// Like lenientNumber, without infinities (the parser reads 1e400 as infinity).
std::optional<double> lenientReal(const bj::value* value);
// Like lenientNumber, then truncated; throws ReadError when the number cannot become an integer.
std::optional<qint64> lenientInteger(const bj::value* value);
// A boolean as it comes, a number unless zero, exactly the texts "true" and "1"; else false.
bool lenientBool(const bj::value* value);

} // namespace jsonread
