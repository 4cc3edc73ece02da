#pragma once

#include "domain/entities/marketplace_server.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What the comparison page shows, derived afresh from the servers and the coin's USD price.
namespace ServerComparison {

struct Row {
    QString label;
    QStringList cells;
    QList<int> highlights = {};
    bool smallFont = false;
    QList<QColor> valueColors = {};
};

struct Section {
    QString title;
    QString icon;
    QList<Row> rows;
};

// The indexes of the best values: none when all are equal; lower-is-better skips values of 0;
// a value of 0 is never marked; every tie at the best is.
QList<int> findBest(const QList<double>& values, bool lower = false);
// "4x RTX 4090" gives "RTX 4090".
QString stripGpuCount(const QString& name);
QList<Section> sections(const std::vector<MarketplaceServer>& servers, double mexalUsd);
// Wins per server over the ten counted measures (the USD rows are not counted).
QList<int> winCounts(const std::vector<MarketplaceServer>& servers);
// Whether each server has the top count, when that count is above 0.
QList<bool> winners(const QList<int>& wins);

} // namespace ServerComparison
