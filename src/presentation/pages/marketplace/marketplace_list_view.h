#pragma once

#include "presentation/controllers/marketplace_prices.h"
#include "presentation/widgets/server_entry_delegate.h"

#include <QListView>
#include <QPointer>
#include <QStyleOptionViewItem>

#include <functional>
#include <optional>

class CompactServerRowDelegate;
class MarketplaceController;
class MarketplaceListModel;
class ServerCardDelegate;

// The list's viewport. During its paint event it tells the image the paint lands in and its own
// top left there; none when the paint goes anywhere else.
class MarketplaceViewport : public QWidget {
    Q_OBJECT

public:
    MarketplaceViewport();
    QImage* paintTarget(QPoint* offset) const;
};

// The card and compact densities of the Market tab: one list over the controller's shown page,
// painted by delegates. Presses on a marker toggle it, elsewhere they activate the server; a
// right click hands the server to the context-menu handler. Near the end of the list (or when
// the rows do not fill the view) the next page is loaded.
class MarketplaceListView : public QListView {
    Q_OBJECT

public:
    using ContextMenuHandler
        = std::function<void(const MarketplaceServer& server, const QPoint& globalPos)>;

    explicit MarketplaceListView(MarketplaceController* controller, QWidget* parent = nullptr,
        std::function<qint64()> clock = {});
    ~MarketplaceListView() override;

    // Cards or compact rows; the table density is another view.
    void setDensity(MarketplaceDensity density);
    MarketplaceDensity density() const { return _density; }
    void setContextMenuHandler(ContextMenuHandler handler) { _contextMenu = std::move(handler); }

    MarketplaceListModel* listModel() const { return _model; }
    ServerCardDelegate* cardDelegate() const { return _cards; }
    // A marker's tap target of a row in viewport coordinates; empty while hidden.
    QRect markerRect(int row, ServerMarker marker) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    ServerEntryDelegate* currentDelegate() const;
    std::optional<ServerEntryHit> hitAt(const QPoint& pos, int* row) const;
    void runHit(int row, ServerEntryHit hit);
    void checkLoadMore();
    void scheduleLoadMoreCheck();
    void prepareFlags();
    // Paints a frame of the card entrance that repaints only its moving cards; false when the
    // region holds more than they cover, or a card needs its full paint.
    bool paintEntranceFrame(const QPaintEvent& event);

    QPointer<MarketplaceController> _controller;
    MarketplaceViewport* _viewport;
    MarketplaceListModel* _model;
    ServerCardDelegate* _cards;
    CompactServerRowDelegate* _compact;
    MarketplaceDensity _density = MarketplaceDensity::cards;
    // The list whose flags were last drawn aside.
    std::optional<quint64> _flagsPreparedFor;
    ContextMenuHandler _contextMenu;
    // The row and target of a press, run on release over the same target.
    int _pressedRow = -1;
    ServerEntryHit _pressedHit = ServerEntryHit::none;
    bool _loadMoreCheckPending = false;
    // The options every row is painted with, until the view's look or focus changes.
    mutable std::optional<QStyleOptionViewItem> _itemOption;
};
