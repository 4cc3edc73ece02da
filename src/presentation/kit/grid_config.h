#pragma once

#include <QColor>
#include <QString>

class QTableView;

// The look and behaviour shared by the app's data grids; the same for every theme.
struct GridConfig {
    int rowHeight = 25;
    int columnHeaderHeight = 25;
    int iconSize = 18;
    QColor background { 0x11, 0x11, 0x11 };
    QColor currentCell { 0x31, 0x31, 0x31 };
    QColor currentCellBorder { 0xFF, 0xFF, 0xFF };
    QColor inactiveCurrentCellBorder { 0x66, 0x66, 0x66 };
    QColor readOnlyCell { 0x22, 0x22, 0x22 };
    QColor gridBorder { 0x66, 0x66, 0x66 };
    QColor cellBorder { 0x22, 0x22, 0x22 };
    QColor menuBackground { 0x41, 0x41, 0x41 };
    QColor text { 0xFF, 0xFF, 0xFF };
    int textPixelSize = 14;
    int cellPadding = 10;
    // Columns share the width equally and stay resizable by the user.
    bool equalColumns = false;

    QString styleSheet() const;
};

GridConfig getPlutoGridConfig();

// Read-only rows, no row numbers, the configured heights and colours. With `equalColumns` the
// columns are spread over the width whenever the table resizes or its columns change; the user
// may still drag a column edge.
void applyGridConfig(QTableView* table, const GridConfig& config);
