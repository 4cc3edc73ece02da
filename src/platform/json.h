#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

// Small helpers around Boost.JSON: the one JSON codec of the client.
namespace json {

namespace bj = boost::json;
using Value = bj::value;
using Object = bj::object;
using Array = bj::array;

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole document; throws ParseError on malformed input or trailing garbage.
Value parse(const QByteArray& bytes);
// Like parse, but answers nullopt instead of throwing.
std::optional<Value> tryParse(const QByteArray& bytes);

// Compact JSON, keys in the object's order. Integers are written as integers; a double in plain
// decimal form with its shortest round-trip digits and never an exponent ("45.5", "50000.0",
// "0.0000001"), since not every reader of a request body takes "4.55E1"; a double that is not
// finite as null. parseExact (json_exact.h) reads such a double back exactly.
QByteArray serialize(const Value& value);
// A finite number in its shortest JSON form, a whole number without a point ("0", "1.5",
// "100000", "1e-07", "1e+300"). For the price history and the onboarding token, whose readers
// expect this form.
QByteArray numberText(double number);

inline QString toQString(bj::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline bj::string fromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return bj::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
inline bj::string_view key(const char* text) { return bj::string_view(text); }

// Typed lookups on an object; a missing key or a value of another kind answers nullopt.
const Value* find(const Object& object, bj::string_view key);
std::optional<QString> getString(const Object& object, bj::string_view key);
std::optional<bool> getBool(const Object& object, bj::string_view key);
// An integer stored as a JSON integer (no decimal point or exponent).
std::optional<qint64> getInt(const Object& object, bj::string_view key);
// Any JSON number as a double.
std::optional<double> getNumber(const Object& object, bj::string_view key);
const Object* getObject(const Object& object, bj::string_view key);
const Array* getArray(const Object& object, bj::string_view key);
// The value under `key` unless it is missing or null.
inline const Value* present(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value && !value->is_null() ? value : nullptr;
}
// The text form (textForm) of the value under `key`; empty when it is missing or null.
QString textFormOrEmpty(const Object& object, bj::string_view key);

// Inline: the server-list read calls these for every field of every row.
// A JSON integer (written without point or exponent) that fits 64 bits.
inline std::optional<qint64> strictInteger(const Value& value)
{
    if (value.is_int64())
        return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<qint64>(value.get_uint64());
    return std::nullopt;
}
// Any JSON number as a double.
inline std::optional<double> number(const Value& value)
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
std::optional<qint64> truncatedNumber(const Value& value);
// False when any number inside the value is not finite (the parser reads 1e400 as infinity).
bool allNumbersFinite(const Value& value);

// "[+-]?[0-9]+" fitting 64 bits; nothing else (no blanks, no point, no hex).
std::optional<qint64> parseDecimalInteger(std::string_view text);
std::optional<qint64> parseDecimalInteger(QStringView text);
// "[+-]?(digits[.digits]|.digits)([eE][+-]?digits)?" with a finite result; nothing else.
std::optional<double> parseDecimalNumber(std::string_view text);
std::optional<double> parseDecimalNumber(QStringView text);

// The shortest text that reads back as the same double; a whole number keeps one decimal
// ("2.0"); below 1e-6 or from 1e21 up in exponent form ("1e-7", "1.5e+21"); "NaN",
// "Infinity", "-Infinity".
QString plainNumber(double value);
// The text form of a value: a string as it is, a number in its plain form ("12", "12.5",
// "12.0"), true, false, null as "null", objects and lists serialised.
QString textForm(const Value& value);

bj::array fromStringList(const QStringList& list);

} // namespace json
