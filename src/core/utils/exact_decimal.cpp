/*
 * Does decimal arithmetic on strings of digit characters. The factories and the subtraction build
 * a raw digit run with a scale and finish in normalize(), which gives each value a single form.
 * Comparison and subtraction first bring both runs to one scale and length through aligned();
 * rounding and truncation to 64-bit units share unitsAt().
 */
#include "core/utils/exact_decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

// Both digit runs with `scale` fraction digits, left-padded to one length.
std::pair<std::string, std::string> aligned(
    const std::string& a, int aScale, const std::string& b, int bScale)
{
    // 1.5 ("15", scale 1) against 12.25 ("1225", scale 2) becomes "0150" and "1225". With scale
    // and length equal, the order of the strings is the order of the numbers, which compare() and
    // operator- rely on.
    const int scale = std::max(aScale, bScale);
    std::string left = a + std::string(std::size_t(scale - aScale), '0');
    std::string right = b + std::string(std::size_t(scale - bScale), '0');
    const std::size_t length = std::max(left.size(), right.size());
    left.insert(0, length - left.size(), '0');
    right.insert(0, length - right.size(), '0');
    return { std::move(left), std::move(right) };
}

// Of two runs of one length.
std::string sum(const std::string& a, const std::string& b)
{
    // The extra place takes the last carry: "95" and "07" give "102". Without a carry it stays '0'
    // and normalize() strips it.
    std::string out(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const int digit = (a[i] - '0') + (b[i] - '0') + carry;
        out[i + 1] = char('0' + digit % 10);
        carry = digit / 10;
    }
    out[0] = char('0' + carry);
    return out;
}

// a − b for runs of one length with a ≥ b.
std::string difference(const std::string& a, const std::string& b)
{
    std::string out(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        // Lies between -10 and 9, so one borrowed ten is enough: 0 − 9 − 1 writes 0 and borrows
        // again. As a ≥ b, no borrow is left over at the end.
        int digit = (a[i] - '0') - (b[i] - '0') - borrow;
        borrow = digit < 0 ? 1 : 0;
        out[i] = char('0' + digit + 10 * borrow);
    }
    return out;
}

} // namespace

std::optional<ExactDecimal> ExactDecimal::fromDigits(QStringView integer, QStringView fraction)
{
    ExactDecimal value;
    value._digits.reserve(std::size_t(integer.size() + fraction.size()));
    for (const QStringView part : { integer, fraction }) {
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value._digits.push_back(char(c.unicode()));
        }
    }
    // "12" and "50" arrive here as "1250" with scale 2, which normalize() shortens to "125" with
    // scale 1. Two empty parts give zero.
    value._scale = int(fraction.size());
    value.normalize();
    return value;
}

std::optional<ExactDecimal> ExactDecimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Without a precision to_chars writes the shortest form that reads back: "1.23456789e-02".
    std::array<char, 64> buffer {};
    const auto written = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view text(buffer.data(), std::size_t(written.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    ExactDecimal result;
    result._negative = text.front() == '-';
    int fractionDigits = 0;
    bool point = false;
    for (const char c : text.substr(0, e)) {
        if (c == '.')
            point = true;
        else if (c >= '0' && c <= '9') {
            result._digits.push_back(c);
            fractionDigits += point ? 1 : 0;
        }
    }
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    // from_chars takes a minus sign but no plus; with the plus left in, parsing would fail and the
    // exponent would stay 0.
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // 1.23456789e-02 has 8 fraction digits and exponent -2, so the scale is 10. 1.5e+03 gives 1 −
    // 3 = -2, and as a scale may not be negative, two zeros are appended instead: "1500" with
    // scale 0.
    result._scale = fractionDigits - exponent;
    if (result._scale < 0) {
        result._digits.append(std::size_t(-result._scale), '0');
        result._scale = 0;
    }
    result.normalize();
    return result;
}

ExactDecimal ExactDecimal::fromUnits(qint64 units, int scale)
{
    ExactDecimal value;
    value._negative = units < 0;
    // Negated as unsigned, because the magnitude of the lowest qint64 does not fit the signed
    // type.
    const quint64 magnitude = units < 0 ? 0 - quint64(units) : quint64(units);
    value._digits = std::to_string(magnitude);
    value._scale = std::max(scale, 0);
    value.normalize();
    return value;
}

void ExactDecimal::normalize()
{
    const std::size_t lead = _digits.find_first_not_of('0');
    _digits.erase(0, lead == std::string::npos ? _digits.size() : lead);
    // Only zeros after the point may go: "1200" with scale 1 becomes "120" with scale 0 and stops
    // there, since the next zero belongs to the integer part.
    while (_scale > 0 && !_digits.empty() && _digits.back() == '0') {
        _digits.pop_back();
        --_scale;
    }
    if (_digits.empty()) {
        // Zero has no sign; otherwise compare(), which looks at the signs first, would put a
        // negative zero below a plain one.
        _negative = false;
        _scale = 0;
    }
}

int ExactDecimal::compare(const ExactDecimal& other) const
{
    if (_negative != other._negative)
        return _negative ? -1 : 1;
    const auto [a, b] = aligned(_digits, _scale, other._digits, other._scale);
    const int magnitude = a < b ? -1 : a == b ? 0 : 1;
    return _negative ? -magnitude : magnitude;
}

ExactDecimal ExactDecimal::operator-(const ExactDecimal& other) const
{
    const auto [a, b] = aligned(_digits, _scale, other._digits, other._scale);
    ExactDecimal result;
    result._scale = std::max(_scale, other._scale);
    if (_negative != other._negative) {
        // a − (−b) and −a − b grow the magnitude.
        result._digits = sum(a, b);
        result._negative = _negative;
    } else if (a >= b) {
        result._digits = difference(a, b);
        result._negative = _negative;
    } else {
        result._digits = difference(b, a);
        // The signs agree and the other magnitude is larger, so the result changes sides: 2 − 5 is
        // -3, and -2 − (-5) is 3.
        result._negative = !_negative;
    }
    result.normalize();
    return result;
}

std::optional<qint64> ExactDecimal::roundedUnits(int scale) const { return unitsAt(scale, true); }

std::optional<qint64> ExactDecimal::truncatedUnits(int scale) const
{
    return unitsAt(scale, false);
}

std::optional<qint64> ExactDecimal::unitsAt(int scale, bool halfAwayFromZero) const
{
    if (scale < 0 || scale > 18)
        return std::nullopt;
    std::string kept = _digits;
    bool up = false;
    if (_scale <= scale) {
        kept.append(std::size_t(scale - _scale), '0');
    } else {
        const std::size_t cut = std::size_t(_scale - scale);
        // Leaves at least one digit in front of the cut. 0.005 is "5" with scale 3; for two
        // decimals it becomes "05", the dropped '5' rounds up, "0" is kept and the result is 1
        // unit.
        if (kept.size() < cut + 1)
            kept.insert(0, cut + 1 - kept.size(), '0');
        // The first dropped digit settles it: 5 or more means at least half, whatever follows. The
        // digits are exact, so no earlier rounding can have shifted it.
        up = halfAwayFromZero && kept[kept.size() - cut] >= '5';
        // Erased by iterators: resize() here makes g++ 12 at -O2 warn of an impossible length.
        kept.erase(kept.end() - std::ptrdiff_t(cut), kept.end());
    }
    qint64 units = 0;
    for (const char c : kept) {
        // Built up as a non-negative magnitude with the sign applied last, so the negation at the
        // end cannot overflow.
        if (__builtin_mul_overflow(units, qint64(10), &units)
            || __builtin_add_overflow(units, qint64(c - '0'), &units))
            return std::nullopt;
    }
    if (up && __builtin_add_overflow(units, qint64(1), &units))
        return std::nullopt;
    return _negative ? -units : units;
}

QString ExactDecimal::toString() const
{
    if (isZero())
        return QStringLiteral("0");
    std::string text = _digits;
    if (_scale > 0) {
        // Makes sure a digit stands before the point: "5" with scale 3 is padded to "0005" and
        // then becomes "0.005".
        if (text.size() <= std::size_t(_scale))
            text.insert(0, std::size_t(_scale) + 1 - text.size(), '0');
        text.insert(text.size() - std::size_t(_scale), 1, '.');
    }
    if (_negative)
        text.insert(0, 1, '-');
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}
