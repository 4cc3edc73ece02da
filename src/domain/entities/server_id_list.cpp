/*
 * Collects server ids from a loosely typed JSON list, so that [14.9, "14", "x", 7] gives 14 and 7.
 */
#include "domain/entities/server_id_list.h"

#include "platform/json.h"

#include <QSet>

QList<qint64> readServerIdList(const boost::json::value* value)
{
    QList<qint64> ids;
    if (!value || !value->is_array())
        return ids;
    QSet<qint64> seen;
    for (const boost::json::value& entry : value->get_array()) {
        std::optional<qint64> id;
        if (entry.is_number())
            id = json::truncatedNumber(entry);
        else if (entry.is_string())
            id = json::parseDecimalInteger(
                std::string_view(entry.get_string().data(), entry.get_string().size()));
        // Duplicates are judged after conversion, and the set serves just for lookup because it
        // has no order of its own.
        if (id && !seen.contains(*id)) {
            seen.insert(*id);
            ids.append(*id);
        }
    }
    return ids;
}
