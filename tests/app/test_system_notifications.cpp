/*
 * Checks system notifications against a fake daemon on the session bus, from start-up's
 * initialization to a single message. initSystemNotifications() hands a facility to the
 * NotificationService only if its initialization succeeds; otherwise it logs a warning and returns
 * normally. The daemon and the NotificationService are shared by all the tests, so init() resets
 * both before each one.
 */
#include "app/startup.h"
#include "infrastructure/services/notification_service.h"
#include "platform/logging.h"
#include "platform/system_notifications.h"
#include "support/fake_notification_daemon.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

class TestSystemNotifications : public QObject {
    Q_OBJECT

private:
    FakeDaemon _daemon;
    // Must stay declared after _daemon: members are initialized in the order of declaration, and
    // this one reads its name from the daemon.
    QString _daemonName = _daemon.serviceName();

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so none of them runs without a
        // bus.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run the tests inside dbus-run-session)");
        QVERIFY(_daemon.isServing());
    }
    void init()
    {
        NotificationService::instance().setSystemNotifications(nullptr);
        _daemon.notes.clear();
        _daemon.refuse = false;
    }

    void missingDaemonIsLoggedAndStartUpGoesOn_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("nobody owns the name") << QString();
        QTest::newRow("no bus at all") << u"never-connected"_qs;
    }
    void missingDaemonIsLoggedAndStartUpGoesOn()
    {
        QFETCH(QString, connection);
        // A QDBusConnection made from a name that was never connected is a disconnected one, which
        // gives the case without a bus.
        const QDBusConnection bus
            = connection.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connection);
        auto facility
            = std::make_shared<SystemNotifications>(FakeDaemon::unownedName(u"Nobody"_qs), bus);
        // Called directly, initialize() raises its error. The same facility then goes through
        // initSystemNotifications(), which must turn that error into one warning.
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

        // The body is plain text: daemons that read markup get it escaped.
        const quint32 id = runTask(
            facility->show(u"Order Deployed"_qs, u"Order #7 <b>runs</b> & <i>pays</i>"_qs));
        QCOMPARE(id, quint32(1));
        QCOMPARE(_daemon.notes.size(), 1);
        const FakeDaemon::Note& note = _daemon.notes.first();
        QCOMPARE(note.application, u"Tavrino"_qs);
        QCOMPARE(note.icon, u"tavrino"_qs);
        QCOMPARE(note.summary, u"Order Deployed"_qs);
        QCOMPARE(note.body, u"Order #7 &lt;b&gt;runs&lt;/b&gt; &amp; &lt;i&gt;pays&lt;/i&gt;"_qs);
        // Zero asks for a new notification instead of replacing an earlier one, and -1 leaves the
        // display time to the daemon.
        QCOMPARE(note.replacesId, 0u);
        QCOMPARE(note.expireTimeout, -1);
    }

    void daemonGoneLaterFailsTheNotification()
    {
        auto facility = std::make_shared<SystemNotifications>(_daemonName);
        runTask(facility->initialize());
        QDBusConnection daemonBus(_daemon.connectionName());
        // The name is given up only after initialize() has succeeded, so the failure has to show
        // in show() itself.
        QVERIFY(daemonBus.unregisterService(_daemonName));
        const auto error = runTaskError(facility->show(u"Title"_qs, u"Body"_qs));
        // Taken back before the result is checked, because a failing QVERIFY returns at once and
        // would leave the shared daemon without its name.
        QVERIFY(daemonBus.registerService(_daemonName));
        QVERIFY(error);
        try {
            // The pointer hides the type of the exception, so it is thrown again to let the catch
            // clauses tell the expected type from others.
            std::rethrow_exception(error);
        } catch (const SystemNotificationsException&) {
        } catch (...) {
            QFAIL("a failed notification raises SystemNotificationsException");
        }
    }
};

QTEST_MAIN(TestSystemNotifications)
#include "test_system_notifications.moc"
