#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <stdexcept>

class SystemNotificationsException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Desktop notifications through the freedesktop notification daemon on the session bus. There is
// no permission to ask for: showing notifications is always allowed.
class SystemNotifications {
public:
    static QString defaultService() { return QStringLiteral("org.freedesktop.Notifications"); }
    // How long a call may wait for the daemon.
    static constexpr int callTimeoutMs = 3000;

    // `service` is the bus name of the daemon; tests give one of their own.
    explicit SystemNotifications(QString service = defaultService(),
        QDBusConnection bus = QDBusConnection::sessionBus(),
        QString applicationName = QStringLiteral("Tavrino"));

    // Asks the daemon who it is; throws SystemNotificationsException when there is no bus or no
    // daemon answers.
    QCoro::Task<void> initialize();
    bool isInitialized() const { return _initialized; }
    // The daemon's name, as it told it; empty before initialize.
    QString serverName() const { return _serverName; }

    // Shows a notification (the body as plain text) and answers the daemon's id for it; throws
    // SystemNotificationsException when the daemon does not take it.
    QCoro::Task<quint32> show(QString title, QString body);

private:
    QCoro::Task<QDBusMessage> _call(QDBusMessage message);

    QString _service;
    // The connection by name: the facility may outlive the application object, a connection
    // handle must not.
    QString _busName;
    QString _applicationName;
    bool _initialized = false;
    QString _serverName;
};
