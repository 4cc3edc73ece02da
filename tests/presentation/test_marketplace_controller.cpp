/*
 * Runs the marketplace controller against a scripted fake service and temporary preferences, and
 * checks what it shows, stores, sends and reports. An environment serves four rows, builds the
 * controller with a wait function that records instead of sleeping, and can finish a first load
 * before the test acts. A test then scripts replies for a path, runs the controller's coroutines
 * and reads back the visible ids, markers, pending writes, request counts and snacks. Replies must
 * be scripted before the call that uses them, and a later script for the same path takes the place
 * of the earlier one. Separate services built on the same preferences show what was really stored.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "presentation/controllers/marketplace_controller.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/marketplace_env.h"
#include "support/request_outcome.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// QSignalSpy keeps signal arguments as QVariant; this declaration lets the tests take the snack
// back out with value<MarketplaceSnack>(). It has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(MarketplaceSnack)

namespace {

// A server row priced in USD per day; `extra` adds members such as ",'rented':true".
QByteArray marketRow(int id, double usdPerDay, const char* extra = "")
{
    // marketRow(1, 24) gives server 1 a price of 24 in USD and 48 in MEXAL. The extra text lands
    // right behind the coin list, so it must begin with its own comma; left empty, it still gives
    // valid JSON. The owner is 9 in every row, which the test for the user's own servers relies
    // on.
    return js(
        "{'id':%1,'owner':9,'specs':{'gpu':'RTX 4090'},'price':{'on_demand':{'USD-Blockchain':%2,"
        "'MEXAL-Blockchain':%3}},'allowed_coins':['USD-Blockchain','MEXAL-Blockchain']%4}")
        .replace("%1", QByteArray::number(id))
        .replace("%2", QByteArray::number(usdPerDay))
        .replace("%3", QByteArray::number(usdPerDay * 2))
        .replace("%4", js(extra));
}

const QByteArray okReply = js("{'status':'ok'}");

// Adds a controller, and a record of its waits between price retries, to the shared marketplace
// environment.
struct MarketplaceControllerEnv : MarketplaceEnv {
    std::vector<std::chrono::milliseconds> priceWaits;
    std::unique_ptr<MarketplaceController> controller;

    // Server 3 is rented and the default filters hide it. A plain load therefore holds four
    // servers but shows three: 1, 2 and 4.
    MarketplaceControllerEnv()
        : MarketplaceEnv({ marketRow(1, 24), marketRow(2, 48), marketRow(3, 12, ",'rented':true"),
            marketRow(4, 36) })
    {
    }
    // Drops the controller while the wait record and the base's fake service and preferences still
    // exist, so that nothing it does while going away reaches a destroyed object.
    ~MarketplaceControllerEnv() { controller.reset(); }

    void serveList(const char* path, const char* key, const QList<int>& ids)
    {
        serveIdList(path, key, ids);
    }

    // A second call destroys the earlier controller, so a reference returned before is no longer
    // valid. Nothing is loaded yet; tests that need to script replies or attach spies before the
    // first load start here.
    MarketplaceController& make()
    {
        auto* waits = &priceWaits;
        controller = std::make_unique<MarketplaceController>(
            services(), [waits](std::chrono::milliseconds wait) {
                // The wait is noted and a finished task returned, so retries that would take
                // seconds run at once while their lengths can still be checked.
                waits->push_back(wait);
                return finishedTask();
            });
        return *controller;
    }

    // The usual start of a test: a controller whose first load has ended. Replies meant for that
    // first load have to be scripted before this call.
    MarketplaceController& loaded()
    {
        MarketplaceController& c = make();
        runTask(c._loadData());
        return c;
    }
};

// Lists the rows shown so far, in display order. With more than one page of results this is
// shorter than filteredCount().
QList<qint64> visibleIds(const MarketplaceController& c)
{
    QList<qint64> ids;
    for (qsizetype i = 0; i < c.visibleCount(); ++i)
        ids.append(c.visibleAt(i).id());
    return ids;
}

} // namespace

class TestMarketplaceController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<MarketplaceSnack>(); }

    void loadJoinsEverythingAndRunsThePipeline()
    {
        MarketplaceControllerEnv env;
        env.serveList("blacklist", "blacklisted_servers", { 2 });
        env.serveList("pinned", "pinned_servers", { 4 });
        MarketplaceController& c = env.make();
        // Attached between building and loading, so it sees exactly what the first load emits.
        QSignalSpy fade(&c, &MarketplaceController::fadeIn);
        // The controller counts as loading from the start, before any load was asked for.
        QVERIFY(c.isLoading());
        runTask(c._loadData());

        QVERIFY(!c.isLoading());
        QVERIFY2(!c.error(), qPrintable(c.error().value_or(QString())));
        QCOMPARE(c.allServers().size(), std::size_t(4));
        // Rented 3 and blacklisted 2 hidden; pinned 4 first.
        QCOMPARE(visibleIds(c), (QList<qint64> { 4, 1 }));
        QCOMPARE(c.prices().mexalUsd(), 0.5);
        QCOMPARE(fade.count(), 1);
        QVERIFY(c.isBlacklisted(2));
        QVERIFY(c.isPinned(4));
    }

    void failedLoadKeepsThePreviousLists()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        // Replaces the server list reply by a failure after a good load, so that there are
        // previous lists to keep.
        env.fake.on("GET", "/webapi/marketplace/servers").reply(500);
        runTask(c._loadData());

        QVERIFY(!c.isLoading());
        QVERIFY(c.error().has_value());
        QVERIFY(!c.error()->isEmpty());
        QCOMPARE(c.allServers().size(), std::size_t(4));
        // The pipeline result survives as well: four servers less the rented one.
        QCOMPARE(c.filteredCount(), 3);

        // The next good load clears the error and replaces the old rows completely; nothing of the
        // four is merged in.
        env.serveServers({ marketRow(7, 10) });
        runTask(c._loadData());
        QVERIFY(!c.error());
        QCOMPARE(visibleIds(c), (QList<qint64> { 7 }));
    }

    void pricesFallBackAndAreRetried()
    {
        MarketplaceControllerEnv env;
        // The replies are used up in this order: three failures, then a price list.
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .reply(500)
            .reply(500)
            .reply(500)
            .replyRaw(200,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':50000,'MEXAL-Blockchain':0.25}"
                   "}"),
                "application/json");
        MarketplaceController& c = env.make();
        // Attached before the load, so it counts the changes from the load and from the retries
        // that outlive it.
        QSignalSpy list(&c, &MarketplaceController::listChanged);
        runTask(c._loadData());
        // The load's own fetch and the first two retries fail; the third retry succeeds.
        QTRY_COMPARE(c.prices().mexalUsd(), 0.25);
        // The wait grows by a second with each retry. The values are recorded, not slept.
        QCOMPARE(env.priceWaits, (std::vector<std::chrono::milliseconds> { 1s, 2s, 3s }));
        // One request from the load and three retries make four. Two of the four lead to no
        // further list change: the list is announced twice, not once per attempt.
        QCOMPARE(env.fake.count("/webapi/coins/usd/prices"), 4);
        QCOMPARE(list.count(), 2);
    }

    void pricesOfTheFirstFailureAreZeroAndLaterFailuresKeepThePrevious()
    {
        MarketplaceControllerEnv env;
        // A single scripted failure answers the load's request and the retries alike.
        env.fake.on("POST", "/webapi/coins/usd/prices").reply(500);
        MarketplaceController& c = env.make();
        runTask(c._loadData());
        // The retries go on after the load has returned, so the record is polled until the third
        // wait is in it.
        QTRY_COMPARE(env.priceWaits.size(), std::size_t(3));
        // With nothing earlier to fall back on, both coins are present with 0.0, so a lookup finds
        // an entry instead of a missing key.
        QCOMPARE(c.prices().pricesUsd(),
            (QMap<QString, double> { { u"btc"_qs, 0.0 }, { u"mexal"_qs, 0.0 } }));

        // The service's names "bitcoin" and "MEXAL-Blockchain" end up under the short keys seen
        // above. These prices are what the later failure has to preserve.
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .replyRaw(200,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':1,'MEXAL-Blockchain':2}}"),
                "application/json");
        runTask(c._loadData());
        QCOMPARE(c.prices().mexalUsd(), 2.0);
        // Now there are earlier prices, so a failure leaves 2.0 and 1.0 in place and does not go
        // back to zero.
        env.fake.on("POST", "/webapi/coins/usd/prices").reply(500);
        runTask(c._loadData());
        QCOMPARE(c.prices().mexalUsd(), 2.0);
        QCOMPARE(c.prices().btcUsd(), 1.0);
    }

    void staleLoadIsDropped()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.make();
        // The reply with server 1 is prepared but held back, which leaves the first load hanging
        // while a newer one overtakes it.
        env.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200, marketplaceServersReply({ marketRow(1, 24) }), "application/json")
            .held();
        auto first = c._loadData();
        // The first request must have arrived before the reply is changed; otherwise the first
        // load could receive the second one's rows and the test would prove nothing.
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        env.serveServers({ marketRow(2, 24) });
        runTask(c._loadData());
        QCOMPARE(visibleIds(c), (QList<qint64> { 2 }));
        // The old reply, with server 1, arrives after the newer load has finished. Running the
        // first task to its end shows that its late result changes neither the rows nor the
        // loading state.
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(first));
        QCOMPARE(visibleIds(c), (QList<qint64> { 2 }));
        QVERIFY(!c.isLoading());
    }

    void favouriteFailureIsRetriedOnlyAfterASuccessfulSync()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        // A 503 is handled like an unreachable service: the change is kept locally and remembered
        // for sending later.
        env.fake.on("POST", "/webapi/marketplace/favourite_server").reply(503);
        runTask(c._toggleFavorite(1));
        QVERIFY(c.isFavorite(1));
        // Pending writes map a server id to the wished state. The value is optional so that a
        // missing entry reads as empty and cannot be mistaken for a wish of false.
        QCOMPARE(c.pendingFavoriteWrites().value(1), std::optional<bool>(true));
        QCOMPARE(snacks.last().first().value<MarketplaceSnack>(),
            (MarketplaceSnack { u"Saved locally — could not reach server"_qs,
                MarketplaceSnackTone::warning, 1000 }));

        // Still offline: the sync fails, the local list keeps the favourite, the entry waits.
        env.fake.on("POST", "/webapi/marketplace/favourites").drop();
        const int sentBefore = env.fake.count("/webapi/marketplace/favourite_server");
        runTask(c._loadData());
        // Without a successful sync the controller cannot know what the service holds, so it sends
        // nothing and leaves the entry waiting.
        QCOMPARE(env.fake.count("/webapi/marketplace/favourite_server"), sentBefore);
        QCOMPARE(c.pendingFavoriteWrites().value(1), std::optional<bool>(true));

        // Back online: the sync says "not a favourite", so the wish is sent again and settled.
        env.serveList("favourites", "favourited_servers", {});
        env.fake.on("POST", "/webapi/marketplace/favourite_server")
            .replyRaw(200, okReply, "application/json");
        runTask(c._loadData());
        // One more request settles the entry. The marker stays set although the sync's list did
        // not contain server 1, because the user's pending wish wins over that list.
        QCOMPARE(env.fake.count("/webapi/marketplace/favourite_server"), sentBefore + 1);
        QVERIFY(c.pendingFavoriteWrites().isEmpty());
        QVERIFY(c.isFavorite(1));
    }

    void blacklistEntrySettledWhenTheSyncAgrees()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        // Same start as with favourites: the write fails as unreachable, yet the server is marked
        // and leaves the visible list at once.
        env.fake.on("POST", "/webapi/marketplace/blacklist_server").reply(503);
        runTask(c._toggleBlacklist(2));
        QVERIFY(c.isBlacklisted(2));
        QVERIFY(!visibleIds(c).contains(2));
        QCOMPARE(c.pendingBlacklistWrites().value(2), std::optional<bool>(true));

        // The service now reports server 2 as blacklisted, so the wish is already fulfilled. The
        // entry is dropped without another request, unlike the favourite above, whose list
        // disagreed.
        env.serveList("blacklist", "blacklisted_servers", { 2 });
        const int sentBefore = env.fake.count("/webapi/marketplace/blacklist_server");
        runTask(c._loadData());
        QCOMPARE(env.fake.count("/webapi/marketplace/blacklist_server"), sentBefore);
        QVERIFY(c.pendingBlacklistWrites().isEmpty());
    }

    // Each row is one action on server 1, the service's answer, and the snack expected from it.
    // The replies "<drop>" and "<503>" are marks read by the test body and are not sent as text.
    // The duration differs by action as well as by outcome: an accepted favourite shows for 1000
    // ms, an accepted pin for 2000 ms.
    void actionSnacks_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("reply"); // "" = ok
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("ms");

        // Passing the tone as an int keeps the enum out of the test data columns, which would
        // otherwise need its metatype.
        const auto tone = [](MarketplaceSnackTone t) { return static_cast<int>(t); };
        QTest::newRow("favourite") << u"favourite"_qs << QByteArray() << u"Added to favorites"_qs
                                   << tone(MarketplaceSnackTone::success) << 1000;
        // Adding to the blacklist succeeds here, although its snack uses the error tone.
        QTest::newRow("blacklist") << u"blacklist"_qs << QByteArray() << u"Added to blacklist"_qs
                                   << tone(MarketplaceSnackTone::error) << 1000;
        QTest::newRow("pin") << u"pin"_qs << QByteArray() << u"Pinned to top"_qs
                             << tone(MarketplaceSnackTone::accent) << 2000;
        // The pin limit has its own sentence; another code, as in the next row, gets the general
        // one.
        QTest::newRow("pin limit")
            << u"pin"_qs << js("{'status':'error','error':'pin_limit_reached'}")
            << u"Pin limit reached (max 15)."_qs << tone(MarketplaceSnackTone::error) << 2000;
        QTest::newRow("pin other refusal")
            << u"pin"_qs << js("{'status':'error','error':'nope'}") << u"Could not pin server."_qs
            << tone(MarketplaceSnackTone::error) << 2000;
        // The service's code goes to the log only; every refusal of a list reads one sentence.
        QTest::newRow("favourite refused")
            << u"favourite"_qs << js("{'status':'error','error':'server_gone'}")
            << u"Could not update favorites."_qs << tone(MarketplaceSnackTone::error) << 2000;
        QTest::newRow("favourite refused without a code")
            << u"favourite"_qs << js("{'status':'error'}") << u"Could not update favorites."_qs
            << tone(MarketplaceSnackTone::error) << 2000;
        QTest::newRow("blacklist locked")
            << u"blacklist"_qs << js("{'status':'error','error':'list_locked'}")
            << u"Could not update the block list."_qs << tone(MarketplaceSnackTone::error) << 2000;
        // A dropped connection leaves open whether the service acted, so the text says "may have"
        // and stays for 4000 ms. It differs from a 503, where the change counts as not received.
        QTest::newRow("favourite reply lost")
            << u"favourite"_qs << QByteArray("<drop>")
            << u"The favorite change may have gone through. Favorites now show what the server "
               "holds."_qs
            << tone(MarketplaceSnackTone::warning) << 4000;
        QTest::newRow("blacklist reply lost")
            << u"blacklist"_qs << QByteArray("<drop>")
            << u"The blacklist change may have gone through. The blacklist now shows what the "
               "server holds."_qs
            << tone(MarketplaceSnackTone::warning) << 4000;
        // An expired session is told apart from the other refusals, because signing in again is
        // what helps the user here.
        QTest::newRow("blacklist session over")
            << u"blacklist"_qs << js("{'status':'error','error':'token_expired'}")
            << u"Session expired — please sign in again."_qs << tone(MarketplaceSnackTone::error)
            << 2000;
        // The text is the same for lists and pins, but not the duration: 1000 ms here and 2000 ms
        // in the pin row below.
        QTest::newRow("blacklist unreachable") << u"blacklist"_qs << QByteArray("<503>")
                                               << u"Saved locally — could not reach server"_qs
                                               << tone(MarketplaceSnackTone::warning) << 1000;
        QTest::newRow("pin unreachable")
            << u"pin"_qs << QByteArray("<503>") << u"Saved locally — could not reach server"_qs
            << tone(MarketplaceSnackTone::warning) << 2000;
        QTest::newRow("pin reply lost")
            << u"pin"_qs << QByteArray("<drop>")
            << u"The pin change may have gone through. Pins now show what the server holds."_qs
            << tone(MarketplaceSnackTone::warning) << 4000;
    }
    void actionSnacks()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QFETCH(int, ms);

        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        // Whatever is neither favourite nor blacklist falls through to the pin path, and the
        // choice of action further down does the same.
        const QString path = action == u"favourite" ? u"/webapi/marketplace/favourite_server"_qs
            : action == u"blacklist"                ? u"/webapi/marketplace/blacklist_server"_qs
                                                    : u"/webapi/marketplace/pin_server"_qs;
        // An empty reply scripts nothing, so the environment's standard answer to the write stays
        // in force.
        if (reply == "<drop>")
            env.fake.on("POST", path).drop();
        else if (reply == "<503>")
            env.fake.on("POST", path).reply(503);
        else if (!reply.isEmpty())
            env.fake.on("POST", path).replyRaw(200, reply, "application/json");
        // Attached after the first load, so the count of one below covers the action alone.
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        if (action == u"favourite")
            runTask(c._toggleFavorite(1));
        else if (action == u"blacklist")
            runTask(c._toggleBlacklist(1));
        else
            runTask(c._togglePin(1));
        QCOMPARE(snacks.count(), 1);
        const auto snack = snacks.first().first().value<MarketplaceSnack>();
        QCOMPARE(snack.text, text);
        QCOMPARE(static_cast<int>(snack.tone), tone);
        QCOMPARE(snack.durationMs, ms);
    }

    // A reply lost after the request went out: the list is read back from the service, which
    // decides the marker; nothing is remembered to send again. When the list cannot be read,
    // the change is kept and remembered as for an unreachable service.
    void aLostListReplyReadsTheListBack_data()
    {
        // "marked" is the state the controller must show once the action has ended, and "pending"
        // whether the next load has to send the write again.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("listReply"); // "<drop>": the read fails too
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("snack");
        const QString favourites = u"The favorite change may have gone through. Favorites now "
                                   "show what the server holds."_qs;
        const QString blacklist = u"The blacklist change may have gone through. The blacklist "
                                  "now shows what the server holds."_qs;
        const QString pins
            = u"The pin change may have gone through. Pins now show what the server holds."_qs;
        const QString notes
            = u"The note may have been saved. Notes now show what the server holds."_qs;
        const QString kept = u"Saved locally — could not reach server"_qs;
        const QByteArray held = js("{'status':'ok','favourited_servers':[1]}");
        const QByteArray none = js("{'status':'ok','favourited_servers':[]}");
        const QByteArray blocked = js("{'status':'ok','blacklisted_servers':[1]}");
        const QByteArray clear = js("{'status':'ok','blacklisted_servers':[]}");
        const QByteArray pinned = js("{'status':'ok','pinned_servers':[1]}");
        const QByteArray unpinned = js("{'status':'ok','pinned_servers':[]}");
        // Notes come back in two maps, for servers and for hosts, keyed by id as text. Server 1 is
        // the one the test edits.
        const QByteArray noted
            = js("{'status':'ok','notes':{'server':{'1':'fast box'},'host':{}}}");
        const QByteArray noNote = js("{'status':'ok','notes':{'server':{},'host':{}}}");
        const QByteArray drop("<drop>");
        // The snack is the same whether the service acted or not, because the controller does not
        // judge the outcome; it shows what it read back. Just the marker differs between this row
        // and the next.
        QTest::newRow("favourite acted on")
            << u"favourites"_qs << held << true << false << favourites;
        QTest::newRow("favourite not acted on")
            << u"favourites"_qs << none << false << false << favourites;
        // With write and read both lost there is no list to trust, so the favourite stays set, is
        // remembered, and the snack is that of an unreachable service.
        QTest::newRow("favourite, read fails") << u"favourites"_qs << drop << true << true << kept;
        QTest::newRow("blacklist acted on")
            << u"blacklist"_qs << blocked << true << false << blacklist;
        QTest::newRow("blacklist not acted on")
            << u"blacklist"_qs << clear << false << false << blacklist;
        QTest::newRow("blacklist, read fails") << u"blacklist"_qs << drop << true << true << kept;
        // Pins and notes remember nothing to send again: a change only kept locally stays local
        // until the user makes it again.
        QTest::newRow("pin acted on") << u"pins"_qs << pinned << true << false << pins;
        QTest::newRow("pin not acted on") << u"pins"_qs << unpinned << false << false << pins;
        QTest::newRow("pin, read fails") << u"pins"_qs << drop << true << false << kept;
        QTest::newRow("note acted on") << u"notes"_qs << noted << true << false << notes;
        QTest::newRow("note not acted on") << u"notes"_qs << noNote << false << false << notes;
        QTest::newRow("note, read fails") << u"notes"_qs << drop << true << false << kept;
    }
    void aLostListReplyReadsTheListBack()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, listReply);
        QFETCH(bool, marked);
        QFETCH(bool, pending);
        QFETCH(QString, snack);
        // For each list the path of the write, the path that reads it back, and a reply for an
        // empty list, which the load at the end of the test uses.
        struct Marker {
            const char* write;
            const char* read;
            QByteArray emptyRead;
        };
        const QMap<QString, Marker> markers {
            { u"favourites"_qs,
                { "/webapi/marketplace/favourite_server", "/webapi/marketplace/favourites",
                    js("{'status':'ok','favourited_servers':[]}") } },
            { u"blacklist"_qs,
                { "/webapi/marketplace/blacklist_server", "/webapi/marketplace/blacklist",
                    js("{'status':'ok','blacklisted_servers':[]}") } },
            { u"pins"_qs,
                { "/webapi/marketplace/pin_server", "/webapi/marketplace/pinned",
                    js("{'status':'ok','pinned_servers':[]}") } },
            { u"notes"_qs,
                { "/webapi/marketplace/set_note", "/webapi/marketplace/notes",
                    js("{'status':'ok','notes':{'server':{},'host':{}}}") } },
        };
        // value() gives an empty Marker with null paths for an unknown key, so the names in the
        // data rows must match the keys above.
        const Marker marker = markers.value(list);
        const QString write = QString::fromLatin1(marker.write);
        const QString read = QString::fromLatin1(marker.read);
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        MarketplaceController::Handoffs handoffs;
        // Stands in for the note dialog and is reached in the note rows alone. The lambda captures
        // nothing, so the coroutine does not depend on how long the lambda object lives.
        handoffs.noteDialog = [](QString, qint64) -> QCoro::Task<std::optional<QString>> {
            co_return u"fast box"_qs;
        };
        c.setHandoffs(handoffs);
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        env.fake.on("POST", write).drop();
        if (listReply == "<drop>")
            env.fake.on("POST", read).drop();
        else
            env.fake.on("POST", read).replyRaw(200, listReply, "application/json");
        // The first load has already read the lists, so the count starts from there and the one
        // extra read below is the read-back.
        const int reads = env.fake.count(read);
        if (list == u"favourites")
            runTask(c._toggleFavorite(1));
        else if (list == u"blacklist")
            runTask(c._toggleBlacklist(1));
        else if (list == u"pins")
            runTask(c._togglePin(1));
        else
            runTask(c._editNote(1));

        // The lost write is not repeated within the action itself.
        QCOMPARE(env.fake.count(write), 1);
        QCOMPARE(env.fake.count(read), reads + 1);
        const bool isMarked = list == u"favourites" ? c.isFavorite(1)
            : list == u"blacklist"                  ? c.isBlacklisted(1)
            : list == u"pins"                       ? c.isPinned(1)
                                                    : c.hasNote(1);
        QCOMPARE(isMarked, marked);
        // Pins and notes have no pending writes to ask about, so they count as not remembered.
        const bool remembered = list == u"favourites" ? !c.pendingFavoriteWrites().isEmpty()
            : list == u"blacklist"                    ? !c.pendingBlacklistWrites().isEmpty()
                                                      : false;
        QCOMPARE(remembered, pending);
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.first().first().value<MarketplaceSnack>().text, snack);
        QCOMPARE(int(snacks.first().first().value<MarketplaceSnack>().tone),
            int(MarketplaceSnackTone::warning));

        // The next load sends nothing again unless the change was only kept locally.
        env.fake.on("POST", write).replyRaw(200, okReply, "application/json");
        // The next load is told the list is empty. That contradicts a change kept locally, so a
        // pending write has to go out again: 1 + 1 = 2 requests, and otherwise the count stays at
        // 1.
        env.fake.on("POST", read).replyRaw(200, marker.emptyRead, "application/json");
        runTask(c._loadData());
        QCOMPARE(env.fake.count(write), pending ? 2 : 1);
    }

    // A refused write is final: undone, not remembered, never sent again; a remembered write
    // whose re-send is refused is dropped.
    void refusedListWrites_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("favourites") << u"favourites"_qs;
        QTest::newRow("blacklist") << u"blacklist"_qs;
    }
    void refusedListWrites()
    {
        QFETCH(QString, list);
        const bool favourites = list == u"favourites"_qs;
        const QString write = favourites ? u"/webapi/marketplace/favourite_server"_qs
                                         : u"/webapi/marketplace/blacklist_server"_qs;
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        // These three lambdas pick the favourite or the blacklist side, so that one test body
        // states the rule for both lists.
        const auto marked
            = [&](qint64 id) { return favourites ? c.isFavorite(id) : c.isBlacklisted(id); };
        const auto pending
            = [&] { return favourites ? c.pendingFavoriteWrites() : c.pendingBlacklistWrites(); };
        const auto toggle = [&](qint64 id) {
            runTask(favourites ? c._toggleFavorite(id) : c._toggleBlacklist(id));
        };

        // A refusal is a 200 reply with an error status in its body, not an HTTP failure. That
        // difference decides between undoing a change and keeping it for later.
        env.fake.on("POST", write)
            .replyRaw(200, js("{'status':'error','error':'nope'}"), "application/json");
        toggle(1);
        // The marker is taken back and nothing is left pending, so the following load has nothing
        // to send and the count stays at 1.
        QVERIFY(!marked(1));
        QVERIFY(pending().isEmpty());
        runTask(c._loadData());
        QCOMPARE(env.fake.count(write), 1);

        // Unreachable: kept and remembered; the re-send after the next load is refused.
        env.fake.on("POST", write).reply(503);
        toggle(2);
        QVERIFY(marked(2));
        // The unreachable service leaves a pending wish for server 2, which the next load will try
        // to send.
        QCOMPARE(pending().value(2), std::optional<bool>(true));
        env.fake.on("POST", write)
            .replyRaw(200, js("{'status':'error','error':'nope'}"), "application/json");
        const int sent = env.fake.count(write);
        runTask(c._loadData());
        // The re-send happens once and is refused. That ends the matter: the entry and the marker
        // both go, and a further load leaves the count where it is.
        QCOMPARE(env.fake.count(write), sent + 1);
        QVERIFY(pending().isEmpty());
        QVERIFY(!marked(2));
        runTask(c._loadData());
        QCOMPARE(env.fake.count(write), sent + 1);
    }

    // Two taps on one marker: the local change is at once, the requests one after the other.
    void tapsOnOneMarkerAreSentInOrder_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::newRow("favourite") << u"favourite"_qs;
        QTest::newRow("blacklist") << u"blacklist"_qs;
        QTest::newRow("pin") << u"pin"_qs;
        QTest::newRow("note") << u"note"_qs;
    }
    void tapsOnOneMarkerAreSentInOrder()
    {
        QFETCH(QString, marker);
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        // The first tap sets the marker and the second removes it. The two directions have
        // separate paths, which lets the test tell the requests apart.
        QString first = u"/webapi/marketplace/favourite_server"_qs;
        QString second = u"/webapi/marketplace/unfavourite_server"_qs;
        if (marker == u"blacklist") {
            first = u"/webapi/marketplace/blacklist_server"_qs;
            second = u"/webapi/marketplace/unblacklist_server"_qs;
        } else if (marker == u"pin") {
            first = u"/webapi/marketplace/pin_server"_qs;
            second = u"/webapi/marketplace/unpin_server"_qs;
        } else if (marker == u"note") {
            first = u"/webapi/marketplace/set_note"_qs;
            second = u"/webapi/marketplace/delete_note"_qs;
        }
        // Both replies are held, so the test decides when each request ends and can look at the
        // state in between.
        env.fake.on("POST", first).replyRaw(200, okReply, "application/json").held();
        env.fake.on("POST", second).replyRaw(200, okReply, "application/json").held();
        // What the note dialog returns on the first and the second tap. The empty text means the
        // note is to be deleted; cancelling would be an optional without a value.
        QStringList entered { u"fast"_qs, QString() };
        MarketplaceController::Handoffs handoffs;
        handoffs.noteDialog = [&entered](QString, qint64) {
            // The inner lambda is the coroutine and gets the text as a parameter, because
            // parameters are copied into the coroutine's own frame. Captures would stay in the
            // temporary lambda, which is gone once this statement ends.
            return [](QString value) -> QCoro::Task<std::optional<QString>> { co_return value; }(
                                         entered.takeFirst());
        };
        c.setHandoffs(handoffs);
        // Starts the action without waiting for its end; the returned outcome tells later whether
        // it is done and whether it failed.
        const auto tap = [&] {
            if (marker == u"favourite")
                return startTask(c._toggleFavorite(1));
            if (marker == u"blacklist")
                return startTask(c._toggleBlacklist(1));
            if (marker == u"pin")
                return startTask(c._togglePin(1));
            return startTask(c._editNote(1));
        };
        const auto marked = [&] {
            return marker == u"favourite" ? c.isFavorite(1)
                : marker == u"blacklist"  ? c.isBlacklisted(1)
                : marker == u"pin"        ? c.isPinned(1)
                                          : c.hasNote(1);
        };
        // Whether the first tap had ended when the second request arrived.
        std::shared_ptr<TaskOutcome> firstTap;
        // Stays empty until the second request arrives. It is then set once, at the moment of
        // arrival, since a check made later could no longer tell which came first.
        std::optional<bool> firstDoneAtSecond;
        // Connected before the first tap so that no request is missed. The handler holds firstTap
        // by reference, and that is filled before a second request can exist.
        connect(&env.fake, &FakeService::requestReceived, &c, [&] {
            if (!firstDoneAtSecond && env.fake.count(second) == 1)
                firstDoneAtSecond = firstTap->done;
        });

        firstTap = tap();
        // The marker is set while the reply is still held, so the change does not wait for the
        // service.
        QVERIFY(marked());
        const auto secondTap = tap();
        QTRY_VERIFY(!marked());
        QVERIFY(env.fake.waitForRequests(first, 1));
        // Both paths hold their replies, so a count of one means the second request has not been
        // sent while the first is unanswered, although the marker already shows the second tap.
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(firstTap->done);
        QVERIFY(env.fake.waitForRequests(second, 1));
        // The second request left only after the first tap had ended completely.
        QCOMPARE(firstDoneAtSecond, std::optional<bool>(true));
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(secondTap->done);
        QVERIFY(!marked());
        QVERIFY(!firstTap->error && !secondTap->error);
    }

    // Two loads at once: the second does not send the first one's re-send again.
    void overlappingReconcilesSendOnce()
    {
        // Begins with a favourite that could not be sent, which leaves one pending write for both
        // loads to find.
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        const QString write = u"/webapi/marketplace/favourite_server"_qs;
        env.fake.on("POST", write).reply(503);
        runTask(c._toggleFavorite(1));
        QCOMPARE(c.pendingFavoriteWrites().value(1), std::optional<bool>(true));

        env.fake.on("POST", write).replyRaw(200, okReply, "application/json").held();
        const int sent = env.fake.count(write);
        // A second service on the same preferences does the sync part of a load. The test calls
        // the reconcile step directly, so it can place the two runs exactly.
        FavoritesService favorites(env.stores.prefs);
        QVERIFY(runTask(favorites.syncFromServer())); // the service's list: no favourite
        const auto firstLoad = startTask(c._reconcilePendingWrites(true, false));
        // Makes sure the first re-send is under way and its reply held before the second run
        // begins; otherwise the two would not overlap.
        QVERIFY(env.fake.waitForRequests(write, sent + 1));
        QVERIFY(runTask(favorites.syncFromServer())); // the second load's sync, still without it
        const auto secondLoad = startTask(c._reconcilePendingWrites(true, false));
        // One held reply means that the second run saw the entry was already being sent and left
        // it alone.
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(firstLoad->done && secondLoad->done);
        // One re-send for two runs, and the entry is settled once its reply has arrived.
        QCOMPARE(env.fake.count(write), sent + 1);
        QVERIFY(c.pendingFavoriteWrites().isEmpty());
    }

    // A sign-in after the page was built counts for "Show only my servers".
    void myServersFollowTheSignedInUser()
    {
        MarketplaceControllerEnv env;
        const char* fit = ",'mrl':100,'reliability':0.9";
        env.serveServers({ marketRow(1, 24, fit), marketRow(2, 48, fit), marketRow(4, 36, fit) });
        MarketplaceController& c = env.loaded();
        MarketplaceFilterValues::Changes mine;
        mine.showOnlyMyServers = true;
        c._updateFilters(c.filters().copyWith(mine));
        // No user is signed in yet, so no server counts as the user's own and the list is empty.
        QCOMPARE(c.filteredCount(), 0);
        // The id matches owner 9 in each served row, so all three rows show after the load.
        env.stores.prefs->setString(u"user_id"_qs, u"9"_qs);
        runTask(c._loadData());
        QCOMPARE(visibleIds(c), (QList<qint64> { 1, 2, 4 }));
        env.stores.prefs->remove(u"user_id"_qs);
        // The user id is read again by the pipeline itself: removing it empties the list without
        // another load.
        c._applyFilters();
        QCOMPARE(c.filteredCount(), 0);
    }

    void pinMovesTheServerUpAndARefusalLeavesItWhereItWas()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        QCOMPARE(visibleIds(c), (QList<qint64> { 1, 2, 4 }));
        runTask(c._togglePin(4));
        // The pinned server moves to the front, and the others keep their order behind it.
        QCOMPARE(visibleIds(c), (QList<qint64> { 4, 1, 2 }));
        // Server 4 stays pinned while the pin of server 2 is refused, so the order has to come out
        // exactly as before, with no marker left on 2.
        env.fake.on("POST", "/webapi/marketplace/pin_server")
            .replyRaw(
                200, js("{'status':'error','error':'pin_limit_reached'}"), "application/json");
        runTask(c._togglePin(2));
        QVERIFY(!c.isPinned(2));
        QCOMPARE(visibleIds(c), (QList<qint64> { 4, 1, 2 }));
    }

    // Each row gives the text entered over an existing note "old", the service's answer, the
    // snack, and the note stored afterwards. In the three failing rows "old" has to survive.
    void noteEditing_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");

        QTest::newRow("saved") << u"  fast box "_qs << QByteArray() << u"Note saved"_qs
                               << u"fast box"_qs;
        // Blanks trim to nothing, and an empty note is deleted instead of being stored as an empty
        // text.
        QTest::newRow("cleared") << u"   "_qs << QByteArray() << u"Note removed"_qs << QString();
        QTest::newRow("limit") << u"new"_qs << js("{'status':'error','error':'note_limit_reached'}")
                               << u"Note limit reached (1000)."_qs << u"old"_qs;
        // 501 characters are one over the limit. The row scripts no refusal, so the message comes
        // from the application's own check.
        QTest::newRow("too long") << QString(501, u'x') << QByteArray()
                                  << u"Note is too long (max 500)."_qs << u"old"_qs;
        QTest::newRow("expired") << u"new"_qs << js("{'status':'error','error':'token_expired'}")
                                 << u"Session expired — please sign in again."_qs << u"old"_qs;
    }
    void noteEditing()
    {
        QFETCH(QString, entered);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(QString, stored);

        MarketplaceControllerEnv env;
        // Scripted before the first load, because that load is what brings "old" into the local
        // notes.
        env.fake.on("POST", "/webapi/marketplace/notes")
            .replyRaw(200, js("{'status':'ok','notes':{'server':{'1':'old'},'host':{}}}"),
                "application/json");
        MarketplaceController& c = env.loaded();
        if (!reply.isEmpty())
            env.fake.on("POST", "/webapi/marketplace/set_note")
                .replyRaw(200, reply, "application/json");
        QString shownNote;
        MarketplaceController::Handoffs handoffs;
        // The dialog receives the note as it is now, which the test keeps to check that editing
        // starts from the stored text. As before, the answer goes into the coroutine as a
        // parameter.
        handoffs.noteDialog = [&shownNote, entered](QString current, qint64) {
            shownNote = current;
            return [](QString value) -> QCoro::Task<std::optional<QString>> { co_return value; }(
                                         entered);
        };
        c.setHandoffs(handoffs);
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        runTask(c._editNote(1));
        QCOMPARE(shownNote, u"old"_qs);
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.first().first().value<MarketplaceSnack>().text, text);
        // A fresh service on the same preferences reads what was stored, independent of anything
        // the controller holds in memory.
        auto notes = MarketplaceNotesService(env.stores.prefs);
        QCOMPARE(notes.noteFor(u"server"_qs, 1).value_or(QString()), stored);
        QCOMPARE(c.hasNote(1), !stored.isEmpty());
    }

    void cancelledNoteDialogChangesNothing()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        MarketplaceController::Handoffs handoffs;
        handoffs.noteDialog = [](QString, qint64) -> QCoro::Task<std::optional<QString>> {
            // No value means the dialog was cancelled. It has to stay distinct from an empty text,
            // which would delete the note.
            co_return std::nullopt;
        };
        c.setHandoffs(handoffs);
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        runTask(c._editNote(1));
        QCOMPARE(snacks.count(), 0);
        QCOMPARE(env.fake.count("/webapi/marketplace/set_note"), 0);
    }

    void favouritePricesAreAllRecorded()
    {
        MarketplaceControllerEnv env;
        QList<QByteArray> rows;
        QList<int> favourites;
        // Forty favourites are two pages of twenty, so recording the prices must not stop at the
        // rows on display.
        for (int id = 1; id <= 40; ++id) {
            rows.append(marketRow(id, id));
            favourites.append(id);
        }
        env.serveServers(rows);
        env.serveList("favourites", "favourited_servers", favourites);
        env.loaded();
        FavoritesService favoritesView(env.stores.prefs);
        // The recorded price is the MEXAL one, twice the USD figure: server 40 costs 40 USD and 80
        // MEXAL. Recording may go on after the load, so this polls for the last server before the
        // loop checks them all directly.
        QTRY_COMPARE(favoritesView.getLastPrice(40), std::optional<double>(80));
        for (int id = 1; id <= 40; ++id)
            QCOMPARE(favoritesView.getLastPrice(id), std::optional<double>(id * 2));
    }

    void storedViewChoices_data()
    {
        QTest::addColumn<QString>("density");
        QTest::addColumn<int>("expected");
        QTest::newRow("cards") << u"cards"_qs << static_cast<int>(MarketplaceDensity::cards);
        QTest::newRow("compact") << u"compact"_qs << static_cast<int>(MarketplaceDensity::compact);
        // The stored name has to match exactly: "Cards" with a capital is unknown and falls back
        // to the table.
        QTest::newRow("capital") << u"Cards"_qs << static_cast<int>(MarketplaceDensity::table);
        QTest::newRow("none") << QString() << static_cast<int>(MarketplaceDensity::table);
    }
    void storedViewChoices()
    {
        QFETCH(QString, density);
        QFETCH(int, expected);
        MarketplaceControllerEnv env;
        // The null text in the last row stands for a user who never chose, so the key is not
        // written at all.
        if (!density.isNull())
            env.stores.prefs->setString(u"marketplace_density"_qs, density);
        // "ram" is stored twice. Loading keeps its first position and drops the repeat, so the
        // columns become "ram", "cpu".
        env.stores.prefs->setStringList(
            u"marketplace_table_columns"_qs, { u"ram"_qs, u"cpu"_qs, u"ram"_qs });
        env.stores.prefs->setString(u"user_id"_qs, u"77"_qs);
        MarketplaceController& c = env.make();
        runTask(c._loadDensity());
        QCOMPARE(static_cast<int>(c.density()), expected);
        QCOMPARE(c.visibleColumns(), (QStringList { u"ram"_qs, u"cpu"_qs }));
        QCOMPARE(c.userId(), std::optional<QString>(u"77"_qs));

        runTask(c._setDensity(MarketplaceDensity::compact));
        // The choice is written back under the same key and in the same spelling that loading
        // accepts.
        QCOMPARE(env.stores.prefs->getString(u"marketplace_density"_qs), u"compact"_qs);
    }

    void defaultsWithAnEmptyStore()
    {
        MarketplaceControllerEnv env;
        // A stored empty list is a choice of its own, to show no extra columns, and differs from
        // having nothing stored.
        env.stores.prefs->setStringList(u"marketplace_table_columns"_qs, {});
        MarketplaceController& c = env.make();
        // Before the stored choices are loaded the controller uses its defaults, the table with
        // eight columns. Loading then replaces the eight with the empty list.
        QCOMPARE(c.density(), MarketplaceDensity::table);
        QCOMPARE(c.visibleColumns().size(), 8);
        runTask(c._loadDensity());
        QVERIFY(c.visibleColumns().isEmpty());
        QCOMPARE(c.prices().unitSuffix(), u"/hr"_qs);
    }

    void currencyChangeClearsThePriceRangeOnlyWhenItChanges()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        MarketplaceFilterValues::Changes range;
        range.priceRange = RangeValues2 { 1, 2 };
        c._updateFilters(c.filters().copyWith(range));
        // USD is already the current currency, so this call changes nothing and the range of 1 to
        // 2 stays.
        c.setDisplayCurrency(DisplayCurrency::usd);
        QVERIFY(c.filters().priceRange.has_value());
        c.setDisplayCurrency(DisplayCurrency::mexal);
        QVERIFY(!c.filters().priceRange.has_value());
        c.toggleUsdEquivalent();
        // While MEXAL is shown, the USD equivalent can be switched off.
        QVERIFY(!c.prices().showUsdEquivalent());
        c.setDisplayCurrency(DisplayCurrency::usd);
        // Going to USD switches the equivalent on again, and there the toggle has no effect, as
        // the last check shows.
        QVERIFY(c.prices().showUsdEquivalent());
        c.toggleUsdEquivalent();
        QVERIFY(c.prices().showUsdEquivalent());
    }

    void resetFiltersShowsTheBlacklistAndKeepsTheSort()
    {
        MarketplaceControllerEnv env;
        env.serveList("blacklist", "blacklisted_servers", { 2 });
        MarketplaceController& c = env.loaded();
        c.setSortBy(u"price_desc"_qs);
        // The text matches no server, which proves afterwards that the reset clears the search as
        // well.
        c.setSearchText(u"zzz"_qs);
        QCOMPARE(c.filteredCount(), 0);
        c._resetAllFilters();
        QCOMPARE(c.listInput().sortBy, u"price_desc"_qs);
        // By falling price: 2 at 48, 4 at 36 and 1 at 24. Server 2 appears although it is
        // blacklisted, while the rented server 3 stays hidden.
        QCOMPARE(visibleIds(c), (QList<qint64> { 2, 4, 1 }));
    }

    void searchSubmitRemembersTrimmedText()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        c.setSearchText(u"4 "_qs);
        // Setting the text, as typing does, opens the search history; submitting below closes it.
        QVERIFY(c.showSearchHistory());
        QCOMPARE(c.filteredCount(), 0); // the blank is part of the query
        c._submitSearch(u" 4 "_qs);
        QVERIFY(!c.showSearchHistory());
        // The query keeps its blanks, just as the search field submits them; the history gets the
        // trimmed "4".
        QCOMPARE(c.searchQuery(), u" 4 "_qs);
        QTRY_COMPARE(SearchHistoryService(env.stores.prefs).getHistory(), QStringList { u"4"_qs });
        // With false as the second argument the search runs without being remembered, so the
        // history still holds just "4".
        c._submitSearch(u"rtx"_qs, false);
        QCOMPARE(SearchHistoryService(env.stores.prefs).getHistory(), QStringList { u"4"_qs });
        QCOMPARE(c.filteredCount(), 3);
    }

    void selectionsAndModes()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        QSignalSpy snacks(&c, &MarketplaceController::snack);

        c._toggleComparisonMode();
        // The fourth tap, on server 3, goes over the limit of three. It is refused with a snack
        // and does not push out an earlier choice.
        for (qint64 id : { 1, 2, 4, 3 })
            c._toggleComparisonSelection(id);
        QCOMPARE(c.comparisonIds(), (QList<qint64> { 1, 2, 4 }));
        QCOMPARE(snacks.last().first().value<MarketplaceSnack>().text,
            u"You can compare up to 3 servers"_qs);

        // The two modes exclude each other: starting to select for renting ends the comparison and
        // forgets its servers.
        c._toggleSelectionMode();
        QVERIFY(!c.comparisonMode());
        QVERIFY(c.comparisonIds().isEmpty());
        c._toggleRentSelection(1);
        // With one of three chosen, this adds the rest. The same call below, with all of them
        // chosen, clears the selection.
        c._toggleSelectAllForRent();
        QCOMPARE(c.selectedForRent(), (QList<qint64> { 1, 2, 4 }));
        QVERIFY(c.allVisibleSelected());
        c._toggleSelectAllForRent();
        QVERIFY(c.selectedForRent().isEmpty());

        // Any pipeline run ends a selection mode with nothing chosen.
        c.setSearchText(u"1"_qs);
        QVERIFY(!c.selectionMode());

        c._toggleSelectionMode();
        c._toggleRentSelection(1);
        // Server 1 is chosen, but the new text hides every row. The choice is dropped with its
        // row, and the mode ends because nothing is left.
        c.setSearchText(u"zzz"_qs);
        QVERIFY(!c.selectionMode());
        QVERIFY(c.selectedForRent().isEmpty());
    }

    void comparisonOpensInListOrderAndNeedsTwoLoadedServers()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        std::vector<qint64> opened;
        int opens = 0;
        MarketplaceController::Handoffs handoffs;
        // Records the ids in the order they are handed over and counts the calls, so a comparison
        // that must not open can be noticed.
        handoffs.comparison = [&opened, &opens](std::vector<MarketplaceServer> servers, double) {
            ++opens;
            opened.clear();
            for (const auto& s : servers)
                opened.push_back(s.id());
        };
        c.setHandoffs(handoffs);
        c._toggleComparisonMode();
        // Server 4 is chosen before server 1, yet the comparison gets 1, 4: the order of the list
        // counts, not the order of the taps.
        c._toggleComparisonSelection(4);
        QSignalSpy snacks(&c, &MarketplaceController::snack);
        // One server is not enough, so this gives the snack and does not open the comparison.
        c._openComparison();
        QCOMPARE(snacks.last().first().value<MarketplaceSnack>().text,
            u"Select at least 2 servers to compare"_qs);
        c._toggleComparisonSelection(1);
        c._openComparison();
        QCOMPARE(opened, (std::vector<qint64> { 1, 4 }));

        QCOMPARE(opens, 1);

        // Server 4 is gone after a reload: one server left is no comparison.
        env.serveServers({ marketRow(1, 24) });
        runTask(c._loadData());
        snacks.clear();
        c._openComparison();
        // The count from the earlier comparison is unchanged, so the second attempt opened nothing
        // and reported one snack.
        QCOMPARE(opens, 1);
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.last().first().value<MarketplaceSnack>(),
            (MarketplaceSnack {
                u"Select at least 2 servers to compare"_qs, MarketplaceSnackTone::warning, 1000 }));
    }

    // The dialog's result has three cases. Servers were rented: reload and leave the selection.
    // None was rented: leave the selection without a reload. Closed without a result: change
    // nothing, so the user can go on choosing.
    void massRentReloadsOnlyWhenSomethingWasRented_data()
    {
        QTest::addColumn<int>("result"); // -1 = closed without a result
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<bool>("leavesSelection");
        QTest::newRow("rented") << 2 << true << true;
        QTest::newRow("nothing") << 0 << false << true;
        QTest::newRow("closed") << -1 << false << false;
    }
    void massRentReloadsOnlyWhenSomethingWasRented()
    {
        QFETCH(int, result);
        QFETCH(bool, reloads);
        QFETCH(bool, leavesSelection);
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        std::vector<qint64> offered;
        MarketplaceController::Handoffs handoffs;
        handoffs.massRent
            = [&offered, result](
                  std::vector<MarketplaceServer> servers) -> QCoro::Task<std::optional<int>> {
            for (const auto& s : servers)
                offered.push_back(s.id());
            // The negative test value becomes an empty optional, which the controller reads as a
            // closed dialog and not as zero rented servers.
            co_return result < 0 ? std::nullopt : std::optional<int>(result);
        };
        c.setHandoffs(handoffs);
        c._toggleSelectionMode();
        c._toggleRentSelection(4);
        c._toggleRentSelection(1);
        // Taken after the first load, so a difference of one is the reload caused by renting.
        const int loadsBefore = env.fake.count("/webapi/marketplace/servers");
        runTask(c._openMassRent());
        // Chosen as 4 then 1, offered as 1 then 4, again in the order of the list.
        QCOMPARE(offered, (std::vector<qint64> { 1, 4 }));
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), loadsBefore + (reloads ? 1 : 0));
        QCOMPARE(!c.selectionMode(), leavesSelection);
    }

    void loadMoreAppendsPagesOfTwenty()
    {
        MarketplaceControllerEnv env;
        // 45 servers make pages of 20, 20 and 5, so the last page is a partial one.
        QList<QByteArray> rows;
        for (int id = 1; id <= 45; ++id)
            rows.append(marketRow(id, id));
        env.serveServers(rows);
        MarketplaceController& c = env.loaded();
        QSignalSpy appended(&c, &MarketplaceController::visibleAppended);
        QCOMPARE(c.visibleCount(), 20);
        c._onScroll(0, 1000); // far from the end
        QCOMPARE(c.visibleCount(), 20);
        // Position 800 of 1000 is already close enough to the end to bring in the next page,
        // before the user reaches it.
        c._onScroll(800, 1000);
        QCOMPARE(c.visibleCount(), 40);
        c._onScroll(1000, 1000);
        QCOMPARE(c.visibleCount(), 45);
        QVERIFY(!c.hasMore());
        QCOMPARE(appended.count(), 2);
        // The signal gives the first and the last new index, counted from zero and both included.
        // The last five rows are 40 to 44.
        QCOMPARE(appended.last().at(0).value<qsizetype>(), 40);
        QCOMPARE(appended.last().at(1).value<qsizetype>(), 44);
    }

    void detailPageClosingRefilters()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        bool rentOffered = true;
        MarketplaceController::Handoffs handoffs;
        // The first callback is the rent action, and an empty one means renting is not offered.
        // The flag starts as true so that the test fails if the page is never opened.
        handoffs.serverDetail = [&rentOffered](MarketplaceServer, std::function<void()> rent,
                                    std::function<void()>) -> QCoro::Task<void> {
            rentOffered = bool(rent);
            co_return;
        };
        c.setHandoffs(handoffs);
        // A pin made elsewhere (the detail page) shows once the page closes.
        env.stores.prefs->setStringList(u"marketplace_pins"_qs, { u"4"_qs });
        // Server 3 is hidden from the visible list because it is rented, so it is taken from all
        // servers, where it is third.
        runTask(c._openServerDetail(c.allServers()[2]));
        QVERIFY(!rentOffered); // server 3 is rented
        // The pin was written straight to the preferences, so server 4 comes first only if the
        // controller reads the pins again when the page closes.
        QCOMPARE(visibleIds(c).first(), 4);
    }

    void priceLabelsFollowTheViewChoices()
    {
        MarketplaceControllerEnv env;
        MarketplaceController& c = env.loaded();
        const MarketplaceServer& s = c.allServers()[0]; // 24 USD/day, 48 MEXAL/day, 5 % fee
        // 24 USD a day is 1.00 an hour, and the fee of 5 % makes it 1.05.
        QCOMPARE(c.prices().priceLabel(s), u"$1.05/hr"_qs);
        QSignalSpy prices(&c, &MarketplaceController::pricesChanged);
        QSignalSpy list(&c, &MarketplaceController::listChanged);
        c.setPriceUnit(PriceUnit::day);
        // The same price per day: 24 × 1.05 = 25.20. The fee is part of the label in each unit.
        QCOMPARE(c.prices().priceLabel(s), u"$25.20/day"_qs);
        QCOMPARE(list.count(), 0); // the unit only redraws
        c.setDisplayCurrency(DisplayCurrency::mexal);
        c.toggleUsdEquivalent();
        // 48 × 1.05 = 50.4, written with five decimals for MEXAL. The toggle before it has
        // switched the USD equivalent off, so the label holds the MEXAL amount alone.
        QCOMPARE(c.prices().priceLabel(s), u"50.40000 MEXAL/day"_qs);
        // The unit, the currency and the toggle each announce a price change. More than three
        // signals are allowed, fewer would leave a label out of date.
        QVERIFY(prices.count() >= 3);
    }
};

QTEST_MAIN(TestMarketplaceController)
#include "test_marketplace_controller.moc"
