#pragma once

#include <cmath>
#include <limits>
#include <optional>

// Which numbers from the service may be shown or added up as money.
namespace money {

// A thousand trillion units of any coin: beyond every balance, price, cost and fee the service
// keeps, and still inside the range where a double counts whole units exactly (2^53, about 9e15).
// A figure at or past it is a fault in the reply, not money.
inline constexpr double limit = 1e15;

// Finite and below the limit in size.
inline bool isFigure(double value) { return std::isfinite(value) && std::fabs(value) < limit; }

// A figure that is not negative: a balance, price, cost or fee.
inline bool isAmount(double value) { return isFigure(value) && !(value < 0); }

inline std::optional<double> amountOf(std::optional<double> value)
{
    return value && isAmount(*value) ? value : std::nullopt;
}

inline std::optional<double> figureOf(std::optional<double> value)
{
    return value && isFigure(*value) ? value : std::nullopt;
}

// For a label: none becomes NaN, which Format::money and Format::dollars write as the dash.
inline double shown(std::optional<double> value)
{
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace money
