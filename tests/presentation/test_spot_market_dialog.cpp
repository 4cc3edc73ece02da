/*
 * Checks the spot market dialog against a fake service: how bids are ranked and worded, how a bid
 * change ends, and how the dialog gives way to quick deploy. Most tests build the dialog directly,
 * let its load run to the end and then call its methods, with the price prompt replaced by a ready
 * answer. Two tests open it through showSpotMarketDialog over a navigator instead, with services
 * registered beforehand. Where a state between request and reply matters, the fake service holds
 * the reply until the test releases it.
 */
#include "presentation/pages/spot_market_dialog.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/quick_deploy_controller.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/page_services.h"
#include "support/task_runner.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

// Answers in place of the price prompt without ever suspending: a number is the price entered,
// nullopt a cancelled prompt. The value is taken by copy, so the coroutine keeps its own.
QCoro::Task<std::optional<double>> quotedPrice(std::optional<double> value) { co_return value; }

// A dialog for server 7 whose first load has already ended when the constructor returns, either
// with a market or with an error. The market text is the whole reply to get_spot, so a test can
// also pass a refusal.
struct SpotMarketDialogEnv : OrdersEnv {
    // Destroyed before the OrdersEnv base, so the dialog never outlives the fake service behind
    // it.
    std::unique_ptr<SpotMarketDialog> dialog;
    // How often the dialog called back to its opener to say that the orders may have changed.
    int placed = 0;

    explicit SpotMarketDialogEnv(const char* market, double mexalUsd = 0.25)
    {
        fake.on("POST", "/webapi/marketplace/get_spot")
            .replyRaw(200, js(market), "application/json");
        // The callback writes to this object through the captured pointer, so the environment has
        // to stay where it was built.
        dialog = std::make_unique<SpotMarketDialog>(
            MarketplaceServer(7, 0, false, {}, {}, 0, { u"MEXAL-Blockchain"_qs }), 7, 40000,
            mexalUsd, [this] { ++placed; }, std::make_shared<MarketplaceRepository>(dio),
            repository);
        // Runs the event loop until the load is over, so tests can read the market or the error
        // without waiting.
        runTask(dialog->_load());
    }

    // The bids in the order the dialog ranks them, each as its amount and whether it is the user's
    // own. The raw market keeps the order of the reply.
    QList<std::pair<double, bool>> order() const
    {
        QList<std::pair<double, bool>> out;
        for (const SpotBid& b : dialog->_sortedBids())
            out.append({ b.bid, b.isMine });
        return out;
    }

    // The control of that name as the dialog shows it now (render replaces its widgets).
    QPushButton* shown(const QString& name) const
    {
        // Replaced buttons can still be found as children for a while, so hidden ones are passed
        // over. isHidden looks at the button's own state, whereas isVisible would also need the
        // dialog to be on screen.
        for (QPushButton* b : dialog->findChildren<QPushButton*>(name)) {
            if (!b->isHidden())
                return b;
        }
        return nullptr;
    }

    QString lastSnack() const
    {
        SnackBarHost* host = SnackBarHost::of(dialog.get());
        // Empty both when there is no host and when no message is showing.
        return host && host->current() ? host->current()->text() : QString();
    }
};

} // namespace

class TestSpotMarketDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test and every data row, so services registered over one test's local
    // environment are not left for the next.
    void cleanup() { ServiceRegistry::instance().clear(); }

    void mixedCoinsSortByWorth()
    {
        // 2 MEXAL are worth $0.50 at 0.25; 0.6 USD is worth more and ranks first.
        SpotMarketDialogEnv env(
            "{'status':'ok','data':{'offers':["
            "{'offer_id':1,'bid':2,'currency':'MEXAL-Blockchain','active':true},"
            "{'offer_id':2,'bid':0.6,'currency':'USD-Blockchain','active':false}],"
            "'server':{'mrl':47},'currency_rates_in_usd':{'MEXAL-Blockchain':0.25}}}");
        QVERIFY(!env.dialog->isLoading());
        QCOMPARE(env.order(), (QList<std::pair<double, bool>> { { 0.6, false }, { 2, false } }));
        // 47 / 24 is 1 with 23 left over, and the rest is dropped: days are rounded down.
        QCOMPARE(SpotMarketDialog::mrlText(env.dialog->market()->server.mrl), u"1d"_qs);
    }

    void unknownWorthSortsByAmount()
    {
        // No bitcoin rate: not every bid has a worth, so raw amounts decide.
        SpotMarketDialogEnv env("{'status':'ok','data':{'offers':["
                                "{'offer_id':1,'bid':0.5,'currency':'USD-Blockchain','my':true},"
                                "{'offer_id':2,'bid':0.001,'currency':'bitcoin'},"
                                "{'offer_id':3,'bid':2,'currency':'MEXAL-Blockchain'}],"
                                "'server':{},'currency_rates_in_usd':{}}}");
        // Ranked by worth, the 2 MEXAL and the 0.5 USD would tie at $0.50. One bid without a rate
        // switches the whole list to raw amounts, 2 then 0.5 then 0.001, whatever the coin.
        QCOMPARE(env.order(),
            (QList<std::pair<double, bool>> { { 2, false }, { 0.5, true }, { 0.001, false } }));
        // The service coin falls back to the opener's price; bitcoin has none.
        QCOMPARE(env.dialog->_bidToUsd(2, u"MEXAL-Blockchain"_qs), 0.5);
        // A coin without a rate is worth 0.0 here, not its raw amount.
        QCOMPARE(env.dialog->_bidToUsd(1, u"bitcoin"_qs), 0.0);
        // Dollars convert one to one and need no entry among the rates.
        QCOMPARE(env.dialog->_bidToUsd(3, u"USD-Blockchain"_qs), 3.0);
    }

    void texts()
    {
        // 24 is the first value worded in days; 23 stays in hours, and 0 means there is no value
        // to show.
        QCOMPARE(SpotMarketDialog::mrlText(24), u"1d"_qs);
        QCOMPARE(SpotMarketDialog::mrlText(23), u"23h"_qs);
        QCOMPARE(SpotMarketDialog::mrlText(0), u"N/A"_qs);
        // Amounts get five decimals, and the coin's name loses its "-Blockchain" ending.
        QCOMPARE(SpotMarketDialog::amountText(12.5, u"MEXAL-Blockchain"_qs), u"12.50000 MEXAL"_qs);
        QCOMPARE(SpotMarketDialog::_friendlyApiError(u"invalid_token"_qs),
            u"Session expired, please log in again"_qs);
    }

    void minimumFallsBackToPresentBid()
    {
        SpotMarketDialogEnv env("{'status':'ok','data':{'offers':["
                                "{'offer_id':1,'bid':3,'currency':'MEXAL-Blockchain','my':true},"
                                "{'offer_id':2,'bid':0.01,'currency':'bitcoin','my':true}],"
                                "'server':{'min_pricing':{'bitcoin':0.002}}}}");
        const QList<SpotBid> bids = env.dialog->market()->offers;
        // min_pricing names only bitcoin, so the MEXAL bid's own 3 is its minimum. The bitcoin bid
        // takes the listed 0.002 although it stands at 0.01.
        QCOMPARE(env.dialog->minimumFor(bids[0]), 3.0);
        QCOMPARE(env.dialog->minimumFor(bids[1]), 0.002);

        SpotBidChangeDialog modal(3, u"MEXAL-Blockchain"_qs, 3);
        // Zero, a lone point, an empty field and a number with both comma and point are refused
        // before the minimum is looked at, so they share one message.
        for (const char* bad : { "0", ".", "", "1,000.5" }) {
            modal.field()->setText(QString::fromLatin1(bad));
            modal._submit();
            QCOMPARE(modal.errorText(), u"Enter a valid price greater than 0."_qs);
        }
        // A single comma is read as the decimal sign. 2.5 is a valid number but below 3, so the
        // message is now the one about the minimum.
        modal.field()->setText(u"2,5"_qs);
        modal._submit();
        QCOMPARE(modal.errorText(), u"Minimum bid is 3.00000 MEXAL."_qs);
    }

    void changeOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("placed");
        QTest::newRow("ok") << QByteArray("{'status':'ok'}") << "Spot bid updated" << 1;
        // 601 seconds are just over 10 minutes and are rounded up to 11, so the user is not told
        // to come back too early.
        QTest::newRow("cooldown 601") << QByteArray("{'status':'error','error':"
                                                    "'can_lower_every_600_seconds',"
                                                    "'time_to_lowering':601}")
                                      << "You can lower the bid again in ~11 min" << 0;
        QTest::newRow("step") << QByteArray(
            "{'status':'error','error':'exceeded_max_step','max_step':0.5}")
                              << "Change exceeds the allowed step (max 0.50000)" << 0;
        QTest::newRow("gone") << QByteArray("{'status':'error','error':'order_dont_exist'}")
                              << "This order no longer exists." << 0;
        // "503" and "DROP" are not reply bodies: changeOutcomes turns them into an HTTP status and
        // a dropped connection.
        QTest::newRow("transport") << QByteArray("503") << "Failed to update bid" << 0;
        // Read by the service, reply lost: the market and the orders page are read again.
        QTest::newRow("reply lost") << QByteArray("DROP")
                                    << "The spot price change may have gone through. Check the "
                                       "price shown before changing it again."
                                    << 1;
    }
    void changeOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        QFETCH(int, placed);
        SpotMarketDialogEnv env(
            "{'status':'ok','data':{'offers':["
            "{'offer_id':55,'bid':3,'currency':'MEXAL-Blockchain','my':true}],'server':{}}}");
        if (reply == "DROP")
            env.fake.on("POST", OrdersEnv::pathOf("set_spot_price")).drop();
        else if (reply == "503")
            env.fake.on("POST", OrdersEnv::pathOf("set_spot_price")).reply(503);
        else
            env.serve("set_spot_price", reply.constData());
        // The prompt is skipped and a price of 3.5 comes back at once, above the present bid of 3.
        env.dialog->changeDialog = [](double, const QString&, double) { return quotedPrice(3.5); };
        // The constructor has already loaded the market, so only the growth from here on counts.
        const int loads = env.fake.count("/webapi/marketplace/get_spot");
        runTask(env.dialog->_handleChangeBid(env.dialog->market()->offers.first()));
        // The request names the order by the offer_id of the bid, 55.
        QCOMPARE(json::getInt(env.sent("set_spot_price"), "order_id"), 55);
        QCOMPARE(env.lastSnack(), snack);
        QCOMPARE(env.placed, placed);
        // The placed column serves twice: where the opener is called back the market is also read
        // once more, and after a plain refusal or a 503 neither happens.
        QCOMPARE(env.fake.count("/webapi/marketplace/get_spot"), loads + placed);
        // Exactly one request, also after a 503 or a lost reply: sending a price change again by
        // itself could apply it twice.
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("set_spot_price")), 1);

        const int sent = env.fake.count(OrdersEnv::pathOf("set_spot_price"));
        // Cancelling the prompt must send nothing, whatever the outcome of the change before it.
        env.dialog->changeDialog
            = [](double, const QString&, double) { return quotedPrice(std::nullopt); };
        runTask(env.dialog->_handleChangeBid(env.dialog->market()->offers.first()));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("set_spot_price")), sent);
    }

    void changeWaitsBehindASpinner_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::newRow("updated") << QByteArray("{'status':'ok'}") << "Spot bid updated";
        QTest::newRow("refused") << QByteArray("{'status':'error','error':'order_dont_exist'}")
                                 << "This order no longer exists.";
    }
    void changeWaitsBehindASpinner()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        SpotMarketDialogEnv env(
            "{'status':'ok','data':{'offers':["
            "{'offer_id':55,'bid':3,'currency':'MEXAL-Blockchain','my':true}],'server':{}}}");
        int asked = 0;
        // Counts the prompts, which shows later that the second attempt stopped before asking for
        // a price.
        env.dialog->changeDialog = [&asked](double, QString, double) {
            ++asked;
            return quotedPrice(3.5);
        };
        // The reply is held back, so the change stays under way until releaseHeld.
        env.fake.on("POST", OrdersEnv::pathOf("set_spot_price"))
            .replyRaw(200, js(reply.constData()), "application/json")
            .held();
        const SpotBid bid = env.dialog->market()->offers.first();
        // The task starts running at once and stops at the held request. It is kept in a variable
        // so that it can be finished further down.
        auto first = env.dialog->_handleChangeBid(bid);
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("set_spot_price"), 1));

        // "Change bid" turns into a spinner and no second change starts meanwhile.
        QVERIFY(env.dialog->isChanging());
        QPushButton* change = env.shown(u"changeBid"_qs);
        QVERIFY(change);
        QVERIFY(!change->isEnabled());
        // The ring takes the place of the label, so the button's text is empty while it turns.
        QVERIFY(change->text().isEmpty());
        auto* ring = change->findChild<ProgressRing*>();
        QVERIFY(ring && !ring->isHidden());
        // Comes to its end while the first change is still held, so it must return early and not
        // wait for the service.
        runTask(env.dialog->_handleChangeBid(bid));
        QCOMPARE(asked, 1);

        env.fake.releaseHeld();
        // Finishes the first change, including the message and the new rendering that the checks
        // below read.
        runTask(std::move(first));
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("set_spot_price")), 1);
        QVERIFY(!env.dialog->isChanging());
        QCOMPARE(env.lastSnack(), snack);
        // Looked up again because rendering replaces the button, and the earlier pointer may no
        // longer be valid. The button has to come back after a refusal as well as after a success.
        change = env.shown(u"changeBid"_qs);
        QVERIFY(change);
        QVERIFY(change->isEnabled());
        QCOMPARE(change->text(), u"Change bid"_qs);
    }

    void theMarketLoadsBehindASpinner()
    {
        // Declared before the window so that it is destroyed after it, and the dialog inside the
        // window never outlives the service.
        OrdersEnv env;
        // showSpotMarketDialog is given no repositories, unlike the dialog built in
        // SpotMarketDialogEnv, so the services are registered first.
        registerTestServices(env.stores.prefs);
        env.fake.on("POST", "/webapi/marketplace/get_spot")
            .replyRaw(200, js("{'status':'ok','data':{'offers':[],'server':{'mrl':47}}}"),
                "application/json")
            .held();
        QMainWindow window;
        auto* navigator = new Navigator;
        auto* root = new QWidget;
        window.setCentralWidget(navigator);
        navigator->push(root, QStringLiteral("/"));
        window.resize(900, 800);
        window.show();
        // Left to run on its own, because waiting for the task here would keep the test from
        // looking at the dialog while it is open.
        runDetached(showSpotMarketDialog(root,
            MarketplaceServer(7, 0, false, {}, {}, 0, { u"MEXAL-Blockchain"_qs }), 7, 40000, 0.25));
        ProgressRing* ring = nullptr;
        QTRY_VERIFY(
            (ring = window.findChild<ProgressRing*>(u"spotLoading"_qs)) && ring->isVisible());
        // No bid can be placed before the market is known.
        QVERIFY(!window.findChild<QPushButton*>(u"placeSpotBid"_qs));

        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/get_spot", 1));
        env.fake.releaseHeld();
        QPushButton* place = nullptr;
        QTRY_VERIFY((place = window.findChild<QPushButton*>(u"placeSpotBid"_qs)));
        // The ring may be deleted a little after the button appears, hence another wait.
        QTRY_VERIFY(!window.findChild<ProgressRing*>(u"spotLoading"_qs));
    }

    void placeSpotBidClosesAndOpensQuickDeploy()
    {
        OrdersEnv env;
        registerTestServices(env.stores.prefs);
        env.fake.on("POST", "/webapi/marketplace/get_spot")
            .replyRaw(200,
                js("{'status':'ok','data':{'offers':[{'offer_id':1,'bid':2,"
                   "'currency':'MEXAL-Blockchain','active':true}],'server':{'mrl':47}}}"),
                "application/json");
        QMainWindow window;
        auto* navigator = new Navigator;
        auto* root = new QWidget;
        window.setCentralWidget(navigator);
        navigator->push(root, QStringLiteral("/"));
        window.resize(900, 800);
        window.show();
        runDetached(showSpotMarketDialog(root,
            MarketplaceServer(7, 0, false, {}, {}, 0, { u"MEXAL-Blockchain"_qs }), 7, 40000, 0.25));
        QPushButton* place = nullptr;
        QTRY_VERIFY((place = window.findChild<QPushButton*>(u"placeSpotBid"_qs)));
        QTest::mouseClick(place, Qt::LeftButton);

        // Depth 1 is the root page, so 2 means that quick deploy was pushed on top of it.
        QTRY_COMPARE(navigator->depth(), 2);
        auto* page = qobject_cast<QuickDeployScreen*>(navigator->currentPage());
        QVERIFY(page);
        // Quick deploy has to open for a spot order on the same server and receive the market the
        // dialog had loaded, here with its one offer.
        QCOMPARE(page->controller()->orderType(), OrderType::spot);
        QCOMPARE(page->controller()->server().id(), 7);
        QVERIFY(page->controller()->spotMarket());
        QCOMPARE(page->controller()->spotMarket()->offers.size(), 1);
        // The dialog is removed through the event loop and can still exist for a moment after the
        // new page is up.
        QTRY_VERIFY(!window.findChild<SpotMarketDialog*>());
    }

    void refusedLoadShowsFriendlyText()
    {
        // A refusal in the reply leaves the market empty and puts a readable sentence in place of
        // the service's error code.
        SpotMarketDialogEnv env("{'status':'error','error':'marketplace_dont_exist'}");
        QCOMPARE(env.dialog->error(), u"This server does not have spot pricing enabled"_qs);
        QVERIFY(!env.dialog->market());
    }
};

QTEST_MAIN(TestSpotMarketDialog)
#include "test_spot_market_dialog.moc"
