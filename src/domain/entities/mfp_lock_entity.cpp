/*
 * Reads an unlock's amount and date from JSON, turning whatever can't be read into 0 or an unset
 * date instead of failing.
 */
#include "domain/entities/mfp_lock_entity.h"

#include "domain/entities/json_reading.h"

UnlockCandidate UnlockCandidate::fromJson(const json::Object& object)
{
    UnlockCandidate candidate;
    // An amount of 0 may thus mean absent or unreadable.
    candidate.amount = jsonread::lenientReal(object.if_contains("amount")).value_or(0);
    candidate.candidateDate = mfp_lock::_parseDate(object.if_contains("candidate_date"));
    return candidate;
}

namespace mfp_lock {

std::optional<QDateTime> _parseDate(const json::Value* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    // Numbers are handled first, so they never reach the ISO reader below: 1500.9 becomes 1500 ms
    // after the epoch.
    if (value->is_number()) {
        const auto millis = json::truncatedNumber(*value);
        if (!millis)
            return std::nullopt;
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(*millis, Qt::LocalTime);
        return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
    }
    // Qt's reader takes a space for the "T" as well; the service writes both.
    const QDateTime date = QDateTime::fromString(json::textForm(*value), Qt::ISODateWithMs);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

} // namespace mfp_lock
