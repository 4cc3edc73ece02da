/*
 * Drives the favourites controller, and the page built on it, through the favourites service and
 * the marketplace repository, with a fake HTTP service answering the requests. An env holds the
 * fake market, the service and the controller in the order they depend on each other, and records
 * the snacks the controller emits. A test sets the replies, starts a load or a removal as a
 * coroutine task, runs it to its end and compares listed ids, request counts and locally stored
 * state. Where timing matters, a reply is held on its route so that a second action can run in
 * between, and is then released. The last tests build the page itself, whose own controller shares
 * the env's service, repository and request counts.
 */
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/favorites_controller.h"
#include "presentation/pages/favorites_screen.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QListView>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindowStateChangeEvent>

namespace {

// A server row: its GPU name, its on-demand MEXAL price, VRAM and reliability.
QByteArray favoriteRow(int id, const char* gpu, double mexal, int vram = 24,
    std::optional<double> reliability = 0.9, bool rented = false)
{
    // The single-quoted template goes through js() first and the placeholders are filled
    // afterwards, so whatever is put in later must already be valid JSON. That is why the
    // reliability part below brings its own escaped double quotes.
    QByteArray text = js("{'id':%1,'owner':9,'specs':{'gpu':'%2','gpuram':%3},"
                         "'price':{'on_demand':{'MEXAL-Blockchain':%4}},"
                         "'allowed_coins':['MEXAL-Blockchain'],'rented':%5%6}");
    // QByteArray has no arg(), so the placeholders are replaced one after another. A missing
    // reliability leaves nothing at %6: the key is absent from the row, which is a different input
    // from a reliability of 0.
    text.replace("%1", QByteArray::number(id))
        .replace("%2", gpu)
        .replace("%3", QByteArray::number(vram))
        .replace("%4", QByteArray::number(mexal, 'g', 10))
        .replace("%5", rented ? "true" : "false")
        .replace("%6",
            reliability ? ",\"reliability\":" + QByteArray::number(*reliability, 'g', 10)
                        : QByteArray());
    return text;
}

// One complete set of objects for a test. The member order matters: favorites is built from the
// preferences inside market, and controller from both, so market has to be declared first and
// controller after them.
struct FavoritesEnv {
    MarketplaceEnv market;
    std::shared_ptr<FavoritesService> favorites
        = std::make_shared<FavoritesService>(market.stores.prefs);
    std::unique_ptr<FavoritesController> controller = std::make_unique<FavoritesController>(
        FavoritesController::Services { favorites, market.repository });
    // Snacks in the order they were emitted, so a test can check their number as well as their
    // text.
    QList<FavoritesSnack> snacks;

    // The rows are what the market serves, the favourites are the ids the service reports. The two
    // are independent: a row may exist without being a favourite, and an empty id list is a valid
    // start.
    explicit FavoritesEnv(const QByteArrayList& rows, const QList<int>& favourites)
        : market(rows)
    {
        market.serveIdList("favourites", "favourited_servers", favourites);
        // The lambda keeps a pointer to this env, so an env has to stay where it was constructed.
        // Using the controller as the context object ends the connection together with it.
        QObject::connect(controller.get(), &FavoritesController::snack, controller.get(),
            [this](const FavoritesSnack& snack) { snacks.append(snack); });
    }
    // Starts one load and runs it until the task has finished, so the controller's state can be
    // compared on the next line.
    void load() { runTask(controller->_loadFavorites()); }
    // The ids in display order, so one comparison checks which servers are listed, how they are
    // sorted and that none appears twice.
    QList<qint64> listed() const
    {
        QList<qint64> ids;
        for (const MarketplaceServer& server : controller->servers())
            ids.append(server.id());
        return ids;
    }
    // The request counters run from the construction of the env and are not reset, so a later
    // check either expects the running total or compares with a count taken beforehand.
    int serverLoads() const { return market.fake.count("/webapi/marketplace/servers"); }
    int priceLoads() const { return market.fake.count("/webapi/coins/usd/prices"); }
    // Loads started: each begins with one sync (the server list may be retried).
    int loads() const { return market.fake.count("/webapi/marketplace/favourites"); }
};

} // namespace

// Each test function builds its own env, so replies, stored prices and counters do not carry over
// from one test to the next.
class TestFavorites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function, and again for each row of a data-driven one.
    void init() { settleEvents(); }

    void withoutFavouritesNothingIsFetched()
    {
        // The market does have a server to offer, so the zero counts below come from the empty
        // favourites list and not from an empty market.
        FavoritesEnv env({ favoriteRow(1, "RTX 4090", 2) }, {});
        QSignalSpy loaded(env.controller.get(), &FavoritesController::loaded);
        env.load();
        QVERIFY(!env.controller->isLoading());
        QVERIFY(env.controller->servers().empty());
        QCOMPARE(env.serverLoads(), 0);
        QCOMPARE(env.priceLoads(), 0);
        // The early end still has to report itself: a listener waiting for loaded() would
        // otherwise wait forever on an account without favourites.
        QCOMPARE(loaded.count(), 1);
    }

    void aFailedSyncLoadsTheLocalFavouritesWithBothRequestsAtOnce()
    {
        FavoritesEnv env({ favoriteRow(1, "RTX 4090", 2), favoriteRow(2, "RTX 3090", 1),
                             favoriteRow(3, "A100", 5) },
            {});
        // Replaces the id list reply set up by the env, so the sync fails and the ids have to come
        // from the local preferences.
        env.market.fake.on("POST", "/webapi/marketplace/favourites").reply(500);
        // The local ids are stored as strings. Server 2 exists in the market but is not among
        // them, so it must not be listed.
        env.market.stores.prefs->setStringList(u"favorite_servers"_qs, { u"3"_qs, u"1"_qs });
        env.market.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200,
                marketplaceServersReply(
                    { favoriteRow(1, "RTX 4090", 2), favoriteRow(3, "A100", 5) }),
                "application/json")
            .held();
        // The task is kept instead of being run to its end, because its server list reply is held
        // and the load could not finish before the release below.
        auto load = env.controller->_loadFavorites();
        // The prices are asked for while the server list is still out (the list goes out on a
        // thread of its own, so either may arrive first).
        QVERIFY(env.market.fake.waitForRequests("/webapi/coins/usd/prices", 1));
        QVERIFY(env.market.fake.waitForRequests("/webapi/marketplace/servers", 1));
        // The list reply is still being held although the price request has arrived, which shows
        // that the prices did not wait for the list. Requests made one after the other would have
        // run into the wait above.
        QCOMPARE(env.market.fake.heldCount(), 1);
        env.market.fake.releaseHeld();
        runTask(std::move(load));
        QCOMPARE(env.listed(), (QList<qint64> { 3, 1 })); // sorted by name: "A100" < "RTX 4090"
        QCOMPARE(env.controller->mexalUsd(), 0.5);
    }

    void pricesAreRecordedAndDropsShownOnce()
    {
        // Only 1 and 2 are favourites; server 3 is there to be left out of the recorded prices.
        FavoritesEnv env({ favoriteRow(1, "RTX 4090", 2.5), favoriteRow(2, "RTX 3090", 1.0),
                             favoriteRow(3, "A100", 4.0) },
            { 1, 2 });
        env.load();
        // recordedPrices() holds the prices known before the load just made. On a first load there
        // are none, so nothing can count as a drop, yet the current price is already stored for
        // the next comparison.
        QVERIFY(env.controller->recordedPrices().isEmpty());
        QCOMPARE(env.controller->priceDropCount(), 0);
        QCOMPARE(env.favorites->getLastPrice(1), std::optional(2.5));

        env.market.serveServers(
            { favoriteRow(1, "RTX 4090", 2.0), favoriteRow(2, "RTX 3090", 1.5) });
        env.load();
        // The values from the first load are now the baseline: server 1 went from 2.5 to 2.0, a
        // drop of 0.5, and server 2 rose from 1.0 to 1.5, which is no drop. The stored last prices
        // have already moved on to 2.0 and 1.5.
        QCOMPARE(env.controller->recordedPrices().value(1), 2.5);
        QCOMPARE(env.controller->recordedPrices().value(2), 1.0);
        // Position 1 follows from the sort by name: "RTX 3090" comes before "RTX 4090".
        const MarketplaceServer& first = env.controller->servers().at(1); // "RTX 4090"
        QCOMPARE(first.id(), 1);
        QCOMPARE(env.controller->priceDrop(first), std::optional(0.5));
        QVERIFY(!env.controller->priceDrop(env.controller->servers().at(0)));
        QCOMPARE(env.controller->priceDropCount(), 1);
        QCOMPARE(env.favorites->getLastPrice(1), std::optional(2.0));
        QCOMPARE(env.favorites->getLastPrice(2), std::optional(1.5));

        // The next load has recorded the lower price.
        env.load();
        // The prices served are unchanged, so server 1 is compared as 2.0 against 2.0. Without
        // storing the new price, the same drop would be announced at each load.
        QCOMPARE(env.controller->priceDropCount(), 0);
    }

    void aMissingPriceCountsAsZero()
    {
        FavoritesEnv env({ favoriteRow(1, "RTX 4090", 3.0) }, { 1 });
        env.load();
        // The second reply has an empty price object. It is read as 0, so the drop is 3.0 - 0 =
        // 3.0 and 0 becomes the stored last price.
        env.market.serveServers({ js("{'id':1,'owner':9,'specs':{'gpu':'RTX 4090'},'price':{}}") });
        env.load();
        QCOMPARE(env.controller->priceDrop(env.controller->servers().at(0)), std::optional(3.0));
        QCOMPARE(env.favorites->getLastPrice(1), std::optional(0.0));
    }

    // The expected orders for the four servers set up in sortKeys(). By code units 'H' comes
    // before 'a', so "NVIDIA H100" (2) precedes "NVIDIA a100" (1).
    void sortKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<qint64>>("order");
        QTest::newRow("name, code units") << u"name"_qs << QList<qint64> { 4, 2, 1, 3 };
        // A key the controller does not know gives the same order as the name.
        QTest::newRow("unknown key") << u"rating"_qs << QList<qint64> { 4, 2, 1, 3 };
        // The prices are 9, 2, 1 and 3 for servers 1 to 4, so ascending gives 3, 2, 4, 1.
        QTest::newRow("price up") << u"price_asc"_qs << QList<qint64> { 3, 2, 4, 1 };
        QTest::newRow("price down") << u"price_desc"_qs << QList<qint64> { 1, 4, 2, 3 };
        // VRAM and reliability put the largest value first: 80, 40, 24, 12 GB gives 2, 1, 3, 4.
        // Server 2 has no reliability, counts as 0 and so ends up last in the row below.
        QTest::newRow("vram") << u"vram"_qs << QList<qint64> { 2, 1, 3, 4 };
        QTest::newRow("reliability, none as 0")
            << u"reliability"_qs << QList<qint64> { 3, 4, 1, 2 };
    }

    void sortKeys()
    {
        QFETCH(QString, key);
        QFETCH(QList<qint64>, order);
        // Upper case sorts before lower case; vendor words stay part of the name.
        FavoritesEnv env(
            { favoriteRow(1, "NVIDIA a100", 9, 40, 0.5),
                favoriteRow(2, "NVIDIA H100", 2, 80, std::nullopt),
                favoriteRow(3, "RTX 3090", 1, 24, 0.99), favoriteRow(4, "AMD MI300", 3, 12, 0.8) },
            { 1, 2, 3, 4 });
        env.load();
        // Changing the key sorts the servers already loaded, so the new order is there at once and
        // no second load is run.
        env.controller->setSortBy(key);
        QCOMPARE(env.listed(), order);
    }

    void aStaleLoadNeverOverwritesANewerOne()
    {
        // The route answers its requests in the order the replies were added: the first load gets
        // the held reply with the single server "old", the second gets the full list at once.
        FavoritesEnv env({ favoriteRow(1, "RTX 4090", 2) }, { 1, 2 });
        env.market.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(
                200, marketplaceServersReply({ favoriteRow(1, "old", 2) }), "application/json")
            .held()
            .replyRaw(200,
                marketplaceServersReply(
                    { favoriteRow(1, "RTX 4090", 2), favoriteRow(2, "A100", 1) }),
                "application/json");
        auto first = env.controller->_loadFavorites();
        // The first load must have sent its request before the second one starts, or the second
        // would be given the held reply.
        QVERIFY(env.market.fake.waitForRequests("/webapi/marketplace/servers", 1));
        env.load();
        QCOMPARE(env.listed(), (QList<qint64> { 2, 1 }));
        env.market.fake.releaseHeld();
        // The older load now completes after the newer one. Had it written its result, the list
        // would be just server 1. It must also leave the loading flag cleared.
        runTask(std::move(first));
        QCOMPARE(env.listed(), (QList<qint64> { 2, 1 }));
        QVERIFY(!env.controller->isLoading());
    }

    void aFailedLoadKeepsThePreviousList()
    {
        FavoritesEnv env(
            { favoriteRow(1, "RTX 4090", 2), favoriteRow(2, "A100", 1, 24, 0.9, true) }, { 1, 2 });
        env.load();
        // Only the price request fails while the server list would still arrive. One failed half
        // is enough to fail the load as a whole.
        env.market.fake.on("POST", "/webapi/coins/usd/prices").reply(500);
        env.load();
        QVERIFY(env.controller->error());
        QCOMPARE(env.listed(), (QList<qint64> { 2, 1 }));
        // Server 2 is rented, so one of the two kept servers counts as available.
        QCOMPARE(env.controller->availableCount(), 1);
    }

    // Each row gives the service's answer to a removal and what must hold once the task has ended:
    // the listed ids, the snack, and whether server 1 is still a favourite locally. List and local
    // state have to agree, or the card would come back or vanish at the next load.
    void removal_data()
    {
        // "<drop>": the connection drops after the request was read; "<503>": a gateway answers
        // that the service cannot be reached.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<qint64>>("listed");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("favouriteAfter");
        const QString refused = u"Could not update favorites."_qs;
        QTest::newRow("done") << js("{'status':'ok'}") << QList<qint64> { 3 }
                              << u"Removed from favorites"_qs << false;
        // The local removal stands: a retry tap would add it back.
        QTest::newRow("unreachable") << QByteArray("<503>") << QList<qint64> { 3 }
                                     << u"Saved locally — could not reach server"_qs << false;
        // The service may have removed it or not: the list is read from it again, and it still
        // holds the favourite here.
        QTest::newRow("reply lost")
            << QByteArray("<drop>") << QList<qint64> { 1, 3 }
            << u"The favorite change may have gone through. Favorites now show what the server "
               "holds."_qs
            << true;
        // A refusal puts the card back and never shows the service's bare code.
        QTest::newRow("refused") << js("{'status':'error','error':'server_busy'}")
                                 << QList<qint64> { 1, 3 } << refused << true;
        // The code merely resembles a session error. It has to match exactly, so this row gets the
        // general refusal text.
        QTest::newRow("refused, a code like a session one")
            << js("{'status':'error','error':'token_expired_x'}") << QList<qint64> { 1, 3 }
            << refused << true;
        QTest::newRow("refused without a code")
            << js("{'status':'error'}") << QList<qint64> { 1, 3 } << refused << true;
        // A session error changes the message but not the outcome: the card still comes back and
        // the favourite is kept.
        QTest::newRow("refused, session over")
            << js("{'status':'error','error':'invalid_token'}") << QList<qint64> { 1, 3 }
            << u"Session expired — please sign in again."_qs << true;
    }

    void removal()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<qint64>, listed);
        QFETCH(QString, snack);
        QFETCH(bool, favouriteAfter);
        FavoritesEnv env({ favoriteRow(1, "A100", 2), favoriteRow(3, "RTX", 1) }, { 1, 3 });
        env.load();
        FakeRoute& route = env.market.fake.on("POST", "/webapi/marketplace/unfavourite_server");
        // The two markers are not sent as bodies; they select a dropped connection or a 503. The
        // remaining replies arrive with status 200, so a refusal is recognised by its body and not
        // by its status.
        if (reply == "<drop>")
            route.drop();
        else if (reply == "<503>")
            route.reply(503);
        else
            route.replyRaw(200, reply, "application/json");
        // Taken after the first load, so the check below counts just the loads the removal itself
        // causes.
        const int loads = env.loads();
        auto removal = env.controller->_removeFavorite(1);
        // Checked before the task is run to its end: the card leaves the list without waiting for
        // the answer.
        QCOMPARE(env.listed(), QList<qint64> { 3 }); // gone at once
        runTask(std::move(removal));
        QCOMPARE(env.listed(), listed);
        QCOMPARE(env.snacks.size(), 1);
        QCOMPARE(env.snacks.first().text, snack);
        QCOMPARE(env.favorites->isFavorite(1), favouriteAfter);
        QCOMPARE(env.market.fake.count("/webapi/marketplace/unfavourite_server"), 1);
        // Putting a refused card back is a local step. It must not be done by adding the favourite
        // again at the service.
        QCOMPARE(env.market.fake.count("/webapi/marketplace/favourite_server"), 0);
        // Only a lost reply reads the list again, and it has been read before the task ends.
        QCOMPARE(env.loads(), loads + (reply == "<drop>" ? 1 : 0));
        QVERIFY(!env.controller->isLoading());
    }

    void aFavouriteRemovedElsewhereIsDroppedWithoutACall()
    {
        FavoritesEnv env({ favoriteRow(1, "A100", 2), favoriteRow(3, "RTX", 1) }, { 1, 3 });
        env.load();
        // Goes past the controller, which therefore still lists server 1 although the shared
        // service no longer holds it.
        runTask(env.favorites->toggleFavorite(1));
        const int calls = env.market.fake.count("/webapi/marketplace/unfavourite_server");
        // Removal works by toggling, so a second toggle would add the favourite back. The
        // controller has to see that it is gone already and just drop the card, which leaves both
        // request counts as they were.
        runTask(env.controller->_removeFavorite(1));
        QCOMPARE(env.listed(), QList<qint64> { 3 });
        QCOMPARE(env.market.fake.count("/webapi/marketplace/unfavourite_server"), calls);
        QCOMPARE(env.market.fake.count("/webapi/marketplace/favourite_server"), 0);
        QVERIFY(!env.favorites->isFavorite(1));
    }

    void aRefusalAfterAReloadDoesNotListTwice()
    {
        FavoritesEnv env({ favoriteRow(1, "A100", 2), favoriteRow(3, "RTX", 1) }, { 1, 3 });
        env.load();
        env.market.fake.on("POST", "/webapi/marketplace/unfavourite_server")
            .replyRaw(200, js("{'status':'error','error':'server_busy'}"), "application/json")
            .held();
        auto removal = env.controller->_removeFavorite(1);
        // Makes sure the removal is on its way before the reload; server 1 has left the list at
        // this point.
        QVERIFY(env.market.fake.waitForRequests("/webapi/marketplace/unfavourite_server", 1));
        env.load(); // the service still lists it
        env.market.fake.releaseHeld();
        // The reload has already listed server 1 again when the refusal arrives. Putting the card
        // back without looking first would give 1, 1, 3.
        runTask(std::move(removal));
        QCOMPARE(env.listed(), (QList<qint64> { 1, 3 }));
    }

    void theForegroundReloadsOnlyWhenIdle()
    {
        FavoritesEnv env({ favoriteRow(1, "A100", 2) }, { 1 });
        env.market.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(
                200, marketplaceServersReply({ favoriteRow(1, "A100", 2) }), "application/json")
            .held();
        auto load = env.controller->_loadFavorites();
        QVERIFY(env.market.fake.waitForRequests("/webapi/marketplace/servers", 1));
        // A load is still waiting for its held reply, so this return to the foreground must not
        // start another one. Events are processed before the release, which gives a wrongly
        // started load the chance to show up in the count.
        env.controller->_onForeground();
        settleEvents();
        env.market.fake.releaseHeld();
        runTask(std::move(load));
        QCOMPARE(env.serverLoads(), 1);
        env.market.serveServers({ favoriteRow(1, "A100", 2) });
        // With nothing running, the same call does start a load. It hands back no task that is
        // awaited here, so the count is polled.
        env.controller->_onForeground();
        QTRY_COMPARE(env.serverLoads(), 2);
    }

    void onlyAWindowBackFromMinimisedOrHiddenReloads()
    {
        // Shortens the interface's delays for the test. The setting is static and is put back to
        // 1.0 at the end because other tests share it.
        UiTiming::setScale(0.01);
        FavoritesEnv env({ favoriteRow(1, "A100", 2) }, { 1 });
        QMainWindow window;
        // The page makes its own controller from the env's service and repository, so its requests
        // are counted by the env's fake. With true as the last argument the first load starts
        // without the test asking for it.
        auto* page = new FavoritesScreen(
            FavoritesController::Services { env.favorites, env.market.repository }, true);
        // The window takes ownership of the page, so the test does not delete it.
        window.setCentralWidget(page);
        window.show();
        QTRY_VERIFY(!page->controller()->isLoading());
        QCOMPARE(env.loads(), 1);
        QCOMPARE(page->bodyIndex(), 2);

        // A focus change alone is no return to the foreground.
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(&window, &activate);
        QEvent windowActivate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window, &windowActivate);
        settleEvents();
        QCOMPARE(env.loads(), 1);

        window.setWindowState(Qt::WindowMinimized);
        // The event carries the state the window is leaving. It is sent after the window has gone
        // back to its normal state, so a receiver comparing the two sees minimised before and not
        // minimised now.
        QWindowStateChangeEvent restored(Qt::WindowMinimized);
        window.setWindowState(Qt::WindowNoState);
        QCoreApplication::sendEvent(&window, &restored);
        QTRY_COMPARE(env.loads(), 2);
        // The load must be over before the next step, since a return to the foreground during a
        // running load starts nothing.
        QTRY_VERIFY(!page->controller()->isLoading());

        window.hide();
        window.show();
        QTRY_COMPARE(env.loads(), 3);
        UiTiming::setScale(1.0);
    }

    void aCardOpensTheDetailAndItsHeartRemoves()
    {
        UiTiming::setScale(0.01);
        FavoritesEnv env({ favoriteRow(1, "A100", 2), favoriteRow(3, "RTX", 1) }, { 1, 3 });
        QMainWindow window;
        auto* page = new FavoritesScreen(
            FavoritesController::Services { env.favorites, env.market.repository }, false);
        window.setCentralWidget(page);
        window.resize(900, 600);
        window.show();
        runTask(page->controller()->_loadFavorites());
        QTRY_COMPARE(page->bodyIndex(), 2);
        // Two favourites in total, and both available because neither row is rented.
        QCOMPARE(page->badgeTexts(), (QStringList { u"2"_qs, u"2 avail"_qs }));
        // Shared with the hook, which keeps its own reference, so the list lives as long as either
        // of them needs it.
        auto opened = std::make_shared<QList<qint64>>();
        page->setOpenDetail([opened](QWidget*, MarketplaceServer server, double, double, RenterFees,
                                std::function<void()>) {
            opened->append(server.id());
            // The coroutine lambda captures nothing on purpose: its closure is a temporary that is
            // gone once the call returns, and captures would be gone with it. Whatever needs
            // captured state is done before this line.
            return []() -> QCoro::Task<void> { co_return; }();
        });
        QListView* list = page->list();
        // Row 1 is "RTX", server 3, because "A100" sorts before it.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QTRY_COMPARE(*opened, QList<qint64> { 3 });

        // The heart sits at the card's lower right corner.
        const QRect first = list->visualRect(list->model()->index(0, 0));
        // The click lands 40 pixels in from the card's right edge and 27 up from its bottom edge.
        // A change to the card's drawing has to be followed here, or the click would open the
        // detail instead.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            QPoint(first.right() - 16 - 14 - 10, first.bottom() - 5 - 12 - 10));
        QTRY_COMPARE(env.market.fake.count("/webapi/marketplace/unfavourite_server"), 1);
        // Still a single entry: a click on the heart removes the favourite and does not open the
        // detail as well.
        QCOMPARE(*opened, QList<qint64> { 3 });
        QTRY_COMPARE(page->controller()->servers().size(), std::size_t(1));
        UiTiming::setScale(1.0);
    }

    void theDetailHookReloadsOnChangeAndOnClose()
    {
        UiTiming::setScale(0.01);
        FavoritesEnv env({ favoriteRow(1, "A100", 2) }, { 1 });
        FavoritesScreen page(
            FavoritesController::Services { env.favorites, env.market.repository }, false);
        runTask(page.controller()->_loadFavorites());
        auto seen = std::make_shared<QList<double>>();
        page.setOpenDetail([seen](QWidget*, MarketplaceServer server, double mexalUsd, double,
                               RenterFees fees, std::function<void()> onChanged) {
            // The values are put into one list of doubles so that a single comparison covers the
            // server id, the rate and the four fee figures.
            seen->append({ double(server.id()), mexalUsd, fees.maxReductionPercent(),
                fees.maxPohAmount(), fees.pohBalance(), double(fees.base().size()) });
            // Called while the detail counts as open, so this reload is separate from the one made
            // when the hook's task ends.
            onChanged();
            return []() -> QCoro::Task<void> { co_return; }();
        });
        // Taken after the first load, so the expected + 2 covers just the reloads caused by the
        // detail.
        const int before = env.market.fake.count("/webapi/marketplace/favourites");
        runTask(page._openDetail(page.controller()->servers().at(0)));
        // Server 1, the rate of 0.5 and then the fees' reduction limit, amount limit, balance and
        // number of base entries; the last two are 0 here.
        QCOMPARE(*seen, (QList<double> { 1, 0.5, 50.0, 2000000.0, 0.0, 0 }));
        // One load from onChanged, one when the page closed.
        QTRY_COMPARE(env.market.fake.count("/webapi/marketplace/favourites"), before + 2);
        QTRY_VERIFY(!page.controller()->isLoading());
        UiTiming::setScale(1.0);
    }
};

// Makes the program's main(), which runs the slots above. The .moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file; without it the class's meta-object code
// would be missing at link time.
QTEST_MAIN(TestFavorites)
#include "test_favorites.moc"
