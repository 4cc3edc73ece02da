#pragma once

#include "platform/json.h"

#include <QDateTime>

#include <optional>

// One pending unlock of a server's locked balance.
struct UnlockCandidate {
    double amount = 0;
    std::optional<QDateTime> candidateDate;

    // "amount" as a lenient number, "candidate_date" through _parseDate.
    static UnlockCandidate fromJson(const json::Object& object);
    bool operator==(const UnlockCandidate&) const = default;
};

namespace mfp_lock {
// The service's dates: a JSON number is milliseconds since the epoch (truncated) as local time;
// any other value's text is read as ISO 8601 ("T" or a space between date and time, a missing
// zone meaning local time). Absent, null and unreadable values give none.
std::optional<QDateTime> _parseDate(const json::Value* value);
} // namespace mfp_lock
