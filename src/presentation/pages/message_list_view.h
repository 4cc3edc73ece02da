#pragma once

#include "domain/entities/message_entity.h"
#include "presentation/kit/painted_list_accessible.h"

#include <QAbstractScrollArea>
#include <QList>

// A thread's messages as painted bubbles, the user's own at the right. Messages added at the end
// are laid out alone; the others keep their place.
class MessageListView : public QAbstractScrollArea, public PaintedList {
    Q_OBJECT

public:
    static constexpr int maxBubbleWidth = 420;

    explicit MessageListView(QWidget* parent = nullptr);

    void setMessages(const QList<ChatMessage>& messages);
    const QList<ChatMessage>& messages() const { return _messages; }
    int rowCount() const { return int(_messages.size()); }
    // Bubble `row` in viewport coordinates.
    QRect bubbleRect(int row) const;
    // How many bubbles were laid out since the view was made (a full layout counts each).
    int laidOutCount() const { return _laidOut; }
    // How many of the messages are laid out now.
    int laidOutRows() const { return int(_bubbles.size()); }

    int paintedRowCount() const override { return rowCount(); }
    QString paintedRowLabel(int row) const override;
    QRect paintedRowRect(int row) const override { return bubbleRect(row); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Bubble {
        int top = 0;
        int width = 0;
        int height = 0;
        int textHeight = 0;
    };
    Bubble measure(const ChatMessage& message, int top) const;
    void layoutFrom(int row);
    int available() const;

    QList<ChatMessage> _messages;
    QList<Bubble> _bubbles;
    int _contentHeight = 0;
    int _laidOutWidth = -1;
    int _laidOut = 0;
};
