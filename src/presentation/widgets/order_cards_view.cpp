/*
 * Paints a scrolling list of order cards by hand on a single viewport, with no child widget per
 * card. New data goes through relayout, which stores a top and a height for each card; painting
 * and hit testing find their cards by binary search in those tops. Card heights are worked out
 * apart from the painting, so the two have to add up the same blocks under the same conditions.
 * Controls get their rectangles from one function that serves both the painter and the mouse.
 * Animation runs on a timer that compares the clock with what the last paint showed, and stops
 * once the painted values have reached their end.
 */
#include "presentation/widgets/order_cards_view.h"

#include "core/utils/display_text.h"
#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/painted_list_accessible.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/skeleton_card.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace order_card;

namespace {

constexpr int kPad = 16;
// Fits the price column exactly: lines of 20, 15 and 15 pixels.
constexpr int kHeader = 50;
constexpr int kGap = 12;
// The label row takes 14 pixels and the track lies at 20 to 24, which leaves 2 pixels below it.
constexpr int kProgress = 26;
constexpr int kChips = 20;
constexpr int kChipLineGap = 6;
constexpr int kPanelPad = 10;
constexpr int kPanelHeader = 18;
// A 22 pixel button with 5 pixels above and below it.
constexpr int kRow = 32;
constexpr int kRowGap = 6;
// Holds the rule part (9) and the pills (26), 35 in all, with 2 pixels to spare.
constexpr int kFooter = 37;
// In the footer: its rule, then a row of pills.
constexpr int kFooterRule = 9;
constexpr int kPill = 26;
constexpr int kSpacing = 12;
constexpr int kSide = 16;

// Entry of a card: after its position × 60 ms (at most 400 ms) it fades in and rises by 5 % of
// its height over 400 ms; the whole list fades in over 400 ms after new orders.
constexpr int kEntryMs = 400;
constexpr int kEntryStepMs = 60;
// Row 6 waits 360 ms; row 7 would wait 420 ms, so it and the rows after it start together at 400
// ms.
constexpr int kEntryDelayCapMs = 400;
constexpr int kFadeMs = 400;
constexpr double kSlide = 0.05;
// Placeholders: each starts pulsing 100 ms after the one above and runs a 1.5 s cycle.
constexpr int kSkeletonStepMs = 100;
constexpr int kShimmerMs = 1500;
// Comes to 130 pixels; with the spacing of 12, placeholders repeat every 142 pixels.
constexpr int kSkeletonHeight = kPad + kHeader + kGap + 4 + kGap + kChips + kPad;
constexpr int kFrameMs = 16;

// Fast at first, slow at the end: half of the time gives 0.875 of the way. The clamp lets callers
// pass times past the end and get exactly 1, which the checks for a finished animation rely on.
double easedProgress(double t)
{
    static const QEasingCurve curve(QEasingCurve::OutCubic);
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

struct Fonts {
    QFont title;
    QFont body;
    QFont small;
    QFont badge;
    QFont mono;
    QFont monoBold;
    QFont caption;
};

// Built once, on the first call, and shared by measuring and painting, so that a text is drawn in
// the font its place was measured with.
const Fonts& fonts()
{
    static const Fonts f = [] {
        Fonts out;
        out.title = ThemeTextStyle::textB3().withSize(15).withWeight(600).font();
        out.body = ThemeTextStyle::textB3().withSize(13).font();
        out.small = ThemeTextStyle::textB3().withSize(12).font();
        out.badge = ThemeTextStyle::textB3().withSize(10).withWeight(600).font();
        out.mono = ThemeTextStyle::textMono().withSize(12).font();
        out.monoBold = ThemeTextStyle::textMono().withSize(15).withWeight(700).font();
        out.caption
            = ThemeTextStyle::textB3().withSize(11).withWeight(600).withLetterSpacing(0.8).font();
        return out;
    }();
    return f;
}

QColor alpha(const QColor& color, int a) { return TavrinoColors::withAlpha(color, a); }

// A border of 1 pixel is centred on its path, so the half pixel inset keeps it inside the box and
// on whole pixels. A fully transparent border draws no line at all.
void roundBox(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& border)
{
    p.setPen(border.alpha() > 0 ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Cuts the text to the width of its box with an ellipsis. Leaves its font and pen set on the
// painter, so code that draws lines or shapes afterwards has to set its own pen.
void text(QPainter& p, const QRect& r, const QFont& font, const QColor& color, const QString& s,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    // The painter's metrics: the font resolves against the device it paints on.
    const QString shown = text_fit::elidedLine(p.fontMetrics(), s, r.width());
    p.drawText(r, int(align) | Qt::TextSingleLine, shown);
}

// Sets the painter's font as a side effect. The extra pixel keeps a text from being elided in a
// box of exactly its own measured width.
int textWidth(QPainter& p, const QFont& font, const QString& s)
{
    p.setFont(font);
    // No card is wider than this: the rest of a long service text is never measured.
    return p.fontMetrics().horizontalAdvance(text_fit::visibleStart(s, 4096)) + 1;
}

// Has to agree with the insets in paintPill: 8 at the left, 12 + 5 for an icon, 6 at the right. A
// label of 30 pixels with an icon gives 16 + 17 + 30 + 1 = 64, of which the text gets 64 - 25 - 6
// = 33, enough not to be elided.
int pillWidth(const QFontMetrics& metrics, const QString& icon, const QString& label)
{
    return 16 + (icon.isEmpty() ? 0 : 17) + metrics.horizontalAdvance(label) + 1;
}

// A tinted pill filling `r`: fill and border alphas as given.
void paintPill(QPainter& p, const QRect& r, const QString& icon, const QString& label,
    const QColor& color, int fillAlpha, int borderAlpha, const QFont& font)
{
    const int iconSize = icon.isEmpty() ? 0 : 12;
    roundBox(p, r, 7, alpha(color, fillAlpha), alpha(color, borderAlpha));
    int cx = r.left() + 8;
    if (iconSize) {
        TavrinoIcons::paint(&p,
            QRectF(cx, r.top() + (r.height() - iconSize) / 2.0, iconSize, iconSize), icon, color);
        cx += iconSize + 5;
    }
    // QRect::right() is the last pixel inside the box, hence the + 1 to get the true edge.
    text(p, QRect(cx, r.top(), r.right() + 1 - cx - 6, r.height()), font, color, label);
}

QString iconFor(ConnectionRow::Kind kind)
{
    switch (kind) {
    case ConnectionRow::Kind::http:
        return QStringLiteral("globe");
    case ConnectionRow::Kind::ssh:
        return QStringLiteral("terminal");
    case ConnectionRow::Kind::port:
        break;
    }
    return QStringLiteral("cable");
}

struct DetailChip {
    QString icon;
    QString label;
};

// A GPU or RAM text for a chip, one line of a card: of a text of megabytes only what the widest
// card could show is decoded and cleaned (four bytes of UTF-8 make at least one character).
QString chipText(const boost::json::string& text)
{
    constexpr qsizetype widestCard = 8192;
    // At most 4 × 8192 + 32 = 32800 bytes are decoded, however long the text is.
    const auto bytes = qsizetype(std::min<std::size_t>(text.size(), 4 * widestCard + 32));
    return text_fit::visibleStart(
        display_text::shown(QString::fromUtf8(text.data(), bytes)), widestCard);
}

// Both the height calculation and the painting build their chips here from the same stored time
// and prices, so both arrive at the same number of lines. A missing or non-text GPU still takes a
// chip, "N/A", while a missing RAM value takes none.
QList<DetailChip> detailChips(const Order& order, const UsdPrices& prices, qint64 now)
{
    const double spend = money::shown(order.spend);
    const double spendUsd = _orderAmountToUsd(order.currency, prices, spend);
    const auto* gpu = order.specs.if_contains("gpu");
    const auto* ram = order.specs.if_contains("ram");
    QList<DetailChip> chips {
        { QStringLiteral("timer"), _getTimeLeft(order, now) },
        { QStringLiteral("microchip"),
            gpu && gpu->is_string() ? chipText(gpu->get_string()) : QStringLiteral("N/A") },
        { QStringLiteral("coins"),
            u"Spent: " + Format::money(spend, 4) + u" (" + Format::dollars(spendUsd, 2) + u")" },
    };
    // The RAM value may be a JSON text or any kind of number; an integer 16 becomes "16GB RAM". A
    // boolean, list or object leaves the value empty, and the chip is dropped.
    if (ram && !ram->is_null()) {
        QString value;
        if (ram->is_string())
            value = chipText(ram->get_string());
        else if (ram->is_int64())
            value = QString::number(ram->get_int64());
        else if (ram->is_uint64())
            value = QString::number(ram->get_uint64());
        else if (ram->is_double())
            value = Format::plain(ram->get_double());
        if (!value.isEmpty())
            chips.append({ QStringLiteral("memory-stick"), value + u"GB RAM" });
    }
    return chips;
}

// Icon, gap and text of a chip; chips on a line are kChipGap apart.
constexpr int kChipIcon = 19;
constexpr int kChipGap = 18;

// Where one chip goes inside the chip block: x from its left edge, the line counted from 0, and
// the room left for the text after the icon.
struct ChipPlace {
    int x = 0;
    int line = 0;
    int textWidth = 0;
};

// Places the chips left to right, starting a new line where the next one does not fit; a chip
// wider than a whole line keeps a line of its own and is cut. Returns the number of lines.
int placeChips(const QList<DetailChip>& chips, const QFontMetrics& metrics, int width,
    QList<ChipPlace>* places)
{
    int x = 0;
    int line = 0;
    for (const DetailChip& chip : chips) {
        // Cutting the label to as many characters as the line has pixels bounds the measuring; the
        // width is then capped so that a chip never exceeds its line.
        const int w = std::min(
            kChipIcon + metrics.horizontalAdvance(text_fit::visibleStart(chip.label, width)) + 1,
            width);
        if (x > 0 && x + w > width) {
            ++line;
            x = 0;
        }
        // The height calculation passes null because it needs just the number of lines.
        if (places)
            places->append({ x, line, std::max(0, w - kChipIcon) });
        x += w + kChipGap;
    }
    return line + 1;
}

// Whether the chips surely fit on one line, from an upper bound of their widths: measuring every
// card's texts is the dearest part of laying out a long list.
bool chipsSurelyFitOneLine(const QList<DetailChip>& chips, const QFontMetrics& metrics, int width)
{
    // The widest printable ASCII character of the chip font on this device.
    static int widest = 0;
    // Remembers the font height the widest character was measured at, so the 95 characters are
    // measured again only when a call brings metrics of another height. No real height is -1,
    // which forces the first measurement.
    static int measuredFor = -1;
    if (measuredFor != metrics.height()) {
        measuredFor = metrics.height();
        widest = 0;
        for (char16_t c = 0x20; c <= 0x7e; ++c)
            widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    }
    int total = 0;
    for (const DetailChip& chip : chips) {
        for (const QChar c : chip.label) {
            // Glyphs from a fallback font may be wider than the font's widest.
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                return false;
        }
        // Counts every character at the widest width: with a widest of 12, ten characters take 19
        // + 120 + 1 + 18 = 158. A false result therefore means "not known", and the caller has to
        // place the chips to find out.
        total += kChipIcon + widest * int(chip.label.size()) + 1 + kChipGap;
    }
    // The last chip needs no gap after it: two chips of 158 come to 316 - 18 = 298 and fit in 300.
    return total - kChipGap <= width;
}

} // namespace

OrderCardsView::OrderCardsView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    useThinScrollBars(this);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over the controls.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Opaque, so that a scroll moves what is painted and paints only the strip it uncovers.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(24);
    installPaintedListAccessible("OrderCardsView");
    _clock.start();
    // Created stopped; updateTicking starts it when something has to move.
    _frames = new QTimer(this);
    _frames->setInterval(kFrameMs);
    connect(_frames, &QTimer::timeout, this, &OrderCardsView::tick);
}

// Replaces the list as a new one and replays the entry animations. The entry maps are keyed by
// row, and the rows now stand for other orders, so the old times have to go.
void OrderCardsView::setOrders(QList<Order> orders, UsdPrices prices, qint64 now)
{
    _orders = std::move(orders);
    _prices = std::move(prices);
    _now = now;
    // New orders come in afresh: the list fades in and each card enters when first painted.
    _ordersSince = clockMs();
    _entryStart.clear();
    _paintedEntry.clear();
    // Below 1 on purpose: updateTicking takes it as movement and runs the timer until a paint has
    // shown the list at full opacity.
    _paintedFade = 0;
    relayout();
    updateTicking();
}

// Refreshes the data in place: the fade and the entry times stay, so cards already shown do not
// enter again. Those times belong to rows, so an order that changes its position takes over the
// state of its new row, and rows added at the end start their entry when first painted.
void OrderCardsView::updateOrders(QList<Order> orders, UsdPrices prices, qint64 now)
{
    _orders = std::move(orders);
    _prices = std::move(prices);
    _now = now;
    relayout();
}

// The early return keeps a repeated call from restarting the pulse. The orders and their entry
// times are kept while loading, so cards that had already entered come back without a new entry.
void OrderCardsView::setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    _loadingSince = clockMs();
    _paintedEntry.clear();
    // While loading the range is 0, which moves the scroll bar to the top; the list is still at
    // its top when loading ends.
    applyScrollRange();
    viewport()->update();
    updateTicking();
}

// In viewport coordinates with no scroll offset, since the list cannot scroll while loading. The
// tops are 4, 146, 288 and so on.
QRect OrderCardsView::skeletonRect(int index) const
{
    const int width = cardWidth();
    return QRect((viewport()->width() - width) / 2, 4 + index * (kSkeletonHeight + kSpacing), width,
        kSkeletonHeight);
}

QColor OrderCardsView::skeletonColor(int index) const
{
    // A scaled cycle of 0 means no animation, and the check below also keeps it out of the modulo.
    // At full timing, index 2 after 1000 ms has run for 800 ms, which is 0.53 of its cycle.
    const int cycle = UiTiming::scaled(kShimmerMs);
    const qint64 running = clockMs() - _loadingSince - UiTiming::scaled(index * kSkeletonStepMs);
    if (!_loading || cycle == 0 || running <= 0)
        return SkeletonCard::colorAt(0);
    return SkeletonCard::colorAt(double(running % cycle) / cycle);
}

// How far a card has entered, from 0 to 1; a row that has not been painted yet has no start time
// and gives 0. At full timing, row 2 waits 120 ms, so 320 ms after its start it is 200 of 400 ms
// in, and the curve gives 0.875.
double OrderCardsView::entryOf(int row, qint64 now) const
{
    const auto start = _entryStart.constFind(row);
    if (start == _entryStart.cend())
        return 0;
    // The product is taken in 64 bits, so a large row number cannot overflow before the cap
    // applies.
    const int delay
        = UiTiming::scaled(int(std::min<qint64>(qint64(row) * kEntryStepMs, kEntryDelayCapMs)));
    const int duration = UiTiming::scaled(kEntryMs);
    const qint64 running = now - *start - delay;
    if (running < 0)
        return 0;
    // Timing scaled down to 0 shows the card at once and avoids a division by zero.
    return duration == 0 ? 1.0 : easedProgress(double(running) / duration);
}

double OrderCardsView::entryProgress(int row) const { return entryOf(row, clockMs()); }

// Returns full opacity when no fade has been started, marked by a negative start time, or when the
// timing is scaled to 0.
double OrderCardsView::listOpacity() const
{
    const int duration = UiTiming::scaled(kFadeMs);
    if (_ordersSince < 0 || duration == 0)
        return 1.0;
    return easedProgress(double(clockMs() - _ordersSince) / duration);
}

bool OrderCardsView::isAnimating() const { return _frames->isActive(); }

// Judges movement by the values last painted and not by the clock. If it went by the clock, the
// timer could stop after an animation's time had run out but before its final frame was on screen.
void OrderCardsView::updateTicking()
{
    bool moving = _loading || _paintedFade < 1;
    for (auto it = _paintedEntry.cbegin(); !moving && it != _paintedEntry.cend(); ++it)
        moving = it.value() < 1;
    if (moving && isVisible()) {
        // Starting a running QTimer begins its interval anew; as each paint comes through here,
        // that would push back the next frame.
        if (!_frames->isActive())
            _frames->start();
    } else {
        _frames->stop();
    }
}

// Asks for the smallest repaint that shows the next frame: the placeholders while loading, the
// whole viewport while the list fades, as the opacity applies to every card, and after that just
// the cards that moved.
void OrderCardsView::tick()
{
    if (_loading) {
        QRegion placeholders;
        for (int i = 0; i < skeletonCount; ++i)
            placeholders += skeletonRect(i);
        viewport()->update(placeholders);
        return;
    }
    if (_paintedFade < 1 && listOpacity() != _paintedFade) {
        viewport()->update();
        return;
    }
    // Only the cards that moved since they were painted; one waiting for its delay stays.
    const qint64 now = clockMs();
    QRegion moved;
    for (auto it = _paintedEntry.cbegin(); it != _paintedEntry.cend(); ++it) {
        if (it.value() < 1 && entryOf(it.key(), now) != it.value()) {
            const QRect card = cardRect(it.key());
            // Covers the resting place and the farthest point of the slide, so both the old and
            // the new position are redrawn. A card 200 pixels high slides by up to 10, so the area
            // reaches 11 pixels below it.
            moved += card.adjusted(-1, -1, 1, int(std::ceil(kSlide * card.height())) + 1);
        }
    }
    if (!moved.isEmpty())
        viewport()->update(moved);
    // Stops the timer once every painted card has arrived; otherwise it would keep running with
    // nothing to draw.
    updateTicking();
}

// While the view is hidden updateTicking refuses to start the timer, so an unfinished animation is
// taken up again here. The clock went on meanwhile, and the cards resume at the point they would
// have reached.
void OrderCardsView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    updateTicking();
}

void OrderCardsView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    _frames->stop();
}

// A repaint is enough, with no new layout, because the options do not affect a card's height: the
// footer has its place even when it holds no buttons.
void OrderCardsView::setOptionsFor(OptionsFor options)
{
    _optionsFor = std::move(options);
    viewport()->update();
}

// For when the answers of the same callback have changed: each paint and each hit test asks it
// again, so nothing stored has to be dropped.
void OrderCardsView::refreshOptions() { viewport()->update(); }

// A viewport of 600 gives cards of 568; from 1132 on they stay at 1100 and are centred.
int OrderCardsView::cardWidth() const { return std::min(viewport()->width() - 2 * kSide, 1100); }

// Has to add the same blocks under the same conditions as paintCard, or the upper part, drawn from
// the top, and the controls, placed from the bottom, overlap or drift apart. A card with one line
// of chips, no progress and no connections is 16 + 50 + 12 + 20 + 12 + 37 + 16 = 163 high;
// progress adds 38, and a panel with one row adds 88.
int OrderCardsView::cardHeightFor(const Order& order, int width) const
{
    int h = kPad + kHeader + kGap;
    if (_calculateProgress(order, _now) > 0)
        h += kProgress + kGap;
    const QList<DetailChip> chips = detailChips(order, _prices, _now);
    // Measured against the viewport, so the widths follow the resolution of the device that is
    // painted on.
    const QFontMetrics metrics(fonts().small, viewport());
    const int inner = width - 2 * kPad;
    const int lines = chipsSurelyFitOneLine(chips, metrics, inner)
        ? 1
        : placeChips(chips, metrics, inner, nullptr);
    h += lines * kChips + (lines - 1) * kChipLineGap + kGap;
    if (_hasConnectionInfo(order)) {
        const auto rows = int(connectionRows(order).size());
        if (rows > 0)
            h += 2 * kPanelPad + kPanelHeader + rows * (kRow + kRowGap) + kGap;
    }
    return h + kFooter + kPad;
}

// The tops rise from row to row, which the binary searches in paintEvent and hitAt depend on.
// Heights of 163 and 201 give tops of 4 and 179 and a content height of 392, including the space
// after the last card. Has to run after any change to the orders, the prices or the stored time,
// as all of them can change a card's texts and height.
void OrderCardsView::relayout()
{
    const int width = cardWidth();
    _laidOutWidth = width;
    _tops.clear();
    _heights.clear();
    _tops.reserve(_orders.size());
    _heights.reserve(_orders.size());
    int y = 4;
    for (const Order& order : _orders) {
        const int h = cardHeightFor(order, width);
        _tops.append(y);
        _heights.append(h);
        y += h + kSpacing;
    }
    _contentHeight = y;
    applyScrollRange();
    viewport()->update();
}

// A list shorter than the viewport gets the range 0, so it cannot be scrolled.
void OrderCardsView::applyScrollRange()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(
        0, _loading ? 0 : std::max(0, _contentHeight - viewport()->height()));
}

// The card at rest, in viewport coordinates: the scroll offset is taken off, but the slide of an
// entering card is not included. A row outside the list gives an empty rectangle.
QRect OrderCardsView::cardRect(int row) const
{
    if (row < 0 || row >= _tops.size())
        return {};
    const int width = cardWidth();
    return QRect((viewport()->width() - width) / 2, _tops[row] - verticalScrollBar()->value(),
        width, _heights[row]);
}

// Reports no rows while loading, although the orders are still held, because only placeholders are
// on screen.
int OrderCardsView::paintedRowCount() const { return _loading ? 0 : int(_orders.size()); }

QString OrderCardsView::paintedRowLabel(int row) const
{
    return row >= 0 && row < _orders.size() ? orderAccessibleLabel(_orders[row], _now) : QString();
}

QList<std::pair<QRect, OrderCardsView::Hit>> OrderCardsView::hitAreas(int row) const
{
    QList<std::pair<QRect, Hit>> out;
    for (const HitArea& area : hitAreasOf(row))
        out.append({ area.rect, area.hit });
    return out;
}

void OrderCardsView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Heights depend on the width alone, through the wrapping of the chips. A change of height, or
    // of a width already past the cap, needs just a new scroll range.
    if (cardWidth() != _laidOutWidth) {
        relayout();
        return;
    }
    applyScrollRange();
}

// Moves the pixels already painted; the uncovered strip then comes to paintEvent as a partial
// repaint.
void OrderCardsView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void OrderCardsView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // The viewport is marked opaque, so Qt does not clear it first, and old pixels would stay
    // wherever this did not fill.
    for (const QRect& part : event->region())
        p.fillRect(part, TavrinoColors::pageBackground());
    p.setRenderHint(QPainter::Antialiasing);
    if (_loading) {
        paintSkeletons(p);
        updateTicking();
        return;
    }
    // One reading of the clock for all cards keeps their entries in step within a frame.
    const qint64 now = clockMs();
    const double fade = listOpacity();
    const QRect dirty = event->rect();
    // Built anew on each paint, so cards scrolled out of view drop out and no longer keep the
    // timer running.
    QHash<int, double> entries;
    const int offset = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();
    // The first card whose bottom is in view.
    auto first = std::upper_bound(_tops.cbegin(), _tops.cend(), offset) - _tops.cbegin() - 1;
    // Above the first top the search gives -1. With tops of 4, 179 and 392, an offset of 200 gives
    // row 1.
    first = std::max<qsizetype>(0, first);
    const int width = cardWidth();
    const int left = (viewport()->width() - width) / 2;
    for (qsizetype row = first; row < _orders.size(); ++row) {
        const int top = _tops[row] - offset;
        // The tops rise, so no later card can be in view either.
        if (top > viewHeight)
            break;
        const int r = int(row);
        // A card is built, and starts its entry, when it first comes into view.
        if (!_entryStart.contains(r))
            _entryStart.insert(r, now);
        const double entry = entryOf(r, now);
        const QRect box(left, top, width, _heights[row]);
        // A card 200 pixels high and halfway through its entry is drawn 5 pixels below its place.
        const int slide = int(std::lround(kSlide * box.height() * (1.0 - entry)));
        // A card outside a partial repaint keeps what it showed.
        if (!dirty.intersects(box.adjusted(-1, -1, 1, slide + 1)) && _paintedEntry.contains(r)) {
            // Keeps the old value and not the current one: tick then still sees a difference and
            // repaints the card.
            entries.insert(r, _paintedEntry.value(r));
            continue;
        }
        entries.insert(r, entry);
        const Order& order = _orders[row];
        const CardOptions options = _optionsFor ? _optionsFor(order) : CardOptions {};
        // Controls answer where the card comes to rest.
        p.save();
        p.setOpacity(fade * entry);
        p.translate(0, slide);
        paintCard(p, box, order, options);
        p.restore();
    }
    _paintedEntry = std::move(entries);
    // After a partial repaint the rest of the viewport still shows the older opacity, so the lower
    // value is kept: 0.4 on screen and 0.7 now stays 0.4, and the next tick repaints everything.
    _paintedFade = dirty.contains(viewport()->rect()) ? fade : std::min(_paintedFade, fade);
    updateTicking();
}

// The bars copy the measures of paintCard, such as the 36 pixel icon, the text 48 pixels in and
// the price column of 90, so that little shifts when the real cards appear.
void OrderCardsView::paintSkeletons(QPainter& p) const
{
    const int viewHeight = viewport()->height();
    for (int i = 0; i < skeletonCount; ++i) {
        const QRect box = skeletonRect(i);
        if (box.top() > viewHeight)
            break;
        roundBox(p, box, 14, TavrinoColors::cardFill(), TavrinoColors::white10());
        p.setPen(Qt::NoPen);
        p.setBrush(skeletonColor(i));
        // On a narrow card the remaining widths can drop to zero or below; such bars are left out.
        const auto bar = [&p](int x, int y, int w, int h, qreal radius) {
            if (w > 0)
                p.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
        };
        const int inner = box.width() - 2 * kPad;
        const int x = box.left() + kPad;
        const int right = x + inner;
        int y = box.top() + kPad;
        // The icon, the title and server lines, the price and its coin at the right.
        bar(x, y + 7, 36, 36, 9);
        bar(right - 90, y + 4, 90, 16, 4);
        bar(right - 60, y + 26, 60, 12, 4);
        const int textLeft = x + 48;
        // What remains between the text's left edge and the price column with its gap of 12: an
        // inner width of 536 leaves 536 - 90 - 12 - 48 = 386.
        const int room = std::max(0, right - 90 - 12 - textLeft);
        bar(textLeft, y + 6, std::min(170, room), 16, 4);
        bar(textLeft, y + 30, std::min(120, room), 12, 4);
        y += kHeader + kGap;
        // The progress track, then two detail chips.
        bar(x, y, inner, 4, 2);
        y += 4 + kGap;
        bar(x, y, std::min(110, inner), kChips, 6);
        bar(x + 122, y, std::min(90, inner - 122), kChips, 6);
    }
}

// Draws from the top down with y as a cursor, up to the chips; the panel and the footer take their
// places from placeControls. Texts use the stored time and not the clock, so a repaint shows what
// the layout measured.
void OrderCardsView::paintCard(
    QPainter& p, const QRect& box, const Order& order, const CardOptions& options) const
{
    const Fonts& f = fonts();
    const QColor statusColor = _getStatusColor(order, _now);
    // Selected in the accent, else green while online, else a faint white line.
    QColor border = order.online ? TavrinoColors::success() : TavrinoColors::white10();
    if (options.selected)
        border = TavrinoColors::accent();
    roundBox(p, box, 14, TavrinoColors::cardFill(), border);

    const int inner = box.width() - 2 * kPad;
    int x = box.left() + kPad;
    int y = box.top() + kPad;

    // Header.
    if (options.selectionMode) {
        TavrinoIcons::paint(&p, QRectF(x, y + 13, 22, 22),
            options.selected ? QStringLiteral("square-check") : QStringLiteral("square"),
            options.selected ? TavrinoColors::accent() : TavrinoColors::white40());
        // The checkbox of 22 and a gap of 8; the rest of the header moves right and the title gets
        // less room.
        x += 30;
    }
    roundBox(p, QRectF(x, y + 7, 36, 36), 9, alpha(statusColor, 38), Qt::transparent);
    TavrinoIcons::paint(
        &p, QRectF(x + 9, y + 16, 18, 18), _getStatusIcon(order, _now), statusColor);
    x += 48;

    const QString ticker = coinTicker(order.currency);
    const int decimals = currencyDecimals(order.currency);
    const double perDay = money::shown(order.price);
    const QString price = Format::money(perDay, decimals);
    const QString usdDay
        = Format::dollars(_orderAmountToUsd(order.currency, _prices, perDay), 2) + u"/day";
    // The column is as wide as the price or its USD line, but at least 90. The coin line is not
    // measured and is elided if it is wider.
    const int priceWidth
        = std::max({ textWidth(p, f.monoBold, price), textWidth(p, f.small, usdDay), 90 });
    const int right = box.left() + kPad + inner;
    text(p, QRect(right - priceWidth, y, priceWidth, 20), f.monoBold, TavrinoColors::accent(),
        price, Qt::AlignRight | Qt::AlignVCenter);
    text(p, QRect(right - priceWidth, y + 20, priceWidth, 15), f.small, TavrinoColors::white60(),
        ticker + u"/day", Qt::AlignRight | Qt::AlignVCenter);
    text(p, QRect(right - priceWidth, y + 35, priceWidth, 15), f.small, TavrinoColors::white40(),
        usdDay, Qt::AlignRight | Qt::AlignVCenter);

    const int titleRight = right - priceWidth - 12;
    const QString title = u"Order #" + QString::number(order.id);
    const QFontMetrics badgeMetrics(f.badge, viewport());
    const std::function<int(const QString&)> badgeWidth
        = [&badgeMetrics](const QString& label) { return pillWidth(badgeMetrics, {}, label); };
    // The status has to come first in this list: the title's width is set by the room the first
    // badge needs.
    const QList<HeaderBadge> badges = headerBadges(order, _now);
    // The title is cut before the status badge is.
    const int titleWidth = std::min(textWidth(p, f.title, title),
        std::max(0, titleRight - x - 8 - badgeWidth(badges.first().text)));
    text(p, QRect(x, y + 4, titleWidth, 22), f.title, TavrinoColors::white(), title);
    // The same gap of 8 was kept free when the title was cut. With 300 pixels for both and a
    // status badge of 70, the title gets at most 222.
    int bx = x + titleWidth + 8;
    for (const HeaderBadge& badge : fittingBadges(badges, badgeWidth, titleRight - bx, 6)) {
        // The status badge is kept even where it does not fit, so its pill may have to be narrowed
        // to the room that is left.
        const int w = std::min(badgeWidth(badge.text), std::max(0, titleRight - bx));
        paintPill(p, QRect(bx, y + 6, w, 18), {}, badge.text, badge.color, 20, 60, f.badge);
        bx += w + 6;
    }
    text(p, QRect(x, y + 28, std::max(0, titleRight - x), 18), f.small, TavrinoColors::white60(),
        u"Server #" + QString::number(order.si) + u" · " + display_text::shown(order.image));
    y += kHeader + kGap;
    x = box.left() + kPad;

    // Progress.
    const double progress = _calculateProgress(order, _now);
    // The same test as in cardHeightFor; without progress the chips move up into this place.
    if (progress > 0) {
        text(p, QRect(x, y, inner / 2, 14), f.small, TavrinoColors::white60(),
            QStringLiteral("Progress"));
        text(p, QRect(x + inner / 2, y, inner - inner / 2, 14), f.small, TavrinoColors::white70(),
            QString::number(std::lround(progress)) + u"%", Qt::AlignRight | Qt::AlignVCenter);
        const QRectF track(x, y + 20, inner, 4);
        roundBox(p, track, 2, TavrinoColors::white10(), Qt::transparent);
        // The color goes by the exact value and the label by the rounded one, so 89.6 reads "90%"
        // in the accent color.
        roundBox(p, QRectF(x, y + 20, inner * progress / 100.0, 4), 2,
            progress >= 90 ? TavrinoColors::warning() : TavrinoColors::accent(), Qt::transparent);
        y += kProgress + kGap;
    }

    // Detail chips, wrapping onto more lines where they do not fit.
    {
        const QList<DetailChip> chips = detailChips(order, _prices, _now);
        QList<ChipPlace> places;
        // The layout may have skipped this placing through the quick width check, which passes
        // only when the chips fit on one line, so the number of lines is the same here.
        const int lines = placeChips(chips, QFontMetrics(f.small, viewport()), inner, &places);
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const int cx = x + places[i].x;
            const int cy = y + places[i].line * (kChips + kChipLineGap);
            TavrinoIcons::paint(
                &p, QRectF(cx, cy + 3, 14, 14), chips[i].icon, TavrinoColors::white40());
            text(p, QRect(cx + kChipIcon, cy, places[i].textWidth, kChips), f.small,
                TavrinoColors::white70(), chips[i].label);
        }
        y += lines * kChips + (lines - 1) * kChipLineGap + kGap;
    }

    // The connection panel and the footer, where their controls answer taps.
    const ControlPlaces places = placeControls(box, order, options);
    if (!places.panel.isEmpty()) {
        roundBox(p, places.panel, 10, TavrinoColors::white5(), TavrinoColors::white10());
        const int px = places.panel.left() + kPanelPad;
        const int pw = places.panel.width() - 2 * kPanelPad;
        const int py = places.panel.top() + kPanelPad;
        TavrinoIcons::paint(
            &p, QRectF(px, py + 3, 12, 12), QStringLiteral("link"), TavrinoColors::white60());
        text(p, QRect(px + 18, py, pw - 18, kPanelHeader), f.caption, TavrinoColors::white60(),
            QStringLiteral("Connection"));
        for (const ConnectionPlace& place : places.connections) {
            const QRect& r = place.box;
            const ConnectionRow& row = place.row;
            roundBox(p, r, 8, alpha(TavrinoColors::black(), 60), Qt::transparent);
            TavrinoIcons::paint(&p, QRectF(r.left() + 10, r.top() + 9, 14, 14), iconFor(row.kind),
                TavrinoColors::white60());
            if (!place.open.isEmpty())
                paintPill(p, place.open, QStringLiteral("external-link"), QStringLiteral("Open"),
                    TavrinoColors::accent(), 30, 0, f.small);
            paintPill(p, place.copy, QStringLiteral("copy"), QStringLiteral("Copy"),
                TavrinoColors::white60(), 15, 0, f.small);
            // The text ends 8 pixels before the Copy button, which stands to the left of Open, so
            // one limit serves rows with and without Open.
            const int ax = place.copy.left();
            int tx = r.left() + 32;
            if (row.kind == ConnectionRow::Kind::port) {
                // The trailing spaces are measured with the label and so set the endpoint apart
                // from it.
                const QString portLabel = u"Port " + row.innerPort + u"  ";
                const int lw = std::min(textWidth(p, f.small, portLabel), std::max(0, ax - tx - 8));
                text(p, QRect(tx, r.top(), lw, kRow), f.small, TavrinoColors::white60(), portLabel);
                tx += lw;
            }
            text(p, QRect(tx, r.top(), std::max(0, ax - tx - 8), kRow), f.mono,
                TavrinoColors::white(), row.text);
        }
    }

    // Footer.
    y = places.footerTop;
    p.setPen(QPen(TavrinoColors::white10(), 1));
    p.drawLine(QPointF(x, y + 0.5), QPointF(x + inner, y + 0.5));
    y += kFooterRule;
    // The buttons are listed from right to left, so after the loop this is 6 pixels left of the
    // leftmost one, or the card's inner edge when there are none; the creation date is cut to end
    // before it.
    int ax = x + inner;
    for (const ActionPlace& a : places.actions) {
        paintPill(p, a.rect, a.button.icon, a.button.label, a.button.color, 15, 40, f.small);
        ax = a.rect.left() - 6;
    }
    TavrinoIcons::paint(
        &p, QRectF(x, y + 6, 14, 14), QStringLiteral("clock"), TavrinoColors::white40());
    text(p, QRect(x + 19, y, std::max(0, ax - x - 25), kPill), f.small, TavrinoColors::white40(),
        u"Created " + _formatDate(order.ct));
}

// Serves both paintCard and hitAreasOf, so a tap lands on the control that is drawn there. Needs a
// box with the height from the layout, as everything is measured from its bottom edge.
OrderCardsView::ControlPlaces OrderCardsView::placeControls(
    const QRect& box, const Order& order, const CardOptions& options) const
{
    // From the card's bottom up: the footer, then the connection panel above it. The heights
    // above them are those the layout gave the card.
    const QFontMetrics metrics(fonts().small, viewport());
    const int inner = box.width() - 2 * kPad;
    const int x = box.left() + kPad;
    ControlPlaces out;
    // For a box 163 high at top 0 this is 110, just where the chips and their gap end, and the
    // pills span 119 to 145.
    out.footerTop = box.top() + box.height() - kPad - kFooter;
    const QList<ActionButton> actions
        = _buildActions(order, options.spot, options.spot, options.cancel);
    int ax = x + inner;
    // Goes backwards from the right edge, so the buttons read in their given order from left to
    // right. With widths of 80 and 60, the last starts 60 before the edge and the first 60 + 6 +
    // 80 = 146 before it.
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        const int w = pillWidth(metrics, actions[i].icon, actions[i].label);
        ax -= w;
        out.actions.append({ actions[i], QRect(ax, out.footerTop + kFooterRule, w, kPill) });
        ax -= 6;
    }
    if (!_hasConnectionInfo(order))
        return out;
    const QList<ConnectionRow> rows = connectionRows(order);
    if (rows.isEmpty())
        return out;
    // The same sum as in cardHeightFor, where the gap below the panel is added as well: 66 for one
    // row, 104 for two.
    const int h = 2 * kPanelPad + kPanelHeader + int(rows.size()) * (kRow + kRowGap);
    out.panel = QRect(x, out.footerTop - kGap - h, inner, h);
    const int px = x + kPanelPad;
    const int pw = inner - 2 * kPanelPad;
    int py = out.panel.top() + kPanelPad + kPanelHeader + kRowGap;
    for (const ConnectionRow& row : rows) {
        ConnectionPlace place { row, QRect(px, py, pw, kRow), {}, {} };
        int rx = px + pw - 6;
        // Open is placed first and so stands at the right; other rows leave its rectangle empty,
        // which painting and hit testing take as "no such button".
        if (row.kind == ConnectionRow::Kind::http) {
            const int w
                = pillWidth(metrics, QStringLiteral("external-link"), QStringLiteral("Open"));
            rx -= w;
            place.open = QRect(rx, py + 5, w, 22);
            rx -= 6;
        }
        const int cw = pillWidth(metrics, QStringLiteral("copy"), QStringLiteral("Copy"));
        rx -= cw;
        place.copy = QRect(rx, py + 5, cw, 22);
        out.connections.append(place);
        py += kRow + kRowGap;
    }
    return out;
}

// The areas come in painting order, with the card below its controls. Outside selection mode the
// card has no area of its own, so a tap between the controls hits nothing.
std::vector<OrderCardsView::HitArea> OrderCardsView::hitAreasOf(int row) const
{
    std::vector<HitArea> out;
    if (_loading || row < 0 || row >= _orders.size())
        return out;
    const QRect box = cardRect(row);
    const Order& order = _orders[row];
    const CardOptions options = _optionsFor ? _optionsFor(order) : CardOptions {};
    // The card itself first: its controls are searched before it.
    if (options.selectionMode)
        out.push_back({ box, { Hit::Kind::card, {}, {}, {} } });
    const ControlPlaces places = placeControls(box, order, options);
    for (const ConnectionPlace& place : places.connections) {
        if (!place.open.isEmpty())
            out.push_back({ place.open, { Hit::Kind::open, {}, {}, {} } });
        // A copy hit carries the very text the row holds, so the receiver need not build the rows
        // again.
        out.push_back({ place.copy, { Hit::Kind::copy, {}, place.row.text, place.row.copyLabel } });
    }
    for (const ActionPlace& a : places.actions)
        out.push_back({ a.rect, { Hit::Kind::action, a.button.action, {}, {} } });
    return out;
}

// Turns the position into list coordinates to find the row, then checks it against the card
// itself, because the search also gives a row for the gaps and the side margins. With tops of 4
// and 179 and a first card 163 high, a y of 175 gives row 0 but lies below its end at 167, so
// nothing is hit.
std::pair<int, OrderCardsView::Hit> OrderCardsView::hitAt(QPoint pos) const
{
    if (_loading)
        return { -1, {} };
    const int y = pos.y() + verticalScrollBar()->value();
    const auto row = int(std::upper_bound(_tops.cbegin(), _tops.cend(), y) - _tops.cbegin() - 1);
    if (row < 0 || !cardRect(row).contains(pos))
        return { -1, {} };
    const std::vector<HitArea> areas = hitAreasOf(row);
    // Searched from the back, so in selection mode a button wins over the card beneath it.
    for (auto a = areas.crbegin(); a != areas.crend(); ++a) {
        if (a->rect.contains(pos))
            return { row, a->hit };
    }
    return { -1, {} };
}

void OrderCardsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [row, hit] = hitAt(event->position().toPoint());
    if (row < 0 || row >= _orders.size() || hit.kind == Hit::Kind::none)
        return;
    // The handler may replace the orders; hand it a copy.
    const Order order = _orders[row];
    // Comes last, so nothing here touches the list after a handler has replaced it.
    Q_EMIT tapped(order, hit);
}

void OrderCardsView::mouseMoveEvent(QMouseEvent* event)
{
    const auto [row, hit] = hitAt(event->position().toPoint());
    const bool control = row >= 0 && hit.kind != Hit::Kind::none && hit.kind != Hit::Kind::card;
    // A card counts as a target just in selection mode, since hitAreasOf adds its area only then.
    viewport()->setCursor(control || (row >= 0 && hit.kind == Hit::Kind::card)
            ? Qt::PointingHandCursor
            : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}
