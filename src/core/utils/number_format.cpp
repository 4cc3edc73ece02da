/*
 * Turns doubles and dates into display text. fixed() does the rounding, on the full decimal
 * expansion held as characters, and trimmed(), money() and dollars() build on it; balance() goes
 * through ExactDecimal instead and cuts. The money functions ask money::isFigure first and give
 * the dash when it refuses. Dates go through one fixed locale, whatever the system uses.
 */
#include "core/utils/number_format.h"

#include "core/utils/exact_decimal.h"
#include "core/utils/money_amount.h"
#include "platform/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace Format {

namespace {

    constexpr int kMaxDecimals = 20;

    // How many fractional decimal digits the exact value of a finite double has.
    int exactFractionDigits(double magnitude)
    {
        if (magnitude == 0)
            return 0;
        int exponent = 0;
        const double mantissa = std::frexp(magnitude, &exponent);
        // The mantissa is in [0.5, 1), so scaling by 2^53 gives a whole number without loss. Its
        // lowest set bit shows where the value ends in binary, and a value ending at 2^-k has
        // exactly k decimals: 0.125 is 0.5 × 2^-2, the lowest bit is -2 − 53 + 52 = -3, hence 3
        // digits.
        const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
        const int lowestBit = exponent - 53 + std::countr_zero(bits);
        return lowestBit < 0 ? -lowestBit : 0;
    }

    void groupThousands(std::string& integerDigits)
    {
        // Goes from right to left so that an insertion does not move the places still to come:
        // "1234567" gets a comma at 4, then at 1. Expects digits only, without a sign.
        for (auto i = static_cast<std::ptrdiff_t>(integerDigits.size()) - 3; i > 0; i -= 3)
            integerDigits.insert(static_cast<std::size_t>(i), 1, ',');
    }

    // Judges the finished text, because -0.004 becomes zero only once it is brought to two
    // decimals; callers ask before they add the sign.
    bool isZeroText(const std::string& text)
    {
        return std::all_of(
            text.begin(), text.end(), [](char c) { return c == '0' || c == '.' || c == ','; });
    }

} // namespace

QString plain(double value) { return json::plainNumber(value); }

QString fixed(double value, int decimals, Grouping grouping)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (!std::isfinite(value) || std::fabs(value) >= 1e21)
        return plain(value);
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    const double magnitude = std::fabs(value);

    // The exact decimal expansion, so that only the first dropped digit decides the rounding.
    const int precision = std::max(exactFractionDigits(magnitude), decimals + 1);
    // Large enough for the longest expansion: the smallest double, 2^-1074, has 1074 fraction
    // digits, and values from 1e21 up have already left, so the integer part has at most 21.
    std::array<char, 1200> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
        std::chars_format::fixed, precision);
    const std::string_view exact(
        buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    // Always found: the precision is at least decimals + 1, so there is a point and also the
    // dropped digit tested below.
    const std::size_t point = exact.find('.');

    // Keep the integer digits and `decimals` fraction digits as one digit run, then round it.
    std::string digits(exact.substr(0, point));
    digits += exact.substr(point + 1, static_cast<std::size_t>(decimals));
    if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        // Carries through trailing nines: 99.96875 at one decimal is the run "999" with a 6
        // dropped, which becomes "000" and then "1000". The integer part is therefore measured
        // from the new length, giving "100.0".
        auto i = static_cast<std::ptrdiff_t>(digits.size()) - 1;
        for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
            digits[static_cast<std::size_t>(i)] = '0';
        if (i >= 0)
            ++digits[static_cast<std::size_t>(i)];
        else
            digits.insert(digits.begin(), '1');
    }
    const std::size_t newIntegerCount = digits.size() - static_cast<std::size_t>(decimals);
    std::string integerPart = digits.substr(0, newIntegerCount);
    if (grouping == Grouping::Thousands)
        groupThousands(integerPart);
    std::string text = integerPart;
    if (decimals > 0)
        text += '.' + digits.substr(newIntegerCount);
    if (value < 0 && !isZeroText(text))
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString trimmed(double value, int maxDecimals, int minDecimals, Grouping grouping)
{
    QString text = fixed(value, maxDecimals, grouping);
    const qsizetype point = text.indexOf(u'.');
    // Without a point the zeros are part of the number, as in "1200". Exponent text, which fixed()
    // gives from 1e21 up, has no padding to trim.
    if (point < 0 || text.contains(u'e'))
        return text;
    qsizetype end = text.size();
    const qsizetype keep = point + 1 + std::max(0, minDecimals);
    while (end > keep && text[end - 1] == u'0')
        --end;
    // The point goes too when no digit is left behind it: "5.000" shrinks to "5." and then to "5".
    if (end == point + 1)
        end = point;
    text.truncate(end);
    return text;
}

QString money(double value, int decimals, Grouping grouping)
{
    if (!::money::isFigure(value))
        return unreadable.toString();
    return fixed(value, decimals, grouping);
}

QString balance(double value, int decimals, Grouping grouping)
{
    const auto exact = ::money::isFigure(value) ? ExactDecimal::fromDouble(value) : std::nullopt;
    if (!exact)
        return unreadable.toString();
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    // Plain digits without an exponent: below the money limit the integer part is short.
    const std::string plainText = exact->toString().toStdString();
    const bool negative = plainText.front() == '-';
    const std::size_t start = negative ? 1 : 0;
    const std::size_t point = plainText.find('.');
    std::string integerPart
        = plainText.substr(start, point == std::string::npos ? std::string::npos : point - start);
    std::string fraction = point == std::string::npos ? std::string() : plainText.substr(point + 1);
    // Cuts or pads as needed and never rounds: at two decimals "605" becomes "60", and a missing
    // fraction becomes "00".
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    if (grouping == Grouping::Thousands)
        groupThousands(integerPart);
    std::string text = integerPart;
    if (decimals > 0)
        text += '.' + fraction;
    if (negative && !isZeroText(text))
        text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString dollars(double value, int decimals, Grouping grouping)
{
    if (!::money::isFigure(value))
        return unreadable.toString();
    const QString amount = fixed(value, decimals, grouping);
    // The sign is already in front, so "$" goes in behind it. A value that rounds to zero brings
    // no sign and gives "$0.00".
    if (amount.startsWith(u'-'))
        return QStringLiteral("-$") + QStringView(amount).mid(1);
    return u'$' + amount;
}

const QLocale& locale()
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english;
}

QString date(const QDate& date, QStringView pattern) { return locale().toString(date, pattern); }

QString dateTime(const QDateTime& dateTime, QStringView pattern)
{
    return locale().toString(dateTime, pattern);
}

} // namespace Format
