#pragma once

#include "platform/json.h"

namespace json {

// Like parse, but every number with a fraction or an exponent is read correctly rounded, so a
// double written in its shortest form reads back as the same double. parse is faster and may be
// one unit in the last place off for long fractions: good enough for what is shown, not for what
// is compared with an earlier value.
Value parseExact(const QByteArray& bytes);
std::optional<Value> tryParseExact(const QByteArray& bytes);
// Into `storage`, nesting at most `maxDepth` levels; a malformed text sets `error`.
Value parseExact(std::string_view text, bj::error_code& error, bj::storage_ptr storage = {},
    std::size_t maxDepth = 32);

// The double Boost.JSON's parser read as `parsed` from the number `text` (all of it), correctly
// rounded: the parser's own value when it is exact (at most 15 characters without an exponent:
// 15 digits at most and a power of ten it holds exactly), else read again with from_chars.
// `parsed` when the text is out of the double's range.
double exactDouble(std::string_view text, double parsed);

} // namespace json
