#pragma once

#include "platform/json.h"

namespace json {

// Like parse, but every number with a fraction or an exponent is read correctly rounded, so a
// double written in its shortest form reads back as the same double. parse is faster and may be
// one unit in the last place off for long fractions: good enough for what is shown, not for what
// is compared with an earlier value.
Value parseExact(const QByteArray& bytes);
std::optional<Value> tryParseExact(const QByteArray& bytes);

} // namespace json
