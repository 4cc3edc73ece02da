#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

class SystemNotifications;

struct StartupOptions {
    // Where "logs" goes instead of the documents directory (tests); empty means the documents
    // directory.
    QString logBaseDirectory;
};

// Fills the service registry and runs the one-time migrations of stored data. Failures of the token
// and app-lock migrations and of the settings load are logged and start-up goes on; any other
// failure is thrown to the caller.
QCoro::Task<void> runStartup(StartupOptions options = {});

// Sets up desktop notifications (allowed without asking) and hands them to the notification
// service. Never fails: a failure is logged as a warning under "Notifications". `facility`
// defaults to the notification daemon of the session bus.
QCoro::Task<void> initSystemNotifications(std::shared_ptr<SystemNotifications> facility = nullptr);

// Tells the user why start-up failed; closing the message ends the event loop with exit code 1.
void showStartupFailure(const QString& reason);
