/*
 * Opens the earnings page in a real window, with a fake server behind it, and checks what the user
 * would see. PageEnv does the shared work: a test sets its replies, calls open, which shows the
 * page and waits for its first load, and then reads texts and cards or clicks buttons. Replies for
 * that first load must therefore be set before open. Animation timing and the service registry are
 * shared by the whole process, so PageEnv sets them up when built and puts them back when
 * destroyed. Since loads and layout finish in the event loop, many checks use the QTRY macros.
 */
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/earnings_screen.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "support/earnings_env.h"
#include "support/json_text.h"
#include "support/page_services.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using E = EarningsEnv;
using earnings_page::EarningServerCard;

namespace {

// The window owns the navigator and, through it, the page, so the two plain pointers are only
// valid while the window lives and are null before open.
struct PageEnv : EarningsEnv {
    std::unique_ptr<QMainWindow> window;
    Navigator* navigator = nullptr;
    EarningsScreen* page = nullptr;
    QStringList opened;
    bool openResult = true;

    PageEnv()
    {
        // Animations still run, but in a hundredth of their time, so the tests go through the real
        // fades without waiting for them.
        UiTiming::setScale(0.01);
        // "Manage" opens the hosting page, which takes the shared client.
        registerTestServices(stores.prefs);
    }
    ~PageEnv()
    {
        // The page goes first, while the fake server and the clients in the base class still
        // exist. Sending the deferred deletes then removes objects queued by deleteLater before
        // the services they may use are cleared.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiTiming::setScale(1.0);
        ServiceRegistry::instance().clear();
    }

    void open(int width = 1280)
    {
        window = std::make_unique<QMainWindow>();
        navigator = new Navigator;
        window->setCentralWidget(navigator);
        window->resize(width, 900);
        page = new EarningsScreen(earnings, marketplace);
        // Replaces the step that would open a browser: the link is recorded and openResult is the
        // answer.
        page->setLauncher([this](QString link) { return launch(this, std::move(link)); });
        navigator->push(page);
        window->show();
        QTRY_VERIFY(page->controller() && !page->controller()->loading());
    }

    // A static function rather than a coroutine lambda: its parameters are copied into the
    // coroutine frame, while the captures of a temporary lambda would be gone if the task ran on
    // after it. The link is taken by value for the same reason.
    static QCoro::Task<bool> launch(PageEnv* env, QString link)
    {
        env->opened.append(link);
        co_return env->openResult;
    }

    QStringList cardNames(int column) const
    {
        QStringList names;
        for (EarningServerCard* card : page->cards(column))
            names.append(card->nameText());
        return names;
    }
};

// Five rows, enough to fill two columns unevenly. The second has an empty public name and so shows
// as "#2".
const char* threeServers
    = "[{'id':1,'name':'one','rented':true},{'id':2,'name':'two',"
      "'public_name':'','online':true},{'id':3,'name':'three','connected':true},"
      "{'id':4,'name':'four'},{'id':5,'name':'five'}]";

} // namespace

class TestEarningsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 720 is the first width with two columns. Cards are dealt in turn, so list places 1, 3 and 5
    // go left and 2 and 4 go right.
    void columnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::newRow("719") << 719
                             << QStringList(
                                    { u"one"_qs, u"#2"_qs, u"three"_qs, u"four"_qs, u"five"_qs })
                             << QStringList();
        QTest::newRow("720") << 720 << QStringList({ u"one"_qs, u"three"_qs, u"five"_qs })
                             << QStringList({ u"#2"_qs, u"four"_qs });
        QTest::newRow("1280") << 1280 << QStringList({ u"one"_qs, u"three"_qs, u"five"_qs })
                              << QStringList({ u"#2"_qs, u"four"_qs });
    }
    void columnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        PageEnv env;
        env.serveServers(threeServers);
        env.open(width);
        QCOMPARE(env.page->shownState(), u"content"_qs);
        // The page gets its final width only when the layout has run, and the cards are placed
        // after that, hence the repeated checks.
        QTRY_COMPARE(env.page->width(), width);
        QTRY_COMPARE(env.cardNames(0), left);
        QTRY_COMPARE(env.cardNames(1), right);
        QCOMPARE(env.page->serversHeading(), u"Servers (5)"_qs);
        QVERIFY(env.page->manageButton()->isVisible());

        // Crossing the line moves the cards without a reload.
        const int loads = env.fake.count(E::serversPath);
        // Goes to the other side of the 720 line: 719 grows to 1280, the wider two shrink to 700.
        // The second column must then be empty exactly when the test began with two.
        env.window->resize(width < 720 ? 1280 : 700, 900);
        QTRY_COMPARE(env.cardNames(1).isEmpty(), width >= 720);
        QCOMPARE(env.fake.count(E::serversPath), loads);
    }

    void refusedRevenueShowsTheBanner()
    {
        PageEnv env;
        env.serveServers("[{'id':1,'name':'one'},{'id':2,'name':'two'}]");
        FakeRoute& route = env.fake.on("POST", E::byServerPath);
        // The first per-server request to arrive gets the negative amount and the second gets the
        // refusal. Which server that is depends on arrival, so the texts are gathered from both
        // columns and sorted before comparing.
        route.reply(200, E::revenue("[{'currency':'USD-Blockchain','payment_amount':-3}]"));
        route.reply(200, jsValue("{'status':'error','error':'database_error'}"));
        env.open();
        QVERIFY(env.page->partialBanner()->isVisible());
        QStringList figures;
        QStringList breakdowns;
        for (int column : { 0, 1 }) {
            for (EarningServerCard* card : env.page->cards(column)) {
                figures.append(card->figureText());
                breakdowns.append(card->breakdownText());
            }
        }
        figures.sort();
        breakdowns.sort();
        // The refused server reads as zero; the other one's value is negative.
        QCOMPARE(figures, QStringList({ u"$0.00"_qs, u"-"_qs }));
        QCOMPARE(breakdowns, QStringList({ u"No payments yet"_qs, u"No payments yet"_qs }));
    }

    // The fade follows the app's animation timing: with animations off the cards show at once.
    void fadeFollowsTheAnimationTiming()
    {
        PageEnv env;
        // Must come after PageEnv, whose constructor sets its own scale, and before open, which
        // starts the first fade.
        UiTiming::setScale(0);
        env.serveServers(threeServers);
        env.open();
        for (QWidget* child : env.page->findChildren<QWidget*>()) {
            // dynamic_cast finds the veil among plain widgets without needing a Q_OBJECT macro in
            // PageVeil, which findChildren with that type would.
            if (auto* veil = dynamic_cast<PageVeil*>(child)) {
                QVERIFY(!veil->isVisible());
                QCOMPARE(veil->cover(), 0.0);
            }
        }
    }

    // The fade after a load is a veil over the cards: it must lie over all of them, follow the
    // page's size, and be gone once the fade ends.
    void fadeVeilCoversTheCardsThenLeaves()
    {
        PageEnv env;
        env.serveServers(threeServers);
        env.open();
        PageVeil* veil = nullptr;
        for (QWidget* child : env.page->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<PageVeil*>(child))
                veil = found;
        }
        QVERIFY(veil);
        // The part of the card in view lies under the veil; the first card is in view.
        const auto covers = [veil](QWidget* card) {
            // The card's rectangle is moved into the coordinates of the veil's parent, the same
            // ones geometry() uses, and cut to the visible part. A card wholly out of view has an
            // empty rectangle and passes.
            const QRect shown = QRect(card->mapTo(veil->parentWidget(), QPoint(0, 0)), card->size())
                                    .intersected(veil->parentWidget()->rect());
            return shown.isEmpty() || veil->geometry().contains(shown);
        };
        const auto inView = [veil](QWidget* card) {
            return QRect(card->mapTo(veil->parentWidget(), QPoint(0, 0)), card->size())
                .intersects(veil->parentWidget()->rect());
        };
        // Guards the checks below: as cards out of view pass, they would prove nothing if the
        // layout had not yet brought at least one card into view.
        QTRY_VERIFY(inView(env.page->cards(0).value(0)));
        // Geometry can be read whether or not the veil is still shown, so this check does not race
        // with the very short fade.
        for (EarningServerCard* card : env.page->cards(0) + env.page->cards(1))
            QVERIFY2(covers(card), qPrintable(card->nameText()));
        QTRY_VERIFY(!veil->isVisible());
        QCOMPARE(veil->cover(), 0.0);

        // 700 is below the two-column width, so from here on the first column holds all the cards.
        env.window->resize(700, 900);
        QTRY_COMPARE(env.page->width(), 700);
        QTRY_COMPARE(veil->geometry(), veil->parentWidget()->rect());
        // A reload starts a new fade, which has to use the size the page has now and not the one
        // from the first load.
        env.page->refreshButton()->click();
        QTRY_VERIFY(!env.page->controller()->loading());
        QTRY_VERIFY(inView(env.page->cards(0).value(0)));
        for (EarningServerCard* card : env.page->cards(0))
            QVERIFY2(covers(card), qPrintable(card->nameText()));
        QTRY_VERIFY(!veil->isVisible());
    }

    void summaryCardTexts()
    {
        PageEnv env;
        env.serveServers("[{'id':1,'name':'one','rented':true}]");
        env.fake.on("POST", E::revenuePath)
            .reply(200,
                E::revenue("[{'currency':'bitcoin','payment_amount':0.0001},{'currency':"
                           "'MEXAL-Blockchain','payment_amount':100,'reward_amount':50},"
                           "{'currency':'USD-Blockchain','payment_amount':'2.5'}]"));
        env.open();
        QVERIFY(!env.page->partialBanner()->isVisible());
        // 0.0001 BTC at 50000 $ + 150 MEXAL at 0.02 $ + 2.50 $.
        QCOMPARE(env.page->totalText(), u"$10.50"_qs);
        // The chips run MEXAL, BTC, USD and show amounts in their own coin. The 150 MEXAL is the
        // payment of 100 plus the reward of 50.
        QCOMPARE(env.page->chipTexts(),
            QStringList({ u"150.00000 MEXAL"_qs, u"0.00010000 BTC"_qs, u"$2.50 USD"_qs }));
        QCOMPARE(env.page->forecastText(), u"~$0.00/day from 1 of 1 server active"_qs);

        // The same page now loses its prices. The ones from the first load must not be used again,
        // so total and card figure turn to dashes although the revenue is still known.
        env.fake.on("POST", E::pricesPath).reply(500);
        env.page->refreshButton()->click();
        QTRY_VERIFY(!env.page->controller()->loading());
        QCOMPARE(env.page->totalText(), u"—"_qs);
        QCOMPARE(env.page->cards(0).value(0)->figureText(), u"—"_qs);
        QCOMPARE(env.page->forecastText(), u"Daily forecast unavailable — 1 of 1 server active"_qs);
        QVERIFY(env.page->partialBanner()->isVisible());
    }

    // The coin chips follow the money rule of the total beside them: a sum that took in an
    // amount past the readers' clamp, ran past what its units hold or came out below zero is the
    // dash, and so is the total; the other coins keep their figures.
    void summaryFiguresFollowTheMoneyRule_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QStringList>("chips");
        // Each amount is past the clamp, and together they would overflow a double. The MEXAL chip
        // and the total become dashes, while BTC keeps its figure.
        QTest::newRow("1e308 twice")
            << QByteArray("[{'currency':'MEXAL-Blockchain','payment_amount':1e308},"
                          "{'currency':'MEXAL-Blockchain','payment_amount':1e308},"
                          "{'currency':'bitcoin','payment_amount':0.0001}]")
            << u"—"_qs << QStringList { u"— MEXAL"_qs, u"0.00010000 BTC"_qs, u"$0.00 USD"_qs };
        QTest::newRow("the largest integer")
            << QByteArray("[{'currency':'bitcoin','payment_amount':9223372036854775807}]")
            << u"—"_qs << QStringList { u"0 MEXAL"_qs, u"— BTC"_qs, u"$0.00 USD"_qs };
        // The rule looks at each coin's sum: MEXAL is 10 - 1 = 9 and stays, USD is -3 and becomes
        // a dash. One coin without a figure is enough to leave the total without one.
        QTest::newRow("below zero")
            << QByteArray("[{'currency':'USD-Blockchain','payment_amount':-3},"
                          "{'currency':'MEXAL-Blockchain','payment_amount':10,'reward_amount':-1}]")
            << u"—"_qs << QStringList { u"9.00000 MEXAL"_qs, u"0 BTC"_qs, u"— USD"_qs };
        // A negative row is fine as long as the sum is not: 5 - 2 = 3 is shown in the chip and in
        // the total.
        QTest::newRow("a refund inside a positive sum")
            << QByteArray("[{'currency':'USD-Blockchain','payment_amount':5},"
                          "{'currency':'USD-Blockchain','payment_amount':-2}]")
            << u"$3.00"_qs << QStringList { u"0 MEXAL"_qs, u"0 BTC"_qs, u"$3.00 USD"_qs };
    }
    void summaryFiguresFollowTheMoneyRule()
    {
        QFETCH(QByteArray, rows);
        PageEnv env;
        env.serveServers("[{'id':1,'name':'one'}]");
        env.fake.on("POST", E::revenuePath).reply(200, E::revenue(rows));
        env.open();
        // QTEST reads the expected value from the named column itself, so total and chips need no
        // QFETCH.
        QTEST(env.page->totalText(), "total");
        QTEST(env.page->chipTexts(), "chips");
    }

    void emptyListOffersTheWebsite()
    {
        PageEnv env;
        env.open();
        QCOMPARE(env.page->shownState(), u"empty"_qs);
        QVERIFY(!env.page->manageButton()->isVisible());
        // The page asks for nothing after an empty list.
        QCOMPARE(env.fake.requests().size(), 1);
        QPushButton* action = env.page->emptyState()->actionButton();
        QVERIFY(action);
        // The label names the fake server's host and its port. The port is not fixed, so only the
        // text on either side of it is compared.
        QVERIFY(action->text().startsWith(u"Open 127.0.0.1:"_qs));
        QVERIFY(action->text().endsWith(u"/my-servers"_qs));

        action->click();
        QTRY_COMPARE(env.opened.size(), 1);
        QCOMPARE(env.opened[0], env.fake.url("/my-servers"));
        // A link that opened needs no message; the snack bar is only for the failure below.
        QVERIFY(!SnackBarHost::of(env.page)->current());

        // The launcher reads this flag on each call, so the next click on the same button fails.
        env.openResult = false;
        action->click();
        QTRY_VERIFY(SnackBarHost::of(env.page)->current());
        QCOMPARE(SnackBarHost::of(env.page)->current()->text(), u"Could not open browser"_qs);
    }

    // Server rows that could not be read are owned up to: the page shows what it could read
    // with the banner, and keeps "You don't host any servers yet" for a list that holds none.
    void unreadableServerRows_data()
    {
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("names");
        // None of the three rows has a usable id, and one is not even an object. The page still
        // counts as content, with no cards and the banner, because the account does hold servers.
        QTest::newRow("every row unreadable")
            << QByteArray("[{'name':'no id'},{'id':null},'rig']") << u"content"_qs << QStringList();
        QTest::newRow("one of two") << QByteArray("[{'id':3,'name':'rig'},{'name':'no id'}]")
                                    << u"content"_qs << QStringList { u"rig"_qs };
        // This row can be read and is left out on purpose, so the list is truly empty and no
        // banner is due.
        QTest::newRow("only machines being removed")
            << QByteArray("[{'id':3,'removing':true}]") << u"empty"_qs << QStringList();
    }
    void unreadableServerRows()
    {
        QFETCH(QByteArray, servers);
        QFETCH(QString, state);
        PageEnv env;
        env.serveServers(servers);
        env.open();
        QCOMPARE(env.page->shownState(), state);
        // In all three rows the banner goes with the content state, so the state column decides
        // both.
        QCOMPARE(env.page->partialBanner()->isVisible(), state == u"content");
        QTEST(env.cardNames(0) + env.cardNames(1), "names");
    }

    void namesHideNothing()
    {
        PageEnv env;
        // The double backslashes leave the escapes for the JSON parser to decode. The names then
        // hold two text direction controls and a bell character, which could reorder or disturb
        // what is displayed; they must be gone from both the server name and the GPU name.
        env.serveServers("[{'id':3,'name':'x','public_name':'gir\\u202e-rig\\u0007',"
                         "'gpu_array':['RTX\\u2067 4090']}]");
        env.open();
        QCOMPARE(env.cardNames(0), QStringList { u"gir-rig"_qs });
        QCOMPARE(earnings_text::summarizeGpus(env.page->cards(0).first()->earning().server),
            u"RTX 4090"_qs);
    }

    void listFailureShowsRetry()
    {
        PageEnv env;
        env.fake.on("POST", E::serversPath)
            .reply(200, jsValue("{'status':'error','error':'maintenance'}"));
        env.open();
        QCOMPARE(env.page->shownState(), u"error"_qs);
        ErrorStateWidget* error = env.page->errorState();
        QCOMPARE(error->titleText(), u"Failed to load earnings"_qs);
        QCOMPARE(error->messageLabel()->text(), u"Exception: maintenance"_qs);
        // The list route is answered anew before the click, so the retry is the first request to
        // get a good reply.
        env.serveServers("[{'id':1}]");
        error->retryButton()->click();
        QTRY_COMPARE(env.page->shownState(), u"content"_qs);
    }

    void manageReloadsOnReturn()
    {
        PageEnv env;
        env.serveServers("[{'id':1,'name':'one'}]");
        env.open();
        // Each full load sends one forecast request, so the count of these stands for the number
        // of loads.
        QCOMPARE(env.fake.count(E::forecastPath), 1);
        env.page->manageButton()->click();
        QTRY_VERIFY(qobject_cast<ServerManagementScreen*>(env.navigator->currentPage()));
        // Leaving the page must not start a load; coming back by pop starts exactly one more.
        QCOMPARE(env.fake.count(E::forecastPath), 1);
        env.navigator->pop();
        QTRY_COMPARE(env.fake.count(E::forecastPath), 2);
        // Lets the load finish before the page and the server are taken down.
        QTRY_VERIFY(!env.page->controller()->loading());
    }

    void refreshTwiceStartsOneLoad()
    {
        PageEnv env;
        env.serveServers("[{'id':1}]");
        env.open();
        // Set after the first load so that only the refresh is held: its load is sure to be still
        // running when the second click comes.
        env.fake.on("POST", E::forecastPath)
            .reply(200, jsValue("{'status':'ok','data':{}}"))
            .held();
        env.page->refreshButton()->click();
        env.page->refreshButton()->click();
        // The count includes the request from open, so two means that the refresh has reached its
        // forecast and is now held there.
        QVERIFY(env.fake.waitForRequests(E::forecastPath, 2));
        env.fake.releaseHeld();
        QTRY_VERIFY(!env.page->controller()->loading());
        // One list request from open and one from the two clicks together.
        QCOMPARE(env.fake.count(E::serversPath), 2);
    }
};

// The page is made of widgets, so this needs the full application object, unlike a test without a
// GUI.
QTEST_MAIN(TestEarningsScreen)
#include "test_earnings_screen.moc"
