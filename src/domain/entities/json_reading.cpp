#include "domain/entities/json_reading.h"

#include "core/utils/number_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace jsonread {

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

} // namespace

std::optional<qint64> truncated(double value)
{
    // 2^63 is exact as a double; every finite double strictly inside (-2^63 - 1, 2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

std::optional<qint64> truncatedNumber(const bj::value& value)
{
    if (value.is_double())
        return truncated(value.get_double());
    return strictInteger(value);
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

QString toQString(bj::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString textForm(const bj::value& value)
{
    switch (value.kind()) {
    case bj::kind::string:
        return toQString(value.get_string());
    case bj::kind::int64:
        return QString::number(value.get_int64());
    case bj::kind::uint64:
        return QString::number(value.get_uint64());
    case bj::kind::double_:
        return Format::plain(value.get_double());
    case bj::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case bj::kind::null:
        return QStringLiteral("null");
    default: {
        const std::string text = bj::serialize(value);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    }
}

bool allNumbersFinite(const bj::value& value)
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

std::optional<double> lenientNumber(const bj::value* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        const bj::string& text = value->get_string();
        return parseDecimalNumber(std::string_view(text.data(), text.size()));
    }
    return number(*value);
}

std::optional<qint64> lenientInteger(const bj::value* value)
{
    const auto read = lenientNumber(value);
    if (!read)
        return std::nullopt;
    const auto integer = truncated(*read);
    if (!integer)
        throw ReadError("Number " + Format::plain(*read).toStdString() + " is not a valid integer");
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
    if (const auto read = number(*value))
        return *read != 0;
    if (value->is_string()) {
        const bj::string& text = value->get_string();
        return text == "true" || text == "1";
    }
    return false;
}

} // namespace jsonread
