/*
 * Runs the earnings controller against a fake marketplace server and checks what it asks for, what
 * it keeps and how its figures are written. The load tests set up canned replies first, then build
 * a controller and start _loadData: runTask sees it through to its end, while runDetached leaves
 * it going so that the test can act on replies the server still holds. The server list comes first
 * and decides the rest, since an empty or refused list ends the load after one request. The
 * remaining tests call the summing and text functions directly, mostly from data tables, with no
 * request made.
 */
#include "platform/async.h"
#include "presentation/controllers/earnings_controller.h"
#include "support/earnings_env.h"
#include "support/json_text.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace std::chrono_literals;
using E = EarningsEnv;

namespace {

// The reward defaults to 0, so a row built from two arguments tests the payment alone.
RevenuePeriod revenueRow(const char* currency, double payment, double reward = 0)
{
    return RevenuePeriod { QString::fromLatin1(currency), payment, reward };
}

// Goes through the real JSON reader, so a key left out of the text stays absent and the reader's
// own defaults apply.
HostServer hostServer(const char* json) { return HostServer::fromJson(jsValue(json).as_object()); }

} // namespace

// QTest columns store their values in QVariant, which needs these types declared. The macro
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CoinTotals)
Q_DECLARE_METATYPE(RevenueForecast)

class TestEarningsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyListStopsTheLoad()
    {
        EarningsEnv env;
        EarningsController controller(env.earnings, env.marketplace);
        // The controller counts as loading from construction on, before _loadData is first called.
        QVERIFY(controller.loading());
        QSignalSpy loaded(&controller, &EarningsController::loaded);
        runTask(controller._loadData());
        QCOMPARE(loaded.size(), 1);
        QVERIFY(!controller.loading());
        QVERIFY(!controller.error());
        QVERIFY(controller.summary().earnings.isEmpty());
        QVERIFY(!controller.hasPrices());
        // The only request is the list itself: with no servers, neither totals, prices nor
        // per-server revenue are fetched.
        QCOMPARE(env.fake.requests().size(), 1);
    }

    void loadOrderAndSummary()
    {
        EarningsEnv env;
        env.serveServers("[{'id':1,'name':'a','rented':true},{'id':2,'name':'b'}]");
        // The two bitcoin rows must be added together, the USD amount comes as text, and the
        // reward on the USD row must end up in MEXAL.
        env.fake.on("POST", E::revenuePath)
            .reply(200,
                E::revenue("[{'currency':'bitcoin','payment_amount':0.1},{'currency':"
                           "'bitcoin','payment_amount':0.2},{'currency':'USD-Blockchain',"
                           "'payment_amount':'2.5','reward_amount':1}]"));
        env.fake.on("POST", E::forecastPath)
            .reply(200, jsValue("{'status':'ok','data':{'forecast_usd':1,'forecast_poh':100}}"));
        EarningsController controller(env.earnings, env.marketplace);
        runTask(controller._loadData());

        QStringList paths;
        for (const RecordedRequest& request : env.fake.requests())
            paths.append(request.path);
        // Only the first four places are fixed. The per-server requests come after them, so they
        // are counted rather than compared by position.
        QCOMPARE(paths.mid(0, 4),
            QStringList({ E::serversPath, E::forecastPath, E::revenuePath, E::pricesPath }));
        QCOMPARE(env.fake.count(E::byServerPath), 2);
        const HostEarningsSummary& summary = controller.summary();
        QCOMPARE(summary.btc, 0.3);
        QCOMPARE(summary.usd, 2.5);
        QCOMPARE(summary.mexal, 1.0);
        QCOMPARE(earnings_text::formatBtc(summary.btc), u"0.30000000"_qs);
        QCOMPARE(summary.earnings.size(), 2);
        QVERIFY(controller.hasPrices());
        QVERIFY(!controller.partial());
        // The rental part is the $1 of the forecast and the PoH part is 100 MEXAL at $0.02, which
        // makes $2 and a total of $3. Only server 1 is rented, hence 1 of 2.
        QCOMPARE(controller.forecastLine(),
            u"~$3.00/day ($1.00 rental + $2.00 PoH) — 1 of 2 servers active"_qs);
    }

    // Six requests at once, the seventh only once one has been answered.
    void poolHoldsSixInFlight()
    {
        EarningsEnv env;
        env.serveServerCount(8);
        // Held replies stay unanswered until releaseHeld, so each request that arrives keeps its
        // place in the pool.
        env.fake.on("POST", E::byServerPath).reply(200, E::revenue("[]")).held();
        EarningsController controller(env.earnings, env.marketplace);
        runDetached(controller._loadData());
        QVERIFY(env.fake.waitForRequests(E::byServerPath, 6));
        // Shows that a seventh request does not come. This wait has to run out in full to pass, so
        // it gets a short limit of its own.
        QVERIFY(!env.fake.waitForRequests(E::byServerPath, 7, 300));
        QCOMPARE(env.fake.heldCount(), 6);
        QCOMPARE(env.fake.releaseHeld(), 6);
        QVERIFY(env.fake.waitForRequests(E::byServerPath, 8));
        // The route goes on holding after the release, so the last two of the eight requests are
        // held in turn and need a second release.
        QTRY_COMPARE(env.fake.heldCount(), 2);
        env.fake.releaseHeld();
        QTRY_VERIFY(!controller.loading());
        // Sorted because this test is about each server being asked exactly once, not about the
        // order of arrival.
        QList<qint64> ids = env.byServerIds();
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, QList<qint64>({ 1, 2, 3, 4, 5, 6, 7, 8 }));
    }

    // Replies arrive in the reverse of the order the requests were sent; the cards keep list
    // order and each holds its own server's revenue.
    void slotsKeepListOrder()
    {
        EarningsEnv env;
        env.serveServers("[{'id':30},{'id':10},{'id':20},{'id':50},{'id':40},{'id':60},"
                         "{'id':70}]");
        FakeRoute& route = env.fake.on("POST", E::byServerPath);
        // Replies are handed out by arrival: the first request gets 1 dollar after 360 ms, the
        // sixth gets 6 dollars after 60 ms. The seventh is sent only when a place in the pool is
        // free, so it needs no delay.
        for (int j = 0; j < 7; ++j) {
            const QByteArray rows = "[{'currency':'USD-Blockchain','payment_amount':"
                + QByteArray::number(j + 1) + "}]";
            route.reply(200, E::revenue(rows.constData()))
                .delay(std::chrono::milliseconds(j < 6 ? (6 - j) * 60 : 0));
        }
        EarningsController controller(env.earnings, env.marketplace);
        runTask(controller._loadData());
        // The place at which a server's request arrived, plus one, is the amount it was answered
        // with. This ties each card to its own reply without assuming that requests arrive in list
        // order.
        const QList<qint64> arrival = env.byServerIds();
        const QList<HostEarning>& earnings = controller.summary().earnings;
        QCOMPARE(earnings.size(), 7);
        // The ids are deliberately unsorted, so sorting the cards by id would fail here just as
        // ordering them by reply would.
        const QList<qint64> listed { 30, 10, 20, 50, 40, 60, 70 };
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(earnings[i].server.id, listed[i]);
            QCOMPARE(earnings[i].usd, double(arrival.indexOf(listed[i]) + 1));
        }
    }

    // What makes the result partial; a refusal counts, so no failure reads as a true zero.
    void partialFlag_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("partial");
        // A refusal is an error inside a 200 reply, so the status alone does not reveal it. The
        // rows below pair it with plain HTTP failures.
        const QByteArray refusal = "{'status':'error','error':'database_error'}";
        // An empty path means that no route is overridden; the status and body of this row are not
        // used.
        QTest::newRow("all answered") << QString() << 200 << QByteArray() << false;
        QTest::newRow("forecast refused") << E::forecastPath << 200 << refusal << true;
        QTest::newRow("forecast failed") << E::forecastPath << 502 << QByteArray("{}") << true;
        QTest::newRow("revenue refused") << E::revenuePath << 200 << refusal << true;
        QTest::newRow("revenue failed") << E::revenuePath << 500 << QByteArray("{}") << true;
        QTest::newRow("prices failed") << E::pricesPath << 200 << refusal << true;
        QTest::newRow("server revenue refused") << E::byServerPath << 200 << refusal << true;
        QTest::newRow("server revenue failed")
            << E::byServerPath << 503 << QByteArray("{}") << true;
    }
    void partialFlag()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, partial);
        EarningsEnv env;
        env.serveServers("[{'id':1},{'id':2}]");
        env.fake.on("POST", E::byServerPath)
            .reply(200, E::revenue("[{'currency':'MEXAL-Blockchain','payment_amount':4}]"));
        if (!path.isEmpty()) {
            // Asking for a route again has to replace the replies set before. If the two
            // per-server replies were queued behind the earlier one, the second request would not
            // meet the failure.
            FakeRoute& route = env.fake.on("POST", path);
            // For the per-server call only the second server's request fails.
            if (path == E::byServerPath)
                route.reply(
                    200, E::revenue("[{'currency':'MEXAL-Blockchain','payment_amount':4}]"));
            route.reply(status, jsValue(body.constData()));
        }
        EarningsController controller(env.earnings, env.marketplace);
        runTask(controller._loadData());
        // A failure after the list has been read marks the result partial but does not set the
        // error, and both servers keep their cards.
        QVERIFY(!controller.error());
        QCOMPARE(controller.partial(), partial);
        QCOMPARE(controller.summary().earnings.size(), 2);
        // Losing the prices is the one failure here that takes hasPrices away; the others leave it
        // true.
        QCOMPARE(controller.hasPrices(), path != E::pricesPath);
        if (path == E::byServerPath) {
            // The second request to arrive was refused: its server shows no payments.
            const qint64 failedId = env.byServerIds().value(1);
            for (const HostEarning& earning : controller.summary().earnings) {
                QCOMPARE(earnings_text::coinBreakdown(earning),
                    earning.server.id == failedId ? u"No payments yet"_qs : u"4.00000 MEXAL"_qs);
            }
        }
    }

    void listFailureEndsTheLoad()
    {
        EarningsEnv env;
        env.fake.on("POST", E::serversPath)
            .reply(200, jsValue("{'status':'error','error':'db_down'}"));
        EarningsController controller(env.earnings, env.marketplace);
        QSignalSpy loaded(&controller, &EarningsController::loaded);
        runTask(controller._loadData());
        // The server's error text is shown behind a fixed "Exception: " prefix.
        QCOMPARE(controller.error(), std::optional<QString>(u"Exception: db_down"_qs));
        QVERIFY(!controller.loading());
        // The failed load must give up its in-flight mark, because a load called while another one
        // runs is ignored and the retry below would then do nothing.
        QVERIFY(!controller.loadInFlight());
        // The loaded signal stands for success only, so a listener cannot take a failed list for
        // an empty one.
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(env.fake.requests().size(), 1);

        // A retry that succeeds clears the error.
        env.serveServers("[]");
        runTask(controller._loadData());
        QVERIFY(!controller.error());
    }

    void secondLoadWhileOneRunsIsIgnored()
    {
        EarningsEnv env;
        env.serveServers("[]").held();
        EarningsController controller(env.earnings, env.marketplace);
        runDetached(controller._loadData());
        // The list reply is still held, so this call meets a running load and has to return
        // without sending anything.
        runDetached(controller._loadData());
        // The request must have arrived before the release, or there would be nothing to release
        // and the load would stay held.
        QVERIFY(env.fake.waitForRequests(E::serversPath, 1));
        env.fake.releaseHeld();
        QTRY_VERIFY(!controller.loading());
        QCOMPARE(env.fake.count(E::serversPath), 1);
    }

    void closedMidLoadDropsTheResult()
    {
        EarningsEnv env;
        env.serveServerCount(2);
        env.fake.on("POST", E::byServerPath).reply(200, E::revenue("[]")).held();
        // Allocated by hand because it is destroyed in the middle of its own load.
        auto* controller = new EarningsController(env.earnings, env.marketplace);
        runDetached(controller->_loadData());
        QVERIFY(env.fake.waitForRequests(E::byServerPath, 2));
        // Both per-server requests are open at this point, so the suspended load outlives its
        // controller. When the replies come it must not touch the controller's members; the test
        // passes if the late replies go through without a crash.
        delete controller;
        env.fake.releaseHeld();
        QTRY_COMPARE(env.fake.heldCount(), 0);
    }

    void sums_data()
    {
        QTest::addColumn<QList<RevenuePeriod>>("rows");
        QTest::addColumn<CoinTotals>("expected");
        QTest::newRow("tenths of a bitcoin") << QList<RevenuePeriod> { revenueRow("bitcoin", 0.1),
            revenueRow("bitcoin", 0.2) } << CoinTotals { 0.3, 0, 0 };
        QTest::newRow("reward goes to MEXAL")
            << QList<RevenuePeriod> { revenueRow("bitcoin", 0.001, 2) }
            << CoinTotals { 0.001, 2, 0 };
        // Each amount is rounded to cents before it is added: 0.125 becomes 0.13 and -0.375
        // becomes -0.38, which gives -0.25. Rounding halves upwards would give 0.13 - 0.37 =
        // -0.24, and halves to even 0.12 - 0.38 = -0.26. Both inputs are exact in binary, so they
        // are true halves.
        QTest::newRow("cents round half away from zero") << QList<RevenuePeriod> {
            revenueRow("USD-Blockchain", 0.125), revenueRow("USD-Blockchain", -0.375)
        } << CoinTotals { 0, 0, -0.25 };
        QTest::newRow("mexal units")
            << QList<RevenuePeriod> { revenueRow("MEXAL-Blockchain", 0.1, 0.2) }
            << CoinTotals { 0, 0.3, 0 };
        // An amount beyond 1e12 is cut to 1e12 while summing, even when the row was built directly
        // and never passed through the JSON reader.
        QTest::newRow("held amounts clamped again")
            << QList<RevenuePeriod> { revenueRow("USD-Blockchain", 5e15) }
            << CoinTotals { 0, 0, 1e12 };
        // Coin amounts are added as 64-bit counts of 1e-8, so the largest sum is about 9.22e10
        // coins. One clamped amount of 1e12 coins would be 1e20 units, far past that limit, so the
        // sum has to stop at the end of the range instead of wrapping round to the other sign.
        constexpr double most = double(std::numeric_limits<qint64>::max()) / 1e8;
        QTest::newRow("clamped amounts saturate")
            << QList<RevenuePeriod> { revenueRow("bitcoin", 1e12), revenueRow("bitcoin", 1e12),
                   revenueRow("MEXAL-Blockchain", -1e12, -1e12) }
            << CoinTotals { most, -most, 0 };
    }
    void sums()
    {
        QFETCH(QList<RevenuePeriod>, rows);
        QFETCH(CoinTotals, expected);
        const CoinTotals totals = EarningsController::_aggregateRevenue(rows);
        QCOMPARE(totals.btc, expected.btc);
        QCOMPARE(totals.mexal, expected.mexal);
        QCOMPARE(totals.usd, expected.usd);
    }

    void unknownCurrencyGoesToTheConsoleOnly()
    {
        LogCapture log;
        // ignoreMessage also fails the test when the message does not come, so these two lines
        // require one debug message per unknown row. The second row has an empty currency, which
        // leaves nothing after the colon.
        QTest::ignoreMessage(QtDebugMsg, "unknown earnings currency: ETH");
        QTest::ignoreMessage(QtDebugMsg, "unknown earnings currency: ");
        const CoinTotals totals = EarningsController::_aggregateRevenue(
            { revenueRow("ETH", 3, 0.5), revenueRow("", 1) });
        // The payments of 3 and 1 are dropped because their coin is unknown, but the reward of 0.5
        // still counts, as rewards are MEXAL whatever the row's currency. The inner parentheses
        // keep the macro from splitting at the commas.
        QCOMPARE(totals, (CoinTotals { 0, 0.5, 0 }));
        QVERIFY(log.records.empty());
    }

    void formats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("usd small") << u"usd"_qs << 0.0049 << u"0.00"_qs;
        // A small negative amount must not come out as "-0.00".
        QTest::newRow("usd negative small") << u"usd"_qs << -0.004 << u"0.00"_qs;
        QTest::newRow("usd half cent") << u"usd"_qs << 0.005 << u"0.01"_qs;
        QTest::newRow("usd") << u"usd"_qs << 1234.5 << u"1234.50"_qs;
        // Half a satoshi is written as a bare "0" and not rounded up to 0.00000001; from one
        // satoshi on, all eight decimals are shown.
        QTest::newRow("btc small") << u"btc"_qs << 5e-9 << u"0"_qs;
        QTest::newRow("btc satoshi") << u"btc"_qs << 1e-8 << u"0.00000001"_qs;
        // 0.004 would still show within five decimals, yet it reads as "0"; 0.005 is written out
        // in full.
        QTest::newRow("mexal small") << u"mexal"_qs << 0.004 << u"0"_qs;
        QTest::newRow("mexal threshold") << u"mexal"_qs << 0.005 << u"0.00500"_qs;
        QTest::newRow("mexal") << u"mexal"_qs << 12.345678 << u"12.34568"_qs;
    }
    void formats()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, text);
        // Any kind other than usd and btc is formatted as MEXAL, so a new kind in the table needs
        // a branch here.
        const QString written = kind == u"usd" ? earnings_text::formatUsd(value)
            : kind == u"btc"                   ? earnings_text::formatBtc(value)
                                               : earnings_text::formatMexal(value);
        QCOMPARE(written, text);
    }

    void forecastLine_data()
    {
        QTest::addColumn<RevenueForecast>("forecast");
        QTest::addColumn<bool>("hasPrices");
        QTest::addColumn<int>("servers");
        QTest::addColumn<QString>("line");
        // The four forecast fields are BTC, MEXAL, rental dollars and PoH in MEXAL. Without prices
        // no amount is shown, not even the rental part, which is already in dollars.
        QTest::newRow("no prices") << RevenueForecast { 1, 1, 1, 1 } << false << 1
                                   << u"Daily forecast unavailable — 1 of 1 server active"_qs;
        // 150 MEXAL at $0.02 is $3.00. The rental part of 0.004 would read as $0.00, so the line
        // leaves the split out.
        QTest::newRow("small rental, no split") << RevenueForecast { 0, 0, 0.004, 150 } << true << 3
                                                << u"~$3.00/day from 1 of 3 servers active"_qs;
        // The smallest split: $0.01 rental and 0.5 MEXAL at $0.02, also $0.01, so both parts reach
        // a full cent.
        QTest::newRow("split") << RevenueForecast {
            0, 0, 0.01, 0.5
        } << true << 3 << u"~$0.02/day ($0.01 rental + $0.01 PoH) — 1 of 3 servers active"_qs;
        // 0.0001 BTC at $50000 is $5 and 100 MEXAL at $0.02 is $2. Neither is rental or PoH, so
        // there is a total but no split.
        QTest::newRow("coins priced") << RevenueForecast { 0.0001, 100, 0, 0 } << true << 2
                                      << u"~$7.00/day from 1 of 2 servers active"_qs;
    }
    void forecastLine()
    {
        QFETCH(RevenueForecast, forecast);
        QFETCH(bool, hasPrices);
        QFETCH(int, servers);
        QFETCH(QString, line);
        HostEarningsSummary summary;
        summary.forecast = forecast;
        // Only the first server is rented. The others are online, which must not count as active.
        for (int i = 0; i < servers; ++i)
            summary.earnings.append(HostEarning {
                hostServer(i == 0 ? "{'id':1,'rented':true}" : "{'id':2,'online':true}") });
        // 50000 USD per BTC, 0.02 USD per MEXAL.
        QCOMPARE(earnings_text::forecastLine(summary, hasPrices, 50000, 0.02), line);
    }

    void cardTexts()
    {
        using namespace earnings_text;
        // An empty public name hides the private name and falls back to the id; only when the key
        // is absent is the private name used, as two lines below.
        QCOMPARE(displayName(hostServer("{'id':7,'name':'rig','public_name':''}")), u"#7"_qs);
        QCOMPARE(displayName(hostServer("{'id':7,'name':'rig','public_name':'Fast'}")), u"Fast"_qs);
        QCOMPARE(displayName(hostServer("{'id':7,'name':'rig'}")), u"rig"_qs);
        QCOMPARE(displayName(hostServer("{'id':7,'name':''}")), u"#7"_qs);

        QCOMPARE(activityPhrase({ HostEarning { hostServer("{'id':1,'online':true}") } }),
            u"0 of 1 server active"_qs);

        // Equal names are counted together in the order they first appear, the count is left out
        // for a single card, and a number in the array is read as text.
        QCOMPARE(
            summarizeGpus(hostServer("{'gpu_array':['A','B','A',3090,'A']}")), u"3x A, B, 3090"_qs);
        // An empty array counts as no answer, so the single name under specs is used instead.
        QCOMPARE(summarizeGpus(hostServer("{'gpu_array':[],'specs':{'gpu':'RTX 3080'}}")),
            u"RTX 3080"_qs);
        QCOMPARE(summarizeGpus(hostServer("{'specs':{'gpu':null}}")), u"No GPUs detected"_qs);

        // Rented wins over everything else, even over a server that reports itself offline. After
        // that online decides; connected alone means offline, and neither flag means setup is not
        // finished.
        QCOMPARE(statusFor(hostServer("{'rented':true,'online':false}")), ServerStatus::rented);
        QCOMPARE(statusFor(hostServer("{'online':true,'connected':true}")), ServerStatus::online);
        QCOMPARE(statusFor(hostServer("{'connected':true}")), ServerStatus::offline);
        QCOMPARE(statusFor(hostServer("{}")), ServerStatus::setup);

        // The amounts in HostEarning are BTC, MEXAL and USD, while the text puts MEXAL first.
        QCOMPARE(coinBreakdown(HostEarning { {}, 0.001, 12.5, 3 }),
            u"12.50000 MEXAL + 0.00100000 BTC + $3.00 USD"_qs);
        // A negative amount adds no part to the text, so a server with nothing else reads as
        // unpaid.
        QCOMPARE(coinBreakdown(HostEarning { {}, 0, -1, 0 }), u"No payments yet"_qs);
        // Two different marks: a hyphen for a negative amount, and a long dash when there are no
        // prices to work it out with.
        QCOMPARE(earnedFigure(-0.5, true), u"-"_qs);
        QCOMPARE(earnedFigure(0, true), u"$0.00"_qs);
        QCOMPARE(earnedFigure(12, false), u"—"_qs);
    }
};

// Nothing here creates a widget, so a core application is enough and no display is needed. The moc
// file is included because the class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(TestEarningsController)
#include "test_earnings_controller.moc"
