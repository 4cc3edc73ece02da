#include "platform/json.h"

#include "platform/service_text.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace json {

namespace {

    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Narrows a text to ASCII; any other character makes it unreadable as a number.
    std::optional<std::string> asciiOf(QStringView text)
    {
        std::string out;
        out.reserve(static_cast<std::size_t>(text.size()));
        for (QChar c : text) {
            if (c.unicode() > 0x7f)
                return std::nullopt;
            out.push_back(static_cast<char>(c.unicode()));
        }
        return out;
    }

    // Shortest round-trip digits and decimal exponent: value = d.ddd x 10^exponent.
    struct ShortestDigits {
        std::string digits;
        int exponent = 0;
    };

    ShortestDigits shortestDigits(double magnitude)
    {
        std::array<char, 64> buffer {};
        const auto result = std::to_chars(
            buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
        const std::string_view text(
            buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
        const std::size_t e = text.find('e');
        ShortestDigits out;
        for (char c : text.substr(0, e)) {
            if (c != '.')
                out.digits.push_back(c);
        }
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0),
            text.data() + text.size(), out.exponent);
        return out;
    }

} // namespace

Value parse(const QByteArray& bytes)
{
    bj::error_code error;
    bj::parse_options options;
    options.allow_invalid_utf8 = false;
    Value value
        = bj::parse(bj::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
            error, {}, options);
    if (error)
        throw ParseError(error.message());
    return value;
}

std::optional<Value> tryParse(const QByteArray& bytes)
{
    try {
        return parse(bytes);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

QByteArray serialize(const Value& value)
{
    const std::string text = bj::serialize(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray numberText(double number)
{
    // Fixed notation in the range where it stays short, as JavaScript writes numbers.
    const double size = std::fabs(number);
    const bool fixed = size == 0 || (size >= 1e-6 && size < 1e21);
    char buffer[64];
    const auto [end, error] = fixed
        ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed)
        : std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return QByteArrayLiteral("0");
    return QByteArray(buffer, static_cast<qsizetype>(end - buffer));
}

const Value* find(const Object& object, bj::string_view key) { return object.if_contains(key); }

std::optional<QString> getString(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_string());
}

std::optional<bool> getBool(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value || !value->is_bool())
        return std::nullopt;
    return value->get_bool();
}

std::optional<qint64> getInt(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? strictInteger(*value) : std::nullopt;
}

std::optional<double> getNumber(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? number(*value) : std::nullopt;
}

const Object* getObject(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? value->if_object() : nullptr;
}

const Array* getArray(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? value->if_array() : nullptr;
}

bj::array fromStringList(const QStringList& list)
{
    bj::array array;
    array.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        array.emplace_back(fromQString(item));
    return array;
}

std::optional<qint64> truncated(double value)
{
    // 2^63 is exact as a double; every finite double strictly inside (-2^63 - 1, 2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

std::optional<qint64> truncatedNumber(const Value& value)
{
    if (value.is_double())
        return truncated(value.get_double());
    return strictInteger(value);
}

bool allNumbersFinite(const Value& value)
{
    switch (value.kind()) {
    case bj::kind::double_:
        return std::isfinite(value.get_double());
    case bj::kind::object:
        for (const auto& member : value.get_object()) {
            if (!allNumbersFinite(member.value()))
                return false;
        }
        return true;
    case bj::kind::array:
        for (const auto& item : value.get_array()) {
            if (!allNumbersFinite(item))
                return false;
        }
        return true;
    default:
        return true;
    }
}

std::optional<qint64> parseDecimalInteger(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
    }
    // Read the magnitude unsigned so that -9223372036854775808 still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error]
        = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    if (!negative)
        return magnitude <= max ? std::optional<qint64>(static_cast<qint64>(magnitude))
                                : std::nullopt;
    if (magnitude > max + 1)
        return std::nullopt;
    return magnitude == max + 1 ? std::numeric_limits<qint64>::min()
                                : -static_cast<qint64>(magnitude);
}

std::optional<qint64> parseDecimalInteger(QStringView text)
{
    const auto ascii = asciiOf(text);
    return ascii ? parseDecimalInteger(std::string_view(*ascii)) : std::nullopt;
}

std::optional<double> parseDecimalNumber(std::string_view text)
{
    // Check the grammar first: from_chars would also take "inf", "nan" and hex floats.
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const bool negative = text.front() == '-';
    double result = 0;
    const auto [end, error] = std::from_chars(
        text.data() + mantissaStart, text.data() + n, result, std::chars_format::general);
    // An out-of-range result reports result_out_of_range; either way it is no usable number.
    if (error != std::errc() || end != text.data() + n || !std::isfinite(result))
        return std::nullopt;
    return negative ? -result : result;
}

std::optional<double> parseDecimalNumber(QStringView text)
{
    const auto ascii = asciiOf(text);
    return ascii ? parseDecimalNumber(std::string_view(*ascii)) : std::nullopt;
}

QString plainNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const bool negative = std::signbit(value);
    if (value == 0)
        return negative ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const ShortestDigits shortest = shortestDigits(std::fabs(value));
    const std::string& digits = shortest.digits;
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    if (shortest.exponent < -6 || shortest.exponent >= 21) {
        text += digits.front();
        if (count > 1)
            text += '.' + digits.substr(1);
        text += shortest.exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(shortest.exponent));
    } else {
        const int integerDigits = shortest.exponent + 1;
        if (integerDigits <= 0)
            text += "0." + std::string(static_cast<std::size_t>(-integerDigits), '0') + digits;
        else if (integerDigits >= count)
            text += digits + std::string(static_cast<std::size_t>(integerDigits - count), '0')
                + ".0";
        else
            text += digits.substr(0, static_cast<std::size_t>(integerDigits)) + '.'
                + digits.substr(static_cast<std::size_t>(integerDigits));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString textForm(const Value& value)
{
    switch (value.kind()) {
    case bj::kind::string:
        return toQString(value.get_string());
    case bj::kind::int64:
        return QString::number(value.get_int64());
    case bj::kind::uint64:
        return QString::number(value.get_uint64());
    case bj::kind::double_:
        return plainNumber(value.get_double());
    case bj::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case bj::kind::null:
        return QStringLiteral("null");
    default:
        return cappedText(QByteArrayView(json::serialize(value)));
    }
}

} // namespace json
