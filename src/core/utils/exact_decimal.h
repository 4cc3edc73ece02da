#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string>

// A decimal number held exactly: the digits of its magnitude and how many of them follow the
// point. Amounts of money are compared, subtracted and rounded with it, so that no result
// depends on binary fractions.
class ExactDecimal {
public:
    ExactDecimal() = default; // zero

    // Integer and fraction digits (ASCII only, either part may be empty); none for any other
    // character.
    static std::optional<ExactDecimal> fromDigits(QStringView integer, QStringView fraction);
    // The shortest decimal that reads back as `value`: a balance the service sent as
    // 0.0123456789 is exactly that, not the binary fraction next to it. None when not finite.
    static std::optional<ExactDecimal> fromDouble(double value);
    // units × 10^-scale; a negative scale counts as 0.
    static ExactDecimal fromUnits(qint64 units, int scale);

    bool isZero() const { return _digits.empty(); }
    bool isNegative() const { return _negative; }
    // The sign of this − other.
    int compare(const ExactDecimal& other) const;
    ExactDecimal operator-(const ExactDecimal& other) const;
    // Rounded once, half away from zero, to `scale` decimals (0 to 18), as units of 10^-scale;
    // none for another scale or when the units do not fit 64 bits.
    std::optional<qint64> roundedUnits(int scale) const;
    // Cut toward zero to `scale` decimals (0 to 18), as units of 10^-scale: never more in size
    // than the value. None as for roundedUnits.
    std::optional<qint64> truncatedUnits(int scale) const;
    // Plain text without trailing zeros: "-0.5", "12", "0.0000001".
    QString toString() const;

private:
    void normalize();
    std::optional<qint64> unitsAt(int scale, bool halfAwayFromZero) const;

    bool _negative = false;
    std::string _digits; // no leading zeros; empty for zero
    int _scale = 0; // digits after the point; the last one is not 0
};
