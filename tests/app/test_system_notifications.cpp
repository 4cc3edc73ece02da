#include "app/startup.h"
#include "infrastructure/services/notification_service.h"
#include "platform/logging.h"
#include "platform/system_notifications.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

namespace {

// A notification daemon on its own bus connection, under a bus name of this test process.
class FakeDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Note {
        QString application;
        QString icon;
        QString summary;
        QString body;
        int expireTimeout = 0;
    };
    QList<Note> notes;

public Q_SLOTS:
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Tavrino tests");
        version = QStringLiteral("1.0");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-daemon");
    }
    uint Notify(const QString& application, uint replacesId, const QString& icon,
        const QString& summary, const QString& body, const QStringList& actions,
        const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        notes.append({ application, icon, summary, body, expireTimeout });
        return uint(notes.size());
    }
};

QString ownName(const QString& what)
{
    return QStringLiteral("org.tavrino.test.%1.p%2")
        .arg(what)
        .arg(QCoreApplication::applicationPid());
}

} // namespace

class TestSystemNotifications : public QObject {
    Q_OBJECT

private:
    FakeDaemon _daemon;
    QString _daemonName;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run the tests inside dbus-run-session)");
        QDBusConnection daemonBus
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-daemon"_qs);
        QVERIFY(daemonBus.isConnected());
        _daemonName = ownName(u"Notifications"_qs);
        QVERIFY(daemonBus.registerService(_daemonName));
        QVERIFY(daemonBus.registerObject(
            u"/org/freedesktop/Notifications"_qs, &_daemon, QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(u"fake-daemon"_qs); }
    void init() { NotificationService::instance().setSystemNotifications(nullptr); }

    void missingDaemonIsLoggedAndStartUpGoesOn_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("nobody owns the name") << QString();
        QTest::newRow("no bus at all") << u"never-connected"_qs;
    }
    void missingDaemonIsLoggedAndStartUpGoesOn()
    {
        QFETCH(QString, connection);
        const QDBusConnection bus
            = connection.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connection);
        auto facility = std::make_shared<SystemNotifications>(ownName(u"Nobody"_qs), bus);
        QVERIFY(runTaskError(facility->initialize()));
        QVERIFY(!facility->isInitialized());

        LogCapture log;
        runTask(initSystemNotifications(facility));
        QCOMPARE(log.count(u"Notifications"_qs, LogLevel::Warning,
                     u"System notifications init failed"_qs),
            1);
        QVERIFY(!NotificationService::instance().systemNotifications());
    }

    void daemonIsHandedOverAndShowsNotifications()
    {
        auto facility = std::make_shared<SystemNotifications>(_daemonName);
        LogCapture log;
        runTask(initSystemNotifications(facility));
        QVERIFY(log.records.empty());
        QCOMPARE(NotificationService::instance().systemNotifications(), facility);
        QVERIFY(facility->isInitialized());
        QCOMPARE(facility->serverName(), u"fake-daemon"_qs);

        const quint32 id = runTask(facility->show(u"Order Deployed"_qs, u"Order #7 is running"_qs));
        QCOMPARE(id, quint32(1));
        QCOMPARE(_daemon.notes.size(), 1);
        const FakeDaemon::Note& note = _daemon.notes.first();
        QCOMPARE(note.application, u"Tavrino"_qs);
        QCOMPARE(note.icon, u"tavrino"_qs);
        QCOMPARE(note.summary, u"Order Deployed"_qs);
        QCOMPARE(note.body, u"Order #7 is running"_qs);
        QCOMPARE(note.expireTimeout, -1);
    }

    void daemonGoneLaterFailsTheNotification()
    {
        auto facility = std::make_shared<SystemNotifications>(_daemonName);
        runTask(facility->initialize());
        QDBusConnection daemonBus(u"fake-daemon"_qs);
        QVERIFY(daemonBus.unregisterService(_daemonName));
        const auto error = runTaskError(facility->show(u"Title"_qs, u"Body"_qs));
        QVERIFY(daemonBus.registerService(_daemonName));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const SystemNotificationsException&) {
        } catch (...) {
            QFAIL("a failed notification raises SystemNotificationsException");
        }
    }
};

QTEST_MAIN(TestSystemNotifications)
#include "test_system_notifications.moc"
