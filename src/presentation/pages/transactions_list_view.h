#pragma once

#include "presentation/kit/painted_list_accessible.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QMap>

class TransactionTile;
class TransactionsController;

// The history's rows over the controller's list. Collapsed rows are painted; an expanded row is a
// TransactionTile, made while it is in view, so its details stay selectable and its buttons
// real. The footer widget sits below the last row. Appending rows lays out only the new ones.
class TransactionsListView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT

public:
    explicit TransactionsListView(TransactionsController* controller, QWidget* parent = nullptr);

    // Lays out every row anew (a fresh load, a change of expansion).
    void reset();
    // Lays out rows added below the list.
    void append(int first, int count);
    // Shown below the last row; the view takes it over.
    void setFooter(QWidget* footer);
    // The footer was shown, hidden or changed its content.
    void footerChanged() { updateRange(); }

    int rowCount() const { return int(_tops.size()); }
    // Row `row` in viewport coordinates.
    QRect rowRect(int row) const;
    // The row at `pos` (viewport coordinates), or -1.
    int rowAt(QPoint pos) const;
    // The tiles of the expanded rows in view, by row.
    const QMap<int, TransactionTile*>& openTiles() const { return _tiles; }

    int paintedRowCount() const override { return rowCount(); }
    QString paintedRowLabel(int row) const override;
    QRect paintedRowRect(int row) const override { return rowRect(row); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int heightOf(int row);
    void layoutFrom(int row);
    void updateRange();
    // Moves the tiles and the footer with the scroll position; makes and drops tiles.
    void placeWidgets();
    TransactionTile* makeTile(int row);

    TransactionsController* _controller;
    QList<int> _tops;
    QList<int> _heights;
    int _contentHeight = 0;
    int _collapsedHeight = 0;
    int _laidOutWidth = -1;
    QMap<int, TransactionTile*> _tiles;
    QWidget* _footer = nullptr;
    int _pressedRow = -1;
};
