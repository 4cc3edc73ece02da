#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class SystemNotifications;

// The process-wide order-status poller. The poll runs every 120 s while signed in; a reset drops
// checks under way, stops the poll and forgets every note and tracked order.
class NotificationService : public QObject {
    Q_OBJECT

public:
    static NotificationService& instance();

    void startPolling();
    // Starts the poll unless it runs already.
    void ensurePolling();
    void stopPolling();
    void reset();

    bool isPolling() const { return _pollTimer.isActive(); }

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

    // The check each poll runs; the order-status rules plug in here.
    void setCheck(std::function<void(int generation)> check) { _check = std::move(check); }

Q_SIGNALS:
    // Published after every change of the note list (a reset publishes the empty list).
    void notificationsChanged();

private:
    NotificationService();
    void runCheck();

    QTimer _pollTimer;
    int _generation = 0;
    std::function<void(int)> _check;
    std::shared_ptr<SystemNotifications> _systemNotifications;
};
