#pragma once

#include "presentation/widgets/card_entrance_clock.h"
#include "presentation/widgets/card_picture_cache.h"
#include "presentation/widgets/server_entry_delegate.h"

#include <QImage>
#include <QRegion>

#include <optional>
#include <utility>
#include <vector>

class QAbstractItemView;

// One hardware fact on a card: an icon, a text and, for the few that mean something, a colour.
struct SpecChip {
    QString icon;
    QString text;
    std::optional<QColor> color;

    friend bool operator==(const SpecChip&, const SpecChip&) = default;
};

// Paints a server as a card of the card list, with its staggered entrance: each row fades in
// and slides up the first time it is painted, later rows after a longer delay (the entrance
// clock says when). A frame of the entrance repaints only the cards that are moving, each from
// a picture of it taken once; a card painted again unchanged (scrolling, the page fade) is drawn
// from its picture too (the picture cache keeps them).
class ServerCardDelegate : public ServerEntryDelegate {
    Q_OBJECT

public:
    static constexpr int cardGap = 8;
    static constexpr int entranceMs = CardEntranceClock::entranceMs;

    // Milliseconds on a steady clock; tests pass their own.
    using Clock = CardEntranceClock::Clock;

    explicit ServerCardDelegate(QAbstractItemView* view, Clock clock = {});

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QRect entryRect(const QRect& itemRect) const override;
    QRect markerRect(
        const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const override;

    // The width rows are laid out at (the view's viewport); card heights depend on it because
    // the chips wrap.
    void setContentWidth(int width);
    int contentWidth() const { return _contentWidth; }
    // Height of a server's row, its gap included, at a width.
    int rowHeight(const MarketplaceServer& server, int width) const;
    // Forgets what was measured per server: the list was replaced.
    void clearCaches();

    // Every row animates again the next time it is painted.
    void restartEntrance() { _entrance.restart(); }
    // Notes which servers' cards are in view, before the model replaces its rows.
    void noteCardsInView() { _entrance.noteCardsInView(); }
    // The list was loaded again: rows now in view that show a server noted in view keep its
    // entrance as it was; every other row animates again the next time it is painted.
    void restartEntranceForNewCards() { _entrance.restartForNewCards(); }
    static int entranceDelayMs(int row) { return CardEntranceClock::delayMs(row); }
    // From this long after its start a card's entrance shows as it ends: its last frame.
    static int entranceSettledMs() { return CardEntranceClock::settledMs(); }
    // When a row's entrance starts (clock milliseconds); none before its first paint.
    std::optional<qint64> entranceStart(int row) const { return _entrance.start(row); }
    bool isEntranceTimerActive() const { return _entrance.isTimerActive(); }
    // The card images held, pictures and spares.
    qsizetype imagesHeld() const { return _pictures.imagesHeld(); }
    // The rows painted into a view that leaves its background to them, since the last call:
    // each filled all of its rectangle.
    QRegion takeRowsPainted() { return std::exchange(_rowsPainted, {}); }
    // During the repaint of a frame of the entrance: the part of the viewport it repaints, made
    // of its moving rows. Empty at any other time.
    const QRegion& frameRegion() const { return _entrance.frameRegion(); }
    // Fades the rows of the frame being repainted straight into `canvas`, seen through
    // `transform`, inside `clip` (the canvas's pixels), each from its card's picture. False when
    // a row needs its full paint: the view then paints the region its own way.
    bool paintEntranceRows(QImage& canvas, const QTransform& transform, const QRegion& clip) const;

    // "#20417 · 🇩🇪 DE · 24GB VRAM".
    static QString idLine(const MarketplaceServer& server) { return idLineParts(server).text(); }
    static FlagLine idLineParts(const MarketplaceServer& server);
    // The CPU and its cores; none for an empty or unknown CPU.
    static std::optional<QString> cpuLine(const MarketplaceServer& server);
    // The chips that apply to a server, in order.
    static std::vector<SpecChip> specChips(const MarketplaceServer& server);
    // Where a server's chips sit when they wrap in `row`; none is wider than the row.
    std::vector<QRectF> chipRects(const MarketplaceServer& server, const QRectF& row) const;

Q_SIGNALS:
    // A frame of the entrance marked these parts of the view's viewport for repainting.
    void entranceFrame(const QRegion& region);

protected:
    const QFont& flagFont() const override { return _smallFont; }

private:
    struct Measured {
        std::vector<SpecChip> chips;
        std::vector<qreal> chipWidths;
        std::vector<qreal> chipTextWidths;
        std::optional<QString> cpuLine;
        FlagLine idLine;
        qreal topRowHeight = 0;
        // A hash of what the card shows of the server beyond its entry.
        std::size_t look = 0;
    };
    struct Layout;
    const Measured& measured(const MarketplaceServer& server) const;
    Layout layoutOf(const QRect& itemRect, const ServerEntry& entry, const Measured& m) const;
    std::vector<QRectF> chipBoxes(const Measured& m, const QRectF& row) const;
    int chipsHeight(const Measured& m, qreal width) const;
    qreal chipTextWidth(const QString& text) const;
    // `withFrame` false paints over a blank card, whose frame is there already.
    void paintCard(QPainter* painter, const QRect& itemRect, const ServerEntry& entry,
        bool withFrame = true) const;
    // The picture of a row's card, taken now when `take` holds; null when there is none.
    const QImage* pictureOf(
        int row, qreal ratio, const QRect& itemRect, const ServerEntry& entry, bool take) const;

    QAbstractItemView* _view;

    QFont _nameFont;
    QFont _smallFont;
    QFont _priceFont;
    QFontMetricsF _nameMetrics;
    QFontMetricsF _smallMetrics;
    QFontMetricsF _priceMetrics;

    int _contentWidth = 0;
    mutable QHash<qint64, Measured> _measured;
    mutable QHash<QString, qreal> _chipTextWidths;
    mutable QHash<qint64, int> _heights; // at _contentWidth

    mutable CardEntranceClock _entrance;
    mutable CardPictureCache _pictures;
    mutable QRegion _rowsPainted;
};
