/*
 * Polls the user's orders every two minutes and turns differences from the remembered values into
 * notes. The timer starts _checkOrderStatuses, which fetches the orders and hands them to
 * _applyOrders; resulting notes pass through _addNotification, which asks the preferences, stores
 * the note, publishes the list and posts to the desktop. An order's first sighting only sets the
 * values to compare with, apart from a possible expiry note. Publishing runs listeners that may
 * call reset, so _generation is checked again after such points and after the fetch.
 */
#include "infrastructure/services/notification_service.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "platform/app_exception.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/system_notifications.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {
constexpr int pollIntervalMs = 120 * 1000;
// The throttles and the churn window are in milliseconds, like _now; expiryWindowSeconds is in
// seconds, like the result of remainingSeconds.
constexpr qint64 second = 1000;
constexpr qint64 spotPausedThrottle = 1800 * second;
constexpr qint64 pausedThrottle = 60 * second;
constexpr qint64 churnWindow = 300 * second;
constexpr qint64 expiryWindowSeconds = 3600;
constexpr qint64 expiryThrottle = 3600 * second;
constexpr qint64 removedThrottle = 60 * second;

// The info type has no kind of its own and falls to "general_info". Online and expiry notes are of
// that type too, so their callers pass a more exact key to _addNotification.
QString preferenceKeyOf(NotificationType type)
{
    switch (type) {
    case NotificationType::orderDeployed:
        return QStringLiteral("order_deployed");
    case NotificationType::orderFailed:
        return QStringLiteral("order_failed");
    case NotificationType::orderCompleted:
        return QStringLiteral("order_completed");
    case NotificationType::orderPaused:
        return QStringLiteral("order_paused");
    case NotificationType::info:
        break;
    }
    return QStringLiteral("general_info");
}

// U+FE0F is the variation selector that may follow a symbol; it goes too, or it would stay behind
// as an invisible character.
bool isEmoji(char32_t code)
{
    return (code >= 0x1F300 && code <= 0x1FAFF) || (code >= 0x2600 && code <= 0x27BF)
        || (code >= 0x1F000 && code <= 0x1F2FF) || code == 0xFE0F;
}

// Posted without waiting; a daemon that is gone or refuses changes nothing and logs nothing.
QCoro::Task<void> postQuietly(
    std::shared_ptr<SystemNotifications> facility, QString title, QString body)
{
    // The task runs on after the caller has returned, so its arguments are taken by value and live
    // in the coroutine frame.
    try {
        co_await facility->show(std::move(title), std::move(body));
    } catch (...) {
    }
}

QCoro::Task<QList<Order>> fetchFromService(std::shared_ptr<DioClient> dio)
{
    // A local of the coroutine, so the repository lives until the fetch is done; handing back its
    // task directly would destroy it while the request is under way.
    HttpOrdersRepository repository(std::move(dio));
    QList<Order> orders = co_await repository.fetchOrders();
    co_return orders;
}

// The order's end in seconds from now, when the sum fits.
std::optional<qint64> remainingSeconds(const Order& order, qint64 nowMs)
{
    // Order times are in seconds and the clock in milliseconds: ct 1000, mrl 3600 and nowMs
    // 2000500 give 4600 - 2000 = 2600.
    qint64 end = 0;
    qint64 remaining = 0;
    if (__builtin_add_overflow(order.ct, order.mrl, &end)
        || __builtin_sub_overflow(end, nowMs / 1000, &remaining))
        return std::nullopt;
    return remaining;
}
} // namespace

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

NotificationService::NotificationService()
{
    _pollTimer.setInterval(pollIntervalMs);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { runDetached(_checkOrderStatuses()); });
}

// Restarts the interval and also checks at once, since the timer itself would first fire after a
// full interval. That check does nothing if a fetch of the same generation is still running.
void NotificationService::startPolling()
{
    _pollTimer.stop();
    _pollTimer.start();
    runDetached(_checkOrderStatuses());
}

void NotificationService::ensurePolling()
{
    if (!isPolling())
        startPolling();
}

// Stops the timer only: a fetch already under way is still applied, and the remembered values stay
// for the next start.
void NotificationService::stopPolling() { _pollTimer.stop(); }

// Raising the generation makes a running poll drop its result. _fetching may keep the old number:
// with 0 still in flight, a new poll of generation 1 does not match it and may start at once. The
// list is published last, when all state is already empty.
void NotificationService::reset()
{
    ++_generation;
    _pollTimer.stop();
    _notifications.clear();
    _lastStatus.clear();
    _lastOnline.clear();
    _lastPaused.clear();
    _lastExpired.clear();
    _lastPausedNotice.clear();
    _lastExpiryNotice.clear();
    _spotPausedAt.clear();
    _lastRemovedNotice.clear();
    _remembered.clear();
    _publish();
}

void NotificationService::markAsRead(const QString& id)
{
    for (AppNotification& note : _notifications) {
        if (note.id == id) {
            note.isRead = true;
            _publish();
            // Leaves the loop right after publishing, because a listener may have changed the list
            // being walked.
            return;
        }
    }
    throw AppException(QStringLiteral("Notification not found"));
}

void NotificationService::markAllAsRead()
{
    for (AppNotification& note : _notifications)
        note.isRead = true;
    _publish();
}

// Empties the list but keeps the remembered order values and throttle times, so the next poll does
// not announce the same changes again.
void NotificationService::clearAll()
{
    _notifications.clear();
    _publish();
}

int NotificationService::unreadCount() const
{
    return int(std::count_if(_notifications.cbegin(), _notifications.cend(),
        [](const AppNotification& note) { return !note.isRead; }));
}

// A set _clock replaces the system time, and it too must give milliseconds since the epoch.
qint64 NotificationService::_now() const
{
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<QList<Order>> NotificationService::_fetchOrders()
{
    if (_ordersSource)
        return _ordersSource();
    // A fresh gateway for every poll, over the client the registry holds now.
    return fetchFromService(ServiceRegistry::instance().get<DioClient>());
}

QCoro::Task<void> NotificationService::_checkOrderStatuses()
{
    // Taken before the wait, to tell afterwards whether a reset came in between.
    const int generation = _generation;
    // Snapshots that return out of order would be compared backwards.
    if (_fetching == generation)
        co_return;
    _fetching = generation;
    QPointer<NotificationService> self(this);
    std::optional<QList<Order>> orders;
    try {
        QCoro::Task<QList<Order>> fetch = _fetchOrders();
        orders = co_await std::move(fetch);
    } catch (...) {
    }
    // The service may be destroyed during the wait, so no member may be touched before this test.
    if (!self)
        co_return;
    // Clears the mark only if it is still this poll's own; after a reset it may belong to a newer
    // fetch.
    if (_fetching == generation)
        _fetching.reset();
    if (!orders || _generation != generation)
        co_return;
    try {
        _applyOrders(*orders, generation);
    } catch (...) {
        // What the poll recorded so far stays; the next tick tries again.
    }
}

void NotificationService::_applyOrders(const QList<Order>& orders, int generation)
{
    QSet<qint64> fetched;
    for (const Order& order : orders) {
        // A listener of the published list may have reset the service.
        if (_generation != generation)
            return;
        const qint64 id = order.id;
        fetched.insert(id);

        // Compared before any note: a listener of a published list may reset the maps.
        const auto lastStatus = _lastStatus.constFind(id);
        const auto lastOnline = _lastOnline.constFind(id);
        const auto lastPaused = _lastPaused.constFind(id);
        // An order without remembered values counts as unchanged, so orderChanged is not emitted
        // for its first sighting.
        const bool seenChange = (lastStatus != _lastStatus.cend() && *lastStatus != order.status)
            || (lastOnline != _lastOnline.cend() && *lastOnline != order.online)
            || (lastPaused != _lastPaused.cend() && *lastPaused != order.paused);

        // The pause time is stored before the churn test below, so the same pass already holds
        // back the other notes of an outbid order.
        if (lastPaused != _lastPaused.cend() && *lastPaused != order.paused && order.paused) {
            if (order.spot)
                _spotPausedAt.insert(id, _now());
            _addOrderPausedNotification(order);
        }

        const auto pausedAt = _spotPausedAt.constFind(id);
        // A spot order that is paused, or was last seen to pause under 300 seconds ago, gets no
        // status or online notes, with "Failed" as the exception. After a pause noted at 0, a
        // return seen at 240 seconds stays quiet and one seen at 360 is announced.
        const bool inChurnWindow = order.spot
            && (order.paused
                || (pausedAt != _spotPausedAt.cend() && _now() - *pausedAt < churnWindow));

        // Looked up again because the pause note may have run a listener that emptied the maps; an
        // iterator from before would then be invalid.
        const auto status = _lastStatus.constFind(id);
        if (status != _lastStatus.cend() && *status != order.status
            && (!inChurnWindow || order.status == u"Failed")) {
            const QString si = QString::number(order.si);
            const QString ids = QStringLiteral("Order #%1 on Server #%2").arg(id).arg(si);
            if (order.status == u"Deployed")
                _addNotification(
                    _note(QStringLiteral("status"), id, QStringLiteral("Order Deployed"),
                        ids + u" has been deployed successfully", NotificationType::orderDeployed));
            else if (order.status == u"Failed")
                _addNotification(_note(QStringLiteral("status"), id, QStringLiteral("Order Failed"),
                    ids + u" has failed", NotificationType::orderFailed));
            else
                _addNotification(
                    _note(QStringLiteral("status"), id, QStringLiteral("Order Status Changed"),
                        QStringLiteral("Order #%1 changed from %2 to %3")
                            .arg(QString::number(id), *status, order.status),
                        NotificationType::info));
        }

        const auto online = _lastOnline.constFind(id);
        if (online != _lastOnline.cend() && *online != order.online && order.online
            && !inChurnWindow)
            _addNotification(_note(QStringLiteral("online"), id, QStringLiteral("Server Online"),
                                 QStringLiteral("Order #%1 (Server #%2) is now online")
                                     .arg(QString::number(id), QString::number(order.si)),
                                 NotificationType::info),
                QStringLiteral("server_online"));

        const qint64 now = _now();
        const std::optional<qint64> remaining = remainingSeconds(order, now);
        // Both ends are excluded: 3599 seconds left gives a note, 3600 and 0 do not.
        if (remaining && *remaining > 0 && *remaining < expiryWindowSeconds) {
            const auto last = _lastExpiryNotice.constFind(id);
            // After one note an hour must pass, by which time the old end is over, so a second
            // note needs an order whose end has moved.
            if (last == _lastExpiryNotice.cend() || now - *last >= expiryThrottle) {
                _lastExpiryNotice.insert(id, now);
                _addNotification(
                    _note(QStringLiteral("expiry"), id, QStringLiteral("Order Expiring Soon"),
                        QStringLiteral("Order #%1 on Server #%2 expires in less "
                                       "than 1 hour")
                            .arg(QString::number(id), QString::number(order.si)),
                        NotificationType::info),
                    QStringLiteral("order_expiring"));
            }
        }

        // The notes above may have led to a reset; writing now would put old values into the
        // emptied maps.
        if (_generation != generation)
            return;
        // Tested before the status is inserted, so an id enters the ordered list once.
        if (!_lastStatus.contains(id))
            _remembered.append(id);
        _lastStatus.insert(id, order.status);
        _lastOnline.insert(id, order.online);
        _lastPaused.insert(id, order.paused);
        _lastExpired.insert(id, order.expired);
        // Emitted after the new values are stored, so a listener that resets the service does not
        // have them written back afterwards.
        if (seenChange)
            Q_EMIT orderChanged(order);
    }

    // Vanished orders, in the order they were first remembered.
    const QList<qint64> remembered = _remembered;
    // Walks a copy, because _forget takes ids out of _remembered during the loop.
    for (qint64 id : remembered) {
        if (fetched.contains(id))
            continue;
        if (_generation != generation)
            return;
        const qint64 now = _now();
        const auto last = _lastRemovedNotice.constFind(id);
        // Applies to an order that vanished, came back and vanished again within a minute. It
        // stays remembered, so a later poll can still report it.
        if (last != _lastRemovedNotice.cend() && now - *last < removedThrottle)
            continue;
        _lastRemovedNotice.insert(id, now);
        AppNotification note = _buildRemovedOrderNotification(
            id, _lastStatus.value(id), _lastExpired.value(id, false), _lastOnline.value(id, false));
        // Runs after the note is built, which needs the remembered values, and before it is added,
        // so the order is already gone when listeners run.
        _forget(id);
        _addNotification(std::move(note));
    }
}

// Leaves _lastRemovedNotice alone, since the throttle for removed orders must outlast the order.
void NotificationService::_forget(qint64 id)
{
    _lastStatus.remove(id);
    _lastOnline.remove(id);
    _lastPaused.remove(id);
    _lastExpired.remove(id);
    _lastPausedNotice.remove(id);
    _lastExpiryNotice.remove(id);
    _spotPausedAt.remove(id);
    _remembered.removeOne(id);
}

void NotificationService::_addOrderPausedNotification(const Order& order)
{
    const qint64 now = _now();
    const auto last = _lastPausedNotice.constFind(order.id);
    // A throttled pause does not move the stored time, so the wait is not extended: for a spot
    // order noted at 0, a pause at 1200 seconds is dropped and one at 1800 is shown.
    if (last != _lastPausedNotice.cend()
        && now - *last < (order.spot ? spotPausedThrottle : pausedThrottle))
        return;
    // Set even when the preference then drops the note, so switching it on brings nothing back.
    _lastPausedNotice.insert(order.id, now);
    const QString ids
        = QStringLiteral("Order #%1 on Server #%2").arg(order.id).arg(QString::number(order.si));
    if (order.spot)
        _addNotification(_note(QStringLiteral("paused"), order.id, QStringLiteral("Outbid"),
            ids + u" was outbid and paused", NotificationType::orderPaused));
    else
        _addNotification(_note(QStringLiteral("paused"), order.id, QStringLiteral("Order Paused"),
            ids + u" has been paused", NotificationType::orderPaused));
}

// Judges from the last remembered values why an order vanished, and the first match wins. A failed
// or deploying order is reported as such even if expired, and a deployed, online order that had
// expired counts as expired, not completed.
AppNotification NotificationService::_buildRemovedOrderNotification(
    qint64 id, const QString& status, bool expired, bool online) const
{
    const QString order = QStringLiteral("Order #") + QString::number(id);
    if (status == u"Failed")
        return _note(QStringLiteral("failed_removed"), id, QStringLiteral("Order Failed"),
            order + u" ended in a failed state", NotificationType::orderFailed);
    if (status == u"Deploying")
        return _note(QStringLiteral("deploy_failed"), id, QStringLiteral("Order Failed to Deploy"),
            order + u" failed to deploy", NotificationType::orderFailed);
    if (expired)
        return _note(QStringLiteral("expired_removed"), id, QStringLiteral("Order Expired"),
            order + u" has expired", NotificationType::info);
    if (status == u"Deployed" && online)
        return _note(QStringLiteral("completed"), id, QStringLiteral("Order Completed"),
            order + u" has been completed", NotificationType::orderCompleted);
    return _note(QStringLiteral("cancelled"), id, QStringLiteral("Order Cancelled"),
        order + u" was cancelled or removed", NotificationType::info);
}

AppNotification NotificationService::_note(const QString& kind, qint64 orderId, QString title,
    QString message, NotificationType type) const
{
    const qint64 now = _now();
    AppNotification note;
    // Kind, order and time together form the id, as in "status_42_1700000000000", so different
    // kinds of notes for one order in the same millisecond stay distinct.
    note.id = kind + u'_' + QString::number(orderId) + u'_' + QString::number(now);
    note.title = std::move(title);
    note.message = std::move(message);
    note.timestamp = QDateTime::fromMSecsSinceEpoch(now);
    note.type = type;
    return note;
}

// Leans towards showing: without a registered preferences service, or when asking it throws, the
// note goes through.
bool NotificationService::_shouldShowNotification(const QString& key) const
{
    try {
        const auto preferences = ServiceRegistry::instance().find<NotificationPreferencesService>();
        return !preferences || preferences->isEnabled(key);
    } catch (...) {
        return true;
    }
}

void NotificationService::_addNotification(
    AppNotification note, std::optional<QString> preferenceKey)
{
    // A note the user has switched off goes no further: it is not listed, published or posted.
    if (!_shouldShowNotification(preferenceKey.value_or(preferenceKeyOf(note.type))))
        return;
    _notifications.prepend(note);
    // New notes go in front, so cutting the end drops the oldest.
    if (_notifications.size() > maxNotifications)
        _notifications.resize(maxNotifications);
    _publish();
    // Uses the parameter and not the list entry, which a listener may have removed during
    // _publish.
    _showSystemNotification(note);
}

void NotificationService::_showSystemNotification(const AppNotification& note)
{
    if (!_systemNotifications)
        return;
    runDetached(postQuietly(_systemNotifications, _stripEmoji(note.title), note.message));
}

void NotificationService::_publish()
{
    // Listeners get a copy, so a change they make to the service's list does not alter the one
    // they are reading.
    const QList<AppNotification> copy = _notifications;
    Q_EMIT notificationStream(copy);
}

QString NotificationService::_stripEmoji(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar unit = text.at(at);
        // Characters above U+FFFF take two units and must be judged as one code point. U+1F680
        // arrives as D83D DE80 and is dropped whole; other pairs are kept whole.
        if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            const QChar low = text.at(at + 1);
            if (!isEmoji(QChar::surrogateToUcs4(unit, low))) {
                kept.append(unit);
                kept.append(low);
            }
            // Skips the low half, which has been dealt with together with the high one.
            ++at;
            continue;
        }
        if (!isEmoji(unit.unicode()))
            kept.append(unit);
    }
    return kept.trimmed();
}

// Computes the 32-bit FNV-1a hash of the UTF-8 bytes, so the same id gives the same number in
// every run. The top bit is cleared to keep the result non-negative: an empty id gives 2166136261
// - 2147483648 = 18652613.
qint32 NotificationService::stableHash(const QString& id)
{
    quint32 hash = 2166136261u;
    for (const char byte : id.toUtf8()) {
        // The cast matters where char is signed: a byte above 0x7F would otherwise be
        // sign-extended and change the upper bits too.
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return static_cast<qint32>(hash & 0x7FFFFFFFu);
}
