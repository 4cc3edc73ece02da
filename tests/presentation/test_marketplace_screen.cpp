/*
 * Checks the marketplace screen end to end against a fake service. JSON rows are handed to the
 * service, the controller's load reads them, and the tests look at what the page then shows: its
 * body, count, banner, bars, chips and focus. The environment struct ties these together, and a
 * new reply reaches the page when the next load runs. Tests of a given density store the
 * preference first, open the page, run _loadDensity and then _loadData, in that order. The timing
 * scale is shared by the whole process, so it is set back before each test.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/http_body_join.h"
#include "platform/kept_blocks.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/popup_list.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/inline_filter_pills.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/partial_data_banner.h"
#include "presentation/widgets/server_card_delegate.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/event_counter.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/layout_checks.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Ids run from 1 to count and the price equals the id, so marketRows(3) gives ids 1, 2, 3 at
// prices 1, 2, 3. The sort test leans on this to know which server is cheapest. All rows name the
// same GPU, so a row with another model is a real change for the pill test. A count of 0 gives an
// empty list.
QByteArrayList marketRows(int count)
{
    QByteArrayList list;
    for (int id = 1; id <= count; ++id)
        list.append(
            js("{'id':%1,'owner':9,'specs':{'gpu':'RTX 4090','gpu_ram':24},"
               "'price':{'on_demand':{'USD-Blockchain':%2}},'allowed_coins':['USD-Blockchain']}")
                .replace("%1", QByteArray::number(id))
                .replace("%2", QByteArray::number(id)));
    return list;
}

// Owns the window, while page is a plain pointer to a widget the window was given as parent of.
// The pointer is null until open() and must not be used once the window is gone.
struct MarketplaceScreenEnv : MarketplaceEnv {
    std::unique_ptr<QWidget> window;
    MarketplaceScreen* page = nullptr;

    explicit MarketplaceScreenEnv(int servers = 30)
        : MarketplaceEnv(marketRows(servers))
    {
    }
    // The page was built with the base's services, so the window and the page in it go first,
    // while the base is still whole.
    ~MarketplaceScreenEnv() { window.reset(); }

    // Changes what later requests get; the page keeps its present rows until another load runs.
    void serve(int servers) { serveServers(marketRows(servers)); }

    // Shows the page without running a load, so a test can first apply a stored density or hold
    // back the reply. A second call replaces the window, which leaves references from the first
    // call dangling.
    MarketplaceScreen& open(QSize size = { 1200, 800 })
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        page = new MarketplaceScreen(services(), noDelay(), false, window.get());
        // The window has no layout to size its child, so the page is given the same size by hand.
        page->resize(size);
        window->show();
        return *page;
    }

    // Runs the load to its end before returning, so callers can check the page at once. The
    // density preference is not read here, and the tests that use this count on the page starting
    // as a table.
    MarketplaceScreen& loaded(QSize size = { 1200, 800 })
    {
        MarketplaceScreen& p = open(size);
        runTask(p.controller()->_loadData());
        return p;
    }
};

// Counts the paint events that cover a whole widget.
class PaintCount : public QObject {
public:
    // The filter is installed on the widget itself, so paints of its children are not seen. The
    // widget must outlive the counter's use of it; Qt drops the filter when the counter is
    // destroyed.
    explicit PaintCount(QWidget* widget)
        : _widget(widget)
    {
        widget->installEventFilter(this);
    }
    int whole = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint
            && static_cast<QPaintEvent*>(event)->region().contains(_widget->rect()))
            ++whole;
        // False passes the event on, so the widget still paints while it is being counted.
        return false;
    }

private:
    QWidget* _widget;
};

} // namespace

// Qt Test runs initTestCase once, init before each test function, and a test with a matching _data
// slot once for each row of that slot.
class TestMarketplaceScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The cast gives a widget application because QTEST_MAIN makes one in a widgets build; it
        // is dereferenced without a check.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Setting the scale here rather than once undoes the slower scale that the fade test leaves
    // behind.
    void init() { UiTiming::setScale(0); }

    // A step of the fade after a load repaints a picture of the body, not the rows below it:
    // the list is painted when the picture is taken and once more when the veil is gone.
    void fadeStepsDoNotRepaintTheRows_data()
    {
        QTest::addColumn<int>("density");
        QTest::newRow("compact") << int(MarketplaceDensity::compact);
        QTest::newRow("table") << int(MarketplaceDensity::table);
    }
    void fadeStepsDoNotRepaintTheRows()
    {
        QFETCH(int, density);
        MarketplaceScreenEnv env;
        // The preference has to be stored before _loadDensity reads it, and that runs before the
        // first load so the rows land in the wanted view.
        env.stores.prefs->setString(
            u"marketplace_density"_qs, densityKey(static_cast<MarketplaceDensity>(density)));
        MarketplaceScreen& page = env.open();
        runTask(page.controller()->_loadDensity());
        runTask(page.controller()->_loadData());
        // The table and the list are different classes, so one branch is cast to their shared base
        // to give the conditional a single type.
        QAbstractItemView* rows = density == int(MarketplaceDensity::table)
            ? static_cast<QAbstractItemView*>(page.table())
            : page.listView();
        QTRY_VERIFY(rows->isVisible());
        PageVeil* veil = nullptr;
        for (QWidget* child : page.findChildren<QWidget*>()) {
            // dynamic_cast goes by the C++ type and so does not depend on PageVeil having its own
            // meta-object. If there were several veils, the last one found would be used.
            if (auto* found = dynamic_cast<PageVeil*>(child))
                veil = found;
        }
        QVERIFY(veil);

        // A slow fade, so that it has many steps even on a busy machine.
        UiTiming::setScale(5);
        // The counters start after the first load has shown its rows, so that load's paints stay
        // out of the totals.
        PaintCount rowPaints(rows->viewport());
        PaintCount veilPaints(veil);
        runTask(page.controller()->_loadData());
        QVERIFY(veil->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!veil->isVisible(), 10000);
        settleEvents();
        // This lower bound gives the next check its meaning: with a fade of three steps, few row
        // paints would prove nothing. With ten or more veil paints and at most two of the rows,
        // the steps cannot each have repainted the rows.
        QVERIFY2(veilPaints.whole >= 10, qPrintable(QString::number(veilPaints.whole)));
        QVERIFY2(rowPaints.whole <= 2, qPrintable(QString::number(rowPaints.whole)));
    }

    // A refresh that brings the same servers back leaves the cards in view as they were, though
    // the skeleton hid the list while it loaded: none of them enters again behind the fade.
    void refreshLeavesTheCardsInView()
    {
        MarketplaceScreenEnv env;
        env.stores.prefs->setString(
            u"marketplace_density"_qs, densityKey(MarketplaceDensity::cards));
        MarketplaceScreen& page = env.open();
        runTask(page.controller()->_loadDensity());
        runTask(page.controller()->_loadData());
        MarketplaceListView* list = page.listView();
        QTRY_VERIFY(list->isVisible());
        ServerCardDelegate* cards = list->cardDelegate();
        // grab() renders the viewport at once instead of waiting for a paint event, so the cards
        // have been drawn before the delegate is asked about their entrance.
        list->viewport()->grab();
        QTRY_VERIFY_WITH_TIMEOUT(!cards->isEntranceTimerActive(), 10000);
        const std::optional<qint64> firstStart = cards->entranceStart(0);
        // Two empty optionals compare equal, so without a real start time here the comparison
        // after the refresh could pass with no entrance at all.
        QVERIFY(firstStart);

        runTask(page.controller()->_loadData());
        QTRY_VERIFY(list->isVisible());
        settleEvents();
        list->viewport()->grab();
        // The same start time as before means the card did not begin a second entrance. The list
        // is grabbed again first, to give a new entrance the chance to show itself.
        QCOMPARE(cards->entranceStart(0), firstStart);
        QVERIFY(!cards->isEntranceTimerActive());
    }

    // While the Market is shown, the blocks of the list a refresh replaced stay for the next
    // refresh, which takes them again; a quiet minute or leaving the Market hands them back.
    void refreshBlocksStayWhileTheMarketIsShown()
    {
        MarketplaceScreenEnv env(200);
        MarketplaceScreen& page = env.loaded();
        QVERIFY(kept_blocks::held());
        // The decoding thread lets go of what the read left it once the load is over.
        const auto refresh = [&page] {
            runTask(page.controller()->_loadData());
            http_body::decoders().waitForDone();
        };
        refresh();
        // The amount after one refresh becomes the ceiling for the next. If it is K, the second
        // refresh must leave more than 0 and no more than K.
        const std::size_t kept = kept_blocks::keptBytes();
        QVERIFY(kept > 0);
        // Taken again: left there, the replaced list's blocks would join them.
        refresh();
        QVERIFY(kept_blocks::keptBytes() > 0);
        QVERIFY(kept_blocks::keptBytes() <= kept);

        // A quiet minute after the last block came back.
        QTimer* quiet = nullptr;
        QTRY_VERIFY((quiet = qApp->findChild<QTimer*>(u"keptBlocksQuiet"_qs)) && quiet->isActive());
        // Emitting the timer's signal by name runs what is connected to it, so the test need not
        // wait out the interval.
        QVERIFY(QMetaObject::invokeMethod(quiet, "timeout"));
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        // The quiet timer gives back the memory but not the hold, so later refreshes can keep
        // blocks again.
        QVERIFY(kept_blocks::held());

        // Fills the store again, so that the zero after hiding comes from hiding and not from the
        // timer above.
        refresh();
        QVERIFY(kept_blocks::keptBytes() > 0);
        page.hide();
        QVERIFY(!kept_blocks::held());
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        // Showing the page is enough to take the hold again; no load is run here.
        page.show();
        QVERIFY(kept_blocks::held());
    }

    void skeletonWhileLoadingInEveryDensity_data()
    {
        QTest::addColumn<int>("density");
        QTest::newRow("cards") << int(MarketplaceDensity::cards);
        QTest::newRow("compact") << int(MarketplaceDensity::compact);
        QTest::newRow("table") << int(MarketplaceDensity::table);
    }
    void skeletonWhileLoadingInEveryDensity()
    {
        QFETCH(int, density);
        MarketplaceScreenEnv env;
        env.stores.prefs->setString(
            u"marketplace_density"_qs, densityKey(static_cast<MarketplaceDensity>(density)));
        // The held reply keeps the load unfinished until releaseHeld(), which leaves time to look
        // at the skeleton. It is set up before the page opens.
        env.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200, marketplaceServersReply(marketRows(3)), "application/json")
            .held();
        MarketplaceScreen& page = env.open();
        runTask(page.controller()->_loadDensity());
        // The task is kept in a variable because it is still waiting for its reply; it is moved
        // into runTask later to be finished.
        auto load = page.controller()->_loadData();
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        QCOMPARE(page.body(), MarketplaceScreen::Body::skeleton);
        QVERIFY(!page.isCountShown());
        QCOMPARE(page.findChildren<SkeletonCard*>().size(), 6);
        saveShot(env.window.get(), u"market-skeleton-%1"_qs.arg(density));
        // Watching starts while the skeleton is up, so a show of the empty view before this point
        // would not count against the page.
        EventCounter shown(QEvent::Show);
        shown.watch(page.emptyView());
        env.fake.releaseHeld();
        runTask(std::move(load));
        // Cards and compact share the list body; the table has one of its own.
        QCOMPARE(page.body(),
            density == int(MarketplaceDensity::table) ? MarketplaceScreen::Body::table
                                                      : MarketplaceScreen::Body::list);
        // Straight from the skeleton to the rows: no glimpse of the empty view on the way.
        QCOMPARE(shown.counts.value(page.emptyView()), 0);
        QVERIFY(page.isCountShown());
        QCOMPARE(page.countText(), u"3 servers"_qs);
    }

    void countPillShowsThePageOfTheFilteredList()
    {
        MarketplaceScreenEnv env(137);
        MarketplaceScreen& page = env.loaded();
        QCOMPARE(page.countText(), u"20/137"_qs);
        // With 20 of 137 shown, 117 remain. At 20 a call six calls would do (20 + 6 × 20 = 140),
        // so ten also check that calls past the end do no harm. Once everything is shown the text
        // drops the fraction.
        for (int i = 0; i < 10; ++i)
            page.controller()->_loadMoreItems();
        QCOMPARE(page.countText(), u"137 servers"_qs);
    }

    void errorViewEvenWithServersFromAnEarlierLoad()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        // Set after a good load, so the page already holds servers when the request fails and must
        // still show the error.
        env.fake.on("GET", "/webapi/marketplace/servers").reply(500);
        runTask(page.controller()->_loadData());
        QCOMPARE(page.body(), MarketplaceScreen::Body::error);
        QVERIFY(page.errorView()->isVisible());
        // The retry runs a new load.
        env.serve(5);
        const auto retry = page.errorView()->findChildren<QPushButton*>();
        QVERIFY(!retry.isEmpty());
        QTest::mouseClick(retry.first(), Qt::LeftButton);
        // The click starts a load the test has no task for, so the result is polled for.
        QTRY_COMPARE(page.body(), MarketplaceScreen::Body::table);
        QCOMPARE(page.countText(), u"5 servers"_qs);
    }

    void emptyViewResetsTheFilters()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        QTest::keyClicks(page.searchField()->lineEdit(), u"no such gpu"_qs);
        // Checked without waiting: the filter must have run by the time the last key click
        // returns.
        QCOMPARE(page.body(), MarketplaceScreen::Body::empty);
        QCOMPARE(page.countText(), u"0 servers"_qs);
        saveShot(env.window.get(), u"market-empty"_qs);
        const auto buttons = page.emptyView()->findChildren<QAbstractButton*>();
        QVERIFY(!buttons.isEmpty());
        // The reset button is picked by position, as the last button in the empty view, so adding
        // one after it would break this test.
        QTest::mouseClick(buttons.last(), Qt::LeftButton);
        QCOMPARE(page.body(), MarketplaceScreen::Body::table);
        QVERIFY(page.searchField()->text().isEmpty());
        QVERIFY(!page.controller()->listInput().hideBlacklisted);
    }

    // Rows the service sent that could not be read (nulls, numbers out of range) are owned up
    // to with the banner; the filters' empty view, which offers to reset them, is only for a list
    // the filters emptied or the service sent empty.
    void unreadableRowsAreOwnedUpTo_data()
    {
        QTest::addColumn<QByteArrayList>("rows");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("body");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<int>("shown");
        const QByteArray good = marketRows(1).first();
        const QByteArray nullId = js("{'id':null,'owner':9,'specs':{'gpu':'RTX 4090'}}");
        // 1e308 is a valid JSON number that fits a double but is far beyond any integer id, so the
        // text parses and the row is still rejected.
        const QByteArray hugeId = js("{'id':1e308,'owner':9,'specs':{'gpu':'RTX 4090'}}");
        const QByteArray nullOwner = js("{'id':3,'owner':null,'specs':{'gpu':'RTX 4090'}}");
        const int table = int(MarketplaceScreen::Body::table);
        const int empty = int(MarketplaceScreen::Body::empty);
        QTest::newRow("every row unreadable")
            << QByteArrayList { nullId, hugeId, nullOwner } << QString() << table << true << 0;
        // The huge id is dropped and id 1 stays, so one server is shown together with the banner.
        QTest::newRow("one row of two readable")
            << QByteArrayList { hugeId, good } << QString() << table << true << 1;
        // The same two rows as above, but the search takes away the one that was readable: the
        // count goes from 1 to 0, and the empty view and the banner show together.
        QTest::newRow("the readable rows filtered out")
            << QByteArrayList { hugeId, good } << u"no such gpu"_qs << empty << true << 0;
        // Nothing was sent, so nothing was unreadable: the empty view without the banner.
        QTest::newRow("none sent") << QByteArrayList() << QString() << empty << false << 0;
        QTest::newRow("all readable") << marketRows(2) << QString() << table << false << 2;
    }
    void unreadableRowsAreOwnedUpTo()
    {
        QFETCH(QByteArrayList, rows);
        QFETCH(QString, search);
        QFETCH(int, body);
        QFETCH(bool, banner);
        QFETCH(int, shown);
        MarketplaceScreenEnv env;
        env.serveServers(rows);
        MarketplaceScreen& page = env.loaded();
        if (!search.isEmpty())
            QTest::keyClicks(page.searchField()->lineEdit(), search);
        QCOMPARE(int(page.body()), body);
        QCOMPARE(page.partialBanner()->isVisible(), banner);
        // The text is checked in every row, also where the banner is hidden, so the label has to
        // exist from the start.
        QCOMPARE(page.partialBanner()->findChild<QLabel*>(u"partialBannerText"_qs)->text(),
            u"Some data unavailable — showing partial results."_qs);
        QCOMPARE(int(page.controller()->filteredCount()), shown);
        // A load that reads every row takes the banner away.
        env.serve(3);
        // A typed search is still in place during this load, so the banner must go by what was
        // read and not by how many rows pass the filters.
        runTask(page.controller()->_loadData());
        QVERIFY(!page.partialBanner()->isVisible());
    }

    void densityActionsSwitchTheBodyAndAreStored()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        QVERIFY(page.headerAction(u"Columns"_qs)->isVisible());
        QTest::mouseClick(page.headerAction(u"Cards"_qs), Qt::LeftButton);
        QTRY_COMPARE(page.body(), MarketplaceScreen::Body::list);
        QVERIFY(!page.headerAction(u"Columns"_qs)->isVisible());
        // Read straight after the body has switched, so the preference must be written by then.
        QCOMPARE(env.stores.prefs->getString(u"marketplace_density"_qs), u"cards"_qs);
        QTest::mouseClick(page.headerAction(u"Table"_qs), Qt::LeftButton);
        QTRY_COMPARE(page.body(), MarketplaceScreen::Body::table);
        QCOMPARE(env.stores.prefs->getString(u"marketplace_density"_qs), u"table"_qs);
    }

    // Switching the density hands the focus to the list or table now shown, never to the
    // filter bar.
    void densitySwitchFocusesTheShownBody()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        // A widget has keyboard focus only in an active window, so the focus checks below mean
        // nothing until this one is.
        env.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.window.get()));
        QTest::mouseClick(page.headerAction(u"Cards"_qs), Qt::LeftButton);
        QTRY_COMPARE(page.body(), MarketplaceScreen::Body::list);
        page.listView()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(page.listView()->hasFocus());
        // Names the focused widget for failure messages, and copes with no widget having the
        // focus.
        const auto focusName = [] {
            QWidget* focus = QApplication::focusWidget();
            return focus
                ? QString::fromLatin1(focus->metaObject()->className()) + u' ' + focus->objectName()
                : u"nothing"_qs;
        };
        // Starting from cards, the order covers list to table, table to list, compact to cards
        // within the same list widget, and list to table again.
        for (const QString& density : { u"Table"_qs, u"Compact"_qs, u"Cards"_qs, u"Table"_qs }) {
            QTest::mouseClick(page.headerAction(density), Qt::LeftButton);
            settleEvents();
            QWidget* shown = density == u"Table"_qs ? static_cast<QWidget*>(page.table())
                                                    : static_cast<QWidget*>(page.listView());
            QVERIFY2(shown->hasFocus(), qPrintable(density + u": " + focusName()));
        }

        // From the keyboard too: the density chosen, the focus moves on into the list.
        QAbstractButton* compact = page.headerAction(u"Compact"_qs);
        compact->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(compact->hasFocus());
        QTest::keyClick(compact, Qt::Key_Space);
        settleEvents();
        QCOMPARE(page.body(), MarketplaceScreen::Body::list);
        QVERIFY2(page.listView()->hasFocus(), qPrintable(focusName()));

        // Someone typing in the search field keeps typing there.
        QLineEdit* search = page.searchField()->lineEdit();
        QVERIFY(search);
        // The exception to the rule above: the focus is in a text field before the click, and
        // switching from compact to table must leave it there.
        search->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(search->hasFocus());
        QTest::mouseClick(page.headerAction(u"Table"_qs), Qt::LeftButton);
        settleEvents();
        QCOMPARE(page.body(), MarketplaceScreen::Body::table);
        QVERIFY(search->hasFocus());
    }

    void modesAndTheirBars()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        MarketplaceController& c = *page.controller();
        QVERIFY(!page.selectionBar()->isVisible());
        QVERIFY(!page.comparisonBar()->isVisible());

        QTest::mouseClick(page.headerAction(u"Select to rent"_qs), Qt::LeftButton);
        QVERIFY(page.selectionBar()->isVisible());
        // The same header action changes its label with the mode, so it is now looked up under the
        // new one.
        QVERIFY(page.headerAction(u"Exit selection"_qs) != nullptr);
        QCOMPARE(page.rentSelectedButton()->text(), u"Rent selected (0)"_qs);
        QVERIFY(!page.rentSelectedButton()->isEnabled());
        QTest::mouseClick(page.selectAllButton(), Qt::LeftButton);
        // The environment serves 30 servers but the first page shows 20, and selecting all takes
        // just those 20.
        QCOMPARE(page.selectedCountLabel()->text(), u"20 selected"_qs);
        QCOMPARE(page.selectAllButton()->text(), u"Deselect all"_qs);
        QVERIFY(page.rentSelectedButton()->isEnabled());

        QTest::mouseClick(page.headerAction(u"Compare servers"_qs), Qt::LeftButton);
        QVERIFY(!page.selectionBar()->isVisible());
        QVERIFY(page.comparisonBar()->isVisible());
        // The two modes exclude each other: entering comparison hides the selection bar and also
        // forgets the servers picked for renting.
        QVERIFY(c.selectedForRent().isEmpty());
        QCOMPARE(page.comparisonCountLabel()->text(), u"0/3 selected"_qs);
        c._toggleComparisonSelection(c.visibleAt(0).id());
        // One server is not enough to compare; the button comes on at two, short of the limit of
        // three.
        QVERIFY(!page.compareButton()->isEnabled());
        c._toggleComparisonSelection(c.visibleAt(1).id());
        QVERIFY(page.compareButton()->isEnabled());
        QCOMPARE(page.comparisonCountLabel()->text(), u"2/3 selected"_qs);
        const auto cancel = page.comparisonBar()->findChildren<QPushButton*>();
        // Cancel is found by position, as the first push button in the bar. It must clear the
        // chosen ids as well as hide the bar.
        QTest::mouseClick(cancel.first(), Qt::LeftButton);
        QVERIFY(!page.comparisonBar()->isVisible());
        QVERIFY(c.comparisonIds().isEmpty());
    }

    void chipsRefilterAndShowTheirState()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        MarketplaceController& c = *page.controller();
        QSignalSpy list(&c, &MarketplaceController::listChanged);
        QTest::mouseClick(page.chip(u"Per GPU"_qs), Qt::LeftButton);
        QVERIFY(page.chip(u"Per GPU"_qs)->isSelected());
        // One click may rebuild the list once; a second signal would mean the work was done twice.
        QCOMPARE(list.count(), 1);
        QTest::mouseClick(page.chip(u"Training"_qs), Qt::LeftButton);
        QVERIFY(page.chip(u"Training"_qs)->isSelected());
        QCOMPARE(c.listInput().activePreset, std::optional<QString>(u"training"_qs));
        QTest::mouseClick(page.chip(u"Training"_qs), Qt::LeftButton);
        // A second click on the active preset clears it, leaving the optional empty rather than
        // holding an empty name.
        QVERIFY(!c.listInput().activePreset);

        // While USD is shown the equivalent cannot be turned off.
        QTest::mouseClick(page.chip(u"USD equivalent"_qs), Qt::LeftButton);
        QVERIFY(page.chip(u"USD equivalent"_qs)->isSelected());

        ChipButton* filters = page.chip(u"Filters"_qs);
        QCOMPARE(filters->badgeCount(), 0);
        MarketplaceFilterValues::Changes changes;
        changes.minRating = 4;
        changes.countries = QStringList { u"DE"_qs };
        // copyWith starts from the current filters and applies the two fields set above, so the
        // badge goes from 0 to 2, one for the rating and one for the countries.
        c._updateFilters(c.filters().copyWith(changes));
        QCOMPARE(filters->badgeCount(), 2);
        QVERIFY(filters->isSelected());
    }

    // A refresh starts and ends a load; pills built from the same values stay (with any picker
    // open on one), and other values build them anew.
    void pillsStayWhileTheirValuesDo()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        MarketplaceController& c = *page.controller();
        const auto pills = [&page] {
            // A QPointer turns null when its widget is destroyed, so the list can tell later
            // whether these very pills survived, which a count could not.
            QList<QPointer<PillShell>> found;
            for (PillShell* pill : page.findChildren<PillShell*>())
                found.append(pill);
            return found;
        };
        const auto allAlive = [](const QList<QPointer<PillShell>>& list) {
            return std::all_of(list.begin(), list.end(), [](const auto& p) { return !p.isNull(); });
        };
        // A widget given to deleteLater() remains a child until its DeferredDelete event is
        // delivered. Sending those events first keeps dying pills out of the snapshot; the same is
        // done before each later check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QPointer<PillShell>> first = pills();
        QVERIFY(!first.isEmpty());

        runTask(c._loadData());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(allAlive(first));
        // Equal numbers rule out new pills having been added beside the surviving ones.
        QCOMPARE(pills().size(), first.size());

        MarketplaceFilterValues::Changes changes;
        changes.countries = QStringList { u"DE"_qs };
        c._updateFilters(c.filters().copyWith(changes));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Asks that at least one old pill is gone, not that all of them are.
        QVERIFY(!allAlive(first));
        const QList<QPointer<PillShell>> second = pills();
        QVERIFY(allAlive(second));

        // A model that was not there before.
        env.serveServers({ js("{'id':77,'owner':9,'specs':{'gpu':'A100','gpu_ram':80},"
                              "'price':{'on_demand':{'USD-Blockchain':3}},"
                              "'allowed_coins':['USD-Blockchain']}") });
        runTask(c._loadData());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!allAlive(second));
    }

    void sortChipMenu()
    {
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded();
        // The chip is looked up by its current label, so the pointer is kept: after a choice the
        // label is different.
        ChipButton* sort = page.chip(u"Default"_qs);
        QVERIFY(sort);
        QTest::mouseClick(sort, Qt::LeftButton);
        // The menu is searched for from the window, since it need not be a child of the page.
        PopupList* menu = page.window()->findChild<PopupList*>();
        QVERIFY(menu);
        QCOMPARE(menu->currentIndex(), 0);
        menu->choose(1);
        QTRY_COMPARE(page.controller()->listInput().sortBy, u"price_asc"_qs);
        QCOMPARE(sort->label(), u"Server price (from lowest)"_qs);
        // Prices equal ids in these rows, so the lowest price, 1, belongs to id 1.
        QCOMPARE(page.controller()->visibleAt(0).id(), 1);
        // A sort key that is not known falls back to a general label instead of an empty one.
        QCOMPARE(MarketplaceScreen::sortLabel(u"bogus"_qs), u"Sort"_qs);
    }

    void layoutAtTwoWidths_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(720, 700);
        QTest::newRow("wide") << QSize(1400, 900);
    }
    void layoutAtTwoWidths()
    {
        QFETCH(QSize, size);
        MarketplaceScreenEnv env;
        MarketplaceScreen& page = env.loaded(size);
        // The page starts as a table, so beginning with Cards makes each of the three clicks a
        // real switch.
        for (const char* density : { "Cards", "Compact", "Table" }) {
            QTest::mouseClick(page.headerAction(QString::fromLatin1(density)), Qt::LeftButton);
            QCoreApplication::processEvents();
            const QStringList problems = findLayoutProblems(env.window.get());
            // The problems found are joined into the failure message, one to a line, so a single
            // run reports them all for this density.
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            // The name carries density and width, such as market-cards-720, so the shots of the
            // two sizes do not overwrite each other.
            saveShot(env.window.get(),
                u"market-%1-%2"_qs.arg(
                    QString::fromLatin1(density).toLower(), QString::number(size.width())));
        }
    }
};

// Supplies main(). The include after it is needed because the Q_OBJECT class is declared in a
// .cpp, so its generated code has to be compiled in here.
QTEST_MAIN(TestMarketplaceScreen)
#include "test_marketplace_screen.moc"
