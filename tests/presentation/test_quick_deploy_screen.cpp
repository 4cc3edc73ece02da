/*
 * Drives the quick deploy page through real mouse and key events against a fake HTTP server, then
 * checks what the user sees and which requests were sent. Each test builds its own environment,
 * scripts the server's replies, opens a page for a made-up server offer and looks widgets up by
 * object name. Replies arrive through the event loop, so results that depend on them are awaited
 * with the QTRY macros, while effects of a press itself are checked at once. Template cards can be
 * rebuilt as state changes, so helpers find them afresh by template id instead of keeping
 * pointers. The animation scale is shared by the whole process and is set back to zero before each
 * test.
 */
#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/deploy_order_repository.h"
#include "infrastructure/repositories/templates_repository_impl.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/layout_checks.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Builds the offer that the pages are opened with. On-demand prices are the same for all callers;
// `coins` picks which currencies the offer accepts, and `withSpot` decides whether the price has a
// "spot" entry at all. USD has no spot price in either case.
MarketplaceServer offeredServer(QStringList coins, bool withSpot = true)
{
    boost::json::object specs { { "gpu", "NVIDIA RTX 4090" }, { "gpuram", 24 }, { "ram", 64 } };
    boost::json::object price = json::parse(js("{'on_demand':{'USD-Blockchain':2,"
                                               "'MEXAL-Blockchain':10,'bitcoin':0.00002}}"))
                                    .as_object();
    // Without this key the offer has no spot price, which is how a test gets a disabled spot chip.
    if (withSpot)
        price["spot"] = boost::json::object { { "MEXAL-Blockchain", 1.5 }, { "bitcoin", 0.00001 } };
    return MarketplaceServer(77, 2, false, specs, price, 720, coins);
}

// One window with a navigator on top of the marketplace fake. Tests script further replies through
// `fake`, before the action that sends the request.
struct QuickDeployScreenEnv : MarketplaceEnv {
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    // A raw pointer, because setCentralWidget() hands ownership to the window.
    Navigator* navigator = new Navigator;

    QuickDeployScreenEnv()
    {
        // Default answer for template loads: no user templates, and a creation fee of 0.5 MEXAL,
        // which the spot test expects to read as "+ 0.50000 MEXAL creation fee".
        fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200,
                js("{'status':'ok','user_templates':[],'creation_fees':{'spot':{"
                   "'MEXAL-Blockchain':0.5}}}"),
                "application/json");
        window->setCentralWidget(navigator);
        // A blank root route, so a pushed page has something beneath it.
        navigator->push(new QWidget, QStringLiteral("/"));
        window->resize(900, 800);
        window->show();
    }
    // The window takes the navigator and its pages with it here, while the fake server in the base
    // class is still alive.
    ~QuickDeployScreenEnv() { window.reset(); }

    // Opens a page on top of the navigator and returns it once its user templates have loaded. The
    // navigator's widget tree owns the page. The 0.1 and 50000 turn coin prices into dollars: 10
    // MEXAL times 0.1 gives the "$1.00/day" that the chip test expects.
    QuickDeployScreen* show(MarketplaceServer s, OrderType type = OrderType::onDemand)
    {
        auto dio = std::make_shared<DioClient>();
        auto* page = new QuickDeployScreen(std::move(s), 0.1, 50000, type, std::nullopt,
            QuickDeployController::Services {
                .orders = std::make_shared<DeployOrderRepository>(dio),
                .templates = std::make_shared<TemplatesRepositoryImpl>(dio) });
        navigator->push(page);
        // A timeout only warns, so the test goes on and fails at its own check, with this line in
        // the log as a hint.
        if (!QTest::qWaitFor([page] { return !page->controller()->loadingUserTemplates(); }))
            qWarning("templates did not load");
        return page;
    }
};

// The coin chips that are not hidden, in widget tree order. isVisibleTo() asks about hiding
// between the chip and the page, so the answer does not depend on the page itself being on screen.
QList<ChipButton*> coinChips(QWidget* page)
{
    QList<ChipButton*> shown;
    for (ChipButton* chip : page->findChildren<ChipButton*>(u"coinChip"_qs)) {
        if (chip->isVisibleTo(page))
            shown.append(chip);
    }
    return shown;
}

// Passes a null card on as a null button, so it can be chained with card(); a name that is not
// found gives null too.
QPushButton* button(QWidget* card, const char* name)
{
    return card ? card->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// Finds the unhidden card of a template by its "templateId" property, or null. Call it again after
// anything that may rebuild the cards, since an earlier pointer may refer to a deleted widget.
QWidget* card(QWidget* page, const QString& id)
{
    for (QWidget* c : page->findChildren<QWidget*>(u"templateCard"_qs)) {
        if (c->property("templateId").toString() == id && c->isVisibleTo(page))
            return c;
    }
    return nullptr;
}

// Texts of the secret labels on display; comparing the whole list also catches an extra or a
// missing secret.
QStringList shownSecrets(QWidget* page)
{
    QStringList shown;
    for (QLabel* value : page->findChildren<QLabel*>(u"secretValue"_qs)) {
        if (value->isVisibleTo(page))
            shown.append(value->text());
    }
    return shown;
}

// Whether `widget` shows whole inside the viewport of the page's scroll area.
bool inViewport(QWidget* page, QWidget* widget)
{
    // mapTo() requires the viewport to be an ancestor of the widget, so this works only for
    // widgets inside the scrolled content. The whole rectangle must fit: a widget taller than the
    // viewport never passes.
    QWidget* viewport = page->findChild<QScrollArea*>()->viewport();
    const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return widget->isVisibleTo(page) && viewport->rect().contains(shown);
}

// Template ids of the cards whose button of this name can be pressed. The id is read from the
// button's direct parent, so the button has to sit straight in the card widget that carries the
// property.
QStringList enabledButtons(QWidget* page, const char* name)
{
    QStringList enabled;
    for (QPushButton* b : page->findChildren<QPushButton*>(QString::fromLatin1(name))) {
        if (b->isVisibleTo(page) && b->isEnabled())
            enabled.append(b->parentWidget()->property("templateId").toString());
    }
    return enabled;
}

} // namespace

class TestQuickDeployScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Runs before each test. A failed check returns from the test at once and skips its own reset,
    // so this keeps a scale of 1 from leaking into the next test.
    void init() { UiTiming::setScale(0); }

    void coinAndTypeChips()
    {
        QuickDeployScreenEnv env;
        // The coins are passed with MEXAL first, yet the chips are expected with USD first and
        // selected: the page sets the order, not the offer.
        QuickDeployScreen* both
            = env.show(offeredServer({ u"MEXAL-Blockchain"_qs, u"USD-Blockchain"_qs }));
        const QList<ChipButton*> chips = coinChips(both);
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->label(), u"USD"_qs);
        QCOMPARE(chips[1]->label(), u"MEXAL"_qs);
        QVERIFY(chips[0]->isSelected());
        QCOMPARE(both->findChild<QLabel*>(u"coinPrice"_qs)->text(), u"2.00 USD"_qs);
        QTest::mouseClick(chips[1], Qt::LeftButton);
        QVERIFY(chips[1]->isSelected() && !chips[0]->isSelected());
        QCOMPARE(both->findChild<QLabel*>(u"coinPrice"_qs)->text(), u"10.00000 MEXAL"_qs);
        QCOMPARE(both->findChild<QLabel*>(u"usdPrice"_qs)->text(), u"$1.00/day"_qs);

        // A lone coin leaves nothing to choose, so no coin chip is shown. The price has eight
        // decimals for BTC, against five for MEXAL and two for USD.
        QuickDeployScreen* btc = env.show(offeredServer({ u"bitcoin"_qs }, false));
        QVERIFY(coinChips(btc).isEmpty());
        QCOMPARE(btc->findChild<QLabel*>(u"coinPrice"_qs)->text(), u"0.00002000 BTC"_qs);
        auto* spotChip = btc->findChild<ChipButton*>(u"spotChip"_qs);
        QVERIFY(!spotChip->isEnabled());
        // A press on a disabled chip must leave the order type as it was.
        QTest::mouseClick(spotChip, Qt::LeftButton);
        QCOMPARE(btc->controller()->orderType(), OrderType::onDemand);
    }

    void spotField()
    {
        QuickDeployScreenEnv env;
        QuickDeployScreen* page
            = env.show(offeredServer({ u"MEXAL-Blockchain"_qs }), OrderType::spot);
        auto* field = page->findChild<QLineEdit*>(u"spotBid"_qs);
        QVERIFY(field->isVisibleTo(page));
        // The bid starts at the offer's spot price of 1.5 MEXAL, which is also the lowest bid
        // accepted.
        QCOMPARE(field->text(), u"1.50000"_qs);
        QCOMPARE(field->placeholderText(), u"Min 1.50000"_qs);
        // The fee comes with a server reply, so it may appear later than the field.
        QTRY_COMPARE(
            page->findChild<QLabel*>(u"spotFee"_qs)->text(), u"+ 0.50000 MEXAL creation fee"_qs);
        field->clear();
        // The letter is refused and the comma kept, leaving "1,4", which is short of the 1.5
        // minimum. The deploy press must then show the error instead of sending an order.
        QTest::keyClicks(field, u"1x,4"_qs);
        QCOMPARE(field->text(), u"1,4"_qs);
        QTest::mouseClick(button(card(page, u"ollama"_qs), "deployButton"), Qt::LeftButton);
        auto* error = page->findChild<QLabel*>(u"spotError"_qs);
        QTRY_COMPARE(error->text(), u"Min bid: 1.50000 MEXAL"_qs);
        QVERIFY(error->isVisibleTo(page));
        // The text is still below the minimum after the 9, so the error goes because the field was
        // edited, not because the bid became valid.
        QTest::keyClick(field, Qt::Key_9);
        QVERIFY(!error->isVisibleTo(page));
        QCOMPARE(env.fake.count("/webapi/create_order"), 0);
        saveShot(env.window.get(), u"quick_deploy_spot"_qs);

        QTest::mouseClick(page->findChild<ChipButton*>(u"onDemandChip"_qs), Qt::LeftButton);
        QVERIFY(!field->isVisibleTo(page));
    }

    void bannersAndCopy()
    {
        QuickDeployScreenEnv env;
        // Replies are used in the order given: the first press gets the error, the second the
        // completed order.
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, js("{'status':'error','error':'wait'}"), "application/json")
            .replyRaw(200, js("{'status':'completed'}"), "application/json");
        QuickDeployScreen* page = env.show(offeredServer({ u"USD-Blockchain"_qs }));
        QTest::mouseClick(button(card(page, u"jupyter"_qs), "deployButton"), Qt::LeftButton);
        auto* errorText = page->findChild<QLabel*>(u"errorText"_qs);
        QTRY_COMPARE(errorText->text(), u"Try again a bit later"_qs);
        QVERIFY(errorText->isVisibleTo(page));
        saveShot(env.window.get(), u"quick_deploy_error"_qs);
        // Checked while the error banner is up, since its extra text is what could upset the
        // layout.
        const QStringList problems = findLayoutProblems(page);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        QTest::mouseClick(page->findChild<QToolButton*>(u"closeError"_qs), Qt::LeftButton);
        QVERIFY(!errorText->isVisibleTo(page));

        QTest::mouseClick(button(card(page, u"jupyter"_qs), "deployButton"), Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QWidget*>(u"credentialsBanner"_qs)->isVisibleTo(page));
        saveShot(env.window.get(), u"quick_deploy_credentials"_qs);
        auto* copy = page->findChild<QPushButton*>(u"copySecret"_qs);
        QTest::mouseClick(copy, Qt::LeftButton);
        // The expected text comes from the controller, so the test does not need to know the
        // generated password.
        const QString secret = page->controller()->shownCredentials()->first().second;
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        QCOMPARE(env.navigator->currentPage(), page); // passwords keep the page open
        // The password leaves the clipboard when the guard's delay ends.
        const auto guard = ClipboardSecretGuard::application();
        QCOMPARE(guard->pendingSecret(), std::optional<QString>(secret));
        QVERIFY(guard->isTimerActive());
        // Clears at once instead of waiting for the timer. The clipboard still holds the copied
        // secret here, so it ends up empty.
        guard->clearIfPending();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // Both outcomes leave an order behind, so both must show the credentials and block another
    // deploy.
    void anOrderTurnsDeployOff_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("completed") << QByteArray("{'status':'completed'}");
        QTest::newRow("unverified") << QByteArray("{'status':'unverified'}");
    }
    void anOrderTurnsDeployOff()
    {
        QFETCH(QByteArray, reply);
        QuickDeployScreenEnv env;
        // Any further order would be answered the same and replace the banner.
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, js(reply.constData()), "application/json");
        QuickDeployScreen* page = env.show(offeredServer({ u"USD-Blockchain"_qs }));
        QTest::mouseClick(button(card(page, u"jupyter"_qs), "deployButton"), Qt::LeftButton);
        QTRY_VERIFY(page->findChild<QWidget*>(u"credentialsBanner"_qs)->isVisibleTo(page));
        const QList<RecordedRequest> orders = env.fake.requests("/webapi/create_order");
        const json::Object* sentEnv = json::getObject(*orders.first().jsonObject(), "env");
        // The token sent in the order is the reference: the page must show exactly that one. A
        // missing token becomes an empty string, which a real secret on the page would not match.
        const QStringList first { json::getString(*sentEnv, "JUPYTER_TOKEN").value_or(QString()) };
        QCOMPARE(shownSecrets(page), first);

        int deployButtons = 0;
        for (QPushButton* deploy : page->findChildren<QPushButton*>(u"deployButton"_qs)) {
            if (!deploy->isVisibleTo(page))
                continue;
            ++deployButtons;
            QVERIFY2(!deploy->isEnabled(),
                qPrintable(deploy->parentWidget()->property("templateId").toString()));
        }
        // Guards the loop above: with no visible buttons it would pass without having checked
        // anything.
        QVERIFY(deployButtons > 1);
        QTest::mouseClick(button(card(page, u"jupyter"_qs), "deployButton"), Qt::LeftButton);
        QTest::mouseClick(button(card(page, u"ollama"_qs), "deployButton"), Qt::LeftButton);
        // The wait is expected to run out. A second order would bring new credentials and replace
        // the ones for the server already ordered, so the shown secrets are compared again
        // afterwards.
        QVERIFY(!env.fake.waitForRequests("/webapi/create_order", 2, 300));
        QCOMPARE(shownSecrets(page), first);
        QCOMPARE(env.navigator->currentPage(), page);
    }

    // While one template deploys the others fade to half opacity, from where they were rather
    // than at once, and come back when it ends.
    void otherCardsFadeWhileOneDeploys()
    {
        QuickDeployScreenEnv env;
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, js("{'status':'unverified'}"), "application/json")
            .held();
        QuickDeployScreen* page = env.show(offeredServer({ u"USD-Blockchain"_qs }));
        // Looks the card up on each call, because deploying rebuilds it. A card without an opacity
        // effect counts as fully opaque, 1.0.
        const auto opacity = [page](const QString& id) {
            QWidget* shown = card(page, id);
            auto* effect
                = shown ? qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect()) : nullptr;
            return effect ? effect->opacity() : 1.0;
        };
        // Turned on only after the page has loaded. At scale 0 the fade would have no duration,
        // and the check for 1.0 right after the press could not tell a fade from a jump.
        UiTiming::setScale(1);
        QTest::mouseClick(button(card(page, u"jupyter"_qs), "deployButton"), Qt::LeftButton);
        // Already true when the click returns, before the server has seen the order.
        QVERIFY(page->controller()->deploying());
        // The rebuilt card starts where the old one stood.
        QCOMPARE(opacity(u"ollama"_qs), 1.0);
        QTRY_COMPARE(opacity(u"ollama"_qs), 0.5);
        QCOMPARE(opacity(u"jupyter"_qs), 1.0);
        QVERIFY(env.fake.waitForRequests("/webapi/create_order", 1));
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(!page->controller()->deploying());
        QTRY_COMPARE(opacity(u"ollama"_qs), 1.0);
        UiTiming::setScale(0);
    }

    // A deploy from the last card of a small window: the banner that tells its outcome is
    // brought into view, and the snack points to where the credentials stand.
    void theOutcomeShowsWhereTheUserLooks_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("snack");
        QTest::newRow("error") << QByteArray("{'status':'error','error':'wait'}")
                               << u"errorBanner"_qs << QString();
        QTest::newRow("pending") << QByteArray("{'status':'unverified'}") << u"pendingBanner"_qs
                                 << QString();
        QTest::newRow("credentials")
            << QByteArray("{'status':'completed'}") << u"credentialsBanner"_qs
            << u"Text Generation WebUI deployed \u2014 save your credentials above"_qs;
    }
    void theOutcomeShowsWhereTheUserLooks()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, banner);
        QFETCH(QString, snack);
        QuickDeployScreenEnv env;
        // Small enough that the last card lies below the fold and the page has to scroll.
        env.window->resize(700, 420);
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, js(reply.constData()), "application/json");
        QuickDeployScreen* page = env.show(offeredServer({ u"USD-Blockchain"_qs }));
        // The creation fees arrive after the templates and rebuild the cards.
        QTRY_COMPARE(env.fake.count("/webapi/pubkeys"), 2);
        settleEvents();
        auto* area = page->findChild<QScrollArea*>();
        // A lambda rather than a pointer, so each use gets the button of the current card.
        const auto deploy
            = [page] { return button(card(page, u"text-generation"_qs), "deployButton"); };
        QVERIFY(deploy());
        area->ensureWidgetVisible(deploy());
        QTRY_VERIFY(inViewport(page, deploy()));
        // Proves the page really is scrolled down; otherwise a banner near the top could be in
        // view without the page doing anything.
        QVERIFY(area->verticalScrollBar()->value() > 0);
        // The banner exists while hidden, so it can be fetched before the press and watched as it
        // appears.
        auto* shown = page->findChild<QWidget*>(banner);
        QTest::mouseClick(deploy(), Qt::LeftButton);
        QTRY_VERIFY(shown->isVisibleTo(page));
        QTRY_VERIFY(inViewport(page, shown));
        // Only the credentials row names a snack text; the other rows leave it unchecked.
        if (!snack.isEmpty()) {
            SnackBarView* bar = SnackBarHost::of(page)->current();
            QVERIFY(bar);
            QCOMPARE(bar->text(), snack);
            // "above": the credentials stand over every template card.
            QVERIFY(shown->mapTo(page, QPoint(0, shown->height())).y()
                <= card(page, u"text-generation"_qs)->mapTo(page, QPoint(0, 0)).y());
        }
    }

    // A template save whose reply was lost: the page says it may have been saved and lists
    // what the service holds; until then no card can save or delete.
    void aLostSaveIsListedBeforeTheNextPress()
    {
        QuickDeployScreenEnv env;
        // The request is received but gets no answer, so the page cannot know whether the template
        // was stored.
        env.fake.on("POST", "/webapi/save_template").drop();
        QuickDeployScreen* page = env.show(offeredServer({ u"USD-Blockchain"_qs }));
        QVERIFY(enabledButtons(page, "saveAsTemplate").contains(u"ollama"_qs));
        // Set after show(), which waits for the templates and would run into its timeout on a held
        // reply. This reply lists the template as saved, as if only the answer had been lost.
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200,
                js("{'status':'ok','user_templates':[{'name':'Box','template':{'image':"
                   "'ollama/ollama','ports':{'11434':'http'}}}]}"),
                "application/json")
            .held();
        // Counted before the press, so that one more load can only come from what follows it.
        const int loads = env.fake.count("/webapi/pubkeys");
        QTest::mouseClick(button(card(page, u"ollama"_qs), "saveAsTemplate"), Qt::LeftButton);
        QLineEdit* name = nullptr;
        // The name dialog belongs to the window, not the page, so the search starts there. The
        // assignment is repeated on each try until the field exists.
        QTRY_VERIFY((name = page->window()->findChild<QLineEdit*>(u"templateNameField"_qs)));
        name->setText(u"Box"_qs);
        page->window()->findChild<QPushButton*>(u"templateNameSave"_qs)->click();
        QVERIFY(env.fake.waitForRequests("/webapi/pubkeys", loads + 1));
        QTRY_VERIFY(page->controller()->rereadingTemplates());
        // The reply is still held, so this state is stable and no save button may be enabled.
        QCOMPARE(enabledButtons(page, "saveAsTemplate"), QStringList());
        SnackBarView* bar = SnackBarHost::of(page)->current();
        QVERIFY(bar);
        QCOMPARE(bar->text(),
            u"The template may have been saved. Check My templates before saving it again."_qs);
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(!page->controller()->rereadingTemplates());
        QCOMPARE(page->controller()->userTemplates().size(), 1);
        QVERIFY(enabledButtons(page, "saveAsTemplate").contains(u"ollama"_qs));
        // The page reloads the list but does not repeat the save by itself, which could store the
        // template twice.
        QCOMPARE(env.fake.count("/webapi/save_template"), 1);
    }

    void marketTabHandsOff()
    {
        QuickDeployScreenEnv env;
        env.fake.on("POST", "/webapi/create_order")
            .replyRaw(200, js("{'status':'completed'}"), "application/json");
        auto* market = new MarketplaceScreen(env.services(), MarketplaceEnv::noDelay(), false);
        env.navigator->push(market);
        runTask(market->controller()->_loadData());
        // Taken after the market's first load, so the final check counts just the refresh that
        // follows the deploy.
        const int loads = env.fake.count("/webapi/marketplace/servers");
        // The task starts with this call and stays unfinished while the deploy page is open; it is
        // kept so that it can be run to its end below.
        auto rent = market->controller()->_rentServer(offeredServer({ u"USD-Blockchain"_qs }));
        QuickDeployScreen* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<QuickDeployScreen*>(env.navigator->currentPage())));
        QTRY_VERIFY(!page->controller()->loadingUserTemplates());
        QTest::mouseClick(button(card(page, u"ollama"_qs), "deployButton"), Qt::LeftButton);
        // An ollama deploy leaves no password to save, so the page closes by itself and the task
        // can finish. `page` must not be used after this.
        runTask(std::move(rent));
        QCOMPARE(env.navigator->currentPage(), market);
        // Exactly one reload: the market refreshes its list after the order, and does so once.
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), loads + 1);
    }
};

// Supplies main() with the QApplication that initTestCase() casts to. The moc include follows
// because the Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestQuickDeployScreen)
#include "test_quick_deploy_screen.moc"
