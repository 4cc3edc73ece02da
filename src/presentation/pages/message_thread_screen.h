#pragma once

#include "domain/entities/message_entity.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QWidget>

#include <memory>
#include <optional>

class DioClient;
class ElidedLabel;
class MessageListView;
class MessageThreadController;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// One order's messages and the composer of template messages. Polls every 15 s while its window
// is shown; hands back whether anything changed through `closed` however it is closed.
class MessageThreadScreen : public QWidget {
    Q_OBJECT

public:
    // Null `dio` means the registry's client.
    MessageThreadScreen(qint64 orderId, std::optional<qint64> serverId = std::nullopt,
        std::shared_ptr<DioClient> dio = nullptr, QWidget* parent = nullptr);
    ~MessageThreadScreen() override;

    qint64 orderId() const { return _orderId; }
    std::optional<qint64> serverId() const { return _serverId; }
    MessageThreadController* controller() const { return _controller; }
    QToolButton* backButton() const { return _back; }
    QToolButton* refreshButton() const { return _refresh; }
    MessageListView* messageList() const { return _list; }
    // The list still follows its end after scrolling there.
    bool isPinnedToEnd() const { return _pinToEnd; }
    QWidget* composer() const { return _composer; }
    QString titleText() const;

    // Asks for the template's placeholder values; none when cancelled.
    QCoro::Task<std::optional<QMap<QString, QString>>> _promptPlaceholders(MessageTemplate message);
    QCoro::Task<void> _showTemplatePicker(QList<MessageTemplate> templates);
    // "Jan 5 3:07 PM" in local time.
    static QString _formatExpiry(qint64 epochMs);

Q_SIGNALS:
    // The changed flag, handed back when the page goes away.
    void closed(bool changed);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderMessages();
    void renderComposer();
    void scrollToEnd();

    qint64 _orderId;
    std::optional<qint64> _serverId;
    MessageThreadController* _controller;
    QToolButton* _back;
    ElidedLabel* _title;
    QLabel* _badge;
    QToolButton* _refresh;
    QStackedWidget* _body;
    // The list, or the empty notice when the thread has no messages.
    QStackedWidget* _messages;
    MessageListView* _list;
    QWidget* _composer;
    QVBoxLayout* _composerRows;
    // What the composer was built from.
    std::optional<QStringList> _composerKey;
    bool _started = false;
    // Set for a moment after a scroll to the end, while the new rows are laid out.
    bool _pinToEnd = false;
    // What the badge shows ("Closed" when true); set again only when that changes.
    std::optional<bool> _badgeEnded;
    QWidget* _watchedWindow = nullptr;
};
