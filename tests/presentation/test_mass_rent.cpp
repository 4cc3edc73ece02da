/*
 * Checks renting a list of servers one after another, from the bare loop up to the dialog. The
 * lowest tests call runMassRent with a scripted coroutine in place of real orders, so outcomes,
 * prices and cancellation are set by hand. The middle ones drive MassRentController against a fake
 * HTTP service and read the recorded requests. The last one clicks through the dialog in a window,
 * holding replies back to look at the states in between. Server ids start at 1, so an error such
 * as "#3" names the third server of the list.
 */
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/mass_rent_controller.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/widgets/mass_rent_dialog.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/marketplace_env.h"
#include "support/server_builder.h"
#include "support/task_runner.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QCoroTimer>

#include <cmath>
#include <limits>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The ids run from 1 to count in list order, so the tests can tell from an id which position was
// tried, skipped or failed. With count 3 the ids are 1, 2 and 3.
std::vector<MarketplaceServer> usdServers(int count, double price = 1.5)
{
    std::vector<MarketplaceServer> servers;
    for (int id = 1; id <= count; ++id)
        servers.push_back(ServerBuilder(id).onDemand(u"USD-Blockchain"_qs, price).build());
    return servers;
}

// A scripted rentOne that answers on a later turn of the event loop and records what it got.
struct Script {
    QList<MassRentOutcome> outcomes; // by attempt; success once they run out
    QList<qint64> attempted;
    QList<double> prices;
    // Raised when a call starts and lowered only after its sleep, so a second call that began
    // meanwhile would push maxInFlight to 2.
    int inFlight = 0;
    int maxInFlight = 0;
    // Called before the coroutine suspends, with the zero-based attempt. This lets a test change
    // something, such as the cancel flag, at a moment when an order is surely under way.
    std::function<void(int attempt)> whileInFlight;
};

// The parameters are taken by value because the coroutine suspends: its frame then holds its own
// script and server, whatever the caller does with its copies in the meantime.
QCoro::Task<MassRentOutcome> scriptedRent(
    std::shared_ptr<Script> script, MarketplaceServer server, double price)
{
    // The attempt number is read before the id is appended, so the first call gets 0 and lines up
    // with outcomes[0].
    const int attempt = int(script->attempted.size());
    script->attempted.append(server.id());
    script->prices.append(price);
    script->maxInFlight = std::max(script->maxInFlight, ++script->inFlight);
    if (script->whileInFlight)
        script->whileInFlight(attempt);
    // Without a real suspension each call would finish before the next could start, and
    // maxInFlight would stay at 1 even for a loop that did not wait for its orders.
    co_await QCoro::sleepFor(1ms);
    --script->inFlight;
    MassRentOutcome outcome = MassRentOutcome::success();
    if (attempt < script->outcomes.size())
        outcome = script->outcomes.at(attempt);
    co_return outcome;
}

MassRentOne rentWith(std::shared_ptr<Script> script)
{
    // This lambda is a plain function that hands its captured pointer to scriptedRent as an
    // argument. Were the lambda itself a coroutine, its captures would live in the lambda object
    // and not in the coroutine frame, and would be lost if that object went first.
    return [script](MarketplaceServer server, double price) {
        return scriptedRent(script, std::move(server), price);
    };
}

// One call of runMassRent with its callbacks wired to values the test can reach. Set up script and
// cancelled before run(), which blocks until the tally is there.
struct Run {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    std::shared_ptr<int> progress = std::make_shared<int>(0);

    MassRentTally run(std::vector<MarketplaceServer> servers,
        std::function<double(const MarketplaceServer&)> priceFor = {})
    {
        // With no price function the server's own on-demand USD price is used, 1.5 for usdServers
        // by default.
        if (!priceFor)
            priceFor = [](const MarketplaceServer& s) { return s.onDemandUsd(); };
        // Local copies of the pointers are captured instead of this, so the callbacks do not
        // depend on the Run object.
        auto cancelled = this->cancelled;
        auto progress = this->progress;
        return runTask(runMassRent(
            rentWith(script), [cancelled] { return *cancelled; }, [progress] { ++*progress; },
            priceFor, std::move(servers)));
    }
};

// The order route of the fake service, each attempt answered in turn.
QByteArray completed() { return js("{'status':'completed'}"); }

} // namespace

// Tests from the bare loop up to the dialog. The slots ending in _data supply the rows for the
// slot of the same name, which runs once per row.
class TestMassRent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so events left over from the
    // previous one are handled before the next begins.
    void init() { settleEvents(); }

    void outcomesAreCountedApartAndOneOrderIsInFlight()
    {
        Run r;
        // One outcome for each server, in order. A pending order counts as rented, which gives 2
        // with the success. The failure without a message still gets an entry in errors, with the
        // plain word "failed". The unknown one adds to neither failed nor errors.
        r.script->outcomes = { MassRentOutcome::success(), MassRentOutcome::pending(),
            MassRentOutcome::failure(u"Insufficient balance"_qs),
            MassRentOutcome { MassRentStatus::failure, std::nullopt },
            MassRentOutcome::unknown(u"Connection lost"_qs) };
        const MassRentTally tally = r.run(usdServers(5));
        QCOMPARE(tally.rented, 2);
        QCOMPARE(tally.failed, 2);
        QCOMPARE(tally.unknown, 1);
        QCOMPARE(tally.cancelled, 0);
        QCOMPARE(tally.errors, (QStringList { u"#3: Insufficient balance"_qs, u"#4: failed"_qs }));
        QCOMPARE(*r.progress, 5);
        QCOMPARE(r.script->attempted, (QList<qint64> { 1, 2, 3, 4, 5 }));
        // Five orders were sent, yet never two at once: the loop waits for an answer before it
        // starts the next order.
        QCOMPARE(r.script->maxInFlight, 1);
    }

    void unusablePricesFailWithoutSending_data()
    {
        // A comparison such as price <= 0 would catch the first two rows but let NaN and infinity
        // through, which is why both have a row of their own.
        QTest::addColumn<double>("price");
        QTest::newRow("missing (0)") << 0.0;
        QTest::newRow("negative") << -2.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void unusablePricesFailWithoutSending()
    {
        QFETCH(double, price);
        Run r;
        // Only server 2 gets the bad price. Servers 1 and 3 around it must still be tried at 4.25,
        // so one unusable price neither stops the run nor shifts the prices of the others.
        const MassRentTally tally = r.run(usdServers(3),
            [price](const MarketplaceServer& s) { return s.id() == 2 ? price : 4.25; });
        QCOMPARE(r.script->attempted, (QList<qint64> { 1, 3 }));
        QCOMPARE(r.script->prices, (QList<double> { 4.25, 4.25 }));
        QCOMPARE(tally.rented, 2);
        QCOMPARE(tally.failed, 1);
        QCOMPARE(tally.errors, QStringList { u"#2: invalid price"_qs });
        // The server that was not sent still moves the progress on, so the count reaches 3
        // although only two orders went out.
        QCOMPARE(*r.progress, 3);
    }

    void cancelDuringAnOrderLetsItFinishAndCountsTheRest()
    {
        Run r;
        auto cancelled = r.cancelled;
        // Attempt 1 is the second order. The flag turns true while that order is under way, so the
        // loop can notice it only before the third.
        r.script->whileInFlight = [cancelled](int attempt) {
            if (attempt == 1)
                *cancelled = true;
        };
        const MassRentTally tally = r.run(usdServers(5));
        QCOMPARE(r.script->attempted, (QList<qint64> { 1, 2 }));
        // The order in progress at the cancel is still awaited and counted as rented. Of five
        // servers two were tried, which leaves 5 - 2 = 3 cancelled, and these do not move the
        // progress.
        QCOMPARE(tally.rented, 2);
        QCOMPARE(tally.cancelled, 3);
        QCOMPARE(*r.progress, 2);
        QVERIFY(MassRentController::summary(tally, 5, 5).text.endsWith(u", 3 cancelled"_qs));
    }

    void parsePorts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ports"); // "port=protocol" joined by "|"
        // Commas and white space both separate entries, in runs of mixed length. An entry without
        // a colon gets tcp.
        QTest::newRow("mixed") << u"22, 8080:http  9000:udp"_qs << u"22=tcp|8080=http|9000=udp"_qs;
        // A colon with nothing after it is not the same as no colon: the protocol stays empty and
        // does not fall back to tcp.
        QTest::newRow("empty protocol") << u"8080:"_qs << u"8080="_qs;
        // An entry with more than one colon is not split at all. The whole text becomes the port,
        // with tcp as its protocol.
        QTest::newRow("three parts") << u"1:2:3"_qs << u"1:2:3=tcp"_qs;
        QTest::newRow("empty") << u""_qs << u""_qs;
        QTest::newRow("blanks and commas") << u" ,, \t"_qs << u""_qs;
        // A repeated port keeps its first place and takes the last protocol, so 22 stays ahead of
        // 80 but ends as udp.
        QTest::newRow("later overwrites in place") << u"22:tcp,80,22:udp"_qs << u"22=udp|80=tcp"_qs;
    }

    void parsePorts()
    {
        QFETCH(QString, text);
        QFETCH(QString, ports);
        QStringList seen;
        // The pairs are joined in the order they come, so the comparison checks the order as well
        // as the content.
        for (const auto& [port, protocol] : MassRentController::_parsePorts(text))
            seen.append(port + u"="_qs + protocol);
        QCOMPARE(seen.join(u"|"_qs), ports);
    }

    void summaryTexts_data()
    {
        QTest::addColumn<int>("rented");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("cancelled");
        QTest::addColumn<int>("unknown");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("attempted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("amber");
        QTest::newRow("all rented") << 3 << 0 << 0 << 0 << 3 << 3 << u"3 rented"_qs << false;
        // The skipped count is not part of the tally; it is selected minus attempted, here 5 - 3 =
        // 2. The three attempted are the 1 rented and 2 cancelled.
        QTest::newRow("skipped and cancelled")
            << 1 << 0 << 2 << 0 << 5 << 3
            << u"1 rented, 2 skipped (coin not accepted), 2 cancelled"_qs << false;
        // Two errors are present, #7 and #8, but the text quotes only the first. A failure also
        // turns the colour to amber.
        QTest::newRow("failed names the first")
            << 2 << 2 << 0 << 0 << 4 << 4 << u"2 rented, 2 failed (#7: Insufficient balance)"_qs
            << true;
        // Unknown orders may have gone through, so they are not reported as failed. The text sends
        // the user to the order list, and the colour is amber here too.
        QTest::newRow("unknown apart")
            << 1 << 0 << 0 << 2 << 3 << 3 << u"1 rented, 2 unknown — check My Orders"_qs << true;
    }

    void summaryTexts()
    {
        QFETCH(int, rented);
        QFETCH(int, failed);
        QFETCH(int, cancelled);
        QFETCH(int, unknown);
        QFETCH(int, selected);
        QFETCH(int, attempted);
        QFETCH(QString, text);
        QFETCH(bool, amber);
        MassRentTally tally;
        tally.rented = rented;
        tally.failed = failed;
        tally.cancelled = cancelled;
        tally.unknown = unknown;
        // Builds one error for each failed server, numbered from 7, as the loop itself would leave
        // them: errors and failed must agree in number.
        for (int i = 0; i < failed; ++i)
            tally.errors.append(u"#%1: Insufficient balance"_qs.arg(7 + i));
        const MassRentSummary summary = MassRentController::summary(tally, selected, attempted);
        QCOMPARE(summary.text, text);
        QCOMPARE(summary.colour, amber ? QColor(0xFF, 0xB0, 0x20) : QColor(0x46, 0xCA, 0x93));
    }

    void eachOrderCarriesAFreshKeyAndTheConfiguration()
    {
        MarketplaceEnv env;
        // An empty template list leaves nothing to pick, so the controller goes to manual mode,
        // which the manual fields below depend on.
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200, js("{'status':'ok','user_templates':[]}"), "application/json");
        env.fake.on("POST", "/webapi/create_order").replyRaw(200, completed(), "application/json");
        std::vector<MarketplaceServer> servers = usdServers(3, 2.5);
        servers.push_back(servers.front()); // the same server twice still gets a new key
        MassRentController c(env.repository, servers);
        runTask(c._loadTemplates());
        QCOMPARE(c.mode(), MassRentMode::manual);
        // The image has blanks around it, one port lacks a protocol and the remaining fields hold
        // blanks or a lone "x". The order must carry the trimmed image and tcp for port 22, an
        // empty env object, and no command key at all.
        c.setManualFields(u"  nginx:1 "_qs, u"22, 80:http"_qs, u"   "_qs, u"x"_qs, u"  "_qs);
        const std::optional<MassRentTally> tally = runTask(c._startRenting());
        QVERIFY(tally);
        QCOMPARE(tally->rented, 4);
        const QList<RecordedRequest> orders = env.fake.requests("/webapi/create_order");
        QCOMPARE(orders.size(), 4);
        QSet<QString> keys;
        static const QRegularExpression hex(u"^[0-9a-f]{32}$"_qs);
        for (const RecordedRequest& order : orders) {
            const json::Object& body = *order.jsonObject();
            const QString key = json::getString(body, "idempotency_key").value_or(QString());
            // The key must be exactly 32 lowercase hex digits. A missing key becomes an empty
            // string, which fails the pattern too.
            QVERIFY2(hex.match(key).hasMatch(), qPrintable(key));
            keys.insert(key);
            QCOMPARE(json::getString(body, "currency"), std::optional(u"USD-Blockchain"_qs));
            QCOMPARE(json::getString(body, "image"), std::optional(u"nginx:1"_qs));
            QCOMPARE(json::serialize(body.at("ports")), js("{'22':'tcp','80':'http'}"));
            QCOMPARE(json::serialize(body.at("env")), QByteArray("{}"));
            QVERIFY(!body.contains("command"));
            QCOMPARE(json::getNumber(body, "required_price"), std::optional(2.5));
        }
        // A set drops duplicates, so four entries for four orders prove that no key was used
        // twice, not even for the server listed twice.
        QCOMPARE(keys.size(), 4);
    }

    void configurationProblemsStartNothing()
    {
        MarketplaceEnv env;
        // The delay keeps the load open long enough to press Rent before the templates are there.
        // The first template has an image of blanks only, which must count as no image.
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200,
                js("{'status':'ok','user_templates':[{'name':'blank','template':{'image':'  '}},"
                   "{'name':'torch','template':{'image':'torch:2','env':{'A':''}}}]}"),
                "application/json")
            .delay(50ms);
        std::vector<MarketplaceServer> servers = usdServers(2);
        MassRentController c(env.repository, servers);
        // QCoro tasks start running when called, so the request is under way before anything waits
        // for it. The task is kept and awaited further down.
        auto load = c._loadTemplates();
        // While the templates load, Rent names the missing template.
        QCOMPARE(c.loadingTemplates(), true);
        // An empty optional means the run did not start, and formError then says why. A tally with
        // zeros would mean that it had run.
        QVERIFY(!runTask(c._startRenting()));
        QCOMPARE(c.formError(), std::optional(u"Select a template"_qs));
        runTask(std::move(load));
        QCOMPARE(c.selectedTemplate(), 0);
        QCOMPARE(c.mode(), MassRentMode::savedTemplate);
        QVERIFY(!runTask(c._startRenting()));
        QCOMPARE(c.formError(), std::optional(u"Selected template has no image"_qs));
        c.setMode(MassRentMode::manual);
        QVERIFY(!runTask(c._startRenting()));
        QCOMPARE(c.formError(), std::optional(u"Docker image is required"_qs));
        // Each of the three attempts was stopped before the network, so the service saw no order.
        QCOMPARE(env.fake.count("/webapi/create_order"), 0);
    }

    void templatesArrivingKeepAManualChoice()
    {
        MarketplaceEnv env;
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200,
                js("{'status':'ok','user_templates':[{'name':'torch','template':{'image':'t'}}]}"),
                "application/json")
            .delay(50ms);
        MassRentController c(env.repository, usdServers(1));
        auto load = c._loadTemplates();
        // The mode is chosen while the reply is still on its way. When it arrives the first
        // template is preselected, but the mode the user picked must not jump back to saved
        // templates.
        c.setMode(MassRentMode::manual);
        runTask(std::move(load));
        QCOMPARE(c.mode(), MassRentMode::manual);
        QCOMPARE(c.selectedTemplate(), 0);
    }

    void rentedServersAreNeverEligible()
    {
        // Servers 1 and 4 take USD, 3 and 4 take bitcoin. Servers 2 and 5 would qualify by coin
        // but are rented, so each coin is left with two.
        std::vector<MarketplaceServer> servers {
            ServerBuilder(1).onDemand(u"USD-Blockchain"_qs, 1).build(),
            ServerBuilder(2).onDemand(u"USD-Blockchain"_qs, 1).rented().build(),
            ServerBuilder(3).onDemand(u"bitcoin"_qs, 1).build(),
            ServerBuilder(4).onDemand(u"USD-Blockchain"_qs, 1).onDemand(u"bitcoin"_qs, 1).build(),
            ServerBuilder(5)
                .onDemand(u"USD-Blockchain"_qs, 1)
                .onDemand(u"bitcoin"_qs, 1)
                .rented()
                .build(),
        };
        // No repository is needed here, since eligible() is asked only about the list that was
        // passed in.
        MassRentController c(nullptr, servers);
        QCOMPARE(c.eligible(MassRentCoin::usd).size(), std::size_t(2));
        QCOMPARE(c.eligible(MassRentCoin::btc).size(), std::size_t(2));
        QCOMPARE(c.eligible(MassRentCoin::mexal).size(), std::size_t(0));
    }

    // The second order's reply is lost after the service read it: that order went out once, is
    // counted unknown, and the run goes on.
    void aLostReplyIsCountedUnknown()
    {
        MarketplaceEnv env;
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200, js("{'status':'ok','user_templates':[]}"), "application/json");
        // The answers are used in the order written: completed, connection dropped, completed.
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, completed(), "application/json")
            .drop()
            .replyRaw(200, completed(), "application/json");
        MassRentController c(env.repository, usdServers(3, 2.5));
        runTask(c._loadTemplates());
        c.setManualFields(u"nginx"_qs, u"22"_qs, QString(), QString(), QString());
        const std::optional<MassRentTally> tally = runTask(c._startRenting());
        QVERIFY(tally);
        QCOMPARE(tally->rented, 2);
        QCOMPARE(tally->unknown, 1);
        // Three requests for three servers show that the lost order was not sent again. A second
        // try could rent and pay for the same server twice.
        QCOMPARE(env.fake.count("/webapi/create_order"), 3);
        QCOMPARE(MassRentController::summary(*tally, 3, 3).text,
            u"2 rented, 1 unknown — check My Orders"_qs);
    }

    void dialogRunsClosesAndReportsOnTheWindow()
    {
        // Shortens the UI's timings so that the test does not wait for them at full length. The
        // scale is global, which is why the end of the test sets it back to 1.
        UiTiming::setScale(0.01);
        MarketplaceEnv env;
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200, js("{'status':'ok','user_templates':[]}"), "application/json");
        // Both replies are held until the test releases them. Between the two releases the dialog
        // stands still in a known state, with one order on its way.
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, completed(), "application/json")
            .held()
            .replyRaw(
                200, js("{'status':'error','error':'insufficient_balance'}"), "application/json")
            .held();
        QMainWindow window;
        window.resize(900, 700);
        window.setCentralWidget(new QWidget);
        window.show();
        std::vector<MarketplaceServer> servers = usdServers(3);
        // This server takes only bitcoin. It makes the list four long with three that accept USD,
        // and turns up at the end as the one skipped.
        servers.push_back(ServerBuilder(9).onDemand(u"bitcoin"_qs, 1).build());
        // The outer optional is filled once the dialog's coroutine has ended, the inner one is
        // what the dialog returned. So "still open" and "closed without a result" can be told
        // apart.
        auto result = std::make_shared<std::optional<std::optional<MassRentResult>>>();
        // The lambda captures nothing and takes all it needs as parameters, because the lambda
        // object is gone after this statement while its coroutine goes on.
        [[maybe_unused]] auto driver
            = [](QWidget* context, std::shared_ptr<MarketplaceRepository> repository,
                  std::vector<MarketplaceServer> list,
                  std::shared_ptr<std::optional<std::optional<MassRentResult>>> out)
            -> QCoro::Task<void> {
            QCoro::Task<std::optional<MassRentResult>> dialog
                = showMassRentDialog(context, repository, std::move(list));
            std::optional<MassRentResult> shown = co_await std::move(dialog);
            out->emplace(shown);
        }(window.centralWidget(), env.repository, servers, result);
        OverlayDialog* dialog = window.findChild<OverlayDialog*>();
        QVERIFY(dialog);
        auto* body = dialog->findChild<MassRentDialog*>();
        QTRY_VERIFY(!body->controller()->loadingTemplates());
        QCOMPARE(body->countLine()->text(), u"3 of 4 accept USD"_qs);
        QCOMPARE(body->rentButton()->text(), u"Rent selected (3)"_qs);
        // The coin and the mode are the app's choice chips, the chosen one selected.
        QVERIFY(body->coinButton(MassRentCoin::usd)->isSelected());
        QVERIFY(body->modeButton(MassRentMode::manual)->isSelected());
        QVERIFY(!body->modeButton(MassRentMode::savedTemplate)->isSelected());
        QTest::mouseClick(body->coinButton(MassRentCoin::btc), Qt::LeftButton);
        QCOMPARE(body->countLine()->text(), u"1 of 4 accept BTC"_qs);
        QVERIFY(body->coinButton(MassRentCoin::btc)->isSelected());
        QVERIFY(!body->coinButton(MassRentCoin::usd)->isSelected());
        QTest::mouseClick(body->coinButton(MassRentCoin::usd), Qt::LeftButton);
        QCOMPARE(body->countLine()->text(), u"3 of 4 accept USD"_qs);

        // Neither the scrim nor Esc closes it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(dialog, Qt::Key_Escape);
        settleEvents();
        QVERIFY(!dialog->isClosing());

        body->imageField()->setText(u"nginx"_qs);
        body->rentButton()->click();
        // A held request means the first order has reached the service and waits there, so the
        // checks that follow see a run in progress with nothing done yet.
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QVERIFY(body->controller()->running());
        QVERIFY(!body->closeButton()->isVisible());
        // The total is 3 and not 4: only servers that accept the chosen coin are part of the run.
        QCOMPARE(body->progressLabel()->text(), u"Renting 0 / 3..."_qs);
        env.fake.releaseHeld();
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QCOMPARE(body->progressBar()->value(), 1);
        // The second order is under way at this point. Cancelling changes the texts at once and
        // disables the button, but the run ends only when that order's reply is released.
        body->cancelButton()->click();
        QCOMPARE(body->progressLabel()->text(), u"Cancelling after current server..."_qs);
        QCOMPARE(body->cancelButton()->text(), u"Cancelling..."_qs);
        QVERIFY(!body->cancelButton()->isEnabled());
        env.fake.releaseHeld();
        QTRY_VERIFY(result->has_value());
        QVERIFY(result->value().has_value());
        QCOMPARE(result->value()->rentedCount, 1);
        SnackBarHost* snacks = SnackBarHost::of(&window);
        QTRY_VERIFY(snacks->current());
        // All four servers are accounted for: #1 rented, #9 skipped for its coin, #2 failed with
        // the service's error code turned into words, and #3 cancelled before it was sent.
        QCOMPARE(snacks->current()->message().text,
            u"1 rented, 1 skipped (coin not accepted), 1 cancelled, 1 failed "
            "(#2: Insufficient balance)"_qs);
        QCOMPARE(snacks->current()->message().kind, SnackBarKind::Warning);
        QCOMPARE(env.fake.count("/webapi/create_order"), 2);
        UiTiming::setScale(1.0);
    }
};

QTEST_MAIN(TestMassRent)
#include "test_mass_rent.moc"
