#pragma once

#include "presentation/kit/bottom_sheet.h"

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QPainter;
class QScrollArea;

// Where the list stands; its look (row height, corners, colours, the current row in the accent) is
// the same for every menu of the app.
struct PopupListOptions {
    // Distance from the anchor's top to the list's top; below 0: the anchor's height plus 4.
    int offsetY = -1;
    int minWidth = 120;
    // A point in the anchor's coordinates where the list's top left stands instead (a menu opened
    // at the pointer), moved as little as keeps it inside the window.
    std::optional<QPoint> at = std::nullopt;
    // An icon before each row's label, by row; rows past its end have none.
    QList<QIcon> icons = {};
};

// A menu of labelled rows in the window's overlay layer, placed under an anchor widget and kept
// inside the window (above the anchor when there is no room below; scrolling when taller than the
// window). The current row is drawn in the accent. Choosing a row (pointer, or arrows and Enter)
// closes it with the row's index; a click outside, Esc or the anchor's destruction closes it
// without one. It is shown and awaited, never run in a nested event loop.
class PopupList : public QWidget {
    Q_OBJECT

public:
    // Opens the list over the window of `anchor`. `currentIndex` may be -1 for no current row.
    static PopupList* open(
        QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options = {});

    ~PopupList() override;

    QStringList labels() const { return _labels; }
    int currentIndex() const { return _current; }
    // The row under the pointer or the keyboard, which Enter would choose.
    int highlightedIndex() const { return _highlighted; }
    void setHighlightedIndex(int index);
    QColor itemColor(int index) const;
    QWidget* panel() const { return _panel; }
    QIcon icon(int index) const { return _options.icons.value(index); }
    // A row's rectangle in the popup's own coordinates (scrolled into view first).
    QRect itemRect(int index);
    bool isClosing() const { return _outcome->finished; }

    // Ends the list with row `index`; later calls change nothing.
    void choose(int index);
    void dismiss();

    BottomSheetAwaiter result() const { return BottomSheetAwaiter { _outcome }; }

Q_SIGNALS:
    void chosen(int index);
    void closed(bool hasResult, const QVariant& result);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab stays on the list.
    bool focusNextPrevChild(bool) override { return true; }

private:
    PopupList(QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options);
    void layoutPanel();
    void finish(std::optional<int> index);

    QPointer<QWidget> _anchor;
    QPointer<QWidget> _previousFocus;
    QStringList _labels;
    int _current;
    int _highlighted;
    PopupListOptions _options;
    QWidget* _panel;
    QScrollArea* _scroll;
    QWidget* _rows;
    std::shared_ptr<BottomSheetOutcome> _outcome;
};

// Opens a popup list and yields the chosen row's index; nothing when it was dismissed.
QCoro::Task<std::optional<int>> showPopupList(
    QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options = {});

// Where a popup's panel of `size` stands in `overlay`, which covers the window: `offsetY` below the
// top of `anchor` (below 0: the anchor's height plus 4), above the anchor when there is no room
// below, and always inside the window.
QRect popupPanelGeometry(
    const QWidget* overlay, const QWidget* anchor, QSize size, int offsetY = -1);
// The rounded panel every popup of the app stands on; it swallows clicks, so that only clicks
// beside it dismiss the popup.
class PopupPanel : public QWidget {
public:
    explicit PopupPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
