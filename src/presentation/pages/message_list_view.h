#pragma once

#include "domain/entities/message_entity.h"
#include "presentation/kit/painted_list_accessible.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>

// A thread's messages as painted bubbles, the user's own at the right. A long thread is laid out
// from its end: the last screenful at once, the earlier messages a slice per turn of the event
// loop above it, the messages in view staying where they are. New messages of a poll are laid out
// alone, and a changed message alone; the others keep their place.
class MessageListView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT

public:
    static constexpr int maxBubbleWidth = 420;
    // Messages laid out on each later turn while the earlier part of a long thread comes in.
    static constexpr int sliceRows = 250;

    explicit MessageListView(QWidget* parent = nullptr);

    void setMessages(const QList<ChatMessage>& messages);
    const QList<ChatMessage>& messages() const { return _messages; }
    int rowCount() const { return int(_messages.size()); }
    // Bubble `row` in viewport coordinates; empty while the row is not laid out yet.
    QRect bubbleRect(int row) const;
    // How many bubbles were laid out since the view was made (a full layout counts each).
    int laidOutCount() const { return _laidOut; }
    // How many of the messages are laid out now: the last ones of the thread.
    int laidOutRows() const { return int(_messages.size()) - _firstLaid; }

    int paintedRowCount() const override { return rowCount(); }
    QString paintedRowLabel(int row) const override;
    QRect paintedRowRect(int row) const override { return bubbleRect(row); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Bubble {
        int top = 0;
        int width = 0;
        int height = 0;
        int textHeight = 0;
    };
    Bubble measure(const ChatMessage& message, int top) const;
    // Lays out every message anew from the end: the last screenful now, the rest later.
    void layoutFromEnd();
    // Lays out up to `count` messages above the first laid out one, keeping the view in place.
    void layoutAbove(int count);
    // Rows [from, oldTo) were replaced by rows [from, newTo): lays out the new ones and moves the
    // rows after them by the change in height; the view stays unless the change is above it.
    void replaceBetween(int from, int oldTo, int newTo);
    // Lays out the rows listed (laid out ones, in order) and those past `oldCount` anew, and
    // places the others after them; the view moves only with changes above it.
    void relayoutRows(const QList<int>& changed, int oldCount);
    void applyRange();
    void scheduleFill();
    int available() const;

    QList<ChatMessage> _messages;
    // One per message; only those from _firstLaid on are laid out, with tops counted from the
    // top of the first of them.
    QList<Bubble> _bubbles;
    int _firstLaid = 0;
    int _contentHeight = 0;
    int _laidOutWidth = -1;
    int _laidOut = 0;
    QTimer _fill;
};
