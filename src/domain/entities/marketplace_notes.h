#pragma once

#include <QMap>
#include <QString>

#include <boost/json.hpp>

// The user's private notes: by server id (scope "server") and by host id (scope "host").
struct MarketplaceNotes {
    QMap<qint64, QString> server;
    QMap<qint64, QString> host;

    static const MarketplaceNotes& empty();

    // From the service's "notes" value or the local cache; never fails. Keys must be decimal
    // ids and values non-empty texts (blank ones count); anything else is passed over.
    static MarketplaceNotes fromJson(const boost::json::value& value);
};
