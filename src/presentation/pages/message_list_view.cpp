/*
 * Lays out a message thread as bubbles and paints those in view, reusing earlier measurements
 * where it can. setMessages compares the new list with the one shown, then relays single rows,
 * replaces a stretch in between or starts over from the end. Bubble tops count from the first laid
 * out row, so code that adds or drops rows above shifts the tops, the content height and the
 * scroll position by the same amount. A zero timer brings in the earlier rows in slices, and
 * painting finds its first row by binary search over the ascending tops.
 */
#include "presentation/pages/message_list_view.h"

#include "platform/launch_trace.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

// Added after a bubble while tops are summed, so the content height takes the last one off again
// before kBottomMargin goes on.
constexpr int kSpacing = 8;
constexpr int kRightMargin = 8;
constexpr int kBottomMargin = 8;
constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kLineGap = 3;

const QFont& smallFont()
{
    static const QFont font = ThemeTextStyle::textSmall().font();
    return font;
}

const QFont& textFont()
{
    static const QFont font = ThemeTextStyle::textB3().font();
    return font;
}

QString roleText(const ChatMessage& message)
{
    return message.senderRole == MessageRole::hoster ? QStringLiteral("Hoster")
                                                     : QStringLiteral("Renter");
}

QString timeText(const ChatMessage& message)
{
    // A time of zero or less counts as unknown: the empty text makes measure and paintEvent leave
    // out the whole time line.
    if (message.createdAt <= 0)
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Local time in English whatever the system language, such as 3:05 PM.
    return english.toString(
        QDateTime::fromMSecsSinceEpoch(message.createdAt).time(), QStringLiteral("h:mm AP"));
}

bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    // Compares what a bubble shows. A field that painting starts to use has to be added here, or a
    // change in it would not lead to a new layout.
    return a.text == b.text && a.createdAt == b.createdAt && a.isMine == b.isMine
        && a.senderRole == b.senderRole;
}

} // namespace

MessageListView::MessageListView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    useThinScrollBars(this);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    installPaintedListAccessible("MessageListView");
    _fill.setSingleShot(true);
    // An interval of zero fires once the events already waiting are handled, so a long thread
    // comes in without holding up input.
    _fill.setInterval(0);
    connect(&_fill, &QTimer::timeout, this, [this] { layoutAbove(sliceRows); });
}

int MessageListView::available() const { return std::max(1, viewport()->width() - kRightMargin); }

MessageListView::Bubble MessageListView::measure(const ChatMessage& message, int top) const
{
    const QFontMetrics small(smallFont(), viewport());
    const QFontMetrics body(textFont(), viewport());
    // With 420 or more available, the text gets 420 - 2 * 12 = 396 pixels.
    const int room = std::min(maxBubbleWidth, available()) - 2 * kPadX;
    const QString time = timeText(message);
    int labels = small.horizontalAdvance(roleText(message));
    if (!time.isEmpty())
        labels = std::max(labels, small.horizontalAdvance(time));
    // One line when it fits, else wrapped at the widest the bubble may be.
    const int natural = body.horizontalAdvance(message.text) + 1;
    Bubble bubble;
    bubble.top = top;
    // A text with a line break needs the other branch even when short, since the advance measures
    // it as one line. The spare pixel in natural matters because paintEvent draws with word wrap
    // here too.
    if (natural <= room && !message.text.contains(u'\n')) {
        bubble.textHeight = body.height();
        bubble.width = std::max(natural, labels);
    } else {
        // The rectangle is tall enough not to limit the text, and at least 1 wide because room
        // goes negative in a very narrow viewport.
        const QRect wrapped = body.boundingRect(
            QRect(0, 0, std::max(1, room), INT_MAX / 4), Qt::TextWordWrap, message.text);
        bubble.textHeight = wrapped.height();
        // The full width, so that painting wraps the text as measured.
        bubble.width = std::max(room, labels);
    }
    bubble.width = std::min(bubble.width + 2 * kPadX, std::min(maxBubbleWidth, available()));
    // With a small font 14 high and one text line of 18 this gives 16 + 14 + 3 + 18 + 3 + 14 = 68,
    // or 51 without a time. paintEvent steps through the same parts in the same order.
    bubble.height = 2 * kPadY + small.height() + kLineGap + bubble.textHeight
        + (time.isEmpty() ? 0 : kLineGap + small.height());
    return bubble;
}

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    // A poll that found the thread as it was hands back the very list shown.
    if (messages.constData() == _messages.constData() && messages.size() == _messages.size())
        return;
    const int oldCount = int(_messages.size());
    const int newCount = int(messages.size());
    const int common = std::min(oldCount, newCount);
    // The messages that differ at the same place, and what stayed at either end: whichever
    // leaves less to lay out anew is used (messages changed in place and new ones at the end, or
    // messages put in or taken out in between).
    QList<int> changed;
    for (int row = 0; row < common; ++row) {
        if (!sameMessage(_messages[row], messages[row]))
            changed.append(row);
    }
    // The unchanged rows at the start. Limiting the tail to common - same keeps it from counting
    // them a second time when messages repeat. From A B C D to A X B C D, same is 1 and tail is 3.
    const int same = changed.isEmpty() ? common : changed.first();
    int tail = 0;
    while (tail < common - same
        && sameMessage(_messages[oldCount - 1 - tail], messages[newCount - 1 - tail]))
        ++tail;
    // Stored even when the contents are equal, so that the same list handed in again passes the
    // pointer test at the top.
    _messages = messages;
    if (changed.isEmpty() && oldCount == newCount)
        return;
    if (oldCount == _firstLaid || viewport()->width() != _laidOutWidth) {
        layoutFromEnd();
        return;
    }
    // In the example above three rows differ in place and one is added, so inPlace is 4, while
    // replacing between the equal ends takes 5 - 3 - 1 = 1 row. A plain append gives equal counts
    // and goes to relayoutRows.
    const qsizetype inPlace = changed.size() + std::max(0, newCount - oldCount);
    if (newCount - tail - same < inPlace) {
        replaceBetween(same, oldCount - tail, newCount - tail);
        return;
    }
    // The list shrank to rows that were not measured yet, or to nothing, so no laid out row is
    // left to build on.
    if (newCount <= _firstLaid) {
        layoutFromEnd();
        return;
    }
    // Rows not laid out yet are measured from the new messages when their turn comes.
    changed.erase(changed.begin(), std::lower_bound(changed.begin(), changed.end(), _firstLaid));
    relayoutRows(changed, oldCount);
}

void MessageListView::relayoutRows(const QList<int>& changed, int oldCount)
{
    const int newCount = int(_messages.size());
    // The first row whose place may change. setMessages has made sure it does not come before
    // _firstLaid, so row from - 1 is laid out unless from is _firstLaid itself.
    const int from
        = std::min({ changed.isEmpty() ? oldCount : changed.first(), oldCount, newCount });
    // Read before the range changes, because a shorter range would clamp it.
    const int value = verticalScrollBar()->value();
    _bubbles.resize(newCount);
    int y = from == _firstLaid ? 0 : _bubbles[from - 1].top + _bubbles[from - 1].height + kSpacing;
    int aboveView = 0;
    auto next = changed.cbegin();
    for (int row = from; row < newCount; ++row) {
        const bool fresh = row >= oldCount || (next != changed.cend() && *next == row);
        if (next != changed.cend() && *next == row)
            ++next;
        if (fresh) {
            const Bubble old = _bubbles[row];
            _bubbles[row] = measure(_messages[row], y);
            ++_laidOut;
            // A change wholly above the view moves the view with it: the messages in view stay.
            if (row < oldCount && old.top + old.height <= value)
                aboveView += _bubbles[row].height - old.height;
        } else {
            _bubbles[row].top = y;
        }
        y += _bubbles[row].height + kSpacing;
    }
    _contentHeight = y - kSpacing + kBottomMargin;
    // The range has to grow first, or setValue would be cut off at the old maximum.
    applyRange();
    if (aboveView != 0)
        verticalScrollBar()->setValue(value + aboveView);
    viewport()->update();
}

void MessageListView::replaceBetween(int from, int oldTo, int newTo)
{
    const int oldCount = int(_bubbles.size());
    const int newCount = int(_messages.size());
    if (from < _firstLaid) {
        // The change starts above what is laid out: the laid out rows after it keep their
        // place, the others are laid out again with the rest above them.
        const int keep = std::max(_firstLaid, oldTo);
        if (keep == oldCount) {
            layoutFromEnd();
            return;
        }
        const int shift = newCount - oldCount;
        // The first kept row becomes the new top at 0. If it stood at 180, the tops, the content
        // height and the scroll value go down by 180 together, so the kept rows stay put as far as
        // the range allows.
        const int dropped = _bubbles[keep].top;
        QList<Bubble> next(newCount);
        for (int row = keep; row < oldCount; ++row) {
            next[row + shift] = _bubbles[row];
            next[row + shift].top -= dropped;
        }
        _bubbles = std::move(next);
        _firstLaid = keep + shift;
        _contentHeight -= dropped;
        const int value = verticalScrollBar()->value();
        applyRange();
        verticalScrollBar()->setValue(value - dropped);
        viewport()->update();
        scheduleFill();
        return;
    }
    // For row == oldCount this is where one more row would start, so a change at the very end can
    // use the same sums. It needs at least one laid out row.
    const auto startOf = [this, oldCount](int row) {
        return row < oldCount
            ? _bubbles[row].top
            : _bubbles[oldCount - 1].top + _bubbles[oldCount - 1].height + kSpacing;
    };
    const int oldStart = startOf(from);
    const int oldEnd = startOf(oldTo);
    QList<Bubble> next;
    next.reserve(newCount);
    next.append(QList<Bubble>(_bubbles.cbegin(), _bubbles.cbegin() + from));
    int y = oldStart;
    for (int row = from; row < newTo; ++row) {
        const Bubble bubble = measure(_messages[row], y);
        next.append(bubble);
        y += bubble.height + kSpacing;
        ++_laidOut;
    }
    // Inserting a bubble 60 high at 200 gives oldEnd 200 and y 268, so the rows after it move down
    // by 68; taking it out again gives -68.
    const int delta = y - oldEnd;
    for (int row = oldTo; row < oldCount; ++row) {
        next.append(_bubbles[row]);
        next.last().top += delta;
    }
    _bubbles = std::move(next);
    if (_bubbles.size() == _firstLaid) {
        // Every laid out row went: start again from the end.
        layoutFromEnd();
        return;
    }
    _contentHeight = _bubbles.last().top + _bubbles.last().height + kBottomMargin;
    // A change wholly above the view moves the view with it: the messages in view stay.
    const int value = verticalScrollBar()->value();
    applyRange();
    if (delta != 0 && oldEnd <= value)
        verticalScrollBar()->setValue(value + delta);
    viewport()->update();
}

// Does not scroll to the end by itself: resizeEvent puts the old distance back, and a screen that
// wants the end has to set it.
void MessageListView::layoutFromEnd()
{
    _fill.stop();
    _laidOutWidth = viewport()->width();
    _bubbles = QList<Bubble>(_messages.size());
    _firstLaid = int(_messages.size());
    _contentHeight = 0;
    // The last screenful and a little more at once; the rest on later turns.
    const int wanted = 2 * std::max(1, viewport()->height());
    while (_firstLaid > 0 && _contentHeight < wanted)
        layoutAbove(16);
    applyRange();
    viewport()->update();
    scheduleFill();
}

void MessageListView::layoutAbove(int count)
{
    const int to = _firstLaid;
    // With 1000 messages and 32 laid out at once, slices of 250 leave 718, 468, 218 and then 0
    // rows above: four more turns.
    const int from = std::max(0, to - count);
    if (from == to)
        return;
    const int rows = int(_messages.size());
    int y = 0;
    for (int row = from; row < to; ++row) {
        _bubbles[row] = measure(_messages[row], y);
        y += _bubbles[row].height + kSpacing;
        ++_laidOut;
    }
    // y includes the gap after the last new row, so it is the exact distance the older tops move:
    // two rows of 50 give 116.
    if (to < rows) {
        for (int row = to; row < rows; ++row)
            _bubbles[row].top += y;
        _contentHeight += y;
    } else {
        _contentHeight = y - kSpacing + kBottomMargin;
    }
    _firstLaid = from;
    // The rows above push the content down; the view follows, so what shows stays.
    const int value = verticalScrollBar()->value();
    applyRange();
    if (to < rows)
        verticalScrollBar()->setValue(value + y);
    viewport()->update();
    scheduleFill();
}

void MessageListView::scheduleFill()
{
    // The timer is single shot: layoutAbove asks for the next slice here until row 0 is laid out.
    if (_firstLaid > 0 && !_fill.isActive())
        _fill.start();
}

void MessageListView::applyRange()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    // The scroll bar clamps its value to this range at once, so code that restores a position
    // reads it before the call.
    verticalScrollBar()->setRange(0, std::max(0, _contentHeight - viewport()->height()));
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != _laidOutWidth && !_messages.isEmpty()) {
        // Laid out again from the end, the same distance from it as before.
        QScrollBar* bar = verticalScrollBar();
        const int fromEnd = bar->maximum() - bar->value();
        layoutFromEnd();
        bar->setValue(bar->maximum() - fromEnd);
        return;
    }
    applyRange();
}

void MessageListView::scrollContentsBy(int, int)
{
    // Laying out rows above moves the content and the position together: paint, never blit.
    viewport()->update();
}

QRect MessageListView::bubbleRect(int row) const
{
    if (row < _firstLaid || row >= _bubbles.size())
        return {};
    const Bubble& bubble = _bubbles[row];
    const int left = _messages[row].isMine ? available() - bubble.width : 0;
    return QRect(left, bubble.top - verticalScrollBar()->value(), bubble.width, bubble.height);
}

QString MessageListView::paintedRowLabel(int row) const
{
    // The label comes from the messages, not the bubbles, so a row still waiting for layout has
    // one too, such as "Renter: Hello, 3:05 PM".
    if (row < 0 || row >= _messages.size())
        return {};
    const ChatMessage& message = _messages[row];
    const QString time = timeText(message);
    return roleText(message) + u": " + message.text + (time.isEmpty() ? QString() : u", " + time);
}

void MessageListView::paintEvent(QPaintEvent*)
{
    // The frame after this one shows rows: the click-to-rows benchmark looks for it.
    if (LaunchTrace::enabled() && rowCount() > 0)
        LaunchTrace::event("thread-rows-painted");
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const auto laid = _bubbles.cbegin() + _firstLaid;
    // Finds the first bubble that starts below the view's top edge; the one before it may still
    // reach into view. With tops 0, 58 and 116 and an offset of 60 that gives row 1.
    const auto after = std::upper_bound(
        laid, _bubbles.cend(), offset, [](int y, const Bubble& bubble) { return y < bubble.top; });
    const int first = std::max(_firstLaid, int(after - _bubbles.cbegin()) - 1);
    const QFontMetrics small(smallFont(), viewport());
    for (int row = first; row < _bubbles.size(); ++row) {
        const QRect box = bubbleRect(row);
        if (box.top() >= height)
            break;
        const ChatMessage& message = _messages[row];
        if (message.isMine) {
            p.setPen(Qt::NoPen);
            p.setBrush(TavrinoColors::accent());
            p.drawRoundedRect(QRectF(box), 12, 12);
        } else {
            p.setPen(QPen(TavrinoColors::white10(), 1));
            p.setBrush(TavrinoColors::cardFill());
            // Half a pixel in, because the one pixel pen is centred on the outline and would
            // otherwise spill over the box.
            p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        }
        const Qt::Alignment side = message.isMine ? Qt::AlignRight : Qt::AlignLeft;
        const QColor faint = message.isMine ? TavrinoColors::white70() : TavrinoColors::white40();
        const QRect inner = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
        int y = inner.top();
        p.setFont(smallFont());
        p.setPen(faint);
        p.drawText(QRect(inner.left(), y, inner.width(), small.height()),
            int(side | Qt::AlignVCenter) | Qt::TextSingleLine, roleText(message));
        y += small.height() + kLineGap;
        p.setFont(textFont());
        p.setPen(message.isMine ? TavrinoColors::white() : TavrinoColors::white70());
        // The same font and inner width as in measure, so the lines break where they were counted.
        p.drawText(QRect(inner.left(), y, inner.width(), _bubbles[row].textHeight),
            int(side | Qt::AlignTop) | Qt::TextWordWrap, message.text);
        y += _bubbles[row].textHeight + kLineGap;
        const QString time = timeText(message);
        if (!time.isEmpty()) {
            p.setFont(smallFont());
            p.setPen(faint);
            p.drawText(QRect(inner.left(), y, inner.width(), small.height()),
                int(side | Qt::AlignVCenter) | Qt::TextSingleLine, time);
        }
    }
}
