/*
 * Reads JSON bytes into Boost.JSON values, writes values back as compact text, and converts
 * between numbers and their decimal text. Reading has two paths: parse() uses Boost's own parser,
 * while parseExact() drives the same grammar through a handler that reads fractions and exponents
 * again with correct rounding. The byte array forms throw ParseError, and the try forms turn that
 * into an empty optional. Writing recurses through the value, and its doubles share their digit
 * generation with plainNumber(). The object getters report a missing key and a value of the wrong
 * kind alike, as empty or null. The functions keep no state between calls.
 */
#include "platform/json.h"
#include "platform/json_exact.h"

#include <boost/json/basic_parser_impl.hpp>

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

    // Compares with ASCII directly, so the answer does not depend on the locale and a negative
    // char is simply no digit.
    bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Narrows a text to ASCII; any other character makes it unreadable as a number.
    std::optional<std::string> asciiOf(QStringView text)
    {
        std::string out;
        out.reserve(static_cast<std::size_t>(text.size()));
        for (QChar c : text) {
            // The check keeps the cast below lossless, and it also turns away digits of other
            // scripts. An empty text passes as an empty string, which the number readers then
            // refuse themselves.
            if (c.unicode() > 0x7f)
                return std::nullopt;
            out.push_back(static_cast<char>(c.unicode()));
        }
        return out;
    }

    // Shortest round-trip digits and decimal exponent: value = d.ddd x 10^exponent.
    struct ShortestDigits {
        // Without sign or point, and at least one digit long: 1500 is held as "15" with exponent
        // 3.
        std::string digits;
        int exponent = 0;
    };

    // Needs a finite magnitude without a sign. An infinity is written as "inf", which has no 'e'
    // for the search below to find, and a minus sign would end up among the digits. The callers
    // sort out those values and pass the result of fabs.
    ShortestDigits shortestDigits(double magnitude)
    {
        // A double's shortest scientific form needs at most 17 digits, a point and a short
        // exponent, so 64 characters are enough and the error code is not looked at.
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
        // from_chars accepts a minus sign but not a plus, so a plus is stepped over. "1.5e+03"
        // gives 3 and "2.5e-04" gives -4.
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0),
            text.data() + text.size(), out.exponent);
        return out;
    }

    // The digits of a finite, non-zero magnitude written out without an exponent; a whole
    // number ends in ".0".
    void appendDecimal(std::string& out, const ShortestDigits& shortest)
    {
        const std::string& digits = shortest.digits;
        const int count = static_cast<int>(digits.size());
        // How many digits stand before the point. Zero or less means that the value is below 1.
        const int integerDigits = shortest.exponent + 1;
        if (integerDigits <= 0) {
            out += "0.";
            // For 0.00025 the digits are "25" and the exponent is -4, so integerDigits is -3 and
            // three zeros go between "0." and "25".
            out.append(static_cast<std::size_t>(-integerDigits), '0');
            out += digits;
        } else if (integerDigits >= count) {
            out += digits;
            // For 1500 the digits "15" must fill four places, so two zeros follow and the result
            // is "1500.0". A huge value is filled up the same way: 1e300 takes 301 digits before
            // its ".0".
            out.append(static_cast<std::size_t>(integerDigits - count), '0');
            out += ".0";
        } else {
            // For 12.5 the digits are "125" and integerDigits is 2, which puts the point after
            // "12".
            out.append(digits, 0, static_cast<std::size_t>(integerDigits));
            out += '.';
            out.append(digits, static_cast<std::size_t>(integerDigits));
        }
    }

    void writeDouble(std::string& out, double value)
    {
        // JSON has no notation for NaN or the infinities. They read back as null and no longer as
        // numbers, so a caller that cares can ask allNumbersFinite() first.
        if (!std::isfinite(value)) {
            out += "null";
            return;
        }
        // signbit instead of a comparison with zero, because negative zero is not less than zero
        // and would lose its sign; it comes out as "-0.0".
        if (std::signbit(value))
            out += '-';
        if (value == 0) {
            out += "0.0";
            return;
        }
        appendDecimal(out, shortestDigits(std::fabs(value)));
    }

    template <typename Integer> void writeInteger(std::string& out, Integer value)
    {
        // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion
        // cannot run out of room.
        std::array<char, 24> buffer {};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out.append(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    }

    // Escaped as Boost.JSON escapes: the quote, the backslash and control codes; every other
    // byte, UTF-8 included, as it is.
    void writeString(std::string& out, bj::string_view text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        out += '"';
        // Start of the run that is not copied yet. Plain bytes are only counted, then appended in
        // one go when an escape or the end is reached: for a"b the quote at index 1 flushes "a"
        // and moves this to 2, and the last append adds "b".
        std::size_t plainFrom = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, UTF-8 bytes above 0x7f are negative and would pass for control
            // codes below 0x20 without this cast.
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            out.append(text.data() + plainFrom, i - plainFrom);
            plainFrom = i + 1;
            out += '\\';
            switch (c) {
            case '"':
            case '\\':
                out += static_cast<char>(c);
                break;
            case '\b':
                out += 'b';
                break;
            case '\t':
                out += 't';
                break;
            case '\n':
                out += 'n';
                break;
            case '\f':
                out += 'f';
                break;
            case '\r':
                out += 'r';
                break;
            default:
                out += "u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            }
        }
        // The tail after the last escape, or the whole text if nothing was escaped.
        out.append(text.data() + plainFrom, text.size() - plainFrom);
        out += '"';
    }

    // Appends to out and calls itself for each nested item, so the call stack grows with the depth
    // of the value. Members are written in the order the object holds them, without any
    // whitespace.
    void writeValue(std::string& out, const Value& value)
    {
        switch (value.kind()) {
        case bj::kind::null:
            out += "null";
            return;
        case bj::kind::bool_:
            out += value.get_bool() ? "true" : "false";
            return;
        case bj::kind::int64:
            writeInteger(out, value.get_int64());
            return;
        case bj::kind::uint64:
            writeInteger(out, value.get_uint64());
            return;
        case bj::kind::double_:
            writeDouble(out, value.get_double());
            return;
        case bj::kind::string:
            writeString(out, value.get_string());
            return;
        case bj::kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : value.get_array()) {
                if (!first)
                    out += ',';
                first = false;
                writeValue(out, item);
            }
            out += ']';
            return;
        }
        case bj::kind::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.get_object()) {
                if (!first)
                    out += ',';
                first = false;
                writeString(out, member.key());
                out += ':';
                writeValue(out, member.value());
            }
            out += '}';
            return;
        }
        }
    }

    // Both readers start from these options, so they agree on the grammar: invalid UTF-8 is an
    // error, and Boost's defaults go on refusing comments and trailing commas.
    bj::parse_options strictOptions()
    {
        bj::parse_options options;
        options.allow_invalid_utf8 = false;
        return options;
    }

    // Builds the value as Boost.JSON's own parser does, except that each fraction or exponent
    // is read again from its text with from_chars, which rounds correctly.
    struct ExactNumbers {
        // basic_parser requires these four limits of its handler and reports an error when a
        // document exceeds one.
        static constexpr std::size_t max_object_size = bj::object::max_size();
        static constexpr std::size_t max_array_size = bj::array::max_size();
        static constexpr std::size_t max_key_size = bj::string::max_size();
        static constexpr std::size_t max_string_size = bj::string::max_size();

        // Holds finished values until their container closes. Children are pushed first, and the
        // end callback then folds them into one value.
        bj::value_stack stack;
        // The text of a number that arrived in parts.
        std::string number;

        // Returning true tells the parser to go on. No callback here stops the parse, so errors
        // come from the parser itself.
        bool on_document_begin(bj::error_code&) { return true; }
        bool on_document_end(bj::error_code&) { return true; }
        bool on_object_begin(bj::error_code&) { return true; }
        bool on_object_end(std::size_t n, bj::error_code&)
        {
            // n counts members, each a key and a value on the stack. When a key occurs twice,
            // Boost keeps the last one.
            stack.push_object(n);
            return true;
        }
        bool on_array_begin(bj::error_code&) { return true; }
        bool on_array_end(std::size_t n, bj::error_code&)
        {
            stack.push_array(n);
            return true;
        }
        bool on_key_part(bj::string_view s, std::size_t, bj::error_code&)
        {
            // A key or string can arrive in several parts. They gather on the stack until push_key
            // or push_string adds the last part and completes the text.
            stack.push_chars(s);
            return true;
        }
        bool on_key(bj::string_view s, std::size_t, bj::error_code&)
        {
            stack.push_key(s);
            return true;
        }
        bool on_string_part(bj::string_view s, std::size_t, bj::error_code&)
        {
            stack.push_chars(s);
            return true;
        }
        bool on_string(bj::string_view s, std::size_t, bj::error_code&)
        {
            stack.push_string(s);
            return true;
        }
        bool on_number_part(bj::string_view s, bj::error_code&)
        {
            // The parser hands over only the last part when the number ends, so the earlier ones
            // have to be kept for on_double.
            number.append(s.data(), s.size());
            return true;
        }
        bool on_int64(std::int64_t i, bj::string_view, bj::error_code&)
        {
            // An integer is already exact, so its text is not needed. It must still be cleared, or
            // it would be put in front of the digits of a later fraction that arrives in parts.
            number.clear();
            stack.push_int64(i);
            return true;
        }
        bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&)
        {
            number.clear();
            stack.push_uint64(u);
            return true;
        }
        bool on_double(double approximate, bj::string_view s, bj::error_code&)
        {
            // With no earlier parts, s is the whole number and can be read without a copy.
            // Otherwise the parts are joined first: "0.12" and "34" must be read as "0.1234".
            if (number.empty()) {
                stack.push_double(exactDouble(std::string_view(s.data(), s.size()), approximate));
                return true;
            }
            number.append(s.data(), s.size());
            stack.push_double(exactDouble(number, approximate));
            number.clear();
            return true;
        }
        bool on_bool(bool b, bj::error_code&)
        {
            stack.push_bool(b);
            return true;
        }
        bool on_null(bj::error_code&)
        {
            stack.push_null();
            return true;
        }
        bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
        bool on_comment(bj::string_view, bj::error_code&) { return true; }
    };

} // namespace

Value parse(const QByteArray& bytes)
{
    bj::error_code error;
    Value value
        = bj::parse(bj::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
            error, {}, strictOptions());
    // An empty or unfinished document ends here too, as a parse error.
    if (error)
        throw ParseError(error.message());
    return value;
}

// Only ParseError becomes an empty optional; other exceptions, such as a failed allocation, pass
// through. The document "null" is a success and gives an optional that holds a null value.
std::optional<Value> tryParse(const QByteArray& bytes)
{
    try {
        return parse(bytes);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

// Reports failure through error and returns a null value then, which looks the same as a parsed
// "null". Callers must check error before they use the result.
Value parseExact(
    std::string_view text, bj::error_code& error, bj::storage_ptr storage, std::size_t maxDepth)
{
    bj::parse_options options = strictOptions();
    options.max_depth = maxDepth;
    bj::basic_parser<ExactNumbers> parser(options);
    // The storage has to be set before the first value is pushed, because the stack builds its
    // values in it.
    parser.handler().stack.reset(std::move(storage));
    // The false says that no more text will follow, so a document that breaks off is an error
    // instead of a wait for the rest.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
    // The parser stops after one complete value and the whitespace behind it. For "1 2" it leaves
    // the "2" unread without an error of its own.
    if (!error && used < text.size())
        error = bj::error::extra_data;
    if (error)
        return nullptr;
    return parser.handler().stack.release();
}

Value parseExact(const QByteArray& bytes)
{
    bj::error_code error;
    Value value = parseExact(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
    if (error)
        throw ParseError(error.message());
    return value;
}

// parsed must be the parser's reading of the same text, since it is the result whenever a second
// reading is not needed or does not succeed.
double exactDouble(std::string_view text, double parsed)
{
    // So short a text without an exponent has a mantissa below 10^15 and a small power of ten,
    // both exact as doubles, so a single division rounds correctly. 0.1 is kept as parsed, while
    // 0.1234567890123456, at 18 characters, is read again.
    if (text.size() <= 15 && text.find_first_of("eE") == std::string_view::npos)
        return parsed;
    double exact = 0;
    const char* end = text.data() + text.size();
    // The new value counts only if the whole text was consumed, hence the comparison of ptr with
    // end below.
    const auto result = std::from_chars(text.data(), end, exact);
    // Out of range either way: keep the parser's infinity or zero.
    return result.ec == std::errc() && result.ptr == end ? exact : parsed;
}

std::optional<Value> tryParseExact(const QByteArray& bytes)
{
    try {
        return parseExact(bytes);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

QByteArray serialize(const Value& value)
{
    std::string text;
    writeValue(text, value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray numberText(double number)
{
    // Fixed notation in the range where it stays short, as JavaScript writes numbers.
    const double size = std::fabs(number);
    // 1e20 is written out in full and 1e21 gets an exponent. Unlike serialize() and plainNumber(),
    // this adds no ".0" to a whole number: 5 gives "5".
    const bool fixed = size == 0 || (size >= 1e-6 && size < 1e21);
    char buffer[64];
    const auto [end, error] = fixed
        ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed)
        : std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return QByteArrayLiteral("0");
    return QByteArray(buffer, static_cast<qsizetype>(end - buffer));
}

// Null only when the key is absent; a member that holds JSON null still gives a pointer. The
// pointer leads into object and must not be used after that member is changed or removed.
const Value* find(const Object& object, bj::string_view key) { return object.if_contains(key); }

QString textFormOrEmpty(const Object& object, bj::string_view key)
{
    const Value* value = present(object, key);
    return value ? textForm(*value) : QString();
}

// Strict about the kind: a number is not turned into text here, as it would be by
// textFormOrEmpty().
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

// The result points into object, so it must not outlive it. A member of another kind gives null,
// just as a missing one does.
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
    // The range has to be checked before the cast, because converting a double that does not fit
    // is undefined behaviour. The lower bound itself passes, since -2^63 is a valid qint64, while
    // 2^63 is not.
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    // Rounds toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<qint64>(std::trunc(value));
}

std::optional<qint64> truncatedNumber(const Value& value)
{
    // Only a double loses its fraction here, so 3.9 gives 3; the other kinds are left to
    // strictInteger().
    if (value.is_double())
        return truncated(value.get_double());
    return strictInteger(value);
}

// Walks the value depth first and stops at the first NaN or infinity. Empty containers and values
// that are not doubles count as finite.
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

// Takes one optional sign and then digits only, so spaces, points and exponents are refused.
// Leading zeros are fine: "007" gives 7.
std::optional<qint64> parseDecimalInteger(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative))
        text.remove_prefix(1);
    // Catches the empty text as well as a sign standing alone.
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        // A second sign, as in "+-5", fails here.
        if (!isDigit(c))
            return std::nullopt;
    }
    // Read the magnitude unsigned so that -9223372036854775808 still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error]
        = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    // A magnitude beyond 64 bits is reported as an error; one that fits into 64 bits can still be
    // too large for qint64, which the checks below decide.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    if (!negative)
        return magnitude <= max ? std::optional<qint64>(static_cast<qint64>(magnitude))
                                : std::nullopt;
    // A negative number may reach one further than a positive one, up to 2^63.
    if (magnitude > max + 1)
        return std::nullopt;
    // 2^63 has no positive qint64 to negate, so the minimum is returned directly.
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
    // The sign is kept out of the conversion because from_chars refuses a plus. It is put back at
    // the end.
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers and "."
    // is not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponentDigits;
        // An 'e' needs at least one digit after it: "1e" and "1e+" are refused.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Whatever follows the number, a space included, makes the text unreadable.
    if (i != n)
        return std::nullopt;
    const bool negative = text.front() == '-';
    double result = 0;
    const auto [end, error] = std::from_chars(
        text.data() + mantissaStart, text.data() + n, result, std::chars_format::general);
    // An out-of-range result reports result_out_of_range; either way it is no usable number.
    if (error != std::errc() || end != text.data() + n || !std::isfinite(result))
        return std::nullopt;
    // Negating the result keeps the sign of zero: "-0" gives negative zero.
    return negative ? -result : result;
}

std::optional<double> parseDecimalNumber(QStringView text)
{
    const auto ascii = asciiOf(text);
    return ascii ? parseDecimalNumber(std::string_view(*ascii)) : std::nullopt;
}

QString plainNumber(double value)
{
    // NaN and the infinities must be gone before shortestDigits(), which relies on a finite value.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const bool negative = std::signbit(value);
    if (value == 0)
        return negative ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const ShortestDigits shortest = shortestDigits(std::fabs(value));
    const std::string& digits = shortest.digits;
    std::string text = negative ? "-" : "";
    // Very small and very large values get an exponent: 1.5e-7 gives "1.5e-7" and 1e21 gives
    // "1e+21". The bounds themselves differ: 0.000001 has exponent -6 and is still written out.
    if (shortest.exponent < -6 || shortest.exponent >= 21) {
        text += digits.front();
        // A single digit gets no point, so the text is "1e+21" and not "1.e+21".
        if (digits.size() > 1)
            text += '.' + digits.substr(1);
        text += shortest.exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(shortest.exponent));
    } else {
        appendDecimal(text, shortest);
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A string comes back bare, without quotes or escapes, so the string "true" and the boolean true
// give the same text.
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
        // Arrays and objects become compact JSON. Doubles inside them follow writeDouble(), so
        // 1e21 is written out in full there and a NaN appears as null, unlike a double passed in
        // directly.
        return cappedText(QByteArrayView(json::serialize(value)));
    }
}

} // namespace json
