/*
 * Drives the NotificationService singleton through polls of scripted order snapshots and compares
 * the notes it raises. The tests replace its clock and its order source, so time moves by
 * assignment and a snapshot can be held back, made to fail or changed between polls. What a poll
 * raises depends on what earlier polls recorded, so most tests first run one to set the remembered
 * state. As the singleton outlives a single test, init() and cleanup() reset it together with the
 * service registry.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/notification_service.h"
#include "platform/app_exception.h"
#include "platform/service_registry.h"
#include "platform/system_notifications.h"
#include "support/fake_notification_daemon.h"
#include "support/fake_service.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/polled_orders.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QCoroTimer>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A whole number of seconds, so dividing by 1000 loses nothing; the truncation case adds its own
// 999 ms.
constexpr qint64 startMs = 1'700'000'000'000;

// The server number is the order id plus 700, so a message that mixes up the two shows at once:
// order 1 sits on server 701. The order began a day before startMs and runs for 30 days, which
// leaves 29 days and keeps the expiring-soon rule out of tests that don't ask for it.
Order watchedOrder(qint64 id, const char* status = "Deployed", bool online = true)
{
    Order result;
    result.id = id;
    result.si = id + 700;
    result.status = QString::fromLatin1(status);
    result.online = online;
    result.ct = startMs / 1000 - 86400;
    result.mrl = 30 * 86400;
    return result;
}
// Takes the order by value and returns the changed copy, as do the helpers below, so calls can be
// nested as in spot(watchedOrder(1), true).
Order spot(Order base, bool paused)
{
    base.spot = true;
    base.paused = paused;
    return base;
}
Order paused(Order base)
{
    base.paused = true;
    return base;
}
Order expired(Order base)
{
    base.expired = true;
    return base;
}
// Ends `seconds` after the poll at `atMs`.
Order endingIn(Order base, qint64 seconds, qint64 atMs = startMs)
{
    // The 100 s cancel out: start plus duration is atMs / 1000 + seconds. With seconds = 0 the
    // order ends exactly at the poll.
    base.ct = atMs / 1000 - 100;
    base.mrl = 100 + seconds;
    return base;
}

// One poll of a scripted sequence: when it runs (seconds after the start, or ms when `exactMs`
// is set), what the service answers, the preferences switched for it, and the notes it raises
// as "title|message" in raising order.
struct Step {
    qint64 at = 0;
    QList<Order> orders;
    // Compared as a whole list, so an empty one demands that the poll raises nothing.
    QStringList notes;
    // Switched before the poll and kept for the later steps of the same row, because the stores
    // last for the whole row.
    QMap<QString, bool> prefs = {};
    // Replaces `at` as the poll time; the failure message still prints `at`.
    std::optional<qint64> exactMs = {};
};
using Steps = QList<Step>;

// Both parameters are taken by value because they are needed after the wait, when the call that
// passed them has long returned; references could dangle by then. The tests open their own copy of
// the gate to let this one through.
QCoro::Task<QList<Order>> heldBy(Gate gate, QList<Order> orders)
{
    co_await gate.wait();
    co_return orders;
}
QCoro::Task<QList<Order>> failing()
{
    // Suspends once, so the exception comes after a turn of the event loop, as with a real fetch,
    // and not while the task is being created.
    co_await QCoro::sleepFor(0ms);
    throw AppException(QStringLiteral("Failed to fetch orders: offline"));
}

QString noteText(const AppNotification& note) { return note.title + u'|' + note.message; }

} // namespace

// Lets a Steps value travel through a test data column, which stores it as a meta type. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestNotificationService : public QObject {
    Q_OBJECT

private:
    // One object shared by all tests here: anything left in it would reach the next test.
    NotificationService& _service = NotificationService::instance();
    std::unique_ptr<TempStores> _stores;
    std::shared_ptr<NotificationPreferencesService> _prefs;
    // Read by the clock lambda on each call, so assigning it moves the service's time without
    // waiting.
    qint64 _now = startMs;
    QList<Order> _snapshot;
    int _fetches = 0;

    // Runs one poll to its end, so its notes can be checked on the next line. Tests that need a
    // poll still in flight call _checkOrderStatuses() themselves and keep the task.
    void poll() { runTask(_service._checkOrderStatuses()); }
    void serve(QList<Order> orders) { _snapshot = std::move(orders); }
    void setPref(const QString& key, bool on) { runTask(_prefs->setEnabled(key, on)); }
    // Newest first, the order in which the service keeps its list.
    QStringList titles() const
    {
        QStringList result;
        for (const AppNotification& note : _service.notifications())
            result.append(note.title);
        return result;
    }

private Q_SLOTS:
    void init()
    {
        // Destroys the previous stores before the next ones are built; the assignment alone would
        // have both alive for a moment.
        _stores.reset();
        _stores = std::make_unique<TempStores>();
        ServiceRegistry::instance().clear();
        _prefs = std::make_shared<NotificationPreferencesService>(_stores->prefs);
        // The service finds its preferences through the registry, so this instance has to be the
        // one that setPref() writes to.
        ServiceRegistry::instance().registerInstance<NotificationPreferencesService>(_prefs);
        _service.reset();
        _service.setSystemNotifications(nullptr);
        _now = startMs;
        _fetches = 0;
        _snapshot.clear();
        _service.setClock([this] { return _now; });
        // The snapshot is read when a poll asks for it, so serve() takes effect at the next poll
        // without setting the source again.
        _service.setOrdersSource([this] {
            ++_fetches;
            return polledLater(_snapshot);
        });
    }
    void cleanup()
    {
        _service.reset();
        // The clock and source lambdas capture this test object, which the singleton outlives, so
        // they must not stay behind.
        _service.setClock(nullptr);
        _service.setOrdersSource(nullptr);
        _service.setSystemNotifications(nullptr);
        ServiceRegistry::instance().clear();
    }

    // QTest runs init() before each row, so every row starts with an empty service and fresh
    // preferences. The first column is the general_info switch, set before the first step.
    void pollRules_data()
    {
        QTest::addColumn<bool>("generalInfo");
        QTest::addColumn<Steps>("steps");

        const QString deployed
            = u"Order Deployed|Order #1 on Server #701 has been deployed successfully"_qs;
        // Orders 1 to 4 are already paused, failed or deploying, but without an earlier poll there
        // is no change to report. Order 5 has 1800 s left, and that rule looks at the time left,
        // not at a change.
        QTest::newRow("first poll only records; expiring-soon is the exception")
            << true
            << Steps { { 0,
                   { spot(watchedOrder(1), true), watchedOrder(2, "Failed", false),
                       watchedOrder(3, "Deploying"), paused(watchedOrder(4)),
                       endingIn(watchedOrder(5), 1800) },
                   { u"Order Expiring Soon|Order #5 on Server #705 expires in less than 1 hour"_qs } } };
        // Deployed and Failed have their own notes; any other new status, such as order 3's, gets
        // the general text with the old and the new status.
        QTest::newRow("deployed, failed, other status")
            << true
            << Steps {
                   { 0,
                       { watchedOrder(1, "Deploying"), watchedOrder(2, "Deploying"),
                           watchedOrder(3) },
                       {} },
                   { 120,
                       { watchedOrder(1), watchedOrder(2, "Failed"), watchedOrder(3, "unknown") },
                       { deployed, u"Order Failed|Order #2 on Server #702 has failed"_qs,
                           u"Order Status Changed|Order #3 changed from Deployed to unknown"_qs } }
               };
        // With the switch on, order 1 would raise a status change and order 2, which vanishes
        // while offline, a cancel note. With it off both are silent.
        QTest::newRow("status change and cancel wait for general info")
            << false
            << Steps { { 0, { watchedOrder(1), watchedOrder(2, "Deployed", false) }, {} },
                   { 120, { watchedOrder(1, "unknown") }, {} } };
        // Order 2 first appears at 120 s and is recorded without a note. At 240 s its status and
        // its online flag have both changed, which gives two notes, the status first.
        QTest::newRow("a later order is only recorded on its first poll")
            << true
            << Steps { { 0, { watchedOrder(1, "Deploying") }, {} },
                   { 120, { watchedOrder(1, "Deploying"), watchedOrder(2, "Deploying", false) },
                       {} },
                   { 240, { watchedOrder(1, "Deploying"), watchedOrder(2, "Deployed", true) },
                       { u"Order Deployed|Order #2 on Server #702 has been deployed successfully"_qs,
                           u"Server Online|Order #2 (Server #702) is now online"_qs } } };
        // The switch turned on at 120 s still holds at 240 s, so that step shows that going
        // offline raises nothing. At 360 s the same change as at 120 s stays silent because the
        // switch is off.
        QTest::newRow("server online has its own switch, not general info")
            << false
            << Steps {
                   { 0, { watchedOrder(1, "Deployed", false), watchedOrder(2, "Deployed", false) },
                       {} },
                   { 120, { watchedOrder(1), watchedOrder(2) },
                       { u"Server Online|Order #1 (Server #701) is now online"_qs,
                           u"Server Online|Order #2 (Server #702) is now online"_qs },
                       { { u"server_online"_qs, true } } },
                   { 240,
                       { watchedOrder(1, "Deployed", false), watchedOrder(2, "Deployed", false) },
                       {} },
                   { 360, { watchedOrder(1), watchedOrder(2) }, {},
                       { { u"server_online"_qs, false } } }
               };
        // The note at 100 s opens the window. At 1899 s only 1799 s have passed, so the second
        // outbid is silent. At 2100 s it is 2000 s since the note but 201 s since the silent one,
        // so a suppressed note does not start the window again.
        QTest::newRow("outbid, then throttled for 1800 s")
            << false
            << Steps { { 0, { spot(watchedOrder(1), false) }, {} },
                   { 100, { spot(watchedOrder(1), true) },
                       { u"Outbid|Order #1 on Server #701 was outbid and paused"_qs } },
                   { 200, { spot(watchedOrder(1), false) }, {} },
                   { 1899, { spot(watchedOrder(1), true) }, {} },
                   { 1950, { spot(watchedOrder(1), false) }, {} },
                   { 1900 + 200, { spot(watchedOrder(1), true) },
                       { u"Outbid|Order #1 on Server #701 was outbid and paused"_qs } } };
        // The note needs a change to paused, hence the running steps in between. The pause at 69 s
        // comes 59 s after the first note and is silent; the one at 130 s comes 120 s after it and
        // is announced.
        QTest::newRow("an on-demand order paused twice within 60 s")
            << false
            << Steps { { 0, { watchedOrder(1) }, {} },
                   { 10, { paused(watchedOrder(1)) },
                       { u"Order Paused|Order #1 on Server #701 has been paused"_qs } },
                   { 20, { watchedOrder(1) }, {} }, { 69, { paused(watchedOrder(1)) }, {} },
                   { 70, { watchedOrder(1) }, {} },
                   { 130, { paused(watchedOrder(1)) },
                       { u"Order Paused|Order #1 on Server #701 has been paused"_qs } } };
        // The note at 10 s is dropped by its switch, yet the pause at 30 s, with the switch on
        // again, is silent too: 20 s is within the 60 s window that the dropped note opened.
        QTest::newRow("a dropped paused note still sets its throttle")
            << false
            << Steps { { 0, { watchedOrder(1) }, {} },
                   { 10, { paused(watchedOrder(1)) }, {}, { { u"order_paused"_qs, false } } },
                   { 20, { watchedOrder(1) }, {}, { { u"order_paused"_qs, true } } },
                   { 30, { paused(watchedOrder(1)) }, {} } };
        // The window counts from 10 s, when the order turned paused, and goes on after it resumes
        // at 30 s. At 309 s, 299 s later, the changes to Deployed and online are swallowed but
        // recorded. At 310 s the window is over, and the note names Deployed as the old status,
        // which was recorded one second before.
        QTest::newRow("churn window: paused now, then 300 s after turning paused")
            << true
            << Steps {
                   { 0, { spot(watchedOrder(1, "Deployed", false), false) }, {} },
                   { 10, { spot(watchedOrder(1, "Deployed", false), true) },
                       { u"Outbid|Order #1 on Server #701 was outbid and paused"_qs } },
                   { 20, { spot(watchedOrder(1, "Deploying", true), true) }, {} },
                   { 30, { spot(watchedOrder(1, "Deploying", false), false) }, {} },
                   { 309, { spot(watchedOrder(1, "Deployed", true), false) }, {} },
                   { 310, { spot(watchedOrder(1, "Deploying", false), false) },
                       { u"Order Status Changed|Order #1 changed from Deployed to Deploying"_qs } }
               };
        // The order is still paused when it fails, which would silence other status changes. The
        // note shows with general info off as well.
        QTest::newRow("churn window lets Failed through")
            << false
            << Steps { { 0, { spot(watchedOrder(1), true) }, {} },
                   { 10, { spot(watchedOrder(1, "Failed"), true) },
                       { u"Order Failed|Order #1 on Server #701 has failed"_qs } } };
        // Both bounds are exclusive: the time left must be above 0 and below 3600 s.
        QTest::newRow("expiring soon: 3599 s yes, 3600 and 0 no")
            << false
            << Steps { { 0,
                   { endingIn(watchedOrder(1), 3599), endingIn(watchedOrder(2), 3600),
                       endingIn(watchedOrder(3), 0) },
                   { u"Order Expiring Soon|Order #1 on Server #701 expires in less than 1 hour"_qs } } };
        // The end moves along with the poll, so 3599 s are left each time and the throttle alone
        // decides: silent 3599 s after the first note, announced at 3600 s.
        QTest::newRow("expiring soon once an hour")
            << false
            << Steps {
                   { 0, { endingIn(watchedOrder(1), 3599) },
                       { u"Order Expiring Soon|Order #1 on Server #701 expires in less than 1 hour"_qs } },
                   { 3599, { endingIn(watchedOrder(1), 3599, startMs + 3599'000) }, {} },
                   { 3600, { endingIn(watchedOrder(1), 3599, startMs + 3600'000) },
                       { u"Order Expiring Soon|Order #1 on Server #701 expires in less than 1 hour"_qs } }
               };
        // The poll runs at startMs + 999 and the order ends 3600 s after startMs. In whole seconds
        // 3600 are left, which is too many; counted in milliseconds it would be 3599.001 s and a
        // note would appear.
        QTest::newRow("expiring soon truncates now to whole seconds")
            << true << Steps { { 0, { endingIn(watchedOrder(1), 3600) }, {}, {}, startMs + 999 } };
        QTest::newRow("expiring soon has its own switch")
            << true
            << Steps { { 0, { endingIn(watchedOrder(1), 60) }, {},
                   { { u"order_expiring"_qs, false } } } };
        // Orders 3 to 5 are all expired but end differently: Failed and Deploying are tested
        // before expiry, and expiry before the completed rule, which order 3 would also meet.
        // Deployed counts as completed when online, as with order 1, but not when offline, as with
        // order 2. Order 6 matches none of these and falls through to cancelled.
        QTest::newRow("vanished: the removed-note table, first match wins")
            << true
            << Steps { { 0,
                           { watchedOrder(1), watchedOrder(2, "Deployed", false),
                               expired(watchedOrder(3)), expired(watchedOrder(4, "Failed")),
                               expired(watchedOrder(5, "Deploying")), watchedOrder(6, "unknown") },
                           {} },
                   { 120, {},
                       { u"Order Completed|Order #1 has been completed"_qs,
                           u"Order Cancelled|Order #2 was cancelled or removed"_qs,
                           u"Order Expired|Order #3 has expired"_qs,
                           u"Order Failed|Order #4 ended in a failed state"_qs,
                           u"Order Failed to Deploy|Order #5 failed to deploy"_qs,
                           u"Order Cancelled|Order #6 was cancelled or removed"_qs } } };
        // The expected order 30, 4, 17, 5 is neither sorted by id nor that of the last snapshot:
        // an order keeps the place it got when it was first seen.
        QTest::newRow("vanished in the order first remembered")
            << false
            << Steps { { 0, { watchedOrder(30) }, {} },
                   { 10, { watchedOrder(30), watchedOrder(4), watchedOrder(17) }, {} },
                   { 20, { watchedOrder(5), watchedOrder(17), watchedOrder(4), watchedOrder(30) },
                       {} },
                   { 30, {},
                       { u"Order Completed|Order #30 has been completed"_qs,
                           u"Order Completed|Order #4 has been completed"_qs,
                           u"Order Completed|Order #17 has been completed"_qs,
                           u"Order Completed|Order #5 has been completed"_qs } } };
        // The second disappearance, at 30 s, is throttled, but the order stays remembered. The
        // note therefore comes at 70 s, 60 s after the first one, without any new change in the
        // snapshot. After that the order is forgotten, so 200 s is silent although the throttle
        // has run out again.
        QTest::newRow("a reappearing order is announced again only 60 s after")
            << false
            << Steps { { 0, { watchedOrder(1) }, {} },
                   { 10, {}, { u"Order Completed|Order #1 has been completed"_qs } },
                   { 20, { watchedOrder(1) }, {} }, { 30, {}, {} }, { 69, {}, {} },
                   { 70, {}, { u"Order Completed|Order #1 has been completed"_qs } },
                   { 200, {}, {} } };
    }
    void pollRules()
    {
        QFETCH(bool, generalInfo);
        QFETCH(Steps, steps);
        setPref(u"general_info"_qs, generalInfo);
        for (const Step& step : steps) {
            for (auto pref = step.prefs.cbegin(); pref != step.prefs.cend(); ++pref)
                setPref(pref.key(), pref.value());
            _now = step.exactMs.value_or(startMs + step.at * 1000);
            serve(step.orders);
            const QList<AppNotification> before = _service.notifications();
            poll();
            const QList<AppNotification> after = _service.notifications();
            QStringList raised;
            // New notes stand at the front, newest first, so walking back from the last new index
            // gives the raising order: from 1 note to 3, indexes 1 and then 0. This counts on the
            // list staying below its limit of 50, past which its size stops growing.
            for (qsizetype index = after.size() - before.size() - 1; index >= 0; --index)
                raised.append(noteText(after.at(index)));
            QVERIFY2(raised == step.notes,
                qPrintable(QStringLiteral("at %1 s: %2").arg(step.at).arg(raised.join(u" / "))));
        }
    }

    void notesCarryTheirIdTimeAndType()
    {
        serve({ watchedOrder(9, "Deploying") });
        poll();
        _now = startMs + 1234;
        serve({ watchedOrder(9) });
        // Created after the recording poll, so it counts the signals of the second poll alone.
        QSignalSpy published(&_service, &NotificationService::notificationStream);
        poll();
        QCOMPARE(published.size(), 1);
        const auto list = published.first().first().value<QList<AppNotification>>();
        QCOMPARE(list.size(), 1);
        const AppNotification& note = list.first();
        // The id joins the kind, the order id and the poll's clock time in ms, here
        // status_9_1700000001234. The timestamp comes from the same clock, not from the system
        // time.
        QCOMPARE(note.id, QStringLiteral("status_9_%1").arg(startMs + 1234));
        QCOMPARE(note.timestamp.toMSecsSinceEpoch(), startMs + 1234);
        QCOMPARE(note.type, NotificationType::orderDeployed);
        QVERIFY(!note.isRead);
    }

    void theFiftyFirstNotePushesTheOldestOut()
    {
        QList<Order> orders;
        for (qint64 id = 1; id <= 51; ++id)
            orders.append(endingIn(watchedOrder(id), 600));
        serve(orders);
        setPref(u"general_info"_qs, true);
        QSignalSpy published(&_service, &NotificationService::notificationStream);
        poll();
        // One signal per note, not one per poll, and each carries the whole list.
        QCOMPARE(published.size(), 51);
        const QList<AppNotification> list = _service.notifications();
        QCOMPARE(list.size(), 50);
        // The space after the number matters: without it "Order #2" would also match order 20.
        QVERIFY(list.first().message.startsWith(u"Order #51 "));
        QVERIFY(list.last().message.startsWith(u"Order #2 "));
        QCOMPARE(published.last().first().value<QList<AppNotification>>().size(), 50);
        QCOMPARE(_service.unreadCount(), 50);
    }

    void listCommands()
    {
        serve({ endingIn(watchedOrder(1), 60), endingIn(watchedOrder(2), 60) });
        poll();
        QCOMPARE(_service.unreadCount(), 2);
        QSignalSpy published(&_service, &NotificationService::notificationStream);

        try {
            // The failed lookup throws before anything is changed or published, as the unchanged
            // counts below show.
            _service.markAsRead(u"expiry_3_0"_qs);
            QFAIL("an unknown id fails");
        } catch (const AppException& error) {
            QCOMPARE(error.text(), u"Notification not found"_qs);
        }
        QCOMPARE(published.size(), 0);
        QCOMPARE(_service.unreadCount(), 2);

        const QString id = _service.notifications().last().id;
        _service.markAsRead(id);
        // Marking a note that is already read is no error: it publishes again but lowers the
        // unread count just once.
        _service.markAsRead(id);
        QCOMPARE(published.size(), 2);
        QCOMPARE(_service.unreadCount(), 1);
        QVERIFY(_service.notifications().last().isRead);

        _service.markAllAsRead();
        QCOMPARE(_service.unreadCount(), 0);
        _service.clearAll();
        // Two from markAsRead(), one from markAllAsRead() and one from clearAll().
        QCOMPARE(published.size(), 4);
        QVERIFY(published.last().first().value<QList<AppNotification>>().isEmpty());

        // The remembered state stays: nothing announced comes back.
        _now += 60'000;
        poll();
        QVERIFY(_service.notifications().isEmpty());
    }

    void resetForgetsEverythingAndPublishes()
    {
        serve({ watchedOrder(1, "Deploying") });
        poll();
        serve({ watchedOrder(1) });
        poll();
        QCOMPARE(titles(), QStringList { u"Order Deployed"_qs });
        QSignalSpy published(&_service, &NotificationService::notificationStream);
        _service.reset();
        QCOMPARE(published.size(), 1);
        QVERIFY(_service.notifications().isEmpty());
        // With the old state still in place, Deployed to Failed would raise a note. After the
        // reset this is a first sighting and is only recorded.
        serve({ watchedOrder(1, "Failed") });
        poll();
        QVERIFY(_service.notifications().isEmpty());
    }

    void aResetDuringTheFetchDropsThePoll()
    {
        Gate gate;
        _service.setOrdersSource([gate] { return heldBy(gate, { watchedOrder(1, "Deploying") }); });
        // The call runs up to the closed gate before it returns, so the reset below falls between
        // the request and its answer.
        auto held = _service._checkOrderStatuses();
        _service.reset();
        gate.open();
        runTask(std::move(held));
        // Nothing recorded: the next poll sees the order for the first time.
        _service.setOrdersSource([] { return polledLater({ watchedOrder(1) }); });
        // Had the held snapshot been recorded, the change from Deploying to Deployed would raise a
        // note here.
        poll();
        QVERIFY(_service.notifications().isEmpty());
    }

    void stopPollingLetsARunningPollFinish()
    {
        serve({ watchedOrder(1, "Deploying") });
        poll();
        Gate gate;
        _service.setOrdersSource([gate] { return heldBy(gate, { watchedOrder(1) }); });
        // Starts a poll at once, which waits at the gate while polling is stopped again.
        _service.startPolling();
        QVERIFY(_service.isPolling());
        _service.stopPolling();
        QVERIFY(!_service.isPolling());
        gate.open();
        // This poll's task is not in the test's hands, so the macro runs the event loop until the
        // note arrives or the time is up.
        QTRY_COMPARE(titles(), QStringList { u"Order Deployed"_qs });
    }

    void overlappingPollsOfOneGenerationRunOnce()
    {
        serve({ watchedOrder(1, "Deploying") });
        poll();
        Gate first;
        Gate second;
        int calls = 0;
        _service.setOrdersSource([&calls, first, second] {
            ++calls;
            // The older snapshot would come back last.
            return calls == 1 ? heldBy(first, { watchedOrder(1, "Deploying") })
                              : heldBy(second, { watchedOrder(1) });
        });
        auto older = _service._checkOrderStatuses();
        auto newer = _service._checkOrderStatuses();
        // The second call saw a poll of its own generation still running and returned without
        // fetching.
        QCOMPARE(calls, 1);
        // Opened in reverse: if both polls had fetched, the newer would record Deployed first and
        // the older would then put Deploying back.
        second.open();
        runTask(std::move(newer));
        first.open();
        runTask(std::move(older));
        QVERIFY(_service.notifications().isEmpty());

        // The next poll runs again and sees the real change once.
        _service.setOrdersSource([] { return polledLater({ watchedOrder(1) }); });
        poll();
        QCOMPARE(titles(), QStringList { u"Order Deployed"_qs });
    }

    void aPollOfAnOlderGenerationBlocksNothing()
    {
        Gate stale;
        _service.setOrdersSource(
            [stale] { return heldBy(stale, { watchedOrder(1, "Deploying") }); });
        auto older = _service._checkOrderStatuses();
        // Starts a new generation while the first poll still waits at its gate, so that poll no
        // longer counts as running for the next one.
        _service.reset();
        int calls = 0;
        _service.setOrdersSource([&calls] {
            ++calls;
            return polledLater({ watchedOrder(1) });
        });
        poll();
        QCOMPARE(calls, 1);
        // The old snapshot arrives after the newer one was recorded, the moment when it could
        // overwrite it.
        stale.open();
        runTask(std::move(older));
        // The stale snapshot was dropped, so "Deployed" stays what is remembered.
        _service.setOrdersSource([] { return polledLater({ watchedOrder(1) }); });
        // A remembered Deploying would turn into a deployed note here.
        poll();
        QVERIFY(_service.notifications().isEmpty());
    }

    void aFailedFetchEndsThePollQuietly()
    {
        serve({ watchedOrder(1, "Deploying") });
        poll();
        LogCapture log;
        _service.setOrdersSource([] { return failing(); });
        // The exception ends inside the poll and does not come out of runTask().
        poll();
        QVERIFY(log.records.empty());
        QVERIFY(_service.notifications().isEmpty());
        _service.setOrdersSource([] { return polledLater({ watchedOrder(1) }); });
        // The failed poll left the state as it was: the change is measured against the Deploying
        // of the first poll. Had the failure counted as an empty snapshot, the order would have
        // been treated as vanished. A failed poll does not block the next one either.
        poll();
        QCOMPARE(titles(), QStringList { u"Order Deployed"_qs });
    }

    void missingOrFailingPreferencesShow_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("no preferences service") << false;
        QTest::newRow("preferences service fails to build") << true;
    }
    void missingOrFailingPreferencesShow()
    {
        QFETCH(bool, failing);
        // Takes away the preferences that init() registered, leaving either nothing or a factory
        // that throws. The factory runs when the service is asked for, so its exception falls
        // inside the poll, where it has to count as switched on.
        ServiceRegistry::instance().clear();
        if (failing)
            ServiceRegistry::instance().registerLazy<NotificationPreferencesService>(
                []() -> std::shared_ptr<NotificationPreferencesService> {
                    throw AppException(QStringLiteral("no store"));
                });
        serve({ watchedOrder(1, "Deployed", false) });
        poll();
        serve({});
        poll();
        // "Order Cancelled" waits for general info, which is off by default.
        QCOMPARE(titles(), QStringList { u"Order Cancelled"_qs });
    }

    // The default source: a gateway over the registry's client, against the fake service.
    void pollsTheServiceThroughTheSharedClient()
    {
        FakeService fake;
        fake.pointServiceHostsHere();
        // Stored before the client is used: the token goes out in the body of the orders request,
        // which is checked below.
        runTask(_stores->secure->write(u"auth_token"_qs, u"tok-1"_qs));
        ServiceRegistry::instance().registerInstance<DioClient>(std::make_shared<DioClient>());
        // Removes the source set by init(), which puts the default one back.
        _service.setOrdersSource(nullptr);
        const QString path = u"/webapi/marketplace/orders"_qs;
        fake.on("POST", path)
            .replyRaw(200,
                R"({"status":"ok","orders":[{"id":11,"si":3,"mon_container":0,"online":false}]})",
                "application/json");
        poll();
        QCOMPARE(fake.requests(path).size(), 1);
        QVERIFY(fake.requests(path).first().jsonObject()->at("token").as_string() == "tok-1");

        // A body that isn't JSON and a status of 500 both end their poll without touching the
        // order recorded by the first one. If either had cleared it, the last answer would be a
        // first sighting and raise nothing.
        fake.on("POST", path).replyRaw(200, "not json", "application/json");
        poll();
        fake.on("POST", path).replyRaw(500, R"({"status":"error"})", "application/json");
        poll();
        QVERIFY(_service.notifications().isEmpty());

        fake.on("POST", path)
            .replyRaw(200,
                R"({"status":"ok","orders":[{"id":11,"si":3,"mon_container":2,"online":false}]})",
                "application/json");
        poll();
        // Four polls, four requests: the failed ones were not tried again.
        QCOMPARE(fake.requests(path).size(), 4);
        QCOMPARE(noteText(_service.notifications().value(0)),
            u"Order Deployed|Order #11 on Server #3 has been deployed successfully"_qs);
    }

    void desktopNotificationsGoToTheDaemon()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run the tests inside dbus-run-session)");
        FakeDaemon daemon(u"ServiceNotes"_qs);
        QVERIFY(daemon.isServing());
        auto facility = std::make_shared<SystemNotifications>(daemon.serviceName());
        runTask(facility->initialize());
        _service.setSystemNotifications(facility);

        serve({ watchedOrder(1, "Deploying") });
        poll();
        serve({ watchedOrder(1) });
        poll();
        // The note reaches the daemon over the bus after the poll has ended, so the test waits for
        // it.
        QTRY_COMPARE(daemon.notes.size(), 1);
        const FakeDaemon::Note& note = daemon.notes.first();
        QCOMPARE(note.application, u"Tavrino"_qs);
        // In the desktop notification protocol 0 asks for a new bubble instead of replacing an
        // earlier one.
        QCOMPARE(note.replacesId, 0u);
        QCOMPARE(note.summary, u"Order Deployed"_qs);
        QCOMPARE(note.body, u"Order #1 on Server #701 has been deployed successfully"_qs);

        // A refusing daemon changes nothing in the list and logs nothing.
        daemon.refuse = true;
        LogCapture log;
        serve({ watchedOrder(1, "Failed") });
        poll();
        QCOMPARE(titles(), (QStringList { u"Order Failed"_qs, u"Order Deployed"_qs }));
        // Waits until the refusal has really happened; the list and the log are checked after it,
        // since an error could show up that late.
        QTRY_COMPARE(daemon.refused, 1);
        QCOMPARE(titles(), (QStringList { u"Order Failed"_qs, u"Order Deployed"_qs }));
        QCOMPARE(daemon.notes.size(), 1);
        QVERIFY(log.records.empty());
    }

    void stripEmoji_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("plain") << u"Order Deployed"_qs << u"Order Deployed"_qs;
        QTest::newRow("rocket and trim")
            << u"\U0001F680 Order Deployed "_qs << u"Order Deployed"_qs;
        // The variation selector after the sun is a code point of its own and has to go too, or an
        // invisible character would lead the title.
        QTest::newRow("sun with variation selector") << u"\u2600\uFE0F Hot"_qs << u"Hot"_qs;
        // Each removed character is the first or last of a range: U+1F300 and U+1FAFF, U+27BF, and
        // U+1F000 and U+1F2FF. The letters between them show that their neighbours survive.
        QTest::newRow("range ends")
            << u"a\U0001F300b\U0001FAFFc\u27BFd\U0001F000e\U0001F2FF"_qs << u"abcde"_qs;
        QTest::newRow("just outside the ranges")
            << u"\u25FF\u27C0\U0001FB00"_qs << u"\u25FF\u27C0\U0001FB00"_qs;
        // The rocket U+1F680 is stored as the two units D83D DE80. The first unit alone is no
        // complete code point, so it falls in no range and is kept.
        QTest::newRow("a lone surrogate stays")
            << QString(QChar(0xD83D)) + u"x"_qs << QString(QChar(0xD83D)) + u"x"_qs;
    }
    void stripEmoji()
    {
        QFETCH(QString, title);
        QFETCH(QString, stripped);
        QCOMPARE(NotificationService::_stripEmoji(title), stripped);
    }

    void stableHashIsFnv1aIn31Bits()
    {
        // The hash of empty text is the FNV-1a start value 0x811C9DC5 with its top bit cleared.
        // That bit is dropped so the result fits a qint32 without turning negative; for "a" it
        // makes 0x640C292C out of 0xE40C292C.
        QCOMPARE(NotificationService::stableHash(QString()), qint32(0x011C9DC5));
        QCOMPARE(NotificationService::stableHash(u"a"_qs), qint32(0x640C292C));
        QVERIFY(NotificationService::stableHash(u"status_1_1700000000000"_qs) >= 0);
    }
};

// Supplies an event loop without a GUI, which the timers, coroutines and bus calls in these tests
// need.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"
