/*
 * Reads notes from a JSON object into two maps keyed by numeric id. fromJson passes the "server"
 * and "host" keys to scope, which builds one map for each.
 */
#include "domain/entities/marketplace_notes.h"

#include "platform/json.h"

namespace bj = boost::json;

namespace {

QMap<qint64, QString> scope(const bj::object& notes, bj::string_view key)
{
    QMap<qint64, QString> map;
    const bj::value* entries = notes.if_contains(key);
    if (!entries || !entries->is_object())
        return map;
    for (const auto& entry : entries->get_object()) {
        const auto id
            = json::parseDecimalInteger(std::string_view(entry.key().data(), entry.key().size()));
        // A bad entry is skipped alone and the rest are still read.
        if (!id || !entry.value().is_string() || entry.value().get_string().empty())
            continue;
        map.insert(*id, json::toQString(entry.value().get_string()));
    }
    return map;
}

} // namespace

const MarketplaceNotes& MarketplaceNotes::empty()
{
    static const MarketplaceNotes notes;
    return notes;
}

MarketplaceNotes MarketplaceNotes::fromJson(const bj::value& value)
{
    // Anything but an object gives a copy of the shared empty notes, not an error.
    const bj::object* notes = value.if_object();
    if (!notes)
        return empty();
    return MarketplaceNotes { scope(*notes, "server"), scope(*notes, "host") };
}
