#pragma once

#include "domain/entities/order.h"
#include "presentation/kit/painted_list_accessible.h"
#include "presentation/widgets/order_card_logic.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

// One tab's order cards, painted (no widget per card): only the cards in view are drawn, and the
// buttons, copy and open controls are hit areas placed from the layout, so a tap finds them where
// the cards are now, also before the next paint after a scroll or a new layout. While loading it
// shows pulsing placeholder cards instead; after new orders each card fades and slides in the first
// time it is painted, and a running animation repaints only the cards it moves.
class OrderCardsView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT

public:
    // What a tap hit on a card.
    struct Hit {
        enum class Kind { none, card, action, copy, open };
        Kind kind = Kind::none;
        order_card::OrderAction action = order_card::OrderAction::message;
        // The copied text and its label.
        QString text;
        QString label;
    };
    // Which callbacks the page gives a card.
    struct CardOptions {
        bool selectionMode = false;
        bool selected = false;
        bool spot = false;
        bool cancel = false;
    };
    using OptionsFor = std::function<CardOptions(const Order&)>;

    explicit OrderCardsView(QWidget* parent = nullptr);

    void setOrders(QList<Order> orders, order_card::UsdPrices prices, qint64 now);
    // Newer details of the orders on show: laid out again, the cards already in keeping their
    // place without a second entry.
    void updateOrders(QList<Order> orders, order_card::UsdPrices prices, qint64 now);
    void setOptionsFor(OptionsFor options);
    // Repaints after a change of selection without new orders.
    void refreshOptions();
    const QList<Order>& orders() const { return _orders; }

    // Placeholders in place of the cards; taps hit nothing while they show.
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    static constexpr int skeletonCount = 4;
    // Placeholder `index` in viewport coordinates.
    QRect skeletonRect(int index) const;
    // Its colour now: the lighter grey until its delay has passed, then back and forth.
    QColor skeletonColor(int index) const;

    // How far card `row` has come in: 0 while it waits for its delay (or was not painted yet since
    // the orders were set), 1 once in place.
    double entryProgress(int row) const;
    // Opacity of the whole list, fading in after new orders.
    double listOpacity() const;
    // Whether a frame timer runs: placeholders pulse or cards are coming in.
    bool isAnimating() const;

    // Top and height of card `row` in content coordinates; the detail chips wrap, so the
    // height follows the width.
    int cardTop(int row) const { return _tops.value(row); }
    int cardHeight(int row) const { return _heights.value(row); }
    int contentHeight() const { return _contentHeight; }
    // What a tap at `pos` (viewport coordinates) would hit.
    std::pair<int, Hit> hitAt(QPoint pos) const;
    // The controls of card `row` with their rectangles in viewport coordinates, the card, in
    // selection mode, first.
    QList<std::pair<QRect, Hit>> hitAreas(int row) const;
    // Card `row` in viewport coordinates, as last laid out.
    QRect cardRect(int row) const;

    int paintedRowCount() const override;
    QString paintedRowLabel(int row) const override;
    QRect paintedRowRect(int row) const override { return cardRect(row); }

Q_SIGNALS:
    void tapped(const Order& order, const OrderCardsView::Hit& hit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct HitArea {
        QRect rect;
        Hit hit;
    };
    void relayout();
    void applyScrollRange();
    int cardWidth() const;
    int cardHeightFor(const Order& order, int width) const;
    struct ConnectionPlace {
        order_card::ConnectionRow row;
        QRect box;
        // Empty unless the row opens in a browser.
        QRect open;
        QRect copy;
    };
    struct ActionPlace {
        order_card::ActionButton button;
        QRect rect;
    };
    struct ControlPlaces {
        // Empty without a connection panel.
        QRect panel;
        QList<ConnectionPlace> connections;
        int footerTop = 0;
        // Right to left.
        QList<ActionPlace> actions;
    };
    // Where the controls of a card at `box` go; painting and taps both use these places.
    ControlPlaces placeControls(
        const QRect& box, const Order& order, const CardOptions& options) const;
    std::vector<HitArea> hitAreasOf(int row) const;
    void paintCard(
        QPainter& p, const QRect& box, const Order& order, const CardOptions& options) const;
    void paintSkeletons(QPainter& p) const;
    // Runs the frame timer while something moves and the view is shown.
    void updateTicking();
    void tick();
    double entryOf(int row, qint64 now) const;

    // Milliseconds on the view's own clock.
    qint64 clockMs() const { return _clock.elapsed(); }

    QList<Order> _orders;
    order_card::UsdPrices _prices;
    qint64 _now = 0;
    OptionsFor _optionsFor;
    QList<int> _tops;
    QList<int> _heights;
    int _laidOutWidth = -1;
    int _contentHeight = 0;

    QElapsedTimer _clock;
    QTimer* _frames;
    bool _loading = false;
    qint64 _loadingSince = 0;
    // When the orders were set (the list's fade), and when each card was first painted since.
    qint64 _ordersSince = -1;
    QHash<int, qint64> _entryStart;
    // What the last paints showed: the list's opacity and each card's entry in view.
    double _paintedFade = 1;
    QHash<int, double> _paintedEntry;
};
