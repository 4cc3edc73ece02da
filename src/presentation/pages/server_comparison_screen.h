#pragma once

#include "domain/entities/marketplace_server.h"

#include <QWidget>

#include <vector>

class QToolButton;

// Two or three servers side by side: a header card per server, five sections of rows with the
// best values marked, and a summary of wins. Derived afresh from what it was given.
class ServerComparisonScreen : public QWidget {
    Q_OBJECT

public:
    ServerComparisonScreen(
        std::vector<MarketplaceServer> servers, double mexalUsd, QWidget* parent = nullptr);

    const std::vector<MarketplaceServer>& servers() const { return _servers; }
    double mexalUsd() const { return _mexalUsd; }
    QToolButton* backButton() const { return _back; }

private:
    QWidget* buildTopBar();
    QWidget* buildRow(const QList<QWidget*>& cells);
    QWidget* buildServerHeader(const MarketplaceServer& server);
    QWidget* buildSectionHeader(const QString& title, const QString& icon);
    QWidget* buildDataRow(const QString& label, const QStringList& cells,
        const QList<int>& highlights, bool smallFont, const QList<QColor>& valueColors);
    QWidget* buildWinnerSummary();

    std::vector<MarketplaceServer> _servers;
    double _mexalUsd;
    QToolButton* _back = nullptr;
};
