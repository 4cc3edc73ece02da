/*
 * Drives the wallet controller, cards and page against a fake HTTP service and compares the
 * figures, texts and widgets that result. A typical page test registers replies, builds a
 * WalletScreen, waits for its cards area to appear and then reads the cards or clicks their
 * buttons. Held replies keep a request open, so the state between sending and answering can be
 * examined before the reply is released. Controller tests run the load and address tasks directly,
 * without a page. Replies have to be registered before the action that requests them.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/repositories/wallet_repository_impl.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/wallet_controller.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/qr_view.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/wrapping_text.h"
#include "presentation/pages/wallet_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/partial_data_banner.h"
#include "presentation/widgets/withdraw_dialog.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/running_under.h"
#include "support/task_runner.h"
#include "support/wallet_env.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <qrencode.h>

namespace {

// Gives a test a working default wallet service: two prices and three wallets. A test that needs
// other data registers the same route again after construction and relies on the later
// registration answering.
struct WalletPageEnv : WalletEnv {
    WalletPageEnv()
    {
        // With these prices the default wallets add up to 0.5 * 65000 + 100 * 0.25 + 10 = 32535
        // dollars, the total that portfolioAndPrices expects. Changing a price or a balance here
        // changes that sum.
        servePrices(65000, 0.25);
        // The order of the wallets matters, because tests pick cards by index: 0 is bitcoin, 1 is
        // MEXAL and 2 is USD. The USD wallet is given no deposit address, which is why its card
        // offers the generate button.
        serveBalances(
            BalancesDocument()
                .wallet("bitcoin", 0.5, 0.0001, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4")
                .wallet("MEXAL-Blockchain", 100, 2.5, "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .wallet("USD-Blockchain", 10)
                .usdToken(
                    { { 1, "Ethereum" }, { 56, "BNB Smart Chain" } }, { u"USDT"_qs, u"USDC"_qs }));
    }
    // Both repositories share the environment's client, so the balance and price requests reach
    // the same fake service and can be counted and held there.
    WalletController::Services walletServices() const
    {
        return { std::make_shared<WalletRepository>(dio),
            std::make_shared<MarketplaceRepository>(dio) };
    }
};

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data only
// fills the table for the test of the same name, which then runs from its start once per row, so
// state built inside a test does not carry over to the next row.
class TestWalletPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // initTestCase runs once before the first test, so the timing scale and the theme are in
        // place before a widget is built. The column and width tests depend on the themed sizes.
        UiTiming::setScale(0.01);
        // Sizes as the application has them, style sheet included.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    // Proves that the prices are not requested only after the balances have arrived: the balances
    // reply is held, yet the price request must still come in. One bitcoin at 65000 then gives the
    // total.
    void bothReadsStartTogether()
    {
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances")
            .reply(200, BalancesDocument().wallet("bitcoin", 1).build())
            .held();
        WalletController controller(env.walletServices());
        auto load = controller._loadData();
        QVERIFY(env.fake.waitForRequests("/webapi/balances", 1));
        QVERIFY(env.fake.waitForRequests("/webapi/coins/usd/prices", 1));
        QVERIFY(controller.loading());
        // The reply has to be released before the task is run to its end, because the load cannot
        // finish while its balances are held back.
        env.fake.releaseHeld();
        runTask(std::move(load));
        QVERIFY(!controller.loading());
        QCOMPARE(controller.usdTotal(), 65000.0);
        // The balances request carries the token and no other key, so a field added to the body
        // fails here.
        QCOMPARE(keysOf(env.bodies(u"/webapi/balances").first()), QStringList { u"token"_qs });
    }

    // The replies have HTTP status 200, so the failure must be read from the body. An error value
    // is turned into text even when it is a number, while a null error or a body that is no object
    // falls back to a fixed message.
    void loadErrors_data()
    {
        QTest::addColumn<QByteArray>("balances");
        QTest::addColumn<bool>("pricesFail");
        QTest::addColumn<QString>("error");
        QTest::newRow("maintenance") << QByteArray(R"({"status": "error", "error": "maintenance"})")
                                     << false << u"Exception: maintenance"_qs;
        QTest::newRow("error number")
            << QByteArray(R"({"status": "error", "error": 42})") << false << u"Exception: 42"_qs;
        QTest::newRow("not an object")
            << QByteArray(R"([1])") << false << u"Exception: Failed to fetch wallets"_qs;
        QTest::newRow("refused without error") << QByteArray(R"({"status": "no", "error": null})")
                                               << false << u"Exception: Failed to fetch wallets"_qs;
    }

    void loadErrors()
    {
        QFETCH(QByteArray, balances);
        QFETCH(QString, error);
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances").replyRaw(200, balances, "application/json");
        WalletController controller(env.walletServices());
        runTask(controller._loadData());
        QCOMPARE(controller.error(), std::optional<QString>(error));
        QVERIFY(!controller.loading());
    }

    // Balances that are no amounts fail the load with a message that says which, instead of
    // cards with "$Infinity" or a total added up from negative balances.
    void nonsenseMoneyFailsTheLoad_data()
    {
        QTest::addColumn<QByteArray>("balances");
        QTest::addColumn<QByteArray>("prices");
        QTest::addColumn<QString>("error");
        const QByteArray goodPrices(
            R"({"status": "ok", "coin_prices_in_usd": {"bitcoin": 65000, "MEXAL-Blockchain": 1}})");
        // The row expects the message to name the JSON key at fault, so that an error about a
        // balance can be told from one about a fee.
        QTest::newRow("negative balances") << QByteArray(
            R"({"status": "ok", "wallets": [{"name": "bitcoin", "balance": -3},
                {"name": "MEXAL-Blockchain", "balance": -329069}]})")
                                           << goodPrices << u"\"balance\" is not an amount"_qs;
        // 1e999 is valid JSON but lies beyond the range of a double, whose largest value is about
        // 1.8e308.
        QTest::newRow("infinite balance") << QByteArray(
            R"({"status": "ok", "wallets": [{"name": "USD-Blockchain", "balance": 1e999}]})")
                                          << goodPrices << u"\"balance\" is not an amount"_qs;
        // 1e308 still fits a double, so a check for infinity alone would let it through. The row
        // requires a tighter limit on what counts as an amount.
        QTest::newRow("309-digit fee") << QByteArray(
            R"({"status": "ok", "wallets": [{"name": "bitcoin", "balance": 1,
                "withdrawal_fee": 1e308}]})")
                                       << goodPrices << u"\"withdrawal_fee\" is not an amount"_qs;
        // The balances are good here and only the price overflows, which shows that prices are
        // checked as well and that the message names the coin.
        QTest::newRow("infinite price")
            << QByteArray(R"({"status": "ok", "wallets": [{"name": "bitcoin", "balance": 1}]})")
            << QByteArray(R"({"status": "ok", "coin_prices_in_usd": {"bitcoin": 1e400}})")
            << u"Price of bitcoin is not an amount"_qs;
    }
    // Goes through the page and not only the controller, since the rule has two halves: the error
    // is set, and no cards are built from the refused figures.
    void nonsenseMoneyFailsTheLoad()
    {
        QFETCH(QByteArray, balances);
        QFETCH(QByteArray, prices);
        QFETCH(QString, error);
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances").replyRaw(200, balances, "application/json");
        env.pricesRoute().replyRaw(200, prices, "application/json");
        WalletScreen screen(env.walletServices());
        screen.show();
        QTRY_VERIFY(!screen.controller()->loading());
        const std::optional<QString> shown = screen.controller()->error();
        QVERIFY(shown);
        // Looks for the expected text inside the message instead of comparing the whole, so
        // wording around it does not matter. The full message is printed when the check fails.
        QVERIFY2(shown->contains(error), qPrintable(*shown));
        QVERIFY(!screen.cardsArea());
    }

    // The deposit address is shown, encoded and copied as one text, with nothing hidden in it
    // that could reorder what the user reads.
    void depositAddressHidesNothing_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<QString>("deposit");
        QTest::addColumn<QString>("shown");
        // U+202E, the right-to-left override, sits in the middle of the address. The expected text
        // also differs in letter case, because an EVM address is shown in its mixed-case checksum
        // form even when the service sends it in lower case.
        QTest::newRow("override inside an EVM address")
            << u"MEXAL-Blockchain"_qs << u"0x5aaeb6053f3e94c9b9\u202Ea09f33669435e7ef1beaed"_qs
            << u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs;
        // A right-to-left isolate (U+2067) stands before the address, and its closing character
        // (U+2069) and a left-to-right mark (U+200E) stand after it. The bitcoin address keeps its
        // case as sent.
        QTest::newRow("isolate and mark around a bitcoin address")
            << u"bitcoin"_qs << u"\u2067bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4\u2069\u200E"_qs
            << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
        QTest::newRow("zero-width space and a line break")
            << u"bitcoin"_qs << u"bc1qw508d6qejxtdg4y5\u200Br3zarvary0c5xw7kv8f3t4\n"_qs
            << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
    }
    // Builds a card without a page or a service and compares four places with one expected text:
    // the card's address, the QR view, a visible label and the clipboard. If one of them used the
    // raw address, only that comparison would fail.
    void depositAddressHidesNothing()
    {
        QFETCH(QString, coin);
        QFETCH(QString, deposit);
        QFETCH(QString, shown);
        WalletCardInputs inputs;
        inputs.wallet.name = coin;
        inputs.wallet.deposit = deposit;
        WalletCard card(inputs, nullptr);
        card.show();
        QCOMPARE(card.shownAddress(), std::optional<QString>(shown));
        QVERIFY(card.qrView());
        QCOMPARE(card.qrView()->text(), shown);
        bool labelled = false;
        for (const WrappingText* text : card.findChildren<WrappingText*>())
            labelled = labelled || text->text() == shown;
        QVERIFY(labelled);
        // The copy button is found by its caption, so renaming it means changing this search too.
        QPushButton* copy = nullptr;
        for (QPushButton* button : card.findChildren<QPushButton*>()) {
            if (button->text() == u"Copy")
                copy = button;
        }
        QVERIFY(copy);
        // Two rows expect the same bitcoin address. Without clearing the clipboard, text copied by
        // the earlier row could satisfy the later one even if the button did nothing.
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    }

    // Once the override, the zero-width space and the line break are removed nothing is left, and
    // the card must treat that as having no address instead of encoding an empty QR code.
    void anAddressOfHiddenCharactersOnlyIsNone()
    {
        WalletCardInputs inputs;
        inputs.wallet.name = u"bitcoin"_qs;
        inputs.wallet.deposit = u"\u202E\u200B\n"_qs;
        WalletCard card(inputs, nullptr);
        QCOMPARE(card.shownAddress(), std::nullopt);
        QVERIFY(!card.qrView());
    }

    // Both reads fail, and the balances failure is delayed by 300 ms so that the price failure
    // arrives first. The error must follow the order of arrival, not the order in which the reads
    // were started.
    void theFirstFailureNamesTheError()
    {
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances")
            .reply(200, json::Object { { "status", "error" }, { "error", "maintenance" } })
            .delay(std::chrono::milliseconds(300));
        env.pricesRoute().reply(200, json::Object { { "status", "error" } });
        WalletController controller(env.walletServices());
        runTask(controller._loadData());
        QVERIFY(controller.error()->contains(u"Failed to fetch prices"));
    }

    // Two loads overlap and finish in reverse order. The first is held while the second completes
    // with the address 0xabc, and then the first is let through; the bundle must still hold 0xabc
    // afterwards.
    void onlyTheNewestLoadWrites()
    {
        WalletPageEnv env;
        // An old load without an address answers after a newer one that brought it.
        env.fake.on("POST", "/webapi/balances")
            .reply(200, BalancesDocument().wallet("USD-Blockchain", 1).build())
            .held();
        WalletController controller(env.walletServices());
        auto old = controller._loadData();
        QVERIFY(env.fake.waitForRequests("/webapi/balances", 1));
        // Registered only after the first request has arrived, so the held reply belongs to the
        // old load and this one answers the new load.
        env.serveBalances(BalancesDocument().wallet("USD-Blockchain", 1, std::nullopt, "0xabc"));
        runTask(controller._loadData());
        QCOMPARE(controller.bundle().wallets.first().deposit, std::optional<QString>(u"0xabc"_qs));
        // The count of one confirms that the old reply really was still waiting. Otherwise the
        // final comparison would prove nothing about late answers.
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(old));
        QCOMPARE(controller.bundle().wallets.first().deposit, std::optional<QString>(u"0xabc"_qs));
    }

    // The table fixes how a reply becomes a message. Known error codes get their own text, and an
    // unknown code, a list or an ok without a usable address gets the general one. The error code
    // decides even when the status field is absent.
    void addressGeneration_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("success");
        QTest::newRow("ok") << QByteArray(R"({"status": "ok", "address": "0x1"})")
                            << u"Deposit address generated"_qs << true;
        QTest::newRow("ok without address") << QByteArray(R"({"status": "ok"})")
                                            << u"Failed to generate deposit address."_qs << false;
        QTest::newRow("ok null address") << QByteArray(R"({"status": "ok", "address": null})")
                                         << u"Failed to generate deposit address."_qs << false;
        QTest::newRow("none available")
            << QByteArray(R"({"status": "error", "error": "no_addresses_available"})")
            << u"No deposit addresses available. Please contact support."_qs << false;
        QTest::newRow("assignment")
            << QByteArray(R"({"error": "assignment_failed"})")
            << u"Failed to assign deposit address. Please try again."_qs << false;
        QTest::newRow("disabled") << QByteArray(R"({"error": "deposits_disabled"})")
                                  << u"Deposits are temporarily disabled."_qs << false;
        QTest::newRow("invalid coin")
            << QByteArray(R"({"error": "invalid_coin"})")
            << u"Address generation is not supported for this coin."_qs << false;
        QTest::newRow("other") << QByteArray(R"({"error": "boom"})")
                               << u"Failed to generate deposit address."_qs << false;
        QTest::newRow("list") << QByteArray(R"([])") << u"Failed to generate deposit address."_qs
                              << false;
        // A body that cannot be parsed has a different text from a readable reply that reports
        // failure, so the two paths must stay apart.
        QTest::newRow("unreadable")
            << QByteArray("{oops") << u"Failed to generate address. Please try again."_qs << false;
    }

    // Calls the controller without a page, so the outcome's text and success flag are checked on
    // their own. The request must carry exactly the token and the coin, with the coin under the
    // wallet's own key.
    void addressGeneration()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(bool, success);
        WalletPageEnv env;
        env.depositRoute().replyRaw(200, reply, "application/json");
        WalletController controller(env.walletServices());
        const DepositAddressOutcome outcome
            = runTask(controller._generateAddress(u"USD-Blockchain"_qs));
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.success, success);
        const json::Object body = env.bodies(u"/webapi/get_deposit_address").first();
        QCOMPARE(keysOf(body), (QStringList { u"token"_qs, u"coin"_qs }));
        QCOMPARE(body.at("coin").as_string(), "USD-Blockchain");
    }

    // The connection is dropped without a reply. The task must still end with an outcome carrying
    // a text for the user, not leave the failure to its caller.
    void transportFailureOfGeneration()
    {
        WalletPageEnv env;
        env.depositRoute().drop();
        WalletController controller(env.walletServices());
        const DepositAddressOutcome outcome
            = runTask(controller._generateAddress(u"USD-Blockchain"_qs));
        QCOMPARE(outcome.text, WalletController::depositFailureText());
    }

    // Fixes the border between the two formats: 100.5 gets two decimals, while 100 itself and 0
    // get six. The value 100 therefore belongs to the lower range.
    void priceTexts()
    {
        QCOMPARE(WalletController::priceText(100), u"$100.000000"_qs);
        QCOMPARE(WalletController::priceText(100.5), u"$100.50"_qs);
        QCOMPARE(WalletController::priceText(0), u"$0.000000"_qs);
    }

    // Tests both sides of the limit, 720 and 719 pixels. Three cards are used so that the third
    // shows the wrap: it returns to the first column, below the first card.
    void cardsTakeTwoColumnsFrom720()
    {
        QList<WalletCard*> cards;
        for (const char* coin : { "bitcoin", "MEXAL-Blockchain", "XYZ" }) {
            WalletCardInputs inputs;
            inputs.wallet.name = QString::fromLatin1(coin);
            cards.append(new WalletCard(inputs, nullptr));
        }
        WalletCardsArea area(cards);
        area.resize(720, 600);
        area.show();
        QCOMPARE(area.columnCount(), 2);
        // The column count is read directly after the resize, but the positions are waited for,
        // because the layout moves the cards once events are processed.
        QTRY_VERIFY(cards[1]->x() > cards[0]->x());
        QCOMPARE(cards[2]->x(), cards[0]->x());
        QVERIFY(cards[2]->y() > cards[0]->y());
        area.resize(719, 600);
        QCOMPARE(area.columnCount(), 1);
        QTRY_VERIFY(cards[1]->x() == cards[0]->x() && cards[1]->y() > cards[0]->y());
    }

    // The total comes from the default wallets: 32500 for bitcoin, 25 for MEXAL and 10 for USD.
    // The prices show both formats, two decimals for 65000 and six for 0.25.
    void portfolioAndPrices()
    {
        WalletPageEnv env;
        WalletScreen screen(env.walletServices());
        screen.resize(900, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        QCOMPARE(screen.portfolioText(), u"$32535.00"_qs);
        QCOMPARE(screen.priceTexts(), (QStringList { u"$65000.00"_qs, u"$0.250000"_qs }));
        QCOMPARE(screen.cardsArea()->columnCount(), 2);
        // Narrower than two cards need: one column, and nothing wider than the page.
        screen.resize(700, 900);
        QTRY_COMPARE(screen.cardsArea()->columnCount(), 1);
        QTRY_VERIFY(screen.cardsArea()->width() <= 700);
    }

    // Being allowed two columns is not enough: each card's right edge must also lie within the
    // list, so long texts have to wrap or shrink instead of widening their card.
    void twoColumnsFitTheListAt720()
    {
        // Addresses and the network menu are wider than half of 720 on one line.
        WalletPageEnv env;
        env.serveBalances(
            BalancesDocument()
                .wallet("bitcoin", 0.5, 0.0001, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4")
                .wallet("MEXAL-Blockchain", 100, 2.5, "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .wallet("USD-Blockchain", 10, std::nullopt,
                    "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .usdToken(
                    { { 1, "Ethereum" }, { 56, "BNB Smart Chain" } }, { u"USDT"_qs, u"USDC"_qs }));
        WalletScreen screen(env.walletServices());
        screen.resize(900, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        auto* scroll = qobject_cast<QScrollArea*>(screen.currentBody());
        QVERIFY(scroll);
        QWidget* list = scroll->viewport();
        // The 720 limit concerns the scroll area's viewport, which can be narrower than the
        // screen. The difference is added to the screen's width: with a viewport of 880 in a
        // screen of 900, the screen is set to 740 and the viewport becomes 720.
        screen.resize(screen.width() + 720 - list->width(), 900);
        QTRY_COMPARE(list->width(), 720);
        QCOMPARE(screen.cardsArea()->columnCount(), 2);
        // Maps the point just past the card's right side into the list's coordinates, because the
        // card's own x is relative to its parent.
        for (WalletCard* card : screen.cardsArea()->cards())
            QTRY_VERIFY2(card->mapTo(list, QPoint(card->width(), 0)).x() <= 720,
                qPrintable(QString::number(card->x()) + u' ' + QString::number(card->width())));
    }

    // Each wallet is chosen to bring out other parts of its card: a balance no larger than its
    // fee, a balance without a fee, and a coin with a choice of networks.
    void cardsFollowTheirWallets()
    {
        WalletPageEnv env;
        env.serveBalances(
            BalancesDocument()
                .wallet("bitcoin", 0.5, 0.5, "")
                .wallet("MEXAL-Blockchain", 0.1, std::nullopt,
                    "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .wallet("USD-Blockchain", 10, std::nullopt,
                    "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .usdToken({ { 1, "Ethereum" }, { 56, "BNB Smart Chain" } }, { u"USDT"_qs }));
        WalletScreen screen(env.walletServices());
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        const QList<WalletCard*> cards = screen.cardsArea()->cards();
        // The balance of 0.5 equals the fee of 0.5, so nothing would remain to be sent and the
        // card has no withdraw button.
        QVERIFY(!cards[0]->qrView() && !cards[0]->generateButton() && !cards[0]->withdrawButton());
        QCOMPARE(cards[1]->shownAddress(),
            std::optional<QString>(u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs));
        QCOMPARE(cards[1]->qrView()->text(), *cards[1]->shownAddress());
        QVERIFY(cards[1]->withdrawButton());
        QVERIFY(cards[2]->networkMenu());
        // The service sends only the id and name of a network; the token standard in brackets is
        // added for display.
        QCOMPARE(cards[2]->networkMenu()->itemText(1), u"BNB Smart Chain (BEP20)"_qs);
        QCOMPARE(cards[2]->networkRows().first().second, u"Ethereum (ERC20)"_qs);
        cards[2]->networkMenu()->setCurrentIndex(1);
        // QComboBox emits activated only when the user makes a choice, not when setCurrentIndex is
        // called from code. The test emits it by hand to act as that choice.
        Q_EMIT cards[2]->networkMenu()->activated(1);
        QCOMPARE(cards[2]->networkRows().first().second, u"BNB Smart Chain (BEP20)"_qs);
        // A reload builds the cards anew, back on the first network.
        runTask(screen.controller()->_loadData());
        // The cards are fetched again, because the pointers taken before the reload may refer to
        // cards that no longer exist.
        QTRY_VERIFY(screen.cardsArea() && screen.cardsArea()->cards().size() == 3);
        QCOMPARE(screen.cardsArea()->cards()[2]->selectedNetworkId(), std::optional<qint64>(1));
    }

    // A card's balance is cut toward zero, never rounded up; its dollar value keeps its rounding.
    void cardBalancesNeverShownAboveWhatTheyAre()
    {
        WalletPageEnv env;
        env.serveBalances(BalancesDocument()
                              .wallet("bitcoin", 0.0123456789)
                              .wallet("USD-Blockchain", 832.605)
                              .usdToken({ { 1, "Ethereum" } }));
        WalletScreen screen(env.walletServices());
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        // Gathers the texts of both label types, since a figure may sit in either one.
        const auto texts = [](QWidget* card) {
            QStringList shown;
            for (const QLabel* label : card->findChildren<QLabel*>())
                shown.append(label->text());
            for (const ElidedLabel* label : card->findChildren<ElidedLabel*>())
                shown.append(label->text());
            return shown;
        };
        const QList<WalletCard*> cards = screen.cardsArea()->cards();
        // 0.0123456789 cut to eight decimals is 0.01234567, while rounding would give 0.01234568
        // and promise more than the wallet holds.
        QVERIFY(texts(cards[0]).contains(u"0.01234567 BTC"_qs));
        // The same 832.605 appears twice on the card: cut to 832.60 as the balance and rounded to
        // 832.61 as the dollar value.
        QVERIFY(texts(cards[1]).contains(u"832.60 USD"_qs));
        QVERIFY(texts(cards[1]).contains(u"≈ $832.61"_qs));
    }

    // A balance the service sent as null is no figure: its card and the total show the dash
    // under the partial-data banner, and it offers no withdrawal. A missing balance is none.
    void unreadableBalances_data()
    {
        QTest::addColumn<QByteArray>("balances");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("banner");
        // MEXAL alone is worth 25 dollars, but the total must be a dash and not that partial sum,
        // which would look like the full figure.
        QTest::newRow("a null balance")
            << QByteArray(R"({"status": "ok", "wallets": [{"name": "bitcoin", "balance": null,
                "withdrawal_fee": 0.0001}, {"name": "MEXAL-Blockchain", "balance": 100}]})")
            << QStringList { u"— BTC"_qs, u"100.00000 MEXAL"_qs } << u"—"_qs << true;
        // A missing balance counts as zero, so the total is 100 * 0.25 = 25 dollars and the banner
        // stays hidden.
        QTest::newRow("a missing balance")
            << QByteArray(R"({"status": "ok", "wallets": [{"name": "bitcoin"},
                {"name": "MEXAL-Blockchain", "balance": 100}]})")
            << QStringList { u"0.00000000 BTC"_qs, u"100.00000 MEXAL"_qs } << u"$25.00"_qs << false;
    }
    void unreadableBalances()
    {
        QFETCH(QByteArray, balances);
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances").replyRaw(200, balances, "application/json");
        WalletScreen screen(env.walletServices());
        screen.resize(900, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        QStringList shown;
        for (WalletCard* card : screen.cardsArea()->cards()) {
            const auto* balance = card->findChild<ElidedLabel*>(u"walletBalance"_qs);
            QVERIFY(balance);
            shown.append(balance->text());
            // The fee in the null row is a normal one, so it is the unknown balance itself that
            // must remove the withdraw button.
            if (balance->text().startsWith(u"—"_qs))
                QVERIFY(!card->withdrawButton());
        }
        QTEST(shown, "shown");
        QTEST(screen.portfolioText(), "total");
        // The banner must exist in both rows; only its visibility tells them apart.
        QVERIFY(screen.partialBanner());
        QTEST(screen.partialBanner()->isVisible(), "banner");
    }

    // An unknown coin is named by its key as sent: a long one is cut to the card, which keeps
    // the total and every balance inside the window.
    void longWalletNameStaysInTheWindow()
    {
        WalletPageEnv env;
        // 5000 of the widest letters are far more than a card can hold. If the name set the card's
        // minimum width, it would push the layout beyond the 1200-pixel window.
        const QByteArray name(5000, 'W');
        env.fake.on("POST", "/webapi/balances")
            .replyRaw(200,
                R"({"status": "ok", "wallets": [{"name": ")" + name
                    + R"(", "balance": 2}, {"name": "bitcoin", "balance": 0.5}]})",
                "application/json");
        WalletScreen screen(env.walletServices());
        screen.resize(1200, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        auto* scroll = qobject_cast<QScrollArea*>(screen.currentBody());
        QVERIFY(scroll);
        QWidget* list = scroll->viewport();
        // QRect::right() is left + width - 1, the last column inside the rectangle, so it is
        // compared with the list's width by less-than.
        const auto inside = [list](QWidget* widget) {
            const QRect at(widget->mapTo(list, QPoint(0, 0)), widget->size());
            return at.left() >= 0 && at.right() < list->width();
        };
        // The unknown coin has no price and adds nothing to the total, which leaves 0.5 * 65000 =
        // 32500.
        QCOMPARE(screen.portfolioText(), u"$32500.00"_qs);
        QLabel* portfolio = nullptr;
        for (QLabel* label : screen.findChildren<QLabel*>()) {
            if (label->text() == screen.portfolioText())
                portfolio = label;
        }
        QVERIFY(portfolio);
        QTRY_VERIFY(inside(portfolio));
        for (WalletCard* card : screen.cardsArea()->cards()) {
            QTRY_VERIFY2(inside(card),
                qPrintable(QString::number(card->mapTo(list, QPoint(0, 0)).x()) + u' '
                    + QString::number(card->width()) + u' ' + QString::number(list->width())));
            const auto* balance = card->findChild<ElidedLabel*>(u"walletBalance"_qs);
            QVERIFY(balance && inside(const_cast<ElidedLabel*>(balance)));
        }
        // Requires a label that still holds the whole name while reporting itself as elided. This
        // shows the name is shortened only when painted and not in the stored text.
        bool cut = false;
        for (ElidedLabel* label : screen.cardsArea()->cards().first()->findChildren<ElidedLabel*>())
            cut = cut || (label->text().endsWith(QString::fromLatin1(name)) && label->isElided());
        QVERIFY(cut);
    }

    // Follows a generated address from the click to the rebuilt card. The address shown comes from
    // reading the balances again, so a second balances request is part of the expected result.
    void generatedAddressReloadsTheCard()
    {
        WalletPageEnv env;
        env.depositRoute().reply(200,
            json::Object {
                { "status", "ok" }, { "address", "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed" } });
        WalletScreen screen(env.walletServices());
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        WalletCard* usd = screen.cardsArea()->cards()[2];
        QVERIFY(usd->generateButton());
        // Replaced before the click, because the reload follows the generation by itself. The new
        // document holds only the USD wallet, so a change from three cards to one marks the reload
        // as finished.
        env.serveBalances(BalancesDocument().wallet(
            "USD-Blockchain", 10, std::nullopt, "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"));
        usd->generateButton()->click();
        QTRY_VERIFY(screen.cardsArea()->cards().size() == 1);
        QVERIFY(screen.cardsArea()->cards()[0]->qrView());
        QCOMPARE(env.fake.count(u"/webapi/balances"), 2);
    }

    // The page owns the withdraw dialog: a reload rebuilds every card, and the dialog stays open
    // with what was typed.
    void withdrawDialogOutlivesReloads_data()
    {
        QTest::addColumn<bool>("generate");
        QTest::newRow("address generated on another coin") << true;
        QTest::newRow("refresh") << false;
    }
    // Both rows open the dialog from the bitcoin card, type into it and cause one reload, either
    // by generating an address for USD or by the refresh button. The dialog must be the same
    // object afterwards, with its text intact.
    void withdrawDialogOutlivesReloads()
    {
        QFETCH(bool, generate);
        WalletPageEnv env;
        // The reply is held so that the dialog can be opened and filled in while the address is
        // still being generated; releasing it later starts the reload.
        env.depositRoute()
            .reply(200,
                json::Object { { "status", "ok" },
                    { "address", "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed" } })
            .held();
        WalletScreen screen(env.walletServices());
        screen.resize(900, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        if (generate) {
            QPushButton* button = screen.cardsArea()->cards()[2]->generateButton();
            button->click();
            QVERIFY(env.fake.waitForRequests(u"/webapi/get_deposit_address", 1));
            // The kit's busy button: its spinner in place of the caption, and no second tap.
            const auto* spinner = button->findChild<QWidget*>(u"buttonSpinner"_qs);
            QVERIFY(spinner && spinner->isVisible());
            QVERIFY(button->text().isEmpty() && !button->isEnabled());
        }
        screen.cardsArea()->cards()[0]->withdrawButton()->click();
        // QPointer becomes null when its object is destroyed, so the later check also notices a
        // dialog that was deleted and not merely hidden.
        QPointer<WithdrawDialog> dialog = screen.findChild<WithdrawDialog*>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->addressField(), u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs);
        QTest::keyClicks(dialog->amountField(), u"0.01"_qs);

        env.serveBalances(
            BalancesDocument()
                .wallet("bitcoin", 0.5, 0.0001, "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4")
                .wallet("MEXAL-Blockchain", 100, 2.5, "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed")
                .wallet("USD-Blockchain", 10, std::nullopt,
                    "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"));
        if (generate)
            env.fake.releaseHeld();
        else
            screen.refreshButton()->click();
        // Before the reload the USD card has no address and no QR view. Its appearance is
        // therefore the sign that the new cards are in place, in both rows.
        QTRY_VERIFY(
            screen.cardsArea()->cards().size() == 3 && screen.cardsArea()->cards()[2]->qrView());
        QCOMPARE(env.fake.count(u"/webapi/balances"), 2);
        // Objects given to deleteLater go only when their deferred delete event is delivered.
        // Forcing it here really removes the old cards, so a dialog that belonged to one of them
        // would vanish before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settleEvents();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->addressField()->text(), u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs);
        QCOMPARE(dialog->amountField()->text(), u"0.01"_qs);
        QCOMPARE(screen.findChildren<WithdrawDialog*>().size(), 1);
    }

    // A withdrawal the service took, or whose reply was lost after it went out, may have moved
    // the coins: the page reads the balances again, and until they are in neither the dialog nor
    // a card starts another withdrawal on the old figure.
    void aWithdrawalThatMayHaveMovedFundsRereads_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("text");
        QTest::newRow("accepted") << false << u"Withdrawal requested"_qs;
        QTest::newRow("reply lost")
            << true
            << u"The withdrawal may have gone through. Check your transaction history before "
               u"trying again."_qs;
    }
    // Holds the second balances reply to examine the time between the withdrawal and the new
    // figure. Further attempts in that time must send nothing; once the reply is in, a withdrawal
    // is possible again on the new balance.
    void aWithdrawalThatMayHaveMovedFundsRereads()
    {
        QFETCH(bool, lost);
        QFETCH(QString, text);
        const char* address = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
        WalletPageEnv env;
        // The page opens its dialog over the application's repositories.
        ServiceRegistry::instance().registerInstance<RentRepository>(env.services().rent);
        // The registry is shared by the whole process. A failing check returns from the test
        // early, and the guard clears the registry then as well, so later tests do not find this
        // repository.
        const auto forget = qScopeGuard([] { ServiceRegistry::instance().clear(); });
        env.serveBalances(BalancesDocument().wallet("bitcoin", 0.01234567, 0.0001, address));
        if (lost)
            env.withdrawRoute().drop();
        WalletScreen screen(env.walletServices());
        screen.resize(900, 900);
        screen.show();
        QTRY_VERIFY(screen.cardsArea());
        // Looks the card up on each call, because the reload replaces it and a stored label would
        // belong to the old one.
        const auto cardText = [&screen] {
            return screen.cardsArea()
                ->cards()[0]
                ->findChild<ElidedLabel*>(u"walletBalance"_qs)
                ->text();
        };
        const auto availableText = [](WithdrawDialog* view) {
            return view->findChild<QLabel*>(u"withdrawAvailable"_qs)->text();
        };
        QPointer<WalletCard> card = screen.cardsArea()->cards()[0];
        card->withdrawButton()->click();
        QPointer<WithdrawDialog> dialog = screen.findChild<WithdrawDialog*>();
        QVERIFY(dialog);
        QCOMPARE(availableText(dialog), u"Available: 0.01234567 BTC"_qs);
        QTest::keyClicks(dialog->addressField(), QString::fromLatin1(address));
        QTest::keyClicks(dialog->amountField(), u"0.01"_qs);
        QTest::keyClicks(dialog->codeField(), u"123456"_qs);

        // The new balance is the old one less the amount typed: 0.01234567 - 0.01 = 0.00234567.
        // The fee is left out of this sample document.
        env.fake.on("POST", "/webapi/balances")
            .reply(200, BalancesDocument().wallet("bitcoin", 0.00234567, 0.0001, address).build())
            .held();
        QTest::mouseClick(dialog->withdrawButton(), Qt::LeftButton);
        // The page must ask for the balances by itself after the withdrawal. The reply is still
        // held, so from here until it is released the page has only the old figure.
        QVERIFY(env.fake.waitForRequests(u"/webapi/balances", 2));
        QCOMPARE(env.fake.count(u"/webapi/withdraw"), 1);
        if (lost) {
            QCOMPARE(dialog->errorText(), text);
            QVERIFY(!dialog->withdrawButton()->isEnabled());
            // A click on the disabled button tests the widget, and calling submit directly tests
            // that the controller refuses too, without relying on the button's state.
            QTest::mouseClick(dialog->withdrawButton(), Qt::LeftButton);
            runTask(dialog->controller()->submit());
        } else {
            // An accepted withdrawal closes the dialog and reports through the snack bar, so in
            // this case it is the card that must refuse to open another one.
            SnackBarHost* snacks = SnackBarHost::of(&screen);
            QTRY_VERIFY(snacks->current());
            QCOMPARE(snacks->current()->text(), text);
            QTRY_VERIFY(!dialog);
            // The old card must still exist, which proves that the next click happens before the
            // reload has replaced it.
            QVERIFY(card);
            card->withdrawButton()->click();
            QVERIFY(!screen.findChild<WithdrawDialog*>());
        }
        // Lets pending work run before counting, so that a second withdrawal request sent late
        // would be seen.
        settleEvents();
        QCOMPARE(env.fake.count(u"/webapi/withdraw"), 1);

        env.fake.releaseHeld();
        QTRY_COMPARE(cardText(), u"0.00234567 BTC"_qs);
        QCOMPARE(env.fake.count(u"/webapi/balances"), 2);
        // After an accepted withdrawal the dialog is gone and a new one is opened. After a lost
        // reply the same dialog is still there and must take over the new balance and enable its
        // button again.
        if (!lost) {
            screen.cardsArea()->cards()[0]->withdrawButton()->click();
            dialog = screen.findChild<WithdrawDialog*>();
            QVERIFY(dialog);
        }
        QCOMPARE(availableText(dialog), u"Available: 0.00234567 BTC"_qs);
        QVERIFY(dialog->withdrawButton()->isEnabled());
    }

    // The loading placeholders pulse while they show and the balances are on their way; a hidden
    // tab or a finished load leaves nothing running on the page.
    void placeholdersPulseOnlyWhileShownAndLoading()
    {
        WalletPageEnv env;
        env.fake.on("POST", "/webapi/balances")
            .reply(200, BalancesDocument().wallet("bitcoin", 1).build())
            .held();
        // The stacked widget stands in for the application's tabs: switching pages hides the
        // screen and shows it again while the load is still held.
        QStackedWidget tabs;
        auto* screen = new WalletScreen(env.walletServices());
        tabs.addWidget(screen);
        tabs.addWidget(new QWidget);
        tabs.show();
        QVERIFY(env.fake.waitForRequests("/webapi/balances", 1));
        QVERIFY(screen->controller()->loading());
        QVERIFY(!runningUnder(screen).isEmpty());

        tabs.setCurrentIndex(1);
        // Compared at once and without waiting, so the animation has to stop as part of hiding the
        // page and not at some later event.
        QCOMPARE(runningUnder(screen), QStringList());
        tabs.setCurrentIndex(0);
        QVERIFY(!runningUnder(screen).isEmpty());

        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(screen->cardsArea());
        QTRY_COMPARE(runningUnder(screen), QStringList());
    }

    void qrTileMatchesTheEncoder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("evm") << u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs;
        QTest::newRow("bitcoin") << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
        QTest::newRow("long") << u"x"_qs.repeated(150);
    }

    // Encodes the text a second time with libqrencode and compares the painted tile with it module
    // by module, so a mirrored, shifted or wrongly scaled code fails.
    void qrTileMatchesTheEncoder()
    {
        QFETCH(QString, text);
        QrView view(text);
        const QImage image = view.grab().toImage();
        QCOMPARE(image.size(), QSize(160, 160));
        const QByteArray bytes = text.toUtf8();
        // Version 0 lets the library choose the smallest size that fits, and the module count must
        // then agree with the view's. A change of error correction level or mode in the view has
        // to be made here too, or the patterns differ.
        QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        QVERIFY(code);
        const int width = code->width;
        QCOMPARE(view.moduleCount(), width);
        // The tile is 160 pixels wide with a margin of 10 on each side, leaving 140 for the code.
        // A 42-character address gives 29 modules of about 4.83 pixels.
        const double module = 140.0 / width;
        for (int row = 0; row < width; ++row) {
            for (int column = 0; column < width; ++column) {
                // Samples the middle of a module, because module borders fall between whole
                // pixels. With 29 modules the first centre is at 10 + 0.5 * 4.83 = 12.41, which is
                // pixel 12.
                const QPoint centre(
                    int(10 + (column + 0.5) * module), int(10 + (row + 0.5) * module));
                // The library stores one byte for each module, row by row, and the lowest bit
                // tells dark from light. The other bits describe the module's role and must be
                // masked off.
                const bool dark = code->data[row * width + column] & 1;
                QCOMPARE(image.pixelColor(centre), dark ? QColor(Qt::black) : QColor(Qt::white));
            }
        }
        QRcode_free(code);
        // The margin stays white on every side.
        for (int i = 0; i < 160; ++i) {
            QCOMPARE(image.pixelColor(i, 5), QColor(Qt::white));
            QCOMPARE(image.pixelColor(155, i), QColor(Qt::white));
        }
    }
};

// Supplies main with the QApplication that initTestCase needs. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWalletPage)
#include "test_wallet_page.moc"
