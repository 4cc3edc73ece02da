/*
 * Shows the history as a scrolling list without a widget for each row. Collapsed rows are drawn
 * into cached pixmaps, and only expanded rows in view get a real TransactionTile. Tops and heights
 * are kept in two parallel arrays that layoutFrom() fills from the controller's rows; painting,
 * hit testing and placing of tiles search the tops by binary search. New rows come in through
 * append(), other changes through reset(). A click on a row asks the controller to toggle it after
 * the event has finished.
 */
#include "presentation/pages/transactions_list_view.h"

#include "platform/launch_trace.h"
#include "presentation/controllers/transactions_controller.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/transaction_tile.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// As the tile lays itself out.
constexpr int kSpacing = 8;
// These repeat the tile's content margins; paintCollapsed() adds one more for the border.
constexpr int kMarginX = 14;
constexpr int kMarginY = 12;
// Empty room below the last row or the footer.
constexpr int kBottom = 16;

struct Fonts {
    QFont title;
    QFont date;
    QFont amount;
    QFont badge;
};

// The fonts are put together on first use and shared by the rows painted afterwards.
const Fonts& tileFonts()
{
    static const Fonts f = [] {
        Fonts out;
        out.title = ThemeTextStyle::textB4().font();
        out.date = ThemeTextStyle::textSmall().font();
        out.amount = ThemeTextStyle::textMono().withWeight(700).font();
        out.badge = TransactionTile::statusFont();
        return out;
    }();
    return f;
}

// Must give the same colours as the tile's badge, or a row would change colour when it opens.
QColor transactionStatusColor(const QString& status)
{
    return QColor::fromRgba(status == u"Success" ? 0xFF46CA93
            : status == u"Failed"                ? 0xFFFF4444
                                                 : 0xFFFFB020);
}

// A collapsed tile as TransactionTile draws it.
void paintCollapsed(QPainter& p, const QRect& box, const TransactionEntity& row)
{
    // Everything is placed by hand inside the given box, with the gaps of the tile's layouts: 12
    // between header items, 4 between amount and badge, 2 between title and date.
    const Fonts& f = tileFonts();
    p.setPen(QPen(TavrinoColors::white10(), 1));
    p.setBrush(TavrinoColors::cardFill());
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    // The content starts after margin and border, so at x 15 and y 13 in a box at the origin.
    const QRect inner = box.adjusted(kMarginX + 1, kMarginY + 1, -kMarginX - 1, -kMarginY - 1);
    const QColor accent = QColor::fromRgba(TransactionsController::_accentColor(row));
    int x = inner.left();
    // QRect::center() rounds down for an even height. With a box 62 high the inner part runs from
    // 13 to 48, the centre is 30, and 30 - 17 puts the square at 13, exactly filling it.
    const QRect square(x, inner.center().y() - 17, 36, 36);
    QColor faint = accent;
    faint.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(faint);
    p.drawRoundedRect(QRectF(square), 9, 9);
    TavrinoIcons::paint(&p, QRectF(square.center().x() - 8.5, square.center().y() - 8.5, 18, 18),
        TransactionsController::categoryIcon(row.category), accent);
    x += 36 + 12;

    // right() is the last pixel inside the rectangle, so one is added to get the edge before the
    // 16 of the chevron is taken off.
    const int chevronLeft = inner.right() + 1 - 16;
    TavrinoIcons::paint(&p, QRectF(chevronLeft, inner.center().y() - 7.5, 16, 16),
        QStringLiteral("chevron-down"), TavrinoColors::white40());

    // Amount above the status badge, at the right.
    p.setFont(f.amount);
    // The painter's metrics belong to the font set at that moment, so each font is set before it
    // is measured.
    const QFontMetrics amountMetrics = p.fontMetrics();
    const QString amount = TransactionsController::amountText(row);
    const int amountWidth = amountMetrics.horizontalAdvance(amount) + 1;
    p.setFont(f.badge);
    const QFontMetrics badgeMetrics = p.fontMetrics();
    const QString status = row.statusLabel();
    const int badgeWidth = badgeMetrics.horizontalAdvance(status) + 12;
    const int badgeHeight = badgeMetrics.height() + 2;
    const int rightWidth = std::max(amountWidth, badgeWidth);
    // In a box 400 wide the chevron starts at 369 and this edge is 357. If amount and badge need
    // 90 at most, the title, which starts at 63, has 357 - 90 - 12 - 63 = 192 left before it is
    // elided.
    const int rightEdge = chevronLeft - 12;
    const int rightHeight = amountMetrics.height() + 4 + badgeHeight;
    const int rightTop = inner.center().y() - rightHeight / 2;
    p.setFont(f.amount);
    p.setPen(accent);
    p.drawText(QRect(rightEdge - amountWidth, rightTop, amountWidth, amountMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, amount);
    const QColor colour = transactionStatusColor(status);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    const QRect badge(
        rightEdge - badgeWidth, rightTop + amountMetrics.height() + 4, badgeWidth, badgeHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(badge), 6, 6);
    p.setFont(f.badge);
    p.setPen(colour);
    p.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, status);

    // Title over the date, between the icon and the amount.
    const int textWidth = std::max(0, rightEdge - rightWidth - 12 - x);
    p.setFont(f.title);
    const QFontMetrics titleMetrics = p.fontMetrics();
    p.setFont(f.date);
    const QFontMetrics dateMetrics = p.fontMetrics();
    const int textHeight = titleMetrics.height() + 2 + dateMetrics.height();
    const int textTop = inner.center().y() - textHeight / 2;
    p.setFont(f.title);
    p.setPen(ThemeTextStyle::textB4().color);
    p.drawText(QRect(x, textTop, textWidth, titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(
            TransactionsController::categoryTitle(row.category), Qt::ElideRight, textWidth));
    p.setFont(f.date);
    p.setPen(ThemeTextStyle::textSmall().color);
    p.drawText(QRect(x, textTop + titleMetrics.height() + 2, textWidth, dateMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        dateMetrics.elidedText(
            TransactionsController::_formatDate(row.completedAt), Qt::ElideRight, textWidth));
}

} // namespace

TransactionsListView::TransactionsListView(TransactionsController* controller, QWidget* parent)
    : QAbstractScrollArea(parent)
    , _controller(controller)
{
    setFrameShape(QFrame::NoFrame);
    useThinScrollBars(this);
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves would arrive only while a button is down, and viewportEvent() could
    // not set the hover cursor.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setStyleSheet(TavrinoTheme::thinScrollBarStyleSheet());
    installPaintedListAccessible("TransactionsListView");
}

// The footer becomes a child of the viewport and scrolls with the rows. It must not be null. While
// hidden it adds nothing to the scroll range.
void TransactionsListView::setFooter(QWidget* footer)
{
    _footer = footer;
    _footer->setParent(viewport());
    updateRange();
}

// Measures a row. Collapsed rows share one height, measured once and kept, with 0 meaning not yet
// measured. An expanded row is measured on its live tile, or on a temporary one that is gone when
// the method returns.
int TransactionsListView::heightOf(int row)
{
    if (!_controller->isExpanded(row)) {
        if (_collapsedHeight == 0) {
            // The height of a real tile, so painted and made rows line up.
            TransactionTile sample(TransactionEntity {}, false, {}, viewport());
            sample.ensurePolished();
            _collapsedHeight = sample.sizeHint().height();
        }
        return _collapsedHeight;
    }
    TransactionTile* tile = _tiles.value(row);
    std::unique_ptr<TransactionTile> sample;
    if (!tile) {
        sample = std::make_unique<TransactionTile>(
            _controller->rows()[row], true, std::function<void()> {}, viewport());
        sample->ensurePolished();
        tile = sample.get();
    }
    const int width = viewport()->width();
    // -1 stands for a tile whose height does not depend on its width; the plain size hint is used
    // then.
    const int forWidth = tile->hasHeightForWidth() ? tile->heightForWidth(width) : -1;
    return forWidth > 0 ? forWidth : tile->sizeHint().height();
}

// Starts over: tiles, positions and images are dropped and each row is measured again. Tiles are
// deleted at once, so this must not run inside a tile's own mouse handler.
void TransactionsListView::reset()
{
    for (TransactionTile* tile : std::as_const(_tiles))
        delete tile;
    _tiles.clear();
    _tops.clear();
    _heights.clear();
    _painted.clear();
    layoutFrom(0);
}

// Measures only the new rows. That works when they start right where the known ones end; with any
// other start the positions could not be trusted and the whole list is laid out again.
void TransactionsListView::append(int first, int count)
{
    if (first != _tops.size())
        return reset();
    // Not needed, because layoutFrom() goes on to the end of the controller's rows.
    Q_UNUSED(count);
    layoutFrom(first);
}

// Keeps the positions above the given row and computes the rest. The row must not be greater than
// the number of rows already laid out, or resize() would fill the gap with zero positions.
void TransactionsListView::layoutFrom(int row)
{
    // Has to be read before the arrays are cut: it tells an extension at the end from a full
    // layout.
    const bool below = row > 0 && !_tops.isEmpty();
    const int changedFrom = _contentHeight;
    _laidOutWidth = viewport()->width();
    const int rows = int(_controller->rows().size());
    // The images from this row on may show other data or another height, so they go with the
    // positions.
    forgetPainted(std::min(row, rows));
    _tops.resize(std::min(row, rows));
    _heights.resize(_tops.size());
    // Continues one gap below the last row kept. Rows 62 high get the tops 0, 70 and 140.
    int y = _tops.isEmpty() ? 0 : _tops.last() + _heights.last() + kSpacing;
    if (row == 0) {
        _tops.reserve(rows);
        _heights.reserve(rows);
    }
    for (int i = int(_tops.size()); i < rows; ++i) {
        const int h = heightOf(i);
        _tops.append(y);
        _heights.append(h);
        y += h + kSpacing;
    }
    // Includes the gap after the last row, so three rows of 62 give 210, which is also where the
    // footer starts.
    _contentHeight = y;
    updateRange();
    if (!below) {
        viewport()->update();
        return;
    }
    // Rows added below: those above stay as they are painted.
    const int changedTop = std::max(0, changedFrom - kSpacing - verticalScrollBar()->value());
    // Repaints from the old last row's bottom edge. With an old height of 210 and a scroll
    // position of 100 that is 210 - 8 - 100 = 102; if it lies below the viewport, nothing is
    // repainted.
    if (changedTop < viewport()->height())
        viewport()->update(0, changedTop, viewport()->width(), viewport()->height() - changedTop);
}

// Sets how far the list scrolls. Rows of 210 with a footer of 40 make 210 + 40 + 8 + 16 = 274, so
// a viewport 200 high scrolls by up to 74; a list that fits gets 0.
void TransactionsListView::updateRange()
{
    const bool footer = _footer && !_footer->isHidden();
    const int footerHeight = footer ? _footer->sizeHint().height() : 0;
    const int total = _contentHeight + (footer ? footerHeight + kSpacing : 0) + kBottom;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    // Called directly because a change of range alone does not scroll, and new or resized tiles
    // still need placing.
    placeWidgets();
}

// In viewport coordinates, so a row scrolled out of view gives a rectangle outside it. An unknown
// row gives an empty one.
QRect TransactionsListView::rowRect(int row) const
{
    if (row < 0 || row >= _tops.size())
        return {};
    return QRect(0, _tops[row] - verticalScrollBar()->value(), viewport()->width(), _heights[row]);
}

// Finds the last row that starts at or above the point, then checks that the point is not past its
// end. With tops 0, 70 and 140 and heights of 62, y 75 is row 1, while y 65 lies in the gap and
// gives -1.
int TransactionsListView::rowAt(QPoint pos) const
{
    const int y = pos.y() + verticalScrollBar()->value();
    const auto after = std::upper_bound(_tops.cbegin(), _tops.cend(), y);
    const int row = int(after - _tops.cbegin()) - 1;
    return row >= 0 && y < _tops[row] + _heights[row] ? row : -1;
}

// The painted rows have no labels to read, so their text is put together here: category, amount,
// status and date. An index out of range gives an empty string.
QString TransactionsListView::paintedRowLabel(int row) const
{
    if (row < 0 || row >= _controller->rows().size())
        return {};
    const TransactionEntity& entry = _controller->rows()[row];
    return TransactionsController::categoryTitle(entry.category) + u", "
        + TransactionsController::amountText(entry) + u", " + entry.statusLabel() + u", "
        + TransactionsController::_formatDate(entry.completedAt);
}

// The tile remembers its row number for life, so a change that moves rows has to go through
// reset(). The toggle is queued because it may lead to the deletion of the very tile that is
// handling the click; with the view as context it is dropped if the view goes first.
TransactionTile* TransactionsListView::makeTile(int row)
{
    auto* tile = new TransactionTile(_controller->rows()[row], true, [this, row] {
        // Redrawn after the click that asked for it has finished.
        QMetaObject::invokeMethod(
            this, [this, row] { _controller->toggleExpanded(row); }, Qt::QueuedConnection);
    });
    tile->setParent(viewport());
    return tile;
}

// Brings the tiles in line with the scroll position: it makes those that came into view, moves
// those that stayed and deletes the rest.
void TransactionsListView::placeWidgets()
{
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    // The row before the first top beyond the offset is the one that reaches into the view at the
    // upper edge.
    const auto firstAfter = std::upper_bound(_tops.cbegin(), _tops.cend(), offset);
    const int first = std::max(0, int(firstAfter - _tops.cbegin()) - 1);
    QMap<int, TransactionTile*> kept;
    for (int row = first; row < _tops.size() && _tops[row] - offset < height; ++row) {
        if (!_controller->isExpanded(row))
            continue;
        // take() removes the tile from the old map, so what remains there after the loop is out of
        // view or collapsed.
        TransactionTile* tile = _tiles.take(row);
        if (!tile)
            tile = makeTile(row);
        tile->setGeometry(0, _tops[row] - offset, width, _heights[row]);
        tile->show();
        kept.insert(row, tile);
    }
    // Tiles that left the view go; their rows are painted or made again when back.
    for (TransactionTile* tile : std::as_const(_tiles))
        delete tile;
    // Replaces the old map, whose remaining pointers were just deleted.
    _tiles = std::move(kept);
    if (_footer) {
        const int footerHeight = _footer->sizeHint().height();
        _footer->setGeometry(0, _contentHeight - offset, width, footerHeight);
    }
}

void TransactionsListView::scrollContentsBy(int, int)
{
    // Nothing is shifted on screen: tiles get new positions and the visible rows are drawn again,
    // mostly from their cached images.
    placeWidgets();
    viewport()->update();
}

void TransactionsListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width changes the heights of expanded rows, so tiles and positions are rebuilt, and
    // layoutFrom(0) also clears the images. With the width unchanged only the range and the
    // visible tiles need work.
    if (viewport()->width() != _laidOutWidth && !_tops.isEmpty()) {
        // Expanded rows wrap their details to the width.
        for (TransactionTile* tile : std::as_const(_tiles))
            delete tile;
        _tiles.clear();
        _tops.clear();
        _heights.clear();
        layoutFrom(0);
        return;
    }
    _laidOutWidth = viewport()->width();
    updateRange();
}

void TransactionsListView::paintEvent(QPaintEvent* event)
{
    // The frame after this one shows rows: the click-to-rows benchmark looks for it.
    if (LaunchTrace::enabled() && rowCount() > 0)
        LaunchTrace::event("transactions-rows-painted");
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Only the rows in the part to paint.
    const QRect exposed = event->rect();
    const int offset = verticalScrollBar()->value();
    // The first y below the exposed part, so rows that start there or later end the loop.
    const int height = exposed.bottom() + 1;
    const int width = viewport()->width();
    const auto firstAfter
        = std::upper_bound(_tops.cbegin(), _tops.cend(), offset + std::max(0, exposed.top()));
    const int first = std::max(0, int(firstAfter - _tops.cbegin()) - 1);
    const qreal ratio = viewport()->devicePixelRatioF();
    // The controller's list may already be shorter than the laid out positions, and the smaller
    // count keeps both lookups in range.
    const int count = int(std::min(qsizetype(_tops.size()), _controller->rows().size()));
    for (int row = first; row < count; ++row) {
        const int top = _tops[row] - offset;
        if (top >= height)
            break;
        if (top + _heights[row] <= exposed.top())
            continue;
        // Expanded rows are left out, since their tiles are child widgets that paint themselves.
        if (!_controller->isExpanded(row))
            p.drawPixmap(0, top, collapsedImage(row, width, ratio));
    }
    // A row is painted once while it crosses the view; a couple either side stay for a scroll
    // that turns back.
    const auto topAfter = std::upper_bound(_tops.cbegin(), _tops.cend(), offset);
    const auto bottomAfter
        = std::upper_bound(_tops.cbegin(), _tops.cend(), offset + viewport()->height());
    const int firstInView = int(topAfter - _tops.cbegin()) - 1;
    const int lastInView = int(bottomAfter - _tops.cbegin()) - 1;
    // Done after drawing, so no image in use is dropped. With rows 10 to 17 in view the images of
    // 8 to 19 are kept.
    forgetPaintedOutside(firstInView - 2, lastInView + 2);
}

// Gives the cached image or draws it anew when size or pixel ratio no longer fit. Changed row data
// is not noticed here; the image has to be forgotten first. The reference is into the cache, so
// use it before the cache changes.
const QPixmap& TransactionsListView::collapsedImage(int row, int width, qreal ratio)
{
    QPixmap& image = _painted[row];
    const QSize size(width, _heights[row]);
    // The size is compared after rounding, because a fractional ratio does not divide evenly: 601
    // wide at 1.5 is stored as 902 pixels, which gives back 601.33 and rounds to 601.
    if (!image.isNull() && image.deviceIndependentSize().toSize() == size
        && image.devicePixelRatio() == ratio)
        return image;
    image = QPixmap(size * ratio);
    image.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the rounded box must stay
    // clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintCollapsed(p, QRect(QPoint(0, 0), size), _controller->rows()[row]);
    return image;
}

// Drops the images from this row to the end. erase() returns the next entry, so the loop steps
// forward only when it keeps one.
void TransactionsListView::forgetPainted(int fromRow)
{
    if (fromRow <= 0) {
        _painted.clear();
        return;
    }
    for (auto it = _painted.begin(); it != _painted.end();)
        it = it.key() >= fromRow ? _painted.erase(it) : std::next(it);
}

void TransactionsListView::forgetPaintedOutside(int first, int last)
{
    // Skips the walk while the cache is no larger than the range to keep, 12 entries for 8 to 19.
    // Some outside it may stay for a while, but the number remains bounded.
    if (_painted.size() <= last - first + 1)
        return;
    for (auto it = _painted.begin(); it != _painted.end();)
        it = it.key() < first || it.key() > last ? _painted.erase(it) : std::next(it);
}

// Only a left press on a collapsed row is remembered. Expanded rows toggle through their tile's
// header, so a press on their details that arrives here has no effect.
void TransactionsListView::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    _pressedRow
        = event->button() == Qt::LeftButton && row >= 0 && !_controller->isExpanded(row) ? row : -1;
}

void TransactionsListView::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    // The release must hit the row that was pressed; sliding to another row or into a gap cancels
    // the click.
    const bool toggle = event->button() == Qt::LeftButton && row >= 0 && row == _pressedRow;
    // Cleared in either case, so an old press cannot pair with a later release.
    _pressedRow = -1;
    if (toggle) {
        // Redrawn after the click that asked for it has finished.
        QMetaObject::invokeMethod(
            this, [this, row] { _controller->toggleExpanded(row); }, Qt::QueuedConnection);
    }
}

bool TransactionsListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        const int row = rowAt(move->position().toPoint());
        // The hand shows over rows only; the gaps and the room below the list get the arrow.
        viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // The base class must still see the event, since it passes painting, resizing and mouse events
    // on to the handlers above.
    return QAbstractScrollArea::viewportEvent(event);
}
