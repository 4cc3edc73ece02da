/*
 * Drives the orders list page with real mouse and wheel events against a fake service, and checks
 * what it shows, paints and sends. Most tests build an environment with the page inside a window,
 * queue a reply, run a load and then read tab states, card geometry or accessible names. Replies
 * are keyed by path, so a test that needs a different answer must register it before the load or
 * click that asks for it. Work started by a click finishes asynchronously, which is why those
 * outcomes are polled with the QTRY macros. Animation checks wait until the cards are at rest
 * before they measure.
 */
#include "presentation/pages/orders_list_screen.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_service.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/underline_tab.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/order_cards_view.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/polled_orders.h"
#include "support/task_runner.h"

#include <QAccessible>
#include <QCoroTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// The page's clock is pinned to this value, so whether an order still runs does not depend on the
// day of the test. Order 11 begins at 1700000000 and lasts 604800 seconds: it ends at 1700604800,
// 504800 seconds after this moment.
constexpr qint64 now = 1'700'100'000;

// Two running orders (one with a connection panel) and one closed.
constexpr const char* threeOrders
    = "{'status':'ok','orders':["
      "{'id':11,'price':1,'currency':'MEXAL-Blockchain','ct':1700000000,'mrl':604800,"
      "'si':1011,'mon_container':2,'online':true,'specs':{'gpu':'RTX 4090'},"
      "'pub_cluster':['10.1.2.3'],'tcp_ports':['22:40022']},"
      "{'id':12,'price':0.0002,'currency':'bitcoin','ct':1700050000,'mrl':604800,"
      "'si':1012},"
      "{'id':13,'price':2,'currency':'MEXAL-Blockchain','ct':1600000000,'si':1013,"
      "'expired':true}]}";

// `count` running orders from `firstId` on, newest first; `extra` adds members to each.
QByteArray runningOrders(int count, int firstId, const char* extra = "")
{
    // Still single-quoted text, like the constant above; a caller that bypasses serve() has to
    // pass it through js() first.
    QByteArray reply = "{'status':'ok','orders':[";
    for (int i = 0; i < count; ++i) {
        // The start time falls by one second per order, so the newest-first sort keeps the order
        // of creation and row i shows id firstId + i. With firstId 200, row 4 is order 204. As
        // `extra` lands straight after a value, it must bring its own leading comma.
        reply += (i ? "," : "") + QByteArray("{'id':") + QByteArray::number(firstId + i)
            + ",'price':1,'currency':'MEXAL-Blockchain','ct':" + QByteArray::number(now - i)
            + ",'mrl':604800,'si':7" + extra + "}";
    }
    return reply + "]}";
}

// Records the regions a widget repaints.
class PaintRecorder : public QObject {
public:
    // Public so that a test can clear what was painted during its setup and judge only the later
    // frames.
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type check is what makes the cast below valid. The base class filter returns false,
        // so the widget still receives the event and paints as usual.
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

// The page as the home view shows it: the root of a navigator in a window, over the fake service.
struct OrdersListScreenEnv : OrdersEnv {
    // Root of the widget tree. The navigator becomes its central widget in the constructor and is
    // then owned by the window, so the raw pointers below are valid only as long as this one is
    // set.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    Navigator* navigator = new Navigator;
    OrdersListScreen* page = nullptr;

    OrdersListScreenEnv()
    {
        // Dollar rates for the two currencies in the sample orders, registered before the page
        // exists so that a load finds them.
        fake.on("POST", "/webapi/coins/usd/prices")
            .replyRaw(200,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':40000,"
                   "'MEXAL-Blockchain':0.5}}"),
                "application/json");
        serve("orders", threeOrders);
        // The page shares the repository of the base environment, and the lambda replaces the wall
        // clock with the fixed time. Building the page sends no orders request: tests rely on the
        // count being 1 after a single load().
        page = new OrdersListScreen(OrdersListController::Services { repository,
                                        std::make_shared<MarketplaceRepository>(dio) },
            [] { return now; });
        window->setCentralWidget(navigator);
        navigator->push(page, QStringLiteral("/"));
        window->resize(1100, 800);
        window->show();
    }
    // Deletes the window and the widgets it owns while the members of the base environment, among
    // them the fake service and the repository, still exist.
    ~OrdersListScreenEnv() { window.reset(); }

    // Runs the controller's load to its end, so callers can check the result on the next line
    // without polling. It bypasses the refresh button, which only the placeholder test clicks.
    void load() { runTask(page->controller()->_loadData()); }

    // The next orders reply waits for FakeService::releaseHeld().
    void holdOrders(const QByteArray& reply)
    {
        fake.on("POST", OrdersEnv::pathOf("orders"))
            .replyRaw(200, reply, "application/json")
            .held();
    }

    // Ids in display order, which lets a test check both the sorting and the split between the
    // tabs with one comparison.
    QList<qint64> ids(bool active) const
    {
        QList<qint64> out;
        for (const Order& o : page->cardsView(active)->orders())
            out << o.id;
        return out;
    }

    // The centre of a control of the first painted card of the active tab.
    std::optional<QPoint> control(OrderCardsView::Hit::Kind kind,
        order_card::OrderAction action = order_card::OrderAction::message) const
    {
        // Looks at the active tab only. The forced repaint comes first because hit areas belong to
        // what was painted; without it they could be absent or describe an earlier layout.
        OrderCardsView* cards = page->cardsView(true);
        cards->viewport()->repaint();
        for (const auto& [rect, hit] : cards->hitAreas(0)) {
            // The action is compared only for action hits, so the default value of that parameter
            // has no effect when a caller asks for the card itself. The point returned is in
            // viewport coordinates, ready for a click on the viewport.
            if (hit.kind == kind
                && (kind != OrderCardsView::Hit::Kind::action || hit.action == action))
                return rect.center();
        }
        return std::nullopt;
    }

    // Gives an empty string when there is no host or no current snack, so it can be polled before
    // the snack appears.
    QString snack() const
    {
        SnackBarHost* host = SnackBarHost::of(page);
        return host && host->current() ? host->current()->text() : QString();
    }
};

} // namespace

// The test runner calls the private slots one by one, and a slot with a _data partner once per
// data row. A failed check returns from the slot at once, and the local environment is then
// destroyed on the way out.
class TestOrdersListScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadFillsBothTabs()
    {
        OrdersListScreenEnv env;
        // Before any load the page already shows placeholders rather than claiming that there are
        // no orders.
        QCOMPARE(env.page->tabState(true), u"skeleton"_qs);
        env.load();
        QCOMPARE(env.page->tabState(true), u"cards"_qs);
        QCOMPARE(env.page->tabState(false), u"cards"_qs);
        // Newest first.
        QCOMPARE(env.ids(true), (QList<qint64> { 12, 11 }));
        QCOMPARE(env.ids(false), QList<qint64> { 13 });
        QCOMPARE(env.page->tabButton(true)->text(), u"Active (2)"_qs);
        QCOMPARE(env.page->tabButton(false)->text(), u"Closed (1)"_qs);
        QVERIFY(env.page->cardsView(true)->isVisible());
        QVERIFY(!env.page->cardsView(false)->isVisible());

        // The tab switch also prepares the underline check below, which expects Closed to be the
        // checked tab.
        QTest::mouseClick(env.page->tabButton(false), Qt::LeftButton);
        QVERIFY(env.page->cardsView(false)->isVisible());
        QVERIFY(!env.page->cardsView(true)->isVisible());
        QVERIFY(env.page->tabButton(false)->isChecked());

        // The checked tab's underline is as wide as its label: it starts after the icon and
        // leaves the padding bare; the other tab has none.
        for (const bool active : { false, true }) {
            QPushButton* tab = env.page->tabButton(active);
            const QImage image = tab->grab().toImage();
            // Scans the bottom pixel row for the strongly orange-red underline. Both values stay
            // -1 if nothing matches; otherwise they hold the outermost matching columns, so a line
            // over columns 30 to 99 is 99 - 30 + 1 = 70 pixels wide.
            int first = -1;
            int last = -1;
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, image.height() - 1);
                if (pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 60) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            // Active lost its check mark in the click above, so its bottom row must have no
            // underline pixel.
            if (active) {
                QCOMPARE(first, -1);
                continue;
            }
            // The start must match the label exactly, while the width may differ from the font's
            // advance by up to two pixels.
            const int label = tab->fontMetrics().horizontalAdvance(tab->text());
            QCOMPARE(first, static_cast<UnderlineTab*>(tab)->labelRect().left());
            QVERIFY2(std::abs(last - first + 1 - label) <= 2,
                qPrintable(u"%1 against %2"_qs.arg(last - first + 1).arg(label)));
        }

        // Each card is one item for assistive technology, named by its label.
        QAccessibleInterface* list
            = QAccessible::queryAccessibleInterface(env.page->cardsView(true));
        QVERIFY(list);
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(1)->text(QAccessible::Name),
            u"Order 11, Server 1011, Deployed, online, 1.00000 MEXAL per day, RTX 4090"_qs);
        QCOMPARE(list->child(0)->text(QAccessible::Name),
            u"Order 12, Server 1012, Active, offline, 0.00020000 BTC per day, unknown GPU"_qs);
    }

    void failedLoadShowsTheErrorInBothTabsUntilRetried()
    {
        OrdersListScreenEnv env;
        // The failure is in the body of the reply, through its status field, and must reach both
        // tabs because one load feeds them both.
        env.serve("orders", "{'status':'error','error':'maintenance'}");
        env.load();
        QCOMPARE(env.page->tabState(true), u"error"_qs);
        QCOMPARE(env.page->tabState(false), u"error"_qs);

        // Replaces the failing answer before the click, so the retry is the request that succeeds.
        env.serve("orders", "{'status':'ok','orders':[]}");
        QList<QPushButton*> buttons;
        for (QPushButton* b : env.page->findChildren<QPushButton*>()) {
            // Filters by visibility because both tabs are in the error state but only the selected
            // one is on screen; exactly one button may remain.
            if (b->text() == u"Try Again" && b->isVisible())
                buttons << b;
        }
        QCOMPARE(buttons.size(), 1);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QTRY_COMPARE(env.page->tabState(true), u"empty"_qs);
        QCOMPARE(env.page->tabState(false), u"empty"_qs);
    }

    // Rows the service sent but the client could not read are owned up to: no tab claims there
    // are no orders while there were some.
    void unreadableRowsAreOwnedUpTo_data()
    {
        // The reply column is single-quoted text for serve(); the next two hold the expected state
        // of each tab, and the last tells whether the banner shows.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<bool>("banner");
        QTest::newRow("every row unreadable")
            << QByteArray("{'status':'ok','orders':[{'id':null},{'id':'x','expired':true}]}")
            << u"cards"_qs << u"cards"_qs << true;
        // Id 0 counts as unreadable, just like null or text. One readable order can fill only one
        // tab, yet both must say "cards", since the lost row might have belonged to either.
        QTest::newRow("one readable, one not")
            << QByteArray("{'status':'ok','orders':[{'id':3,'ct':5},{'id':0}]}") << u"cards"_qs
            << u"cards"_qs << true;
        QTest::newRow("none sent")
            << QByteArray("{'status':'ok','orders':[]}") << u"empty"_qs << u"empty"_qs << false;
        // Orders left out on purpose are not losses: the tabs are plainly empty and no banner
        // appears.
        QTest::newRow("only gigaspot orders, which are never shown")
            << QByteArray("{'status':'ok','orders':[{'id':4,'gigaspot':true}]}") << u"empty"_qs
            << u"empty"_qs << false;
    }
    void unreadableRowsAreOwnedUpTo()
    {
        QFETCH(QByteArray, reply);
        OrdersListScreenEnv env;
        env.serve("orders", reply.constData());
        env.load();
        QTEST(env.page->tabState(true), "active");
        QTEST(env.page->tabState(false), "closed");
        QTEST(env.page->partialBanner()->isVisible(), "banner");
        // The text is checked only where the banner shows, so the rows that expect none pass
        // through to the second load as well.
        if (env.page->partialBanner()->isVisible()) {
            const auto* text = env.page->partialBanner()->findChild<QLabel*>(
                QStringLiteral("partialBannerText"));
            QVERIFY(text);
            QCOMPARE(text->text(), u"Some data unavailable — showing partial results."_qs);
        }
        // A later load that reads every row takes the banner away.
        env.serve("orders", threeOrders);
        env.load();
        QVERIFY(!env.page->partialBanner()->isVisible());
    }

    // A price the service sent as nonsense is a dash on the card, never "inf" or 309 digits.
    void nonsensePricesAreADash_data()
    {
        QTest::addColumn<QByteArray>("price");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plausible") << QByteArray("2.5") << u"2.50000 MEXAL"_qs;
        // 1e400 is beyond the range of a double, whereas 1e308 in the next row is still finite but
        // takes 309 digits when written out in full. A test for infinity alone would let the
        // second one through.
        QTest::newRow("infinite") << QByteArray("1e400") << u"— MEXAL"_qs;
        QTest::newRow("309 digits") << QByteArray("1e308") << u"— MEXAL"_qs;
        QTest::newRow("negative") << QByteArray("-4") << u"— MEXAL"_qs;
        QTest::newRow("NaN text") << QByteArray("'NaN'") << u"— MEXAL"_qs;
    }
    void nonsensePricesAreADash()
    {
        QFETCH(QByteArray, price);
        QFETCH(QString, shown);
        OrdersListScreenEnv env;
        // The same value goes into both `spend` and `price`, so the result does not depend on
        // which of the two the card reads.
        const QByteArray reply
            = "{'status':'ok','orders':[{'id':21,'currency':'MEXAL-Blockchain','ct':1700000000,"
              "'mrl':604800,'si':7,'spend':"
            + price + ",'price':" + price + "}]}";
        env.serve("orders", reply.constData());
        env.load();
        QCOMPARE(env.ids(true), QList<qint64> { 21 });
        QAccessibleInterface* list
            = QAccessible::queryAccessibleInterface(env.page->cardsView(true));
        QVERIFY(list);
        const QString name = list->child(0)->text(QAccessible::Name);
        // The separators around the expected text matter: they make sure the whole price field
        // matches, not just the end of a longer number.
        QVERIFY2(name.contains(u", "_qs + shown + u" per day, "_qs), qPrintable(name));
        // A bad price costs only the price. The row still counts as read, so the order stays
        // listed and no banner appears.
        QVERIFY(!env.page->partialBanner()->isVisible());
    }

    // Every change renders the page; the error view under a pressed "Try Again" stays the same
    // widget, so the release still retries.
    void tryAgainTakesAPressThatARenderInterrupts()
    {
        OrdersListScreenEnv env;
        env.serve("orders", "{'status':'error','error':'maintenance'}");
        env.load();
        env.serve("orders", "{'status':'ok','orders':[]}");
        QPushButton* retry = nullptr;
        for (QPushButton* b : env.page->findChildren<QPushButton*>()) {
            if (b->text() == u"Try Again" && b->isVisible())
                retry = b;
        }
        QVERIFY(retry);
        // Press and release are sent separately to leave room for a render between them. A button
        // reports a click only if it got both, so a rebuilt error view would lose this one.
        QTest::mousePress(retry, Qt::LeftButton);
        // Used only to make the controller trigger a render; selection plays no part in this test.
        env.page->controller()->setSelectionMode(false);
        QTest::mouseRelease(retry, Qt::LeftButton);
        QTRY_COMPARE(env.page->tabState(true), u"empty"_qs);
        // One request from load() and one from the retry: the interrupted press must count once,
        // not twice.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), 2);
    }

    // A status change the poll announces shows on the card at once: no load, no placeholders.
    void aPolledStatusShowsOnTheCard()
    {
        OrdersListScreenEnv env;
        env.load();
        // Waits for the entry to finish, so that the opacity check at the end can tell whether a
        // new entry was started.
        QTRY_COMPARE(env.page->cardsView(true)->listOpacity(), 1.0);
        QAccessibleInterface* list
            = QAccessible::queryAccessibleInterface(env.page->cardsView(true));
        QCOMPARE(list->child(0)->text(QAccessible::Name),
            u"Order 12, Server 1012, Active, offline, 0.00020000 BTC per day, unknown GPU"_qs);

        // The service is a process-wide singleton. It is reset before use to drop what earlier
        // tests left and again afterwards to leave nothing behind.
        NotificationService& service = NotificationService::instance();
        service.reset();
        Order polled = env.page->cardsView(true)->orders().at(0);
        // Captures the order by reference, so the edits below are what the second check gets. The
        // source must therefore be removed before `polled` goes out of scope.
        service.setOrdersSource([&polled] { return polledLater({ polled }); });
        // The first check reports the order just as the card shows it and serves as the baseline;
        // the second then differs in status and online flag, which is the change to announce.
        runTask(service._checkOrderStatuses());
        polled.status = u"Deployed"_qs;
        polled.online = true;
        runTask(service._checkOrderStatuses());
        // Done before the comparisons, since a failing one returns early and would leave the
        // singleton with a reference to a dead local.
        service.setOrdersSource({});
        service.reset();

        QCOMPARE(env.page->tabState(true), u"cards"_qs);
        QCOMPARE(list->child(0)->text(QAccessible::Name),
            u"Order 12, Server 1012, Deployed, online, 0.00020000 BTC per day, unknown GPU"_qs);
        // Still the one request from load(): the new status came from the poll alone.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), 1);
        // The cards stay in place: no second entry.
        QCOMPARE(env.page->cardsView(true)->listOpacity(), 1.0);
    }

    void rebootFromACardAsksThenRequests()
    {
        OrdersListScreenEnv env;
        env.load();
        const std::optional<QPoint> reboot
            = env.control(OrderCardsView::Hit::Kind::action, order_card::OrderAction::reboot);
        QVERIFY(reboot);
        QTest::mouseClick(env.page->cardsView(true)->viewport(), Qt::LeftButton, {}, *reboot);
        OrderActionDialog* dialog = nullptr;
        // The dialog opens some time after the click, so the lookup is repeated until it finds
        // one. The inner parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = env.window->findChild<OrderActionDialog*>()));
        QCOMPARE(dialog->confirmButton()->text(), u"Reboot"_qs);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(env.fake.count(OrdersEnv::pathOf("reset_container")), 1);
        // The newest order is the first card.
        QCOMPARE(env.sent("reset_container").at("order_id").as_int64(), 12);
        QTRY_COMPARE(env.snack(), u"Reboot requested"_qs);
    }

    void aTapInSelectionModeSelectsTheCard()
    {
        OrdersListScreenEnv env;
        env.load();
        QVERIFY(!env.page->selectionBar()->isVisible());
        // Selection mode must be on before the card is looked up, because control() repaints and
        // the areas it reads are then those of this mode.
        QTest::mouseClick(env.page->selectionToggle(), Qt::LeftButton);
        QVERIFY(env.page->selectionBar()->isVisible());
        const std::optional<QPoint> card = env.control(OrderCardsView::Hit::Kind::card);
        QVERIFY(card);
        QTest::mouseClick(env.page->cardsView(true)->viewport(), Qt::LeftButton, {}, *card);
        QVERIFY(env.page->controller()->isSelected(12));
        QVERIFY(env.page->cancelSelectedButton()->isEnabled());
    }

    void placeholdersStandInWhileLoading()
    {
        OrdersListScreenEnv env;
        env.load();
        OrderCardsView* cards = env.page->cardsView(true);
        // The position is taken while the cards are still there; it is used below to tap the spot
        // where the button was.
        const std::optional<QPoint> reboot
            = env.control(OrderCardsView::Hit::Kind::action, order_card::OrderAction::reboot);
        QVERIFY(reboot);

        // A refresh over shown cards: both tabs pulse until the reply is in.
        env.holdOrders(js(threeOrders));
        QTest::mouseClick(env.page->refreshButton(), Qt::LeftButton);
        // The load was request 1, so waiting for the second ensures the refresh is under way. Its
        // reply is held, which freezes the page in the loading state for the checks that follow.
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), 2));
        for (const bool active : { true, false }) {
            QCOMPARE(env.page->tabState(active), u"skeleton"_qs);
            QVERIFY(env.page->cardsView(active)->isLoading());
        }
        QVERIFY(cards->isVisible());
        QVERIFY(cards->isAnimating());
        // Placeholders leave nothing to scroll and nothing for assistive technology to read,
        // whatever the list held before.
        QCOMPARE(cards->verticalScrollBar()->maximum(), 0);
        QCOMPARE(QAccessible::queryAccessibleInterface(cards)->childCount(), 0);

        // The controls of the cards that went answer no tap.
        cards->viewport()->repaint();
        // The same point opened the reboot dialog while the card was shown; now it must do
        // nothing.
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, *reboot);
        QVERIFY(!env.window->findChild<OrderActionDialog*>());

        // Each placeholder waits for its own delay: slowed down, the last is still the lighter
        // grey while the first already pulses.
        const double scale = UiTiming::scale();
        UiTiming::setScale(50);
        const QColor light = SkeletonCard::colorAt(0);
        QTRY_VERIFY(cards->skeletonColor(0) != light);
        QCOMPARE(cards->skeletonColor(OrderCardsView::skeletonCount - 1), light);
        UiTiming::setScale(scale);

        env.fake.releaseHeld();
        QTRY_COMPARE(env.page->tabState(true), u"cards"_qs);
        QVERIFY(!cards->isLoading());
        QCOMPARE(QAccessible::queryAccessibleInterface(cards)->childCount(), 2);
        QTRY_VERIFY(!cards->isAnimating());
        // Full progress and opacity show that the cards ended their entry in the resting state and
        // did not merely stop.
        QCOMPARE(cards->entryProgress(0), 1.0);
        QCOMPARE(cards->listOpacity(), 1.0);
    }

    void aCardScrolledIntoViewEntersAlone()
    {
        OrdersListScreenEnv env;
        env.serve("orders", runningOrders(30, 100).constData());
        env.load();
        OrderCardsView* cards = env.page->cardsView(true);
        QTRY_COMPARE(cards->entryProgress(0), 1.0);
        QTRY_VERIFY(!cards->isAnimating());

        // The first card not painted yet; scrolled to the bottom edge, the cards above stay.
        const int height = cards->viewport()->height();
        // Finds the first row that starts below the viewport. With a height of 600 and tops at 0,
        // 200, 400, 600 and 800, the loop passes the top at 600 and stops at row 4. The list needs
        // enough orders to overflow the window, or the loop would run past the last card.
        int row = 0;
        while (cards->cardTop(row) <= height)
            ++row;
        QCOMPARE(cards->entryProgress(row), 0.0);
        PaintRecorder recorder;
        cards->viewport()->installEventFilter(&recorder);
        // Brings the whole card into view with its lower edge 4 pixels above the bottom. For a top
        // of 800, a card height of 180 and a viewport of 600 the value is 384, and the card then
        // ends at 980 - 384 = 596.
        cards->verticalScrollBar()->setValue(
            cards->cardTop(row) + cards->cardHeight(row) - height + 4);
        cards->viewport()->repaint();
        // The scroll itself paints more than one card. Those regions are dropped so that only the
        // frames of the entry animation are judged.
        recorder.regions.clear();
        QTRY_VERIFY(!cards->isAnimating());
        QCOMPARE(cards->entryProgress(row), 1.0);

        // Its frames repainted that card only, down to where it started.
        QVERIFY(!recorder.regions.isEmpty());
        const QRect card = cards->cardRect(row);
        // Allows one pixel around the card for soft edges, and more below, where the entering card
        // starts. A card 180 pixels high gets 180 / 20 + 2 = 11 pixels there.
        const QRegion allowed = card.adjusted(-1, -1, 1, card.height() / 20 + 2);
        for (const QRegion& region : std::as_const(recorder.regions))
            QVERIFY2(region.subtracted(allowed).isEmpty(),
                qPrintable(QStringLiteral("%1,%2 %3x%4")
                               .arg(region.boundingRect().x())
                               .arg(region.boundingRect().y())
                               .arg(region.boundingRect().width())
                               .arg(region.boundingRect().height())));
    }

    // A wheel step moves what is painted and paints only the strip it uncovers; the window then
    // shows what a full repaint would.
    void aWheelStepPaintsOnlyTheStripItUncovers_data()
    {
        // A negative step turns the wheel towards the user and scrolls down, which raises the
        // scroll bar's value.
        QTest::addColumn<int>("steps");
        QTest::newRow("down") << -1;
        QTest::newRow("down three") << -3;
        QTest::newRow("back up") << 1;
    }
    void aWheelStepPaintsOnlyTheStripItUncovers()
    {
        QFETCH(int, steps);
        OrdersListScreenEnv env;
        env.serve("orders", runningOrders(30, 100).constData());
        env.load();
        OrderCardsView* cards = env.page->cardsView(true);
        QTRY_COMPARE(cards->entryProgress(0), 1.0);
        QTRY_VERIFY(!cards->isAnimating());
        QWidget* viewport = cards->viewport();
        // Upward steps start further down, with every card there entered already.
        if (steps > 0) {
            cards->verticalScrollBar()->setValue(600);
            viewport->repaint();
            QTRY_VERIFY(!cards->isAnimating());
        }
        // Flushes paints still pending from the load or the jump, which would otherwise be
        // recorded as if the wheel had caused them.
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        viewport->installEventFilter(&recorder);
        const int before = cards->verticalScrollBar()->value();
        const QPoint at = viewport->rect().center();
        // One wheel notch is an angle delta of 120, so three steps down send -360. The pixel delta
        // stays empty, as with a plain mouse wheel.
        QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(),
            QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        const int moved = cards->verticalScrollBar()->value() - before;
        QVERIFY(moved != 0);
        QTRY_VERIFY(!recorder.regions.isEmpty());
        QTRY_VERIFY(!cards->isAnimating());
        QCoreApplication::processEvents();

        // The strip lies at the edge the content moves away from. With a viewport height of 600,
        // scrolling down by 60 uncovers y 540 to 599, and scrolling up by 60 uncovers y 0 to 59.
        const QRect uncovered = moved > 0
            ? QRect(0, viewport->height() - moved, viewport->width(), moved)
            : QRect(0, 0, viewport->width(), -moved);
        for (const QRegion& region : std::as_const(recorder.regions))
            QVERIFY(region.subtracted(uncovered).isEmpty());
        const QRect shownArea(viewport->mapTo(env.window.get(), QPoint()), viewport->size());
        // Reads the pixels the window has on screen, including those that were moved rather than
        // painted. The grab below renders the viewport afresh, so stale or misplaced pixels show
        // up as a difference. Both images are converted to one format to make them comparable.
        const QImage shown = env.window->screen()
                                 ->grabWindow(env.window->winId())
                                 .toImage()
                                 .copy(shownArea)
                                 .convertToFormat(QImage::Format_RGB32);
        // Must come after the loop over the regions, since this full render reaches the recorder
        // too.
        const QImage full = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, full);
    }

    void bulkCancelWaitsBehindASpinner_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("cancelled") << QByteArray("{'status':'ok'}") << true;
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << false;
    }
    void bulkCancelWaitsBehindASpinner()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, cleared);
        OrdersListScreenEnv env;
        env.load();
        QTest::mouseClick(env.page->selectionToggle(), Qt::LeftButton);
        const std::optional<QPoint> card = env.control(OrderCardsView::Hit::Kind::card);
        QVERIFY(card);
        QTest::mouseClick(env.page->cardsView(true)->viewport(), Qt::LeftButton, {}, *card);
        // Holding the reply keeps the request open for as long as the busy state is being
        // examined.
        env.fake.on("POST", OrdersEnv::pathOf("cancel_all_orders"))
            .replyRaw(200, js(reply.constData()), "application/json")
            .held();

        QPushButton* button = env.page->cancelSelectedButton();
        QTest::mouseClick(button, Qt::LeftButton);
        OrderActionDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = env.window->findChild<OrderActionDialog*>()));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("cancel_all_orders"), 1));

        // The caption gives way to a spinner, and the button takes no second tap.
        QVERIFY(env.page->cancelSpinner()->isBusy());
        QVERIFY(button->text().isEmpty());
        auto* ring = button->findChild<ProgressRing*>();
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());
        QVERIFY(!button->isEnabled());
        // The confirmed dialog has to be gone first; otherwise the lookup after the second tap
        // would find it and mistake it for a new one.
        QTRY_VERIFY(!env.window->findChild<OrderActionDialog*>());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!env.window->findChild<OrderActionDialog*>());

        env.fake.releaseHeld();
        QTRY_VERIFY(!env.page->cancelSpinner()->isBusy());
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("cancel_all_orders")), 1);
        QCOMPARE(button->text(), u"Cancel selected"_qs);
        QVERIFY(!ring->isVisible());
        // Success ends the selection and hides its bar. A refusal keeps both the bar and the
        // selected card, so the button is enabled again and the user can retry.
        QCOMPARE(env.page->selectionBar()->isVisible(), !cleared);
        QCOMPARE(button->isEnabled(), !cleared);
    }

    // The view scrolls at once but repaints later: a tap in between must reach the card now
    // under it, not what the last paint showed there.
    void aPillScrolledIntoViewAfterASnackTakesTheFirstTap_data()
    {
        QTest::addColumn<bool>("snack");
        QTest::newRow("scrolled") << false;
        QTest::newRow("scrolled after a snack expired") << true;
    }
    void aPillScrolledIntoViewAfterASnackTakesTheFirstTap()
    {
        QFETCH(bool, snack);
        OrdersListScreenEnv env;
        // The extra member makes these spot orders, whose cards carry the price pill that is
        // tapped below.
        env.serve("orders", runningOrders(12, 200, ",'spot':true").constData());
        env.load();
        OrderCardsView* cards = env.page->cardsView(true);
        QTRY_COMPARE(cards->entryProgress(0), 1.0);
        QTRY_VERIFY(!cards->isAnimating());

        if (snack) {
            const double scale = UiTiming::scale();
            // Shrinks the timings so that the snack expires quickly; the old scale returns once it
            // is gone, before any scrolling.
            UiTiming::setScale(0.01);
            showSnackBar(env.page, u"Reboot requested"_qs, SnackBarKind::Success);
            SnackBarHost* host = SnackBarHost::of(env.page);
            QVERIFY(host->current());
            QTRY_VERIFY(!host->current());
            UiTiming::setScale(scale);
        }

        // The first card below the fold, scrolled up to the bottom edge.
        const int height = cards->viewport()->height();
        int row = 0;
        while (cards->cardTop(row) <= height)
            ++row;
        const int scrolled = cards->cardTop(row) + cards->cardHeight(row) - height + 4;
        QScrollBar* bar = cards->verticalScrollBar();
        bar->setValue(scrolled);
        cards->viewport()->repaint();
        std::optional<QPoint> pill;
        for (const auto& [rect, hit] : cards->hitAreas(row)) {
            // Hit areas must move with their card: one left over from another scroll position
            // would fall outside the card's present rectangle.
            QVERIFY(cards->cardRect(row).contains(rect));
            if (hit.kind == OrderCardsView::Hit::Kind::action
                && hit.action == order_card::OrderAction::spotPrice)
                pill = rect.center();
        }
        QVERIFY(pill);
        QVERIFY(cards->viewport()->rect().contains(*pill));

        // Back at the top and painted there; then scrolled again and tapped before a paint.
        bar->setValue(0);
        cards->viewport()->repaint();
        bar->setValue(scrolled);
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, *pill);
        SpotPriceDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = env.window->findChild<SpotPriceDialog*>()));
        auto* text = dialog->findChild<QLabel*>(u"dialogText"_qs);
        QVERIFY(text);
        // The id proves which card took the tap: row 4 must name order #204. The closing full stop
        // keeps a longer number from matching.
        QVERIFY2(text->text().contains(u"order #" + QString::number(200 + row) + u"."),
            qPrintable(text->text()));
    }

    void detailChipsWrapOnANarrowCard()
    {
        // Uses the card view on its own, without page or service, because only its layout is under
        // test. The order began an hour ago and runs for 7 * 86400 = 604800 seconds, so it is
        // still active.
        Order order;
        order.id = 5;
        order.ct = now - 3600;
        order.mrl = 7 * 86400;
        order.spend = 1234.5678;
        order.currency = u"MEXAL-Blockchain"_qs;
        order.specs["gpu"] = "NVIDIA GeForce RTX 4090 with a very long marketing name";
        order.specs["ram"] = 512;
        OrderCardsView view;
        view.resize(1100, 600);
        view.show();
        view.setOrders({ order }, { { u"mexal"_qs, 0.5 } }, now);
        const int wide = view.contentHeight();
        view.resize(420, 600);
        // The four chips no longer fit on one line: the card grows instead of cutting them.
        QVERIFY2(view.contentHeight() > wide, qPrintable(QString::number(view.contentHeight())));
        // Back at the first width the height must return to its old value, so the layout depends
        // on the present width and keeps nothing from the narrow one.
        view.resize(1100, 600);
        QCOMPARE(view.contentHeight(), wide);
    }
};

// Supplies main() with an application object, which the widgets need, and runs the slots. The
// include below is required because the class with Q_OBJECT is defined in a source file, so its
// generated code has to be compiled here.
QTEST_MAIN(TestOrdersListScreen)
#include "test_orders_list_screen.moc"
