/*
 * Tests the main view with its eleven tabs: how pages are built and switched, and how links, order
 * polling, search and window size act on it. Before each test, init sets the animation scale to
 * zero and registers fresh stores, and cleanup undoes the process-wide state that the tests touch.
 * With the scale at zero a tab switch is complete when selectTab returns, which many tests rely on
 * by checking the current tab right away. Tests about the fade raise the scale first, and some
 * then drive the animation by hand. Tests that need market data add a MarketplaceEnv, whose fake
 * service can hold back its replies.
 */
#include "core/deep_linking/deep_link_handler.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/pages/bare_metal_screen.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/wallet_screen.h"
#include "presentation/widgets/balance_text.h"
#include "presentation/widgets/connection_status_indicator.h"
#include "presentation/widgets/info_chip.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/price_text.h"
#include "support/event_counter.h"
#include "support/http_expect.h"
#include "support/layout_checks.h"
#include "support/marketplace_env.h"
#include "support/page_services.h"
#include "support/polled_orders.h"
#include "support/running_under.h"
#include "support/task_runner.h"
#include "support/waits.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace {
// Lists the first argument of each recorded signal in the order of emission, which for
// currentTabChanged is the tab shown.
QList<int> spied(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& call : spy)
        values.append(call.first().toInt());
    return values;
}

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        UiTiming::setScale(0);
        // The pages take these; a test with a MarketplaceEnv registers its own.
        _stores.emplace();
        registerTestServices(_stores->prefs);
    }
    // Qt Test runs this after each test and data row, also after a failed one, so nothing leaks
    // into the next. Dropping the orders source matters because a test's source can refer to that
    // test's local variables. The registry is emptied before the stores it was given are
    // destroyed.
    void cleanup()
    {
        DeepLinkHandler::clearPendingLink();
        NotificationService::instance().stopPolling();
        NotificationService::instance().setOrdersSource(nullptr);
        ServiceRegistry::instance().clear();
        _stores.reset();
    }

    void elevenTabsWithTheirPages()
    {
        HomeScreen home;
        home.resize(1280, 800);
        home.show();
        QCOMPARE(HomeScreen::tabLabels(),
            QStringList({ QStringLiteral("Market"), QStringLiteral("Favorites"),
                QStringLiteral("Orders"), QStringLiteral("Wallet"), QStringLiteral("Spending"),
                QStringLiteral("My Servers"), QStringLiteral("Earnings"), QStringLiteral("Watch"),
                QStringLiteral("Block"), QStringLiteral("Bare Metal"),
                QStringLiteral("Settings") }));
        const QStringList pages { QStringLiteral("MarketplaceScreen"),
            QStringLiteral("FavoritesScreen"), QStringLiteral("OrdersListScreen"),
            QStringLiteral("WalletScreen"), QStringLiteral("SpendingDashboardScreen"),
            QStringLiteral("ServerManagementScreen"), QStringLiteral("EarningsScreen"),
            QStringLiteral("WatchlistPage"), QStringLiteral("BlacklistPage"),
            QStringLiteral("BareMetalScreen"), QStringLiteral("SettingsPage") };
        // The expected class names are in tab order, so a page in the wrong place fails here as
        // well as a missing one. Only the first page may be visible at the start.
        for (int index = 0; index < HomeScreen::tabCount; ++index) {
            QCOMPARE(
                QString::fromLatin1(home.page(index)->metaObject()->className()), pages.at(index));
            QCOMPARE(home.page(index)->isVisible(), index == 0);
        }
        QCOMPARE(home.currentTab(), 0);
        // The selection is also part of the spoken name, so a screen reader can tell it without
        // seeing the button's look.
        QCOMPARE(home.tabButton(0)->accessibleName(), QStringLiteral("Market tab, selected"));
        QVERIFY(home.tabButton(0)->isChecked());
        QCOMPARE(home.tabButton(5)->accessibleName(), QStringLiteral("My Servers tab"));
        QVERIFY(!home.tabButton(5)->isChecked());
        QVERIFY(home.connectionSlot() != nullptr);
        QVERIFY(home.connectionSlot()->isAncestorOf(home.connectionIndicator()));
        QVERIFY(home.connectionIndicator()->isVisible());
    }

    // The other pages wait for the Market's first list, which their own loads would hold up; one
    // asked for before is built at once and stays the shown page as the rest come.
    void otherPagesFollowTheMarketsFirstList()
    {
        MarketplaceEnv env;
        // A held reply lets the request arrive but keeps the answer back until releaseHeld, which
        // freezes the Market in its first load.
        env.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200, marketplaceServersReply({}), "application/json")
            .held();
        HomeScreen home;
        home.resize(1280, 800);
        home.show();
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        QVERIFY(!home.findChild<WalletScreen*>());
        QVERIFY(!home.findChild<SettingsPage*>());

        // Asking for a tab whose page isn't built yet builds that page alone: Settings appears
        // while Wallet is still missing.
        home.selectTab(10);
        QCOMPARE(home.currentTab(), 10);
        QCOMPARE(home.findChildren<SettingsPage*>().size(), 1);
        QVERIFY(home.findChild<SettingsPage*>()->isVisible());
        QVERIFY(!home.findChild<WalletScreen*>());

        // Exactly one reply was waiting. Its release ends the Market's first load and lets the
        // remaining pages be built.
        QCOMPARE(env.fake.releaseHeld(), 1);
        // The last one still to build.
        QTRY_VERIFY_WITH_TIMEOUT(home.findChild<BareMetalScreen*>(), TestWaits::longMs);
        for (int index = 0; index < HomeScreen::tabCount; ++index)
            QCOMPARE(home.page(index)->isVisible(), index == 10);
        // The later round of building must skip the page that was made on demand, or there would
        // be two Settings pages.
        QCOMPARE(home.findChildren<SettingsPage*>().size(), 1);
        QCOMPARE(home.findChildren<WalletScreen*>().size(), 1);
    }

    // A slow service: every page but the Market waits for its replies. A page that is not shown
    // runs no animation and no timer, loading or not, and once the replies are in no page runs
    // anything.
    void onlyTheShownPageRunsAnything()
    {
        // Short but not zero, so that animations and timers still have a duration and can be
        // caught running on a hidden page.
        UiTiming::setScale(0.05);
        MarketplaceEnv env;
        FakeReply slow;
        slow.held = true;
        env.fake.setDefaultReply(slow);
        HomeScreen home;
        home.resize(1280, 800);
        home.show();
        // Returns an empty string when nothing runs under the page, and otherwise the tab's label
        // with the names of what runs, so that a failed comparison says which page and what.
        const auto quiet = [&home](int tab) {
            const QStringList running = runningUnder(home.page(tab));
            return running.isEmpty() ? QString()
                                     : HomeScreen::tabLabels().at(tab) + QStringLiteral(": ")
                    + running.join(QStringLiteral(", "));
        };
        QTRY_COMPARE_WITH_TIMEOUT(quiet(0), QString(), TestWaits::longMs);
        for (int step = 1; step <= HomeScreen::tabCount; ++step) {
            // The remainder makes the round end where it began: steps 1 to 10 show tabs 1 to 10,
            // and step 11 gives 11 % 11 = 0, the Market. Each tab is thereby shown once and looked
            // at while hidden.
            const int shown = step % HomeScreen::tabCount;
            home.selectTab(shown);
            QTRY_COMPARE_WITH_TIMEOUT(home.currentTab(), shown, TestWaits::longMs);
            for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
                // The shown page is left out because it may animate while its replies are held.
                // After the release below it has to be quiet too.
                if (tab != shown)
                    QTRY_COMPARE_WITH_TIMEOUT(quiet(tab), QString(), TestWaits::longMs);
            }
        }
        env.fake.releaseHeld();
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab)
            QTRY_COMPARE_WITH_TIMEOUT(quiet(tab), QString(), TestWaits::longMs);
    }

    void deepLinksSwitchTabs_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("tab");
        // The view starts on tab 5; -1 means the link changes nothing.
        QTest::newRow("marketplace") << u"mexal://marketplace"_qs << 0;
        QTest::newRow("server with an id") << u"mexal://server/42"_qs << 0;
        QTest::newRow("orders") << u"mexal://orders"_qs << 2;
        QTest::newRow("order with an id") << u"mexal://order/7?coin=btc"_qs << 2;
        QTest::newRow("wallet") << u"mexal://wallet"_qs << 3;
        QTest::newRow("spending") << u"mexal://spending"_qs << 4;
        QTest::newRow("earnings") << u"mexal://earnings"_qs << 6;
        QTest::newRow("settings") << u"mexal://settings"_qs << 10;
        QTest::newRow("server without an id") << u"mexal://server"_qs << -1;
        QTest::newRow("order without an id") << u"mexal://order/"_qs << -1;
        QTest::newRow("unknown route") << u"mexal://nowhere/1"_qs << -1;
        QTest::newRow("foreign scheme") << u"ftp://orders"_qs << -1;
    }
    void deepLinksSwitchTabs()
    {
        QFETCH(QString, link);
        QFETCH(int, tab);
        HomeScreen home;
        home.show();
        // Tab 5 is not the target of any row, so a link that is ignored can't be mistaken for one
        // that worked.
        home.selectTab(5);
        QCOMPARE(home.currentTab(), 5);
        DeepLinkHandler::handleUri(link);
        QCOMPARE(home.currentTab(), tab < 0 ? 5 : tab);
    }

    void launchLinkOpensItsTab()
    {
        // The link is set before any view exists, as when the program is started by one. The view
        // takes it up after it is built, hence the wait, and must clear it so that a later view
        // doesn't open the same tab again.
        DeepLinkHandler::setPendingLink(u"mexal://wallet"_qs);
        HomeScreen home;
        home.show();
        QTRY_COMPARE_WITH_TIMEOUT(home.currentTab(), 3, TestWaits::longMs);
        QVERIFY(!DeepLinkHandler::pendingLink());
    }

    void aGoneViewNoLongerListens()
    {
        // The count is compared with its value at the start, since the listeners are kept for the
        // whole process. Each view adds one and must take it away when destroyed; otherwise a
        // later link would call into a deleted object.
        const int before = DeepLinkHandler::listenerCount();
        auto* first = new HomeScreen;
        QCOMPARE(DeepLinkHandler::listenerCount(), before + 1);
        delete first;
        QCOMPARE(DeepLinkHandler::listenerCount(), before);
        HomeScreen second;
        DeepLinkHandler::handleUri(u"mexal://orders"_qs);
        QCOMPARE(second.currentTab(), 2);
    }

    void orderStatusPollFollowsTheViews()
    {
        NotificationService& notifications = NotificationService::instance();
        int checks = 0;
        // Counts how often the service asks for orders and answers with an empty list. The lambda
        // refers to the local counter, so it may not be called after this test; the last view
        // stops the poll when it goes, and cleanup removes the source.
        notifications.setOrdersSource([&checks] {
            ++checks;
            return noOrders();
        });

        // Signed out: nothing starts.
        {
            HomeScreen signedOut(false);
            QVERIFY(!notifications.isPolling());
        }
        QCOMPARE(checks, 0);

        // A view created while signed in starts the poll (one check at once) ...
        auto* first = new HomeScreen(true);
        QVERIFY(notifications.isPolling());
        QCOMPARE(checks, 1);
        // ... a second one finds it running and leaves it be.
        auto* second = new HomeScreen(true);
        QCOMPARE(checks, 1);
        // The poll stops only when the last view goes.
        delete first;
        QVERIFY(notifications.isPolling());
        delete second;
        QVERIFY(!notifications.isPolling());

        // After an unlock or a new sign-in, a fresh view takes it up again.
        HomeScreen again(true);
        QVERIFY(notifications.isPolling());
        // The count goes from 1 to 2 because the poll had really stopped: a new start makes its
        // immediate check again, which joining a running poll does not.
        QCOMPARE(checks, 2);
    }

    void tappingTheCurrentTabDoesNothing()
    {
        // At full length, a fade started by mistake would show as an opacity below 1.0; at scale
        // zero it would be over before the check.
        UiTiming::setScale(1);
        HomeScreen home;
        home.show();
        QSignalSpy changed(&home, &HomeScreen::currentTabChanged);
        QTest::mouseClick(home.tabButton(0), Qt::LeftButton);
        QCOMPARE(home.pageOpacity(), 1.0);
        QVERIFY(home.tabButton(0)->isChecked());
        // Runs the event loop once, so that a fade or a signal that was only queued by the click
        // would show up too.
        QTest::qWait(0);
        QCOMPARE(home.pageOpacity(), 1.0);
        QCOMPARE(changed.size(), 0);
    }

    void tabSwitchFadesOutAndIn()
    {
        UiTiming::setScale(1);
        HomeScreen home;
        home.show();
        QSignalSpy changed(&home, &HomeScreen::currentTabChanged);
        QTest::mouseClick(home.tabButton(3), Qt::LeftButton);
        // The old page fades out before the new one is shown.
        QCOMPARE(home.currentTab(), 0);
        // The button follows the page, not the press: it becomes checked when the switch takes
        // place at the end of the fade-out.
        QVERIFY(!home.tabButton(3)->isChecked());
        // Accepts either sign of progress, because on a busy machine the whole fade-out can pass
        // between two polls and the low opacity is then never seen.
        QTRY_VERIFY(home.pageOpacity() < 0.5 || home.currentTab() == 3);
        QTRY_COMPARE_WITH_TIMEOUT(home.currentTab(), 3, TestWaits::longMs);
        QTRY_COMPARE_WITH_TIMEOUT(home.pageOpacity(), 1.0, TestWaits::longMs);
        QCOMPARE(spied(changed), QList<int>({ 3 }));
        QVERIFY(home.page(3)->isVisible());
        QVERIFY(!home.page(0)->isVisible());
        QCOMPARE(home.tabButton(3)->accessibleName(), QStringLiteral("Wallet tab, selected"));
        QCOMPARE(home.tabButton(0)->accessibleName(), QStringLiteral("Market tab"));
    }

    void theLaterRequestWins_data()
    {
        QTest::addColumn<bool>("midFade");
        QTest::newRow("at once") << false;
        QTest::newRow("half-way through the fade-out") << true;
    }
    void theLaterRequestWins()
    {
        QFETCH(bool, midFade);
        // Stretched so that only the test moves the fade: a loaded machine could otherwise run
        // the whole fade-out between two looks.
        UiTiming::setScale(1000);
        HomeScreen home;
        home.show();
        QSignalSpy changed(&home, &HomeScreen::currentTabChanged);
        auto* fade = home.findChild<QVariantAnimation*>(u"tabFade"_qs);
        QVERIFY(fade);
        home.selectTab(3);
        if (midFade) {
            // Moves the animation by hand to its middle. The page has to be partly faded there,
            // which proves that the second request comes during the fade and not before it.
            fade->setCurrentTime(fade->duration() / 2);
            QVERIFY(home.pageOpacity() < 0.9);
        }
        QCOMPARE(home.currentTab(), 0);
        // Replaces the target of the fade under way. Nothing switches yet, as the old page still
        // has to finish fading out.
        home.selectTab(5);
        QCOMPARE(home.currentTab(), 0);
        // To the end of the fade-out, then of the fade-in.
        fade->setCurrentTime(fade->duration());
        QCOMPARE(home.currentTab(), 5);
        // The same animation object also does the fade-in, started when the switch was made, so
        // bringing it to its end a second time completes that half.
        fade->setCurrentTime(fade->duration());
        QCOMPARE(home.pageOpacity(), 1.0);
        // Tab 3 was never shown: the first fade's completion never ran.
        QCOMPARE(spied(changed), QList<int>({ 5 }));
        UiTiming::setScale(1);
    }

    void pagesKeepTheirStateAcrossSwitches()
    {
        HomeScreen home;
        home.show();
        QWidget* market = home.page(0);
        // Any value kept on the widget would do: it is lost if the page is built anew and survives
        // if the page is only hidden.
        market->setProperty("scrollPosition", 420);
        home.selectTab(2);
        QCOMPARE(home.currentTab(), 2);
        home.selectTab(0);
        QCOMPARE(home.page(0), market);
        QCOMPARE(market->property("scrollPosition").toInt(), 420);
        // The valid tabs run from 0 to tabCount - 1. One below and one above that range are
        // ignored, and the current tab stays as it was.
        home.selectTab(-1);
        home.selectTab(HomeScreen::tabCount);
        QCOMPARE(home.currentTab(), 0);
    }

    // The suggestions push the market's rows down inside the window; the window keeps its size.
    void searchSuggestionsKeepTheWindowHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("800 high") << 800;
        QTest::newRow("700 high") << 700;
    }
    void searchSuggestionsKeepTheWindowHeight()
    {
        QFETCH(int, height);
        MarketplaceEnv env;
        env.serveSampleMarket(40);
        QMainWindow window;
        auto* home = new HomeScreen;
        window.setCentralWidget(home);
        window.resize(1280, height);
        window.show();
        auto* search = home->findChild<MarketSearchField*>();
        QVERIFY(search);
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        QCoreApplication::processEvents();
        QCOMPARE(window.height(), height);
        auto* edit = search->findChild<QLineEdit*>();
        edit->setFocus();
        QTest::keyClicks(edit, u"rtx"_qs);
        QTRY_COMPARE(search->panelMode(), MarketSearchField::PanelMode::suggestions);
        // Delivers the layout requests that opening the panel has posted. Measured before that,
        // the window could still have its old height and the check would prove nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(window.height(), height);
        // A main window grows when its layout needs more than its size. The minimum has to fit as
        // well, or the height would hold only until the next layout pass.
        QVERIFY2(window.minimumSizeHint().height() <= height,
            qPrintable(QString::number(window.minimumSizeHint().height())));
    }

    void searchPanelLeavesTheListInPlace_data()
    {
        QTest::addColumn<MarketplaceDensity>("density");
        QTest::newRow("cards") << MarketplaceDensity::cards;
        QTest::newRow("table") << MarketplaceDensity::table;
    }
    // At the smallest window the open panel pushes the rows of chips down over the top of the
    // list, covering at most half of the list's place; neither opening the panel nor the focus
    // leaving the field moves the rows under the pointer.
    void searchPanelLeavesTheListInPlace()
    {
        QFETCH(MarketplaceDensity, density);
        MarketplaceEnv env;
        env.serveSampleMarket(40);
        QMainWindow window;
        auto* home = new HomeScreen;
        window.setCentralWidget(home);
        window.resize(1024, 700);
        window.show();
        // Keyboard focus is given only in an active window, and the search field's focus is what
        // opens and closes the panel here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* market = home->findChild<MarketplaceScreen*>();
        QVERIFY(market);
        const std::shared_ptr<SearchHistoryService> history
            = market->controller()->services().searchHistory;
        // Past searches give the panel something to list when the empty field gets the focus.
        // Eight of them make it tall enough to reach down over the list.
        for (int i = 1; i <= 8; ++i)
            runTask(history->addQuery(u"query %1"_qs.arg(i)));
        runTask(market->controller()->_setDensity(density));
        QAbstractItemView* view = density == MarketplaceDensity::table
            ? static_cast<QAbstractItemView*>(market->table())
            : market->listView();
        QTRY_VERIFY(view->isVisible() && view->model()->rowCount() > 10);
        // With more than 600 to scroll, a position of 300 lies clear of both ends, so a shift of
        // the rows in either direction would be seen and not stopped at a limit.
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 600);
        view->verticalScrollBar()->setValue(300);
        settleEvents();

        // The rows of preset chips are the last above the list.
        QWidget* presets = market->findChildren<ChipButton*>().constFirst();
        while (presets->parentWidget() != market)
            presets = presets->parentWidget();
        QWidget* viewport = view->viewport();
        // The part of the list that shows, in the window.
        const auto shownList = [&] {
            const QRect list(viewport->mapTo(&window, QPoint()), viewport->size());
            // The bottom edge of the chips, in window coordinates. With the list's top at 300 and
            // this edge at 420, the top 120 px are cut off; when the edge is above the list, max
            // keeps the cut at zero.
            const int covered = presets->mapTo(&window, QPoint(0, presets->height())).y();
            return list.adjusted(0, std::max(0, covered - list.top()), 0, 0);
        };
        const QRect resting = shownList();
        // A point low in the list, which stays in the list with the panel open.
        const QPoint at(resting.left() + 120, resting.bottom() - 24);
        // Returns the row under the fixed point together with that row's top edge in the window.
        // The row number alone would miss a shift of less than one row.
        const auto rowUnderThePointer = [&] {
            const QModelIndex index = view->indexAt(viewport->mapFrom(&window, at));
            const QRect box = view->visualRect(index);
            return std::pair(index.row(), viewport->mapTo(&window, box.topLeft()).y());
        };
        const auto before = rowUnderThePointer();
        QVERIFY(before.first >= 0);
        // The pointer's presses and wheel reach the list.
        const auto listTakesThePointer = [&] {
            // Asks the window which widget is topmost at the point. If the panel or anything else
            // lay over the list there, it would be that widget instead of the viewport or one of
            // its children.
            return window.childAt(at) == viewport || viewport->isAncestorOf(window.childAt(at));
        };
        QVERIFY(listTakesThePointer());

        auto* search = market->searchField();
        search->lineEdit()->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(search->panelMode(), MarketSearchField::PanelMode::history);
        settleEvents();
        const QRect open = shownList();
        const QString sizes = u"%1 of %2 px shown"_qs.arg(open.height()).arg(resting.height());
        QVERIFY2(open.height() < resting.height(), qPrintable(sizes));
        QWidget* body = market->findChild<QWidget*>(u"marketBody"_qs);
        // The panel may take at most half of the body's height, with 4 px to spare: for a body of
        // 400 px, no more than 204.
        QVERIFY2(resting.height() - open.height() <= body->height() / 2 + 4, qPrintable(sizes));
        // Only the upper edge of the visible part may move. The lower edge stays, so the list is
        // covered and not pushed down or resized.
        QCOMPARE(open.bottom(), resting.bottom());
        QVERIFY(open.contains(at));
        QCOMPARE(rowUnderThePointer(), before);
        QVERIFY(listTakesThePointer());
        // Just above the visible part the topmost widget must not belong to the list. This
        // confirms that the rectangle worked out above matches what is really on the screen.
        QVERIFY(!viewport->isAncestorOf(window.childAt(open.topLeft() - QPoint(0, 4))));
        saveShot(&window, u"market-search-open-"_qs + QString::fromLatin1(QTest::currentDataTag()));

        search->lineEdit()->clearFocus();
        QTRY_VERIFY(search->panel()->isHidden());
        settleEvents();
        // Closing the panel must undo it completely: the same visible area as at rest, and the
        // same row at the same height.
        QCOMPARE(shownList(), resting);
        QCOMPARE(rowUnderThePointer(), before);
    }

    // Every connection probe changes the width of the connection chip beside the balances and
    // prices; that must not repaint them.
    void connectionChipResizeLeavesTheOtherChipsAlone()
    {
        HomeScreen home;
        home.resize(1280, 800);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        auto* balance = home.findChild<BalanceText*>();
        auto* price = home.findChild<PriceText*>();
        // Loading ends with a repaint of its own, which would be counted against the resize if it
        // came later.
        QTRY_VERIFY(!balance->isLoading() && !price->isLoading());
        QWidget* indicator = home.connectionIndicator();
        EventCounter counter(QEvent::Paint);
        counter.watch(indicator);
        QList<InfoChip*> chips = balance->findChildren<InfoChip*>();
        chips += price->findChildren<InfoChip*>();
        for (InfoChip* chip : chips)
            counter.watch(chip);
        // Forces one repaint to show that the counter sees paint events at all; without that, the
        // zeros expected below could come from a counter that isn't working. The counts are then
        // cleared for the real measurement.
        indicator->update();
        QTRY_VERIFY(counter.counts.value(indicator) > 0);
        settleEvents();
        counter.counts.clear();

        const int width = indicator->width();
        // Widens the indicator by 40 px and then sets it back, since growing and shrinking can
        // each disturb the neighbours. The indicator's own repaint is awaited first, so the zeros
        // are read only after the change has been drawn.
        for (const int step : { 40, 0 }) {
            indicator->setFixedWidth(width + step);
            QTRY_COMPARE(indicator->width(), width + step);
            QTRY_VERIFY(counter.counts.value(indicator) > 0);
            settleEvents();
            for (InfoChip* chip : chips)
                QCOMPARE(counter.counts.value(chip), 0);
            counter.counts.clear();
        }
    }

    // A wheel scroll moves the tabs under a pointer that stays put: the hover box goes to the tab
    // under it now and leaves the one it was over.
    void hoverFollowsThePointerAfterAWheelScroll()
    {
        HomeScreen home;
        home.resize(1024, 700);
        home.show();
        home.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&home));
        auto* scroll
            = home.findChild<QWidget*>(QStringLiteral("homeTabStrip"))->findChild<QScrollArea*>();
        QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(scroll->horizontalScrollBar()->value(), 0);
        // Draws the tab into an image, so that the hover box is judged by its pixels and not only
        // by the widget's state.
        const auto look = [](QWidget* tab) {
            QImage image(tab->size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            tab->render(&image);
            return image;
        };
        // Finds the tab by geometry alone. It must not depend on Qt's idea of the hovered widget,
        // because that is what the test checks.
        const auto tabAt = [&home](QPoint at) {
            for (int index = 0; index < HomeScreen::tabCount; ++index) {
                QWidget* tab = home.tabButton(index);
                if (QRect(tab->mapTo(&home, QPoint()), tab->size()).contains(at))
                    return tab;
            }
            return static_cast<QWidget*>(nullptr);
        };
        QWidget* before = home.tabButton(4);
        const QImage restingLook = look(before);
        // Just inside its right end, so any scroll brings the next tab under the pointer.
        const QPoint at = before->mapTo(&home, QPoint(before->width() - 3, before->height() / 2));
        QTest::mouseMove(&home, at);
        QTRY_VERIFY(before->underMouse());
        // Proves that hovering changes the look at all, which the last comparison of this test
        // depends on.
        QVERIFY(look(before) != restingLook);

        QWidget* viewport = scroll->viewport();
        // An angle delta of -240 is two notches of a common mouse wheel, turned vertically. The
        // tab row has to turn that into a sideways scroll, and no mouse move is sent along with
        // it.
        QWheelEvent wheel(viewport->mapFrom(&home, at), home.mapToGlobal(at), QPoint(),
            QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        QTRY_VERIFY(scroll->horizontalScrollBar()->value() > 0);
        QWidget* after = tabAt(at);
        QVERIFY(after && after != before);
        QTRY_VERIFY(after->underMouse());
        QVERIFY(!before->underMouse());
        // The tab left behind has to look exactly as it did before the pointer came, with no rest
        // of the hover box.
        QCOMPARE(look(before), restingLook);
    }

    void tabRowScrollsWhenTheWindowIsNarrow()
    {
        HomeScreen home;
        home.resize(1280, 700);
        home.show();
        auto* strip = home.findChild<QWidget*>(QStringLiteral("homeTabStrip"));
        QVERIFY(strip);
        auto* scroll = strip->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // At a width of 1280 all the tabs fit, so there is nothing to scroll; at 640 they don't,
        // and the row scrolls instead of squeezing or cutting off tabs.
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        home.resize(640, 700);
        QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
        // Every tab stays reachable: the row is as wide as all the tabs together.
        QVERIFY(scroll->widget()->width()
            >= home.tabButton(HomeScreen::tabCount - 1)->geometry().right());
    }

private:
    // Optional, so that init can make new stores for each test and cleanup can destroy them at a
    // set point, after the registry has let go of them.
    std::optional<TempStores> _stores;
};

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
