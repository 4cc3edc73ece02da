#include "presentation/pages/message_list_view.h"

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
    if (message.createdAt <= 0)
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(
            QDateTime::fromMSecsSinceEpoch(message.createdAt).time(), QStringLiteral("h:mm AP"));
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
}

int MessageListView::available() const { return std::max(1, viewport()->width() - kRightMargin); }

MessageListView::Bubble MessageListView::measure(const ChatMessage& message, int top) const
{
    const QFontMetrics small(smallFont(), viewport());
    const QFontMetrics body(textFont(), viewport());
    const int room = std::min(maxBubbleWidth, available()) - 2 * kPadX;
    const QString time = timeText(message);
    int labels = small.horizontalAdvance(roleText(message));
    if (!time.isEmpty())
        labels = std::max(labels, small.horizontalAdvance(time));
    // One line when it fits, else wrapped at the widest the bubble may be.
    const int natural = body.horizontalAdvance(message.text) + 1;
    Bubble bubble;
    bubble.top = top;
    if (natural <= room && !message.text.contains(u'\n')) {
        bubble.textHeight = body.height();
        bubble.width = std::max(natural, labels);
    } else {
        const QRect wrapped = body.boundingRect(
            QRect(0, 0, std::max(1, room), INT_MAX / 4), Qt::TextWordWrap, message.text);
        bubble.textHeight = wrapped.height();
        // The full width, so that painting wraps the text as measured.
        bubble.width = std::max(room, labels);
    }
    bubble.width = std::min(bubble.width + 2 * kPadX, std::min(maxBubbleWidth, available()));
    bubble.height = 2 * kPadY + small.height() + kLineGap + bubble.textHeight
        + (time.isEmpty() ? 0 : kLineGap + small.height());
    return bubble;
}

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    qsizetype same = 0;
    const qsizetype common = std::min(_messages.size(), messages.size());
    while (same < common) {
        const ChatMessage& a = _messages[same];
        const ChatMessage& b = messages[same];
        if (a.text != b.text || a.createdAt != b.createdAt || a.isMine != b.isMine
            || a.senderRole != b.senderRole)
            break;
        ++same;
    }
    _messages = messages;
    layoutFrom(int(same));
}

void MessageListView::layoutFrom(int row)
{
    _laidOutWidth = viewport()->width();
    _bubbles.resize(std::min<qsizetype>(row, _messages.size()));
    int y = _bubbles.isEmpty() ? 0 : _bubbles.last().top + _bubbles.last().height + kSpacing;
    _bubbles.reserve(_messages.size());
    for (qsizetype i = _bubbles.size(); i < _messages.size(); ++i) {
        const Bubble bubble = measure(_messages[i], y);
        _bubbles.append(bubble);
        y += bubble.height + kSpacing;
        ++_laidOut;
    }
    _contentHeight = _bubbles.isEmpty() ? 0 : y - kSpacing + kBottomMargin;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, _contentHeight - viewport()->height()));
    viewport()->update();
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != _laidOutWidth) {
        layoutFrom(0);
        return;
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, _contentHeight - viewport()->height()));
}

QRect MessageListView::bubbleRect(int row) const
{
    if (row < 0 || row >= _bubbles.size())
        return {};
    const Bubble& bubble = _bubbles[row];
    const int left = _messages[row].isMine ? available() - bubble.width : 0;
    return QRect(left, bubble.top - verticalScrollBar()->value(), bubble.width, bubble.height);
}

QString MessageListView::paintedRowLabel(int row) const
{
    if (row < 0 || row >= _messages.size())
        return {};
    const ChatMessage& message = _messages[row];
    const QString time = timeText(message);
    return roleText(message) + u": " + message.text + (time.isEmpty() ? QString() : u", " + time);
}

void MessageListView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const auto after = std::upper_bound(_bubbles.cbegin(), _bubbles.cend(), offset,
        [](int y, const Bubble& bubble) { return y < bubble.top; });
    const int first = std::max(0, int(after - _bubbles.cbegin()) - 1);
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
