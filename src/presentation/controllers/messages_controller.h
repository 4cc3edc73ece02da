#pragma once

#include "domain/entities/message_entity.h"
#include "platform/completion.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class DioClient;
class MessagesRepository;

// "Order #1", or "Order #1  |  Server #2" with a server id.
QString messageOrderTitle(qint64 orderId, std::optional<qint64> serverId);
// "Just now", "5m ago", "3h ago", "6d ago", else the en_US date "Jan 5"; empty for no time.
QString relativeMessageTime(qint64 createdAtMs, const QDateTime& now);

// The inbox's state: one load at a time, the entries of the last success.
class MessagesController : public QObject {
    Q_OBJECT

public:
    // Null means a repository over the registry's client.
    explicit MessagesController(
        std::shared_ptr<MessagesRepository> repository = nullptr, QObject* parent = nullptr);
    ~MessagesController() override;

    bool isLoading() const { return _isLoading; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& error() const { return _error; }
    const QList<Conversation>& entries() const { return _entries; }

    // Dropped while one runs.
    QCoro::Task<void> _loadData();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<MessagesRepository> _repo;
    bool _isLoading = true;
    bool _isBusy = false;
    std::optional<QString> _error;
    QList<Conversation> _entries;
};

// The templates a thread offers, split for the composer.
struct ComposerTemplates {
    // "general" templates without placeholders.
    QList<MessageTemplate> quick;
    QList<MessageTemplate> more;
};
ComposerTemplates splitTemplates(const QList<TemplateCategory>& categories);

// One order's thread: single-flight loads with waiters, the poll, mark-read and sends.
class MessageThreadController : public QObject {
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 15000;
    static constexpr double nearBottomPx = 80;

    // Placeholder values for a template, or none when the user cancelled.
    using PromptPlaceholders
        = std::function<QCoro::Task<std::optional<QMap<QString, QString>>>(MessageTemplate)>;
    // The distance from the list's end, or none while it has no scroll position yet.
    using DistanceFromEnd = std::function<std::optional<double>()>;

    explicit MessageThreadController(qint64 orderId,
        std::shared_ptr<MessagesRepository> repository = nullptr, QObject* parent = nullptr);
    ~MessageThreadController() override;

    void setPromptPlaceholders(PromptPlaceholders prompt) { _prompt = std::move(prompt); }
    void setDistanceFromEnd(DistanceFromEnd distance) { _distance = std::move(distance); }

    qint64 orderId() const { return _orderId; }
    bool isLoading() const { return _isLoading; }
    bool isLoadInFlight() const { return _loadInFlight.has_value(); }
    bool isSending() const { return _sending; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const std::optional<QString>& sendError() const { return _sendError; }
    const std::optional<MessageThread>& thread() const { return _thread; }
    const QList<TemplateCategory>& categories() const { return _categories; }
    bool hasChanged() const { return _changed; }
    bool isPolling() const { return _poll.isActive(); }

    // Without `force` a load while one runs returns at once; with it, waits and loads again.
    QCoro::Task<void> _loadData(bool force = false, bool markRead = false);
    QCoro::Task<void> _send(MessageTemplate message);
    void _startPolling();
    void _stopPolling();
    bool _isNearBottom() const;
    // One poll tick: a load unless sending or messaging is off for a loaded thread.
    void _pollTick();
    // "paused" (minimised, hidden) and "resumed" of the window.
    void setActive(bool active);

Q_SIGNALS:
    void changed();
    // The page scrolls to the end once the new rows are laid out.
    void scrollToBottom();

private:
    QCoro::Task<void> _runLoad(bool markRead);

    qint64 _orderId;
    std::shared_ptr<MessagesRepository> _repo;
    PromptPlaceholders _prompt;
    DistanceFromEnd _distance;
    bool _isLoading = true;
    bool _sending = false;
    std::optional<Completion> _loadInFlight;
    std::optional<QString> _loadError;
    std::optional<QString> _sendError;
    std::optional<MessageThread> _thread;
    QList<TemplateCategory> _categories;
    bool _changed = false;
    QTimer _poll;
};
