/*
 * Shows a modal menu: the list is a widget in the window's overlay layer, with a rounded panel on
 * it and the rows painted by one child inside a scroll area. The list keeps the labels and the
 * current and highlighted index; the rows read them back while painting and turn pointer events
 * into setHighlightedIndex and choose. Keys go to the list itself. Both ways of closing meet in
 * finish, which settles a shared outcome first and then restores the focus, emits the signals and
 * schedules deletion. The panel's place is computed in the overlay's coordinates and redone on
 * each resize.
 */
#include "presentation/kit/popup_list.h"

#include "platform/ui/overlay_layer.h"
#include "platform/ui/text_fit.h"
#include "presentation/kit/modal_overlay.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Painting, hit testing, scrolling and itemRect all turn a row into pixels with this one height,
// without gaps: row 3 covers y 144 to 191.
constexpr int itemHeight = 48;
constexpr int cornerRadius = 12;
constexpr int fontSize = 13;
constexpr int windowMargin = 8;
constexpr int verticalPadding = 8;
constexpr int textPadding = 16;
constexpr int rowIconSize = 16;
constexpr int rowIconGap = 12;

// A single icon is enough to shift every label. Painting and layoutPanel both ask here, so the
// measured width and the drawn column agree.
bool popupRowsHaveIcons(const PopupList* list)
{
    for (int i = 0; i < list->labels().size(); ++i) {
        if (!list->icon(i).isNull())
            return true;
    }
    return false;
}

QFont rowFont(const QWidget* widget, int size)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    font.setWeight(QFont::Normal);
    return font;
}

// The rows, painted; the pointer highlights a row and a click on it chooses it.
class PopupRows : public QWidget {
public:
    // Asks the list for its labels at once, so the list must have filled them before it creates
    // the rows. The height is set just this once, as the labels stay the same for the list's
    // lifetime.
    explicit PopupRows(PopupList* list)
        : _list(list)
    {
        // Without tracking, moves arrive only while a button is held, and hovering would highlight
        // nothing.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
        setFont(rowFont(this, fontSize));
        setFixedHeight(int(list->labels().size()) * itemHeight);
    }

    int rowAt(const QPointF& position) const
    {
        // The position is tested for its sign below because the division rounds toward zero: y =
        // -5 would give row 0. y = 100 gives 100 / 48 = row 2. The x coordinate plays no part.
        const int row = int(position.y()) / itemHeight;
        return position.y() >= 0 && row < _list->labels().size() ? row : -1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QStringList labels = _list->labels();
        const QFontMetrics metrics(font());
        // With icons on some rows every label starts after the icon column.
        const int iconColumn = popupRowsHaveIcons(_list) ? rowIconSize + rowIconGap : 0;
        for (int i = 0; i < labels.size(); ++i) {
            const QRect row(0, i * itemHeight, width(), itemHeight);
            if (i == _list->highlightedIndex())
                painter.fillRect(row, TavrinoColors::white5());
            if (const QIcon icon = _list->icon(i); !icon.isNull())
                icon.paint(&painter,
                    QRect(textPadding, row.top() + (itemHeight - rowIconSize) / 2, rowIconSize,
                        rowIconSize));
            painter.setPen(_list->itemColor(i));
            // With an icon column the text starts at 16 + 28 = 44 px, otherwise at 16; it ends 16
            // px before the right edge.
            const QRect text = row.adjusted(textPadding + iconColumn, 0, -textPadding, 0);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                text_fit::elidedLine(metrics, labels.at(i), text.width()));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A position outside the rows is not passed on, so the last highlight stays and Enter can
        // still choose it.
        if (const int row = rowAt(event->position()); row >= 0)
            _list->setHighlightedIndex(row);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        // Kept for the release, which chooses only when it falls on the same row: pressing one row
        // and letting go on another does nothing.
        _pressed = event->button() == Qt::LeftButton ? rowAt(event->position()) : -1;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        const int row = rowAt(event->position());
        if (event->button() == Qt::LeftButton && row >= 0 && row == _pressed)
            _list->choose(row);
        _pressed = -1;
    }

private:
    PopupList* _list;
    int _pressed = -1;
};
} // namespace

namespace {
// Example: an overlay 600 px high, an anchor with top 500 and height 40, a panel of 200 px and a
// negative offset. y starts at 544 and would end at 744, past 592, so the panel goes above the
// anchor, to 500 - 4 - 200 = 296. A panel of 560 px fits on neither side and lands at 592 - 560 =
// 32.
QRect popupGeometryAt(const QWidget* overlay, const QRect& anchorRect, QSize size, int offsetY)
{
    const int bottom = overlay->height() - windowMargin;
    int y = anchorRect.top() + (offsetY >= 0 ? offsetY : anchorRect.height() + 4);
    if (y + size.height() > bottom) {
        // No room below: above the anchor when it fits there, else as low as the window allows.
        const int above = anchorRect.top() - 4 - size.height();
        y = above >= windowMargin ? above : std::max(windowMargin, bottom - size.height());
    }
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not permit. A panel too wide for the window therefore starts at the left margin.
    const int x = std::clamp(anchorRect.left(), windowMargin,
        std::max(windowMargin, overlay->width() - windowMargin - size.width()));
    return QRect(QPoint(x, y), size);
}

// `box` of `anchor` in the overlay's coordinates, or a point at the window's top left when the
// anchor is gone or in another window.
QRect popupAnchorBox(const QWidget* overlay, const QWidget* anchor, const QRect& box)
{
    if (!anchor || anchor->window() != overlay->window())
        return QRect(QPoint(windowMargin, windowMargin), QSize(0, 0));
    // The way leads through the shared window because mapTo and mapFrom need an ancestor of the
    // widget they are called on. Only the corner is mapped; the size stays.
    return QRect(
        overlay->mapFrom(overlay->window(), anchor->mapTo(anchor->window(), box.topLeft())),
        box.size());
}
} // namespace

QRect popupPanelGeometry(const QWidget* overlay, const QWidget* anchor, QSize size, int offsetY)
{
    return popupGeometryAt(
        overlay, popupAnchorBox(overlay, anchor, anchor ? anchor->rect() : QRect()), size, offsetY);
}

PopupPanel::PopupPanel(QWidget* parent)
    : QWidget(parent)
{
    // The press handler stops presses only; this also keeps other mouse events that the panel
    // leaves unhandled from going on to its parent.
    setAttribute(Qt::WA_NoMousePropagation);
}

void PopupPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PopupPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF rect(this->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inward puts the 1 px outline on whole pixels; on the bare rectangle its outer
    // half would be cut off.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(path, TavrinoColors::raised());
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.drawPath(path);
}

// The list deletes itself after closing, so a caller must not delete it and should not hold a
// plain pointer beyond the closed signal.
PopupList* PopupList::open(
    QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options)
{
    return new PopupList(anchor, std::move(labels), currentIndex, std::move(options));
}

// The order of the members matters: _labels comes before _current, which is checked against it,
// and before _rows, which reads it. An index out of range becomes -1, so no row is current or
// highlighted. The focus widget is noted before the list takes the focus.
PopupList::PopupList(
    QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options)
    : _anchor(anchor)
    , _previousFocus(QApplication::focusWidget())
    , _labels(std::move(labels))
    , _current(currentIndex >= 0 && currentIndex < _labels.size() ? currentIndex : -1)
    , _highlighted(_current)
    , _options(std::move(options))
    , _panel(new PopupPanel(this))
    , _scroll(new QScrollArea(_panel))
    , _rows(new PopupRows(this))
    , _outcome(std::make_shared<BottomSheetOutcome>())
{
    setObjectName(QStringLiteral("popupList"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);

    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the rows follow the viewport's width, while their fixed height makes them scroll.
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    useThinScrollBars(_scroll);
    _scroll->setWidget(_rows);
    layout->addWidget(_scroll);

    modal_overlay::setHoldsFocus(this, true);
    // This callback settles without a value and emits neither chosen nor closed; those signals
    // come from finish.
    modal_overlay::followOwner(this, anchor, [this] {
        modal_overlay::settle(*_outcome, std::nullopt);
        modal_overlay::setHoldsFocus(this, false);
    });
    // The condition turns false once the outcome is finished, which leaves finish free to give the
    // focus back.
    modal_overlay::keepFocusInside(
        this, [this] { return !_outcome->finished && modal_overlay::holdsFocus(this); });

    // Must come before layoutPanel: until the list is in the overlay it is a window of its own,
    // and the anchor would count as being in another one.
    OverlayLayer::of(anchor)->insert(this);
    layoutPanel();
    setFocus(Qt::PopupFocusReason);
    // The margin of a full row around the row's centre shows half a neighbour on each side, a hint
    // that there is more to scroll to.
    if (_highlighted >= 0)
        _scroll->ensureVisible(0, _highlighted * itemHeight + itemHeight / 2, 0, itemHeight);
}

// Covers a list destroyed without finish, for instance along with its window: whoever awaits the
// outcome then gets no value instead of waiting on.
PopupList::~PopupList() { modal_overlay::settle(*_outcome, std::nullopt); }

QColor PopupList::itemColor(int index) const
{
    return index == _current ? TavrinoColors::accent() : TavrinoColors::white();
}

// Clamps and does not wrap: Up on row 0 asks for -1, gets 0 and returns as unchanged. The empty
// list leaves early because the clamp would have an upper bound of -1.
void PopupList::setHighlightedIndex(int index)
{
    if (_labels.isEmpty())
        return;
    index = std::clamp(index, 0, int(_labels.size()) - 1);
    if (index == _highlighted)
        return;
    _highlighted = index;
    _scroll->ensureVisible(0, index * itemHeight + itemHeight / 2, 0, itemHeight / 2);
    _rows->update();
}

QRect PopupList::itemRect(int index)
{
    _scroll->ensureVisible(0, index * itemHeight + itemHeight / 2, 0, itemHeight / 2);
    // Mapped after the scrolling, which moves the rows; the rectangle is outdated as soon as the
    // list scrolls again.
    const QPoint topLeft = _rows->mapTo(this, QPoint(0, index * itemHeight));
    return QRect(topLeft, QSize(_rows->width(), itemHeight));
}

void PopupList::choose(int index)
{
    if (index < 0 || index >= _labels.size())
        return;
    finish(index);
}

void PopupList::dismiss() { finish(std::nullopt); }

void PopupList::finish(std::optional<int> index)
{
    // Settling first makes the ending happen once: a slot that calls dismiss or choose again gets
    // false here and returns before any second signal.
    if (!modal_overlay::settle(
            *_outcome, index ? std::optional<QVariant>(*index) : std::optional<QVariant>()))
        return;
    modal_overlay::setHoldsFocus(this, false);
    hide();
    // The earlier widget may have been destroyed or hidden meanwhile, hence both tests. Focus
    // returns before the signals, so a slot that moves it has the last word.
    if (_previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::PopupFocusReason);
    if (index)
        Q_EMIT chosen(*index);
    Q_EMIT closed(index.has_value(), index ? QVariant(*index) : QVariant());
    // Deferred because finish runs inside mouse and key handlers of the list and its rows, which
    // still use their objects afterwards.
    deleteLater();
}

// Example: a widest label of 150 px needs 150 + 32 = 182 px, or 210 with icons. Five rows want 5 *
// 48 + 16 = 256 px; a window 200 px high leaves 184, so the rows scroll.
void PopupList::layoutPanel()
{
    const QFontMetrics metrics(rowFont(this, fontSize));
    int widest = 0;
    for (const QString& label : std::as_const(_labels))
        widest = std::max(widest, metrics.horizontalAdvance(label));
    if (popupRowsHaveIcons(this))
        widest += rowIconSize + rowIconGap;
    const int room = std::max(0, width() - 2 * windowMargin);
    // The room in the window outranks minWidth, so a narrow window makes the panel narrower than
    // asked.
    const int panelWidth = std::min(room, std::max(_options.minWidth, widest + 2 * textPadding));
    const int wanted = int(_labels.size()) * itemHeight + 2 * verticalPadding;
    const int panelHeight = std::min(wanted, std::max(0, height() - 2 * windowMargin));
    // A scroll bar only when the rows do not fit, also while the layout has not settled yet.
    _scroll->setVerticalScrollBarPolicy(
        wanted > panelHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QSize size(panelWidth, panelHeight);
    // A given point replaces offsetY: the anchor's box shrinks to that point and an offset of 0
    // puts the list's top left on it.
    if (_options.at)
        // At a point the list stands below it, or above it where the room below runs out.
        _panel->setGeometry(popupGeometryAt(
            this, popupAnchorBox(this, _anchor, QRect(*_options.at, QSize(0, 0))), size, 0));
    else
        _panel->setGeometry(popupPanelGeometry(this, _anchor, size, _options.offsetY));
}

void PopupList::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

// With no highlight Down starts at the first row and Up at the last. In an empty list last is -1,
// which setHighlightedIndex ignores.
void PopupList::keyPressEvent(QKeyEvent* event)
{
    const int last = int(_labels.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        break;
    case Qt::Key_Up:
        setHighlightedIndex(_highlighted < 0 ? last : _highlighted - 1);
        break;
    case Qt::Key_Down:
        setHighlightedIndex(_highlighted < 0 ? 0 : _highlighted + 1);
        break;
    case Qt::Key_Home:
        setHighlightedIndex(0);
        break;
    case Qt::Key_End:
        setHighlightedIndex(last);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing highlighted the key is still consumed and the list stays open.
        if (_highlighted >= 0)
            choose(_highlighted);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PopupList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

QCoro::Task<std::optional<int>> showPopupList(
    QWidget* anchor, QStringList labels, int currentIndex, PopupListOptions options)
{
    // Waits on the shared outcome and not on the list, which may be gone by the time the coroutine
    // goes on.
    const std::optional<QVariant> value
        = co_await PopupList::open(anchor, std::move(labels), currentIndex, std::move(options))
              ->result();
    if (!value)
        co_return std::nullopt;
    co_return value->toInt();
}
