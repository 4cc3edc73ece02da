#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

// The one place where numbers and dates become text. Rounding is half away from zero on the
// exact value of the double (0.125 -> "0.13", 2.675 -> "2.67" because 2.675 is stored below the
// tie); printf, std::format and to_chars round exact ties to even and are not used for this.
namespace Format {

enum class Grouping { None, Thousands };

// The shortest text that reads back as the same double; a whole number keeps one decimal
// ("2.0"); below 1e-6 or from 1e21 up in exponent form ("1e-7", "1.5e+21"); "NaN",
// "Infinity", "-Infinity".
QString plain(double value);

// Exactly `decimals` digits after the point (none and no point for 0), optionally with ","
// between thousands. From 1e21 up the plain form is used. A result that rounds to zero has no
// minus sign.
QString fixed(double value, int decimals, Grouping grouping = Grouping::None);

// Like fixed, then trailing zeros beyond `minDecimals` dropped: trimmed(12345, 3) is "12,345",
// trimmed(0.1234, 3) is "0.123".
QString trimmed(
    double value, int maxDecimals, int minDecimals = 0, Grouping grouping = Grouping::Thousands);

// Stands where a money figure cannot be shown.
inline constexpr QStringView unreadable = u"\u2014";

// A money figure: like fixed, but the dash for a value that is no figure (not finite, or at the
// limit of money::isFigure or past it), never "Infinity" or a run of three hundred digits.
QString money(double value, int decimals, Grouping grouping = Grouping::None);

// A balance: the shortest decimal that reads back as the value (what the service sent) cut
// toward zero to exactly `decimals` digits, so the figure shown is never more than there is and
// can be typed back and sent: 832.605 is "832.60", 0.0123456789 at 8 is "0.01234567". The dash
// for a value that is no figure.
QString balance(double value, int decimals, Grouping grouping = Grouping::None);

// "$1,234.56" with Grouping::Thousands, "$1234.56" without; the sign leads: "-$3.00". The dash
// alone, without "$", for a value that is no figure.
QString dollars(double value, int decimals = 2, Grouping grouping = Grouping::None);

// Dates and times in the client's only locale, English (United States), with Qt's patterns.
const QLocale& locale();
QString date(const QDate& date, QStringView pattern);
QString dateTime(const QDateTime& dateTime, QStringView pattern);

} // namespace Format
