#pragma once

#include <QByteArray>

// Seeded, realistic marketplace server rows as the service sends them, shared by the fake
// service of the tests, the dev service and the benchmarks.
namespace sample_data {

struct MarketplaceSampleOptions {
    int count = 2000;
    // Share of rows (0..1, rounded to whole rows) broken in one field so that the client must
    // reject them: ids written 720.0 or as text, numbers like 1e400, wrongly typed fields.
    double malformedShare = 0;
    // Whether broken rows may hold numbers past the double range (1e400). QJsonDocument refuses
    // a whole document for one of them, so comparisons with it leave them out.
    bool outOfRangeNumbers = true;
    quint32 seed = 1;
};

struct MarketplaceSample {
    QByteArray rowsJson; // a JSON list of `count` row objects
    int malformedCount = 0;
};

MarketplaceSample marketplaceServerRows(const MarketplaceSampleOptions& options);

// {"status":"ok","all_servers":[...]}
QByteArray marketplaceServersReply(const QByteArray& rowsJson);

} // namespace sample_data
