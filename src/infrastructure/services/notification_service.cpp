#include "infrastructure/services/notification_service.h"

namespace {
constexpr int pollIntervalMs = 120 * 1000;
}

NotificationService& NotificationService::instance()
{
    static NotificationService service;
    return service;
}

NotificationService::NotificationService()
{
    _pollTimer.setInterval(pollIntervalMs);
    connect(&_pollTimer, &QTimer::timeout, this, &NotificationService::runCheck);
}

void NotificationService::startPolling()
{
    _pollTimer.stop();
    _pollTimer.start();
    runCheck();
}

void NotificationService::ensurePolling()
{
    if (!isPolling())
        startPolling();
}

void NotificationService::stopPolling() { _pollTimer.stop(); }

void NotificationService::reset()
{
    ++_generation;
    _pollTimer.stop();
    Q_EMIT notificationsChanged();
}

void NotificationService::runCheck()
{
    if (_check)
        _check(_generation);
}
