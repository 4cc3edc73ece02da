#pragma once

#include "domain/entities/order.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class SystemNotifications;

// The order selects the preference key and the tile's colour and icon.
enum class NotificationType { orderDeployed, orderFailed, orderCompleted, orderPaused, info };

// One in-app note; only isRead ever changes.
struct AppNotification {
    // Kind word, "_", order id, "_", creation time in ms since the epoch.
    QString id;
    QString title;
    QString message;
    QDateTime timestamp;
    NotificationType type = NotificationType::info;
    bool isRead = false;
};
Q_DECLARE_METATYPE(AppNotification)

// The process-wide order-status poller. The poll runs every 120 s while signed in and turns the
// changes of the user's active orders into in-app notes (at most 50, newest first, in memory
// only) and desktop notifications. A reset drops checks under way, stops the poll and forgets
// every note and tracked order.
class NotificationService : public QObject {
    Q_OBJECT

public:
    static constexpr int maxNotifications = 50;
    using Clock = std::function<qint64()>;
    using OrdersSource = std::function<QCoro::Task<QList<Order>>()>;

    static NotificationService& instance();

    void startPolling();
    // Starts the poll unless it runs already.
    void ensurePolling();
    void stopPolling();
    void reset();

    bool isPolling() const { return _pollTimer.isActive(); }

    // Throws AppException "Notification not found" for an unknown id, publishing nothing.
    void markAsRead(const QString& id);
    void markAllAsRead();
    // Empties the list only: the remembered order state stays, so cleared notes do not return.
    void clearAll();
    QList<AppNotification> notifications() const { return _notifications; }
    int unreadCount() const;

    // The desktop notification facility start-up hands over; none when it could not be set up.
    void setSystemNotifications(std::shared_ptr<SystemNotifications> facility)
    {
        _systemNotifications = std::move(facility);
    }
    std::shared_ptr<SystemNotifications> systemNotifications() const
    {
        return _systemNotifications;
    }
    int generation() const { return _generation; }

    // Milliseconds since the epoch; the system clock when none is set.
    void setClock(Clock clock) { _clock = std::move(clock); }
    // Where a poll gets the active orders; an orders gateway over the registry's DioClient when
    // none is set.
    void setOrdersSource(OrdersSource source) { _ordersSource = std::move(source); }

    // One poll; never throws. Public so that tests can await it.
    QCoro::Task<void> _checkOrderStatuses();

    // The title as desktop notifications get it: emoji removed, trimmed.
    static QString _stripEmoji(const QString& text);
    // A note id as a number that is the same in every process (FNV-1a, 31 bits).
    static qint32 stableHash(const QString& id);

Q_SIGNALS:
    // The note list after every change, as a copy (a reset publishes the empty list).
    void notificationStream(const QList<AppNotification>& notifications);
    // An order whose status, online or paused flag differs from the previous poll, as this poll
    // fetched it; sent whether or not a note follows (preferences, throttles, churn window).
    void orderChanged(const Order& order);

private:
    NotificationService();
    qint64 _now() const;
    QCoro::Task<QList<Order>> _fetchOrders();
    void _applyOrders(const QList<Order>& orders, int generation);
    void _addOrderPausedNotification(const Order& order);
    AppNotification _buildRemovedOrderNotification(
        qint64 id, const QString& status, bool expired, bool online) const;
    AppNotification _note(const QString& kind, qint64 orderId, QString title, QString message,
        NotificationType type) const;
    // Drops the note when its preference is off; else lists, publishes and shows it.
    void _addNotification(AppNotification note, std::optional<QString> preferenceKey = {});
    bool _shouldShowNotification(const QString& key) const;
    void _showSystemNotification(const AppNotification& note);
    void _publish();
    void _forget(qint64 id);

    QTimer _pollTimer;
    int _generation = 0;
    // The generation whose poll waits for its fetch; a second poll of it is skipped.
    std::optional<int> _fetching;
    Clock _clock;
    OrdersSource _ordersSource;
    std::shared_ptr<SystemNotifications> _systemNotifications;
    QList<AppNotification> _notifications;

    QHash<qint64, QString> _lastStatus;
    QHash<qint64, bool> _lastOnline;
    QHash<qint64, bool> _lastPaused;
    QHash<qint64, bool> _lastExpired;
    QHash<qint64, qint64> _lastPausedNotice;
    QHash<qint64, qint64> _lastExpiryNotice;
    QHash<qint64, qint64> _spotPausedAt;
    QHash<qint64, qint64> _lastRemovedNotice;
    // The ids of _lastStatus in the order they were first remembered.
    QList<qint64> _remembered;
};
