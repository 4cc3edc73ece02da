#pragma once

#include "presentation/kit/painted_list_accessible.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>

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
    // Row `row` collapsed, from the painted rows kept or painted now.
    const QPixmap& collapsedImage(int row, int width, qreal ratio);
    // Drops the painted rows from `row` on, or those far from the view.
    void forgetPainted(int fromRow);
    void forgetPaintedOutside(int first, int last);

    TransactionsController* _controller;
    QList<int> _tops;
    QList<int> _heights;
    int _contentHeight = 0;
    int _collapsedHeight = 0;
    int _laidOutWidth = -1;
    QMap<int, TransactionTile*> _tiles;
    // Collapsed rows as last painted, near the view: scrolling then copies them instead of
    // drawing each row again every frame.
    QHash<int, QPixmap> _painted;
    QWidget* _footer = nullptr;
    int _pressedRow = -1;
};
