/*
 * Plays the desktop notification service on the session bus, under a name private to the test
 * process. The constructor connects, claims the name and exports the slots; after that D-Bus calls
 * reach the slots, which either record the call or refuse it.
 */
#include "support/fake_notification_daemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

namespace {
// Includes the process id, so test programs running at the same time do not compete for a name.
QString processName(const QString& what)
{
    return QStringLiteral("org.tavrino.test.%1.p%2")
        .arg(what)
        .arg(QCoreApplication::applicationPid());
}
} // namespace

FakeDaemon::FakeDaemon(const QString& what)
    : _serviceName(processName(what))
    , _connectionName(QStringLiteral("fake-daemon-") + what)
{
    QDBusConnection bus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, _connectionName);
    // A failed step skips those after it and leaves the daemon marked as not serving.
    _serving = bus.isConnected() && bus.registerService(_serviceName)
        && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
            QDBusConnection::ExportAllSlots);
}

FakeDaemon::~FakeDaemon() { QDBusConnection::disconnectFromBus(_connectionName); }

QString FakeDaemon::unownedName(const QString& what) { return processName(what); }

QString FakeDaemon::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    if (refuse) {
        ++refused;
        // Once an error reply is sent, Qt ignores the slot's return value and output parameters.
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return {};
    }
    vendor = QStringLiteral("Tavrino tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-daemon");
}

uint FakeDaemon::Notify(const QString& application, uint replacesId, const QString& icon,
    const QString& summary, const QString& body, const QStringList& actions,
    const QVariantMap& hints, int expireTimeout)
{
    if (refuse) {
        ++refused;
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return 0;
    }
    notes.append({ application, replacesId, icon, summary, body, actions, hints, expireTimeout });
    // The id is the number of notes so far: 1 for the first, never 0. A call with replacesId set
    // also gets a new id.
    return uint(notes.size());
}
