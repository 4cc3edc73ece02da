#pragma once

#include "platform/json.h"

#include <QtGlobal>

#include <optional>
#include <stdexcept>

// The service model's reading rules on top of the general readers of platform/json: numbers may
// come as texts, texts as numbers.
namespace jsonread {

namespace bj = boost::json;

// A value that a model cannot take (for example an id that cannot become an integer).
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lenient readers: a number as it comes, a text parsed as a number; anything else, and a
// missing value (nullptr), is nullopt.
std::optional<double> lenientNumber(const bj::value* value);
// Like lenientNumber, without infinities (the parser reads 1e400 as infinity).
std::optional<double> lenientReal(const bj::value* value);
// Like lenientNumber, then truncated; throws ReadError when the number cannot become an integer.
std::optional<qint64> lenientInteger(const bj::value* value);
// A boolean as it comes, a number unless zero, exactly the texts "true" and "1"; else false.
bool lenientBool(const bj::value* value);

} // namespace jsonread
