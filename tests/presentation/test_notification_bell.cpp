/*
 * Checks the notification bell and the sheet it opens by feeding the NotificationService singleton
 * a frozen clock and made-up orders, then reading the badge, the accessible name and the tiles.
 * The service is shared by the whole run, so init() resets it and cleanup() takes the fakes out
 * again. Notes come in through raise(), which lets the service's own status check find a new
 * order. Window hosts a bell and looks up the open sheet and panel afresh on each call, so a test
 * can poll for them after a click. The age texts are checked apart from all this, against a fixed
 * "now".
 */
#include "infrastructure/services/notification_service.h"
#include "platform/service_registry.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/widgets/notification_bell.h"
#include "presentation/widgets/notification_panel.h"
#include "support/polled_orders.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The service's "now" in milliseconds. An order's ct is in seconds, so raise() divides by 1000 and
// the order starts at exactly the frozen moment.
constexpr qint64 startMs = 1'700'000'000'000;

struct Window {
    QMainWindow window;
    // Created without a parent; setCentralWidget() passes ownership to the window, so nothing here
    // deletes it.
    NotificationBell* bell = new NotificationBell;
    Window()
    {
        window.setCentralWidget(bell);
        window.resize(1000, 800);
        window.show();
    }
    // A sheet that is closing counts as gone, even while the overlay still lists it.
    BottomSheet* sheet() const
    {
        for (QWidget* entry : OverlayLayer::of(bell)->entries()) {
            if (auto* sheet = qobject_cast<BottomSheet*>(entry); sheet && !sheet->isClosing())
                return sheet;
        }
        return nullptr;
    }
    // Null while no sheet is open and also when the sheet holds some other content.
    NotificationPanel* panel() const
    {
        BottomSheet* open = sheet();
        return open ? qobject_cast<NotificationPanel*>(open->content()) : nullptr;
    }
};

} // namespace

class TestNotificationBell : public QObject {
    Q_OBJECT

private:
    NotificationService& _service = NotificationService::instance();
    // Not set back in init(), so an id is not used twice in one run.
    qint64 _nextId = 1;
    QList<Order> _orders;

    // Raises `count` expiring-soon notes, one poll each; earlier orders stay listed.
    void raise(int count)
    {
        for (int index = 0; index < count; ++index) {
            Order order;
            order.id = _nextId++;
            order.si = 7;
            order.status = QStringLiteral("Deployed");
            order.ct = startMs / 1000;
            order.mrl = 600;
            // The list grows and is polled whole: raise(2) polls order 1, then orders 1 and 2. The
            // counts in the tests therefore also show that an order seen before raises no second
            // note.
            _orders.append(order);
            // The lambda holds a copy of the list as it is now, so the source has to be set again
            // after each append.
            _service.setOrdersSource([orders = _orders] { return polledLater(orders); });
            runTask(_service._checkOrderStatuses());
        }
    }

private Q_SLOTS:
    // Qt Test calls this before each data row as well, so the row "twelve" does not inherit the
    // ten notes of the row before it.
    void init()
    {
        UiTiming::setScale(0);
        ServiceRegistry::instance().clear();
        _service.reset();
        _orders.clear();
        _service.setClock([] { return startMs; });
    }
    // Runs after a failed check too, because QCOMPARE and QVERIFY merely return from the test
    // function.
    void cleanup()
    {
        _service.reset();
        _service.setClock(nullptr);
        _service.setOrdersSource(nullptr);
    }

    void badgeAndAccessibleName_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << 0 << QString() << u"No new notifications"_qs;
        QTest::newRow("one") << 1 << u"1"_qs << u"1 unread notifications"_qs;
        QTest::newRow("nine") << 9 << u"9"_qs << u"9 unread notifications"_qs;
        // Ten is the first count the badge shortens; the accessible name goes on giving the exact
        // number.
        QTest::newRow("ten") << 10 << u"9+"_qs << u"10 unread notifications"_qs;
        QTest::newRow("twelve") << 12 << u"9+"_qs << u"12 unread notifications"_qs;
    }
    void badgeAndAccessibleName()
    {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        QFETCH(QString, name);
        // Half of them before the bell exists: it reads the count first, then follows the list.
        raise(unread / 2);
        NotificationBell bell;
        // Takes the odd one left by the integer division: 9 gives 4 before the bell and 5 after, 1
        // gives 0 and 1.
        raise(unread - unread / 2);
        QCOMPARE(bell.unreadCount(), unread);
        QCOMPARE(bell.badgeText(), badge);
        QCOMPARE(bell.accessibleName(), name);
        _service.markAllAsRead();
        QCOMPARE(bell.badgeText(), QString());
        QCOMPARE(bell.accessibleName(), u"No new notifications"_qs);
    }

    void panelOpensAtSixtyPercentAndFollowsTheList()
    {
        raise(2);
        Window host;
        QTest::mouseClick(host.bell, Qt::LeftButton);
        QTRY_VERIFY(host.panel());
        BottomSheet* sheet = host.sheet();
        QCOMPARE(sheet->heightFraction(), std::optional<double>(0.6));
        // Polled, since the panel may reach its height later than the sheet appears in the
        // overlay.
        QTRY_COMPARE(sheet->panel()->height(), int(sheet->height() * 0.6));
        NotificationPanel* panel = host.panel();
        QCOMPARE(panel->tiles().size(), 2);
        QVERIFY(panel->markAllReadButton()->isVisible());
        QVERIFY(panel->clearAllButton()->isVisible());

        // A note raised while open lands on top, and the badge rises with it.
        raise(1);
        QCOMPARE(panel->tiles().size(), 3);
        QCOMPARE(host.bell->badgeText(), u"3"_qs);
        // Service and panel both list the newest note first, so index 0 is the note just raised
        // and index 1 means the same note in either.
        QCOMPARE(panel->tiles().first()->accessibleDescription(),
            _service.notifications().first().message);

        // A click on a tile marks that note read; clicking it again keeps it read.
        QTest::mouseClick(panel->tiles().at(1), Qt::LeftButton);
        QVERIFY(_service.notifications().at(1).isRead);
        // One of three unread notes was read, which leaves 2. The second click must not count down
        // again.
        QCOMPARE(host.bell->badgeText(), u"2"_qs);
        QTest::mouseClick(panel->tiles().at(1), Qt::LeftButton);
        QVERIFY(_service.notifications().at(1).isRead);
        QVERIFY(panel->markAllReadButton()->isVisible());

        QTest::mouseClick(panel->markAllReadButton(), Qt::LeftButton);
        QVERIFY(!panel->markAllReadButton()->isVisible());
        QVERIFY(panel->clearAllButton()->isVisible());
        QCOMPARE(host.bell->badgeText(), QString());

        QTest::mouseClick(panel->clearAllButton(), Qt::LeftButton);
        QVERIFY(!panel->clearAllButton()->isVisible());
        QVERIFY(panel->emptyNotice()->isVisible());
        QVERIFY(panel->tiles().isEmpty());
        // Clearing the list empties the panel in place: the sheet stays open with the same panel
        // object.
        QCOMPARE(host.panel(), panel);
        QStringList texts;
        for (QLabel* label : panel->emptyNotice()->findChildren<QLabel*>())
            texts.append(label->text());
        QVERIFY(texts.contains(u"No notifications"_qs));
        QVERIFY(texts.contains(u"Order status changes will appear here"_qs));
    }

    void titlesAreShownAsPlainText()
    {
        raise(1);
        Window host;
        host.bell->_showNotifications();
        QTRY_VERIFY(host.panel());
        auto* title = host.panel()->tiles().first()->findChild<QLabel*>(u"notificationTitle"_qs);
        QVERIFY(title);
        // A QLabel guesses the format by default and would render a title that looks like markup,
        // so the format has to be set explicitly.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), u"Order Expiring Soon"_qs);
    }

    void dragKeepsThePanelBetween30And85Percent()
    {
        Window host;
        host.bell->_showNotifications();
        QTRY_VERIFY(host.panel());
        BottomSheet* sheet = host.sheet();
        const int height = sheet->height();

        // A negative distance drags upwards. The full height is far more than the panel may grow,
        // so it stops at 85 %.
        sheet->dragTo(-height);
        QCOMPARE(sheet->panel()->height(), int(height * 0.85));
        sheet->endDrag();
        QCOMPARE(sheet->heightFraction(), std::optional<double>(0.85));

        // Down to the minimum, and a little past it: the panel stays at 30 %.
        sheet->dragTo(int(height * 0.55) + 10);
        QCOMPARE(sheet->panel()->height(), int(height * 0.3));
        // Ending the drag stores the fraction, and the next dragTo() counts from there. With a
        // sheet 800 high: 680 less 450 would be 230, held at the minimum of 240.
        sheet->endDrag();
        QVERIFY(!sheet->isClosing());
        QCOMPARE(sheet->heightFraction(), std::optional<double>(0.3));
        QCOMPARE(sheet->panel()->height(), int(height * 0.3));

        // Pulled well below the minimum it goes away.
        sheet->dragTo(sheet->dragDismissDistance() + 1);
        sheet->endDrag();
        QVERIFY(sheet->isClosing());
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("in the future") << qint64(-30) << u"Just now"_qs;
        QTest::newRow("59 s") << qint64(59) << u"Just now"_qs;
        QTest::newRow("60 s") << qint64(60) << u"1m ago"_qs;
        QTest::newRow("59 min 59 s") << qint64(3599) << u"59m ago"_qs;
        QTest::newRow("60 min") << qint64(3600) << u"1h ago"_qs;
        QTest::newRow("23 h 59 min") << qint64(86399) << u"23h ago"_qs;
        QTest::newRow("24 h") << qint64(86400) << u"1d ago"_qs;
        // One second short of seven days, the last age given in days; whole days are cut, not
        // rounded.
        QTest::newRow("6 d 23 h") << qint64(7 * 86400 - 1) << u"6d ago"_qs;
    }
    void formatTime()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 3, 9), QTime(14, 30));
        QCOMPARE(NotificationPanel::_formatTime(now.addSecs(-ageSeconds), now), text);
    }
    void formatTimeGivesTheDateFromSevenDays()
    {
        const QDateTime now(QDate(2026, 3, 9), QTime(14, 30));
        // Exactly seven days is the first age shown as a date, day before month: 9 March less 7
        // days is 2 March.
        QCOMPARE(NotificationPanel::_formatTime(now.addDays(-7), now), u"02.03.2026"_qs);
        QCOMPARE(NotificationPanel::_formatTime(QDateTime(QDate(2025, 11, 5), QTime(9, 0)), now),
            u"05.11.2025"_qs);
    }
};

QTEST_MAIN(TestNotificationBell)
#include "test_notification_bell.moc"
