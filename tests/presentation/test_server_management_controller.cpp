/*
 * Runs the server management page and its cards against a scripted fake service and checks both
 * the state they end in and the requests they sent. A test scripts its replies on a HostingEnv,
 * builds the page on that environment's repository, runs load() and then works on a card taken
 * from the page. runTask drives a coroutine to its end, while runDetached leaves one in flight so
 * that other work can overlap a held reply. Hand-offs go onto a card before the call whose dialog
 * or snack is checked, and request counts are read against a cleared log or a baseline.
 */
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "presentation/controllers/server_management_controller.h"
#include "support/hosting_env.h"
#include "support/json_text.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// Wraps a detail in the status and info envelope, for replies scripted directly with on().
// serveDetail() is given the bare info object instead.
json::Object detailReply(const char* info)
{
    return json::Object { { "status", "ok" }, { "info", jsObject(info) } };
}

// Records what a card's hand-offs were asked to do.
struct HandOffLog {
    int opened = 0;
    int closed = 0;
    QStringList snacks;
    // Filled together with snacks, so the same index in both lists describes one message.
    QList<SnackBarKind> kinds;
    // Asked when the progress dialog closes: what had happened by then.
    std::function<int()> probe;
    // Stays empty unless a probe was set before the dialog closes.
    QList<int> probedAtClose;

    // The callbacks capture this, so the log must stay at its address and alive for as long as a
    // card may still call them.
    ServerCardController::HandOffs handOffs()
    {
        // The order is positional: dialog opened, dialog closed, snack shown.
        return { [this] { ++opened; },
            [this] {
                ++closed;
                // Evaluated inside the close callback, so the number is what had happened at that
                // moment and not what the test finds later.
                if (probe)
                    probedAtClose.append(probe());
            },
            [this](const QString& text, SnackBarKind kind) {
                snacks.append(text);
                kinds.append(kind);
            } };
    }
};

// Lets a test watch a detached task. The outer optional stays empty until the task has finished;
// an empty inner one means it finished without a config. Both parameters are taken by value, so
// the coroutine frame keeps the task and the shared slot alive after the caller has moved on.
QCoro::Task<void> keep(QCoro::Task<std::optional<HostServerConfig>> task,
    std::shared_ptr<std::optional<std::optional<HostServerConfig>>> out)
{
    std::optional<HostServerConfig> value = co_await std::move(task);
    *out = value;
}

} // namespace

// Qt Test runs the private slots in turn and feeds each function from the slot of the same name
// ending in _data, if there is one. The tests build their own HostingEnv, so none depends on what
// another left behind.
class TestServerManagementController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullLoadReadsLimitsThenList();
    void fullLoadFailures_data();
    void fullLoadFailures();
    void onlyTheNewestDetailReadCounts();
    void failedDetailReadTellsAndOpensNothing();
    void silentReloadKeepsEachCardsCopy();
    void changeRunRefreshesOnSuccessAndKeepsOnFailure();
    void everyChangeEndsInItsSnack_data();
    void everyChangeEndsInItsSnack();
    void sameVisibilitySendsNothing();
    void resultsOfTheSheets();
    void cardGoneBeforeReplyChangesNothing();
};

void TestServerManagementController::fullLoadReadsLimitsThenList()
{
    HostingEnv env;
    env.fake.on("GET", "/webapi/marketplace_config")
        .reply(200, jsObject("{'status':'ok','mrl':{'min':12,'max':48}}"));
    env.serveServers(rows({ "{'id':1,'name':'a'}", "{'id':2,'name':'b'}" }));
    ServerManagementController page(env.repository);
    // The page counts as loading from construction on, before load() is called.
    QVERIFY(page.loading());
    runTask(page.load());
    QVERIFY(!page.loading());
    QVERIFY(!page.error());
    QCOMPARE(page.servers().size(), 2);
    QCOMPARE(page.cards().size(), 2);
    // Cards follow the order of the rows: index 1 is the second row, 'b'.
    QCOMPARE(page.cards()[1]->server().name, u"b"_qs);
    const QList<RecordedRequest> sent = env.fake.requests();
    // Exactly two requests, with the limits first; swapping the two reads or adding one fails
    // here.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].path, u"/webapi/marketplace_config"_qs);
    QCOMPARE(sent[1].path, u"/webapi/myservers"_qs);
}

// "how" names the fault that fullLoadFailures sets up, and "expected" is the sentence the page
// must then show.
void TestServerManagementController::fullLoadFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no token") << u"token"_qs << u"Please sign in again."_qs;
    // Worded as every tab words a service out of reach.
    QTest::newRow("lost connection")
        << u"drop"_qs << u"Could not reach the service. Check your connection and try again."_qs;
    QTest::newRow("error status") << u"status"_qs
                                  << u"The service answered with an error (502)."_qs;
    // The sentence comes from the refusal code "no_servers" that the list answers with.
    QTest::newRow("refused") << u"refuse"_qs << u"Server not found."_qs;
    QTest::newRow("unreadable reply")
        << u"unreadable"_qs << u"Something went wrong, please try again."_qs;
}

void TestServerManagementController::fullLoadFailures()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    // The "token" row passes false here, and the page then asks the user to sign in again.
    HostingEnv env(how != u"token");
    // The limits fail in every row, with a status other than the 502 used for the list. A message
    // naming 500 would show that the wrong failure reached the page.
    env.failWithStatus(u"/webapi/marketplace_config"_qs, 500);
    if (how == u"drop")
        env.dropConnection(u"/webapi/myservers"_qs);
    if (how == u"refuse")
        env.refuse(u"/webapi/myservers"_qs, "no_servers");
    if (how == u"status")
        env.failWithStatus(u"/webapi/myservers"_qs, 502);
    // Status 200 with a body that is not JSON: the request succeeds, but parsing fails.
    if (how == u"unreadable")
        env.on(u"/webapi/myservers"_qs).replyRaw(200, "not json");
    ServerManagementController page(env.repository);
    runTask(page.load());
    // A missing error becomes an empty string, so the comparison fails with a readable message and
    // no empty optional is dereferenced.
    QCOMPARE(page.error().value_or(QString()), expected);
    QVERIFY(!page.loading());
    QVERIFY(page.cards().isEmpty());
    // Failing limits fall back to the defaults without a message.
    QCOMPARE(page.limits(), defaultMarketplaceLimits);
}

// Two detail reads of one card overlap and the older one is answered last. Its late reply, 10,
// must not overwrite the newer 20.
void TestServerManagementController::onlyTheNewestDetailReadCounts()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':7,'name':'rig'}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    // value(0) gives a null pointer on an empty list, which the next check catches.
    ServerCardController* card = page.cards().value(0);
    QVERIFY(card);
    // Replies are used in order: the first read gets 10 but is held back, the second gets 20 at
    // once.
    env.fake.on("POST", "/webapi/get_my_server")
        .reply(200, detailReply("{'mrl':10}"))
        .held()
        .reply(200, detailReply("{'mrl':20}"));
    auto first = std::make_shared<std::optional<std::optional<HostServerConfig>>>();
    auto second = std::make_shared<std::optional<std::optional<HostServerConfig>>>();
    runDetached(keep(card->ensureDetail(), first));
    // The first request must have arrived before the second read starts, or the two could swap
    // replies.
    QVERIFY(env.fake.waitForRequests("/webapi/get_my_server", 1));
    QVERIFY(card->loading());
    // A call made while a read is in flight sends its own request and does not join the running
    // one.
    runDetached(keep(card->ensureDetail(), second));
    QTRY_VERIFY(second->has_value());
    QCOMPARE((*second)->value().mrl, 20);
    QCOMPARE(card->server().mrl, 20);
    // Loading follows the newest read: it is already over although the first reply is still held.
    QVERIFY(!card->loading());
    env.fake.releaseHeld();
    QTRY_VERIFY(first->has_value());
    // The overtaken read ends with an empty result, so its caller has no stale detail to act on.
    QVERIFY(!first->value().has_value());
    QCOMPARE(card->server().mrl, 20);
    // Two reads were started, so the counter stands at 2; the dropped reply does not turn it back.
    QCOMPARE(card->detailRequest(), 2);
    // Held detail: no further read.
    const int reads = env.fake.count("/webapi/get_my_server");
    QVERIFY(runTask(card->ensureDetail()).has_value());
    QCOMPARE(env.fake.count("/webapi/get_my_server"), reads);
}

void TestServerManagementController::failedDetailReadTellsAndOpensNothing()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':7,'name':'rig'}" }));
    env.dropConnection(u"/webapi/get_my_server"_qs);
    ServerManagementController page(env.repository);
    runTask(page.load());
    ServerCardController* card = page.cards().value(0);
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    // The list loaded normally and only the detail connection drops, so the failure shows as an
    // empty result and a snack.
    QVERIFY(!runTask(card->ensureDetail()).has_value());
    QVERIFY(!card->loading());
    // The flag must stay false, or the card would pass for one that holds its detail.
    QVERIFY(!card->server().detailLoaded);
    QCOMPARE(log.snacks, QStringList { u"Network error, please try again."_qs });
}

// A reload matches cards to rows by server id. Going from 1, 2, 3 to 2, 4, 1 moves b from index 1
// to 0 and a from 0 to 2, creates a card for 4 and deletes the one for 3.
void TestServerManagementController::silentReloadKeepsEachCardsCopy()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a'}", "{'id':2,'name':'b'}", "{'id':3,'name':'c'}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    // card() takes a server id, not a position.
    ServerCardController* a = page.card(1);
    ServerCardController* b = page.card(2);
    ServerCardController* c = page.card(3);
    env.serveDetail(jsObject("{'mrl':99}"));
    QVERIFY(runTask(a->ensureDetail()).has_value());
    // The detail carries no name, so the one from the list row must survive it.
    QCOMPARE(a->server().name, u"a"_qs);

    // b is reading its detail while the reload lands; c is gone; the order changes.
    env.fake.on("POST", "/webapi/get_my_server").reply(200, detailReply("{'mrl':55}")).held();
    runDetached(b->ensureDetail());
    // The count includes a's earlier read, so 2 means that b's request has arrived.
    QVERIFY(env.fake.waitForRequests("/webapi/get_my_server", 2));
    // QPointer turns null when the card is destroyed, whereas c itself would be left dangling.
    QPointer<ServerCardController> gone(c);
    env.serveServers(
        rows({ "{'id':2,'name':'b2'}", "{'id':4,'name':'d'}", "{'id':1,'name':'a2'}" }));
    runTask(page.refreshSingle());

    QCOMPARE(page.cards().size(), 3);
    QCOMPARE(page.cards()[0], b);
    QCOMPARE(page.cards()[2], a);
    // Holding its detail or reading it, a card keeps its own copy.
    QCOMPARE(a->server().mrl, 99);
    QCOMPARE(a->server().name, u"a"_qs);
    QCOMPARE(b->server().name, u"b"_qs);
    QCOMPARE(page.card(4)->server().name, u"d"_qs);
    // cards() and servers() must stay parallel: the same index means the same server in both.
    for (int i = 0; i < page.cards().size(); ++i)
        QCOMPARE(page.cards()[i]->server().id, page.servers()[i].id);
    // Polled, as the card may be deleted on a later turn of the event loop.
    QTRY_VERIFY(!gone);
    // b's read outlives the reload, and its reply still lands on the same card object.
    env.fake.releaseHeld();
    QTRY_COMPARE(b->server().mrl, 55);

    // A card without detail takes its new row.
    env.serveServers(rows({ "{'id':2,'name':'b'}", "{'id':4,'name':'d2'}" }));
    runTask(page.refreshSingle());
    QCOMPARE(page.card(4)->server().name, u"d2"_qs);
    // A held detail does not save a card: a had one, but its row is missing from the new list.
    QVERIFY(!page.card(1));
}

void TestServerManagementController::changeRunRefreshesOnSuccessAndKeepsOnFailure()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a','mrl':10}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    ServerCardController* card = page.card(1);
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    env.serveDetail(jsObject("{'mrl':10}"));
    QVERIFY(runTask(card->ensureDetail()).has_value());

    // Request counts below start from zero, without the reads made during setup.
    env.fake.clearRequests();
    env.serveServers(rows({ "{'id':1,'name':'a','mrl':30}" }));
    env.serveDetail(jsObject("{'mrl':30}"));
    runTask(card->applyMrl(qint64(30)));
    QCOMPARE(log.opened, 1);
    QCOMPARE(log.closed, 1);
    QCOMPARE(log.snacks.last(), u"Max rental length updated"_qs);
    QVERIFY(env.lastBody(u"/webapi/change_servers/rs_mrl"_qs).contains("\"mrl\":30"));
    // The page's silent reload and the card's re-identify read the list, then the detail again.
    QVERIFY(env.fake.waitForRequests("/webapi/myservers", 2));
    QVERIFY(env.fake.waitForRequests("/webapi/get_my_server", 1));
    // Polled, because applyMrl may return while the reads after a successful change are still
    // running.
    QTRY_COMPARE(card->server().mrl, 30);
    QTRY_VERIFY(card->server().detailLoaded);

    env.refuse(u"/webapi/change_servers/rs_mrl"_qs, "mrl_in_invalid_range");
    runTask(card->applyMrl(qint64(5000)));
    QCOMPARE(log.closed, 2);
    QCOMPARE(log.snacks.last(), u"Rental length is out of the allowed range."_qs);
    QCOMPARE(log.kinds.last(), SnackBarKind::Error);
    // The refused 5000 leaves no trace; the card keeps the 30 from before.
    QCOMPARE(card->server().mrl, 30);

    // With the reply lost, nobody can tell whether the change was applied, so the text says "may
    // have" and relies on the list that was read again.
    env.dropConnection(u"/webapi/change_servers/rs_mrl"_qs);
    runTask(card->applyMrl(qint64(40)));
    QCOMPARE(log.snacks.last(),
        u"The rental length change may have gone through. Your servers below are the service's "
        "latest."_qs);
}

void TestServerManagementController::everyChangeEndsInItsSnack_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("snack");
    const struct {
        const char* change;
        const char* path;
        const char* done;
        const char* lost;
    } changes[] = {
        { "visibility", "/webapi/change_servers/rs_availability", "Visibility updated",
            "The visibility change may have gone through." },
        { "rental length", "/webapi/change_servers/rs_mrl", "Max rental length updated",
            "The rental length change may have gone through." },
        { "pricing", "/webapi/change_servers/rs_pricing", "Pricing updated",
            "The price change may have gone through." },
        { "background job", "/webapi/change_servers/bg_job", "Background job updated",
            "The background job change may have gone through." },
    };
    // Four changes with three outcomes each give 12 rows, and the one added after the loop makes
    // 13.
    for (const auto& c : changes) {
        const QString change = QString::fromLatin1(c.change);
        const QString path = QString::fromLatin1(c.path);
        QTest::addRow("%s applied", c.change)
            << change << path << u"ok"_qs << QString::fromLatin1(c.done);
        QTest::addRow("%s refused", c.change)
            << change << path << u"refuse"_qs << u"Server not found."_qs;
        // The second sentence holds only when the list could be read again; the row after the loop
        // covers the other case.
        QTest::addRow("%s reply lost", c.change)
            << change << path << u"drop"_qs
            << QString(QString::fromLatin1(c.lost)
                   + u" Your servers below are the service's latest."_qs);
    }
    QTest::addRow("reply lost, list unread")
        << u"visibility"_qs << u"/webapi/change_servers/rs_availability"_qs << u"drop list"_qs
        << u"The visibility change may have gone through. The latest could not be read, so "
           "check before trying again."_qs;
}

// Each change's values live in its own task until the reply: texts typed into a sheet reach the
// request and outlast a refusal, whichever order the finished tasks are torn down in. A change
// whose reply was lost is sent once, and the progress dialog stays until the list and the card's
// detail were read again.
void TestServerManagementController::everyChangeEndsInItsSnack()
{
    QFETCH(QString, change);
    QFETCH(QString, path);
    QFETCH(QString, how);
    QFETCH(QString, snack);
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a','visibility':'public'}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    ServerCardController* card = page.card(1);
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    // Matches both "drop" and "drop list".
    const bool lost = how.startsWith(u"drop");
    if (lost)
        QVERIFY(runTask(card->ensureDetail()).has_value());
    // Baselines, because load() and the detail read above already sent requests. With one list and
    // one detail read before the change and two of each when the dialog closes, the probe gives 2
    // - 1 + 2 - 1 = 2.
    const int listReads = env.fake.count("/webapi/myservers");
    const int detailReads = env.fake.count("/webapi/get_my_server");
    log.probe = [&] {
        return env.fake.count("/webapi/myservers") - listReads
            + env.fake.count("/webapi/get_my_server") - detailReads;
    };
    if (how == u"refuse")
        env.refuse(path, "no_server");
    if (lost)
        env.dropConnection(path);
    // Set up last, since the load and the detail read above still need a working list.
    if (how == u"drop list")
        env.dropConnection(u"/webapi/myservers"_qs);
    // Texts built at run time, as a sheet's fields give them (not shared literals).
    const QString image = u"mexal/"_qs + QString::number(7) + u":latest"_qs;
    const QString command = u"./run.sh --pool "_qs + QString::number(42);
    if (change == u"visibility") {
        runTask(card->applyVisibility(ServerVisibility::hidden));
    } else if (change == u"rental length") {
        runTask(card->applyMrl(qint64(48)));
    } else if (change == u"pricing") {
        runTask(card->applyPricing(
            server_sheets::PricingResult { CoinPricing { 120, 80 }, std::nullopt, std::nullopt }));
    } else {
        runTask(card->applyBackgroundJob(
            server_sheets::BackgroundJobResult { image, command, qint64(-2) }));
        // Searches the raw body, which works as long as the JSON writer leaves the characters of
        // these texts unescaped. It also holds for the refused and lost rows, because the request
        // itself still went out.
        QVERIFY(env.lastBody(path).contains(image.toUtf8()));
        QVERIFY(env.lastBody(path).contains(command.toUtf8()));
    }
    // One open and one close whatever the outcome; a missing close would leave the progress dialog
    // standing.
    QCOMPARE(log.opened, 1);
    QCOMPARE(log.closed, 1);
    QCOMPARE(log.snacks.value(0), snack);
    // A change that may have gone through is a warning, as on the other pages; a refusal is red.
    QCOMPARE(log.kinds.value(0),
        how == u"ok"           ? SnackBarKind::Success
            : how == u"refuse" ? SnackBarKind::Error
                               : SnackBarKind::Warning);
    QCOMPARE(env.fake.count(path), 1);
    // The list and the detail, both before the dialog let go (the list alone when it failed).
    if (how == u"drop")
        QCOMPARE(log.probedAtClose, QList<int> { 2 });
    if (how == u"drop list")
        QCOMPARE(log.probedAtClose, QList<int> { 1 });
}

// Choosing the value the server already has, or handing in no value, must end before the dialog
// opens and before a request is sent.
void TestServerManagementController::sameVisibilitySendsNothing()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a','visibility':'public'}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    ServerCardController* card = page.card(1);
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    runTask(card->applyVisibility(ServerVisibility::public_));
    runTask(card->applyVisibility(std::nullopt));
    QCOMPARE(env.fake.count("/webapi/change_servers/rs_availability"), 0);
    QCOMPARE(log.opened, 0);
    // A different value does go out, which shows that the zero counts above come from the
    // comparison and not from a card that never sends.
    runTask(card->applyVisibility(ServerVisibility::hidden));
    QVERIFY(
        env.lastBody(u"/webapi/change_servers/rs_availability"_qs).contains("\"unavailability\""));
    QCOMPARE(log.snacks.last(), u"Visibility updated"_qs);
}

void TestServerManagementController::resultsOfTheSheets()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a'}" }));
    ServerManagementController page(env.repository);
    runTask(page.load());
    ServerCardController* card = page.card(1);
    QVERIFY(runTask(card->ensureDetail()).has_value());
    env.fake.clearRequests();

    // Only exactly true refreshes.
    card->applyRefreshResult(std::nullopt);
    card->applyRefreshResult(false);
    card->applyActionOutcome(ServerActionOutcome::none);
    // A request that must not happen cannot be waited for, so the event loop gets 50 ms in which a
    // wrongly started one would show up.
    QTest::qWait(50);
    QCOMPARE(env.fake.requests().size(), 0);

    card->applyRefreshResult(true);
    QVERIFY(env.fake.waitForRequests("/webapi/get_my_server", 1));
    QVERIFY(env.fake.waitForRequests("/webapi/myservers", 1));

    env.fake.clearRequests();
    // After a removal only the list is read; there is no server left whose detail could be
    // fetched.
    card->applyActionOutcome(ServerActionOutcome::removed);
    QVERIFY(env.fake.waitForRequests("/webapi/myservers", 1));
    QTest::qWait(50);
    QCOMPARE(env.fake.count("/webapi/get_my_server"), 0);

    env.fake.clearRequests();
    card->applyActionOutcome(ServerActionOutcome::changed);
    // Re-identify and the page's reload both read the list; then the detail.
    QVERIFY(env.fake.waitForRequests("/webapi/myservers", 2));
    QVERIFY(env.fake.waitForRequests("/webapi/get_my_server", 1));
    // Lets the running detail read finish, so that it cannot mix with the next step and its
    // cleared request log.
    QTRY_VERIFY(!card->loading());

    // A lost reply in the sheet: the list and the detail are read under the progress dialog, then
    // the sheet's sentence and what shows.
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    env.fake.clearRequests();
    // The log was just cleared, so the total is the number of requests sent since the outcome was
    // handed over.
    log.probe = [&] { return int(env.fake.requests().size()); };
    // The sheet supplies only the first sentence; the card adds the one about what the list now
    // shows.
    card->applyActionOutcome(ServerActionOutcome::unknown, u"The reboot may have gone through."_qs);
    // applyActionOutcome starts its work without a task to wait on, so the test polls for the
    // dialog to close.
    QTRY_COMPARE(log.closed, 1);
    QCOMPARE(log.opened, 1);
    QCOMPARE(log.probedAtClose, QList<int> { 2 });
    QCOMPARE(env.fake.count("/webapi/myservers"), 1);
    QCOMPARE(env.fake.count("/webapi/get_my_server"), 1);
    QCOMPARE(log.snacks,
        QStringList { u"The reboot may have gone through. Your servers below are the service's "
                      "latest."_qs });
    QCOMPARE(log.kinds, QList<SnackBarKind> { SnackBarKind::Warning });
}

// Destroys the page and its card while a change waits for its reply. The coroutine must not call
// the hand-offs or touch the card once the reply arrives.
void TestServerManagementController::cardGoneBeforeReplyChangesNothing()
{
    HostingEnv env;
    env.serveServers(rows({ "{'id':1,'name':'a'}" }));
    // Held by pointer so that the page can be destroyed in the middle of the test.
    auto page = std::make_unique<ServerManagementController>(env.repository);
    runTask(page->load());
    ServerCardController* card = page->card(1);
    HandOffLog log;
    card->setHandOffs(log.handOffs());
    env.fake.on("POST", "/webapi/change_servers/rs_mrl")
        .reply(200, jsObject("{'status':'ok'}"))
        .held();
    // Detached, because the reply is held and runTask would wait for it.
    runDetached(card->applyMrl(qint64(12)));
    QVERIFY(env.fake.waitForRequests("/webapi/change_servers/rs_mrl", 1));
    // From here on the raw card pointer must not be used. The log lives on, so a late hand-off
    // would be counted and fail the checks below.
    page.reset();
    env.fake.releaseHeld();
    // Gives the released reply time to be delivered before the absence of any effect is checked.
    QTest::qWait(100);
    QCOMPARE(log.opened, 1);
    // The dialog was opened before the request was sent, but its close callback belongs to the
    // card and is not called after the card is gone.
    QCOMPARE(log.closed, 0);
    QVERIFY(log.snacks.isEmpty());
}

QTEST_MAIN(TestServerManagementController)
#include "test_server_management_controller.moc"
