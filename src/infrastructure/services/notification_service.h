#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The process-wide order-status poller. The poll runs every 120 s while signed in; a reset drops
// checks under way, stops the poll and forgets every note and tracked order.
class NotificationService : public QObject {
    Q_OBJECT

public:
    static NotificationService& instance();

    void startPolling();
    void stopPolling();
    void reset();

    bool isPolling() const { return _pollTimer.isActive(); }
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
};
