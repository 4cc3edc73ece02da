/*
 * Drives the message inbox and a single order's thread, and formats titles and times for messages.
 * Both controllers keep the data of the last good load and turn a failed one into an error text.
 * In a thread, the poll timer, setActive and _send all go through _loadData, which drops or delays
 * a load while another runs; a Completion wakes the callers that wait. Members are touched after
 * an await only once a QPointer shows that the controller still exists.
 */
#include "presentation/controllers/messages_controller.h"

#include "core/utils/message_errors.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/write_outcome.h"

#include <QLocale>
#include <QPointer>

namespace {
std::shared_ptr<MessagesRepository> registryRepository()
{
    return std::make_shared<MessagesRepository>(ServiceRegistry::instance().get<DioClient>());
}
} // namespace

QString messageOrderTitle(qint64 orderId, std::optional<qint64> serverId)
{
    QString title = QStringLiteral("Order #") + QString::number(orderId);
    if (serverId)
        title += QStringLiteral("  |  Server #") + QString::number(*serverId);
    return title;
}

// Each unit is divided down from the one before: 5,400,000 ms gives 90 minutes, then 1 hour, so
// "1h ago". A time later than now gives a count below 1 and reads "Just now"; from 7 days on the
// date is shown.
QString relativeMessageTime(qint64 createdAtMs, const QDateTime& now)
{
    if (createdAtMs <= 0)
        return {};
    const qint64 elapsedMs = now.toMSecsSinceEpoch() - createdAtMs;
    const qint64 minutes = elapsedMs / 60000;
    if (minutes < 1)
        return QStringLiteral("Just now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 7)
        return QString::number(days) + QStringLiteral("d ago");
    // The fixed locale keeps month names English whatever the system language is.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(QDateTime::fromMSecsSinceEpoch(createdAtMs).date(), QStringLiteral("MMM d"));
}

MessagesController::MessagesController(
    std::shared_ptr<MessagesRepository> repository, QObject* parent)
    : QObject(parent)
    , _repo(repository ? std::move(repository) : registryRepository())
{
}

MessagesController::~MessagesController() = default;

QCoro::Task<void> MessagesController::_loadData()
{
    if (_isBusy)
        co_return;
    QPointer<MessagesController> self(this);
    _isBusy = true;
    // Set only while there is nothing to show, so a refresh keeps the entries on display. A failed
    // refresh keeps them too and adds _error.
    _isLoading = _entries.isEmpty();
    _error.reset();
    Q_EMIT changed();
    // The local copy keeps the repository alive if the controller is destroyed during the request.
    auto repo = _repo;
    try {
        QList<Conversation> entries = co_await repo->fetchInbox();
        if (!self)
            co_return;
        _entries = std::move(entries);
    } catch (...) {
        if (!self)
            co_return;
        _error = QStringLiteral("Could not load messages.");
    }
    _isLoading = false;
    _isBusy = false;
    Q_EMIT changed();
}

// A general template that needs placeholder values goes to more, so each one in quick can be sent
// without a prompt.
ComposerTemplates splitTemplates(const QList<TemplateCategory>& categories)
{
    ComposerTemplates split;
    for (const TemplateCategory& category : categories) {
        for (const MessageTemplate& message : category.templates) {
            if (category.name == QStringLiteral("general") && message.placeholders.isEmpty())
                split.quick.append(message);
            else
                split.more.append(message);
        }
    }
    return split;
}

MessageThreadController::MessageThreadController(
    qint64 orderId, std::shared_ptr<MessagesRepository> repository, QObject* parent)
    : QObject(parent)
    , _orderId(orderId)
    , _repo(repository ? std::move(repository) : registryRepository())
{
    // The timer is only prepared here; polling begins with _startPolling or setActive(true).
    _poll.setInterval(pollIntervalMs);
    connect(&_poll, &QTimer::timeout, this, &MessageThreadController::_pollTick);
}

MessageThreadController::~MessageThreadController()
{
    // Waiters of a load still running are released rather than left hanging.
    if (_loadInFlight)
        _loadInFlight->complete();
}

void MessageThreadController::_startPolling() { _poll.start(); }

void MessageThreadController::_stopPolling() { _poll.stop(); }

// A load still running makes _loadData return at once, so ticks do not pile up. Ticks go on while
// no thread has been loaded yet, which retries a failed first load.
void MessageThreadController::_pollTick()
{
    if (_sending)
        return;
    if (_thread && !_thread->order.messagingEnabled)
        return;
    runDetached(_loadData(false, false));
}

void MessageThreadController::setActive(bool active)
{
    if (!active) {
        _stopPolling();
        return;
    }
    _startPolling();
    // Loads at once, as the timer's first tick comes only after 15 seconds.
    runDetached(_loadData(false, false));
}

bool MessageThreadController::_isNearBottom() const
{
    // No callback or no scroll position counts as near; a distance of 79 is near, 80 is not.
    const std::optional<double> distance = _distance ? _distance() : std::nullopt;
    return !distance || *distance < nearBottomPx;
}

QCoro::Task<void> MessageThreadController::_loadData(bool force, bool markRead)
{
    if (_loadInFlight) {
        if (!force)
            co_return;
        QPointer<MessageThreadController> self(this);
        // A copy, because the running load resets _loadInFlight when it ends and the controller
        // may be gone by then.
        const Completion running = *_loadInFlight;
        co_await running.wait();
        if (!self)
            co_return;
    }
    co_await _runLoad(markRead);
}

QCoro::Task<void> MessageThreadController::_runLoad(bool markRead)
{
    QPointer<MessageThreadController> self(this);
    Completion done;
    // The handle is both a local and a member: the member lets other callers wait, the local lets
    // this load release them even after the controller is destroyed.
    _loadInFlight = done;
    _isLoading = !_thread.has_value();
    _loadError.reset();
    Q_EMIT changed();
    auto repo = _repo;
    // One keyring read for the mark, the thread and its templates, begun with the load.
    const std::shared_ptr<void> oneTokenRead = repo->shareTokenRead();
    const qint64 orderId = _orderId;
    if (markRead) {
        try {
            co_await repo->markAsRead(orderId);
            if (self)
                _changed = true;
        } catch (...) {
            // Reading the thread matters more than the unread marker.
        }
        if (!self) {
            done.complete();
            co_return;
        }
    }
    bool scroll = false;
    bool redraw = false;
    try {
        // The messages held are handed over, so that a poll reads only what changed.
        const QList<ChatMessage> known = _thread ? _thread->messages : QList<ChatMessage>();
        MessageThread thread = co_await repo->fetchThread(orderId, known);
        QList<TemplateCategory> categories;
        if (thread.order.messagingEnabled) {
            // A failure here costs only the templates; the thread just read is still shown.
            try {
                categories = co_await repo->fetchTemplates(orderId);
            } catch (...) {
                categories.clear();
            }
        }
        if (self) {
            const bool first = !_thread.has_value();
            // Size and scroll position are taken before the new thread is stored and before
            // changed lets the view add rows. With 20 messages held and 22 fetched, a distance of
            // 50 scrolls down, while 300 leaves the reader in place.
            const qsizetype before = first ? 0 : _thread->messages.size();
            const bool grew = thread.messages.size() > before;
            const bool near = _isNearBottom();
            _thread = std::move(thread);
            _categories = std::move(categories);
            _isLoading = false;
            redraw = true;
            scroll = first || (grew && near);
        }
    } catch (...) {
        if (self) {
            _isLoading = false;
            _loadError = QStringLiteral("Could not load messages.");
            redraw = true;
        }
    }
    // The load ends before the last redraw, so that it shows the refresh button usable again.
    if (self && _loadInFlight && *_loadInFlight == done)
        _loadInFlight.reset();
    if (redraw) {
        Q_EMIT changed();
        // A slot of changed may have destroyed the controller, so self is asked again.
        if (self && scroll)
            Q_EMIT scrollToBottom();
    }
    done.complete();
}

// Ends in one of three ways: a sent message forces a reload, a refused or failed one only sets
// _sendError, and a lost answer does both, since the message may have arrived.
QCoro::Task<void> MessageThreadController::_send(MessageTemplate message)
{
    if (_sending)
        co_return;
    QPointer<MessageThreadController> self(this);
    QMap<QString, QString> values;
    if (!message.placeholders.isEmpty()) {
        if (!_prompt)
            co_return;
        // Copied so that the callback stays alive if it is replaced or the controller is destroyed
        // while the prompt is open.
        auto prompt = _prompt;
        const std::optional<QMap<QString, QString>> given = co_await prompt(message);
        if (!self || !given)
            co_return;
        values = *given;
    }
    _sending = true;
    _sendError.reset();
    Q_EMIT changed();
    auto repo = _repo;
    std::optional<QString> failure;
    bool lost = false;
    try {
        co_await repo->sendMessage(_orderId, message.id, values);
    } catch (const SendMessageException& refused) {
        failure = friendlySendMessageError(refused.error);
    } catch (const OutcomeUnknownException& unknown) {
        failure = unknown.text();
        lost = true;
    } catch (...) {
        failure = QStringLiteral("Could not send message.");
    }
    if (!self)
        co_return;
    if (lost) {
        // It may be in the thread now: the chips stay inert until the thread is read again, so
        // a quick second press cannot send it twice.
        _sendError = failure;
        _changed = true;
        Q_EMIT changed();
        co_await _loadData(true, false);
        if (!self)
            co_return;
        _sending = false;
        Q_EMIT changed();
        co_return;
    }
    _sending = false;
    if (failure) {
        _sendError = failure;
        Q_EMIT changed();
        co_return;
    }
    _changed = true;
    Q_EMIT changed();
    // Forced, because a load already running may have read the thread before this message was in
    // it.
    co_await _loadData(true, false);
}
