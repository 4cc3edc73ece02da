/*
 * Drives the settings page through real widgets in a window and checks what the user sees and what
 * reaches the stores and the service. A test scripts the fake service, opens the page through its
 * environment, finds widgets by name, clicks them and waits, because replies, dialogs and slides
 * arrive through the event loop. Replies can be held to look at the page while it loads, or to
 * delete it before they land. Links to websites go to a recorder shared by all tests and emptied
 * before each one. A few tests check the badge text and the card layout without a page.
 */
#include "presentation/kit/message_dialog.h"
#include "presentation/pages/messages_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/gated_secure_store.h"
#include "support/layout_checks.h"
#include "support/settings_page_env.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QVariantAnimation>

using namespace settings_detail;

// Takes the place of the browser. QDesktopServices calls its handler by method name, so open has
// to be a slot that takes a QUrl.
class SettingsUrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {
// Lists bitcoin alone, so the other coins test what a missing wallet reads. The balance 2 is shown
// as "2.00000000".
json::Value balancesReply(json::Value userId)
{
    return json::Object { { "status", "ok" }, { "user_id", std::move(userId) },
        { "wallets", json::Array { json::Object { { "name", "bitcoin" }, { "balance", 2 } } } } };
}
} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT

    SettingsUrlRecorder _urls;

private Q_SLOTS:
    void initTestCase()
    {
        // The theme belongs to the application, so it is applied once, before any page is built.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        // Both schemes are taken over, so no test can start a real browser.
        for (const char* scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_urls, "open");
    }
    // Gives the schemes back before the recorder is destroyed together with the test object.
    void cleanupTestCase()
    {
        for (const char* scheme : { "http", "https" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    void init()
    {
        // Events left over from the previous test run first, and the list is emptied after them.
        // The other way round, a late link would count for the next test.
        settleEvents();
        _urls.opened.clear();
    }

    void accountBalancesAndId()
    {
        SettingsPageEnv env;
        // Stored before the page opens, as if an earlier session had left it. It differs from the
        // id in the reply, so the two can be told apart.
        env.stores.prefs->setString(u"user_id"_qs, u"stored-7"_qs);
        env.fake.on("POST", "/webapi/balances").reply(200, env.balances).held();
        env.open(QSize(1200, 900), false);
        // The stored id shows before the first fetch ends; only the ring stands under it.
        QTRY_COMPARE(env.infoTile(u"User ID"_qs)->value(), u"stored-7"_qs);
        QVERIFY(env.infoTile(u"User ID"_qs)->isVisible());
        QVERIFY(env.page->isLoadingAccount());
        QVERIFY(env.find(u"accountLoading"_qs)->isVisible());
        QVERIFY(!env.infoTile(u"BTC Balance"_qs)->isVisible());
        QVERIFY(!env.find(u"balanceNotLoaded"_qs)->isVisible());

        // The request must have reached the fake before releaseHeld() has anything to release.
        QTRY_COMPARE(env.fake.heldCount(), 1);
        env.fake.releaseHeld();
        QTRY_VERIFY(!env.page->isLoadingAccount());
        QVERIFY(!env.find(u"accountLoading"_qs)->isVisible());
        // The id from the reply replaces the stored one.
        QCOMPARE(env.infoTile(u"User ID"_qs)->value(), u"501"_qs);
        // The number of decimals depends on the coin: eight for BTC, five for MEXAL and two for
        // USD.
        QCOMPARE(env.infoTile(u"BTC Balance"_qs)->value(), u"0.10000000"_qs);
        QCOMPARE(env.infoTile(u"BTC Balance"_qs)->valueColor(), TavrinoColors::warning());
        QCOMPARE(env.infoTile(u"MEXAL Balance"_qs)->value(), u"12.30000"_qs);
        QCOMPARE(env.infoTile(u"MEXAL Balance"_qs)->valueColor(), TavrinoColors::accent());
        QCOMPARE(env.infoTile(u"USD Balance"_qs)->value(), u"5.00"_qs);
        QCOMPARE(env.infoTile(u"USD Balance"_qs)->valueColor(), TavrinoColors::success());
        QVERIFY(!env.find(u"balanceNotLoaded"_qs)->isVisible());

        // A failed refresh keeps what was shown, without a message.
        env.fake.on("POST", "/webapi/balances").reply(500);
        env.find<QToolButton>(u"refreshAccount"_qs)->click();
        // The second request is awaited before the loading flag is read; otherwise the flag could
        // read false simply because the refresh had not begun.
        QTRY_COMPARE(env.fake.count(u"/webapi/balances"_qs), 2);
        QTRY_VERIFY(!env.page->isLoadingAccount());
        QCOMPARE(env.infoTile(u"BTC Balance"_qs)->value(), u"0.10000000"_qs);
        QCOMPARE(env.infoTile(u"User ID"_qs)->value(), u"501"_qs);
        QVERIFY(env.snacks.isEmpty());
    }

    // Balances move on other pages: each return to the page reads them again.
    void balancesAreReadAgainWhenThePageShowsAgain()
    {
        SettingsPageEnv env;
        env.open();
        QCOMPARE(env.fake.count(u"/webapi/balances"_qs), 1);
        // The first fetch is already done, so this reply can only be seen if the page asks again.
        env.fake.on("POST", "/webapi/balances").reply(200, balancesReply(501));
        env.page->hide();
        env.page->show();
        QTRY_COMPARE(env.infoTile(u"BTC Balance"_qs)->value(), u"2.00000000"_qs);
        // One return to the page makes one more request, not several.
        QCOMPARE(env.fake.count(u"/webapi/balances"_qs), 2);
    }

    // A balance the service sent as null is no figure: the dash, never "nan" or 0.
    void aNullBalanceReadsTheDash()
    {
        SettingsPageEnv env;
        // The reply has a bitcoin wallet without a figure and no USD wallet at all, so one page
        // shows both cases.
        env.fake.on("POST", "/webapi/balances")
            .reply(200,
                json::Object { { "status", "ok" },
                    { "wallets",
                        json::Array {
                            json::Object { { "name", "bitcoin" }, { "balance", nullptr } } } } });
        env.open();
        QTRY_VERIFY(!env.page->isLoadingAccount());
        QCOMPARE(env.infoTile(u"BTC Balance"_qs)->value(), u"—"_qs);
        // A coin missing from the list reads as zero, unlike one that is listed with null.
        QCOMPARE(env.infoTile(u"USD Balance"_qs)->value(), u"0.00"_qs);
    }

    void aFailedFirstFetchReadsBalanceNotLoaded()
    {
        SettingsPageEnv env;
        // The HTTP code is 200; the "error" status in the body is what makes this fetch a failure.
        env.fake.on("POST", "/webapi/balances").reply(200, json::Object { { "status", "error" } });
        env.open();
        QVERIFY(env.find(u"balanceNotLoaded"_qs)->isVisible());
        // No id was ever stored: the row is absent.
        QVERIFY(!env.infoTile(u"User ID"_qs)->isVisible());
        for (const char* label : { "BTC Balance", "MEXAL Balance", "USD Balance" })
            QVERIFY(!env.infoTile(QString::fromLatin1(label))->isVisible());

        // A later success has to bring back all that the failure hid. The id arrives as the number
        // 9 and is shown as text.
        env.fake.on("POST", "/webapi/balances").reply(200, balancesReply(9));
        env.find<QToolButton>(u"refreshAccount"_qs)->click();
        QTRY_COMPARE(env.infoTile(u"User ID"_qs)->value(), u"9"_qs);
        QVERIFY(env.infoTile(u"User ID"_qs)->isVisible());
        QCOMPARE(env.infoTile(u"BTC Balance"_qs)->value(), u"2.00000000"_qs);
        // Coins the reply did not list read 0.
        QCOMPARE(env.infoTile(u"USD Balance"_qs)->value(), u"0.00"_qs);
    }

    void resultsAfterThePageIsGoneAreDropped()
    {
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/balances").reply(200, env.balances).held();
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } })
            .held();
        // This one fails on purpose: a failed count is followed by a request for the
        // conversations, which here falls due after the page is gone.
        env.fake.on("POST", "/webapi/messages/unread_count").reply(500).held();
        env.open(QSize(1200, 900), false);
        // All three requests must be waiting before the page is deleted, so that each reply
        // arrives late.
        QTRY_COMPARE(env.fake.heldCount(), 3);
        // Deleted directly, without leaving through the navigator. The page pointer clears itself,
        // which the next line relies on.
        delete env.page.data();
        QVERIFY(!env.page);
        QCOMPARE(env.fake.releaseHeld(), 3);
        // The late replies land on nothing (the sanitizer build would catch a touch); the
        // count's fallback still runs to its end.
        QTRY_COMPARE(env.fake.count(u"/webapi/messages/conversations"_qs), 1);
        // Lets the last reply be handled while the environment still exists.
        settleEvents();
    }

    void badgeText_data()
    {
        // The edges are 0, which gives no badge, and 99, the last count shown as it is; 100
        // already reads "99+".
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-2) << QString();
        QTest::newRow("one") << qint64(1) << u"1"_qs;
        QTest::newRow("99") << qint64(99) << u"99"_qs;
        QTest::newRow("100") << qint64(100) << u"99+"_qs;
        QTest::newRow("large") << qint64(12345) << u"99+"_qs;
    }
    void badgeText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        // A static function, so no page or tile has to be built.
        QCOMPARE(SettingsNavTile::badgeText(count), text);
    }

    void messagesBadgeFollowsTheInbox()
    {
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 120 } });
        env.open();
        QTRY_COMPARE(env.navTile(u"Messages"_qs)->shownBadge(), u"99+"_qs);

        // Scripted before the inbox opens, so a count asked too early would be seen in the request
        // count below.
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 0 } });
        env.navTile(u"Messages"_qs)->click();
        auto* inbox = qobject_cast<MessagesScreen*>(env.navigator->currentPage());
        QVERIFY(inbox);
        // The count is asked again only once the inbox has closed.
        QCOMPARE(env.fake.count(u"/webapi/messages/unread_count"_qs), 1);
        // Leaves the inbox the way a user does; closing it is what triggers the new count.
        inbox->backButton()->click();
        QTRY_COMPARE(env.fake.count(u"/webapi/messages/unread_count"_qs), 2);
        QTRY_COMPARE(env.page->unreadMessages(), qint64(0));
        QCOMPARE(env.navTile(u"Messages"_qs)->shownBadge(), QString());

        // A failed count keeps the previous one.
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 4 } });
        // A second round trip brings the badge to 4, since a kept value could not be told from a
        // cleared one at 0.
        env.navTile(u"Messages"_qs)->click();
        qobject_cast<MessagesScreen*>(env.navigator->currentPage())->backButton()->click();
        QTRY_COMPARE(env.navTile(u"Messages"_qs)->shownBadge(), u"4"_qs);
        // The failure comes from the secure store this time, not from the service's reply.
        env.stores.secure->setFailing(true);
        env.navTile(u"Messages"_qs)->click();
        qobject_cast<MessagesScreen*>(env.navigator->currentPage())->backButton()->click();
        // A depth of 1 means the inbox is closed and the settings page is on top again.
        QTRY_COMPARE(env.navigator->depth(), 1);
        // The badge should not change, so there is nothing to wait for. The events are run out
        // first, to give a wrong change time to appear.
        settleEvents();
        QCOMPARE(env.navTile(u"Messages"_qs)->shownBadge(), u"4"_qs);
    }

    void rowsOpenTheirPages_data()
    {
        // The page column holds the class name as Qt's meta-object reports it, so a row needs no
        // header of the page it opens. Renaming such a class means changing its text here.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("page");
        QTest::newRow("ssh") << u"SSH Keys"_qs << u"SshKeysScreen"_qs;
        QTest::newRow("api") << u"API Keys"_qs << u"ApiKeysScreen"_qs;
        QTest::newRow("support") << u"Support"_qs << u"SupportScreen"_qs;
        QTest::newRow("onboarding") << u"Host Onboarding"_qs << u"HiveosOnboardingScreen"_qs;
        QTest::newRow("hive login") << u"Log in with Hive"_qs << u"HiveLoginScreen"_qs;
    }
    void rowsOpenTheirPages()
    {
        QFETCH(QString, title);
        QFETCH(QString, page);
        SettingsPageEnv env;
        env.open();
        env.navTile(title)->click();
        // The settings page and the new page make two. The depth is read without waiting, so the
        // push has to happen within the click.
        QCOMPARE(env.navigator->depth(), 2);
        QCOMPARE(
            QString::fromLatin1(env.navigator->currentPage()->metaObject()->className()), page);
    }

    void aboutSlidesIn()
    {
        SettingsPageEnv env;
        env.open();
        // Stretched so that only the test moves the slide: a busy machine can let a whole
        // 300 ms slide pass between two looks.
        UiTiming::setScale(1000);
        env.find<QPushButton>(u"aboutAndHelp"_qs)->click();
        QWidget* about = env.navigator->currentPage();
        QCOMPARE(QString::fromLatin1(about->metaObject()->className()), u"AboutScreen"_qs);
        // A guarded pointer, because the animation is expected to delete itself at the end and the
        // test waits for that.
        QPointer<QVariantAnimation> slide = about->findChild<QVariantAnimation*>(u"slideIn"_qs);
        QVERIFY(slide);
        QCOMPARE(slide->duration(), UiTiming::scaled(300));
        // The page starts one full width to the right, just outside the navigator.
        const int from = env.navigator->width();
        QCOMPARE(slide->startValue().toDouble(), double(from));
        // Eased out: most of the way in at half time.
        slide->setCurrentTime(slide->duration() / 2);
        QVERIFY2(about->x() > 0 && about->x() < from / 4, qPrintable(QString::number(about->x())));
        // Jumping to the full duration ends the animation as if its time had run out.
        slide->setCurrentTime(slide->duration());
        QCOMPARE(about->x(), 0);
        QTRY_VERIFY(!slide);
        // Checked again once the animation is gone, so that its removal can't move the page.
        QCOMPARE(about->x(), 0);
        // The scale is static and outlives this test. It is lowered again so that later tests
        // don't run with slides stretched a thousand times.
        UiTiming::setScale(0.01);
    }

    void twoColumnsFrom720_data()
    {
        // The limit belongs to the wide side: 719 gives one column, 720 gives two.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoColumns");
        QTest::newRow("719") << 719 << false;
        QTest::newRow("720") << 720 << true;
        QTest::newRow("1100") << 1100 << true;
    }
    void twoColumnsFrom720()
    {
        QFETCH(int, width);
        QFETCH(bool, twoColumns);
        // The block is never shown, so nothing lays it out by itself; the test sets its size and
        // activates the layout by hand.
        QWidget block;
        auto* layout = new CardBlockLayout(&block);
        QList<QWidget*> cards;
        for (int i = 0; i < 5; ++i) {
            auto* card = new QWidget;
            // The minimum heights run 100, 110, 120, 130, 140. With each one different, a card in
            // the wrong place shifts the ones below it.
            card->setMinimumHeight(100 + i * 10);
            // The fixed vertical policy keeps the layout from stretching a card to fill spare
            // height, which would upset the gaps.
            card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            layout->addWidget(card);
            cards.append(card);
        }
        // The height is asked from the layout itself, so the block is just as tall as its cards
        // need.
        block.resize(width, layout->heightForWidth(width));
        layout->activate();
        layout->setGeometry(block.rect());
        if (!twoColumns) {
            // One column, in order, 12 apart.
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(cards[i]->x(), 0);
                QCOMPARE(cards[i]->width(), width);
                // QRect::bottom() is the last row inside the card, hence the + 1. A card 100 tall
                // at y 0 has its bottom at 99, so the next one starts at 112.
                if (i > 0)
                    QCOMPARE(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + 12);
            }
            return;
        }
        // The gap of 16 is taken off before halving. A width of 720 gives columns of 352 with the
        // second at 368; 1100 gives 542 and 558.
        const int column = (width - 16) / 2;
        // Cards alternate by index: even ones go left, odd ones right.
        for (int i : { 0, 2, 4 })
            QCOMPARE(cards[i]->x(), 0);
        for (int i : { 1, 3 })
            QCOMPARE(cards[i]->x(), column + 16);
        for (QWidget* card : cards)
            QCOMPARE(card->width(), column);
        QCOMPARE(cards[0]->y(), 0);
        QCOMPARE(cards[1]->y(), 0);
        // Each column stacks by itself, so card 2 starts below card 0 whatever the height of card
        // 1.
        QCOMPARE(cards[2]->y(), cards[0]->geometry().bottom() + 1 + 12);
        QCOMPARE(cards[3]->y(), cards[1]->geometry().bottom() + 1 + 12);
        // The left column holds three cards and sets the height. At their minimum heights it is
        // 100 + 12 + 120 + 12 + 140 = 384, against 110 + 12 + 130 = 252 on the right.
        QCOMPARE(layout->heightForWidth(width), cards[4]->geometry().bottom() + 1);
    }

    void pageLayout_data()
    {
        // One width on each side of the two-column limit, checked on the whole page instead of on
        // a bare layout.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("twoColumns");
        QTest::newRow("narrow") << QSize(600, 900) << false;
        QTest::newRow("wide") << QSize(1200, 900) << true;
    }
    void pageLayout()
    {
        QFETCH(QSize, size);
        QFETCH(bool, twoColumns);
        SettingsPageEnv env;
        // An unread count gives the Messages row a badge, so the layout check and the pictures
        // include it.
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 3 } });
        env.open(size);
        QTRY_COMPARE(env.navTile(u"Messages"_qs)->shownBadge(), u"3"_qs);
        QCOMPARE(env.page->showsTwoColumns(), twoColumns);
        // Size changes travel up the nested layouts one event at a time.
        QTRY_VERIFY2(findLayoutProblems(env.window.get()).isEmpty(),
            qPrintable(findLayoutProblems(env.window.get()).join(QLatin1Char('\n'))));
        // The width is part of the name, so the two rows don't overwrite each other's pictures.
        saveShot(env.window.get(), QStringLiteral("settings-%1").arg(size.width()));
        // The whole column, for a look at everything below the fold.
        env.window->resize(
            size.width(), env.page->findChild<QScrollArea*>()->widget()->height() + 4);
        // The new size has to pass through the nested layouts before the second picture is taken.
        settleEvents();
        saveShot(env.window.get(), QStringLiteral("settings-%1-full").arg(size.width()));
    }

    void savingTheHiveFields()
    {
        SettingsPageEnv env;
        // Saved before the page opens, because the fields are filled from the store at that point.
        runTask(env.services.settings->saveSettings(u"farm-1"_qs, u"key-1"_qs));
        env.open();
        auto* key = env.find<QLineEdit>(u"Hive API Key"_qs);
        auto* farm = env.find<QLineEdit>(u"Farm ID"_qs);
        // Reading the store takes a while, so the first field is awaited. The second is then
        // expected to be there already.
        QTRY_COMPARE(key->text(), u"key-1"_qs);
        QCOMPARE(farm->text(), u"farm-1"_qs);
        QCOMPARE(key->echoMode(), QLineEdit::Password);

        // Both emptied: two empty texts reach the store.
        key->clear();
        farm->clear();
        env.find<QPushButton>(u"saveSettings"_qs)->click();
        QTRY_COMPARE(env.snackTexts(), QStringList { u"Settings saved!"_qs });
        QCOMPARE(env.snacks.first().duration, SnackBarDuration::TwoSeconds);
        QCOMPARE(env.snacks.first().fill,
            std::optional<QColor>(TavrinoColors::withAlpha(TavrinoColors::success(), 220)));
        // The fallback "x" tells a missing entry from an empty one: the check passes only if the
        // key exists and holds an empty text.
        QCOMPARE(env.stores.secure->values().value(u"hiveKey"_qs, u"x"_qs), QString());
        QCOMPARE(env.stores.secure->values().value(u"farmId"_qs, u"x"_qs), QString());

        // A locked keyring is an error, never a silent success; the fields keep their text.
        farm->setText(u" farm 2 "_qs);
        env.stores.secure->setFailing(true);
        env.find<QPushButton>(u"saveSettings"_qs)->click();
        QTRY_COMPARE(env.snacks.size(), 2);
        // Only the start of the text is fixed; the rest depends on the error.
        QVERIFY2(env.snacks.last().text.startsWith(u"Saving error: "_qs),
            qPrintable(env.snacks.last().text));
        QCOMPARE(env.snacks.last().kind, SnackBarKind::Error);
        // The spaces are still there, so a failed save neither trims nor reloads the field.
        QCOMPARE(farm->text(), u" farm 2 "_qs);
    }

    // A click saves without leaving the button focused (and framed), also once the keyboard has
    // moved the focus in this window; Tab still reaches the button.
    void saveSettingsLeavesNoFocusAfterAClick()
    {
        SettingsPageEnv env;
        env.open();
        // A widget gets keyboard focus only in the active window, so the test waits for activation
        // before it relies on focus.
        env.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(env.window.get()));
        auto* farm = env.find<QLineEdit>(u"Farm ID"_qs);
        auto* save = env.find<QPushButton>(u"saveSettings"_qs);
        // Focus given with the Tab reason stands for a user who has been moving with the keyboard.
        farm->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(farm->hasFocus());
        // A simulated press and release, not click(), because only real mouse events can move the
        // focus to the button.
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(env.snackTexts(), QStringList { u"Settings saved!"_qs });
        QVERIFY(!save->hasFocus());
        // The Tab half of the policy must remain, or the button could not be reached from the
        // keyboard.
        QVERIFY(save->focusPolicy() & Qt::TabFocus);
    }

    void notificationSwitches()
    {
        SettingsPageEnv env;
        env.open();
        auto* failed = env.find<ToggleSwitch>(u"notif_order_failed"_qs);
        auto* general = env.find<ToggleSwitch>(u"notif_general_info"_qs);
        // Nothing is stored yet, so these are the defaults: one type starts on, the other off. The
        // checks below need one of each.
        QVERIFY(failed->isChecked());
        QVERIFY(!general->isChecked());

        QTest::mouseClick(failed, Qt::LeftButton);
        QTRY_COMPARE(
            env.stores.prefs->getBool(u"notif_pref_order_failed"_qs), std::optional<bool>(false));
        QVERIFY(!failed->isChecked());
        // Only that entry was stored.
        QCOMPARE(env.stores.prefs->getBool(u"notif_pref_order_deployed"_qs), std::nullopt);

        // Muting writes false for every type, also for those that were off by default and had no
        // entry.
        env.find<QPushButton>(u"notificationsNone"_qs)->click();
        QTRY_COMPARE(env.snackTexts(), QStringList { u"All notifications muted"_qs });
        QCOMPARE(env.snacks.last().glyph, u"circle-alert"_qs);
        // Goes through the table of types itself, so a type added there is checked without a
        // change here.
        for (const NotificationPreferenceType& type : notificationPreferenceTypes) {
            const QString key = QString::fromLatin1(type.key);
            QVERIFY(!env.find<ToggleSwitch>(u"notif_"_qs + key)->isChecked());
            QCOMPARE(
                env.stores.prefs->getBool(u"notif_pref_"_qs + key), std::optional<bool>(false));
        }
        env.find<QPushButton>(u"notificationsAll"_qs)->click();
        QTRY_COMPARE(env.snacks.size(), 2);
        QCOMPARE(env.snacks.last().text, u"All notifications enabled"_qs);
        QCOMPARE(env.snacks.last().glyph, u"circle-check"_qs);
        // This switch was off by default, so its being on shows that "all" does not mean going
        // back to the defaults.
        QVERIFY(general->isChecked());
    }

    void changePasswordOpensTheWebsite()
    {
        SettingsPageEnv env;
        env.open();
        auto* row = env.find<QAbstractButton>(u"changePasswordRow"_qs);
        row->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        // The first of two ways to say no. After each, the events are run out before the recorder
        // is read, so a link opened late would still be caught.
        env.dialog<MessageDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.dialog<MessageDialog>());
        settleEvents();
        QVERIFY(_urls.opened.isEmpty());

        row->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        // A click outside is Cancel.
        QTest::mouseClick(env.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!env.dialog<MessageDialog>());
        settleEvents();
        QVERIFY(_urls.opened.isEmpty());

        // The third round confirms, which also shows that the row still works after two cancelled
        // dialogs.
        row->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        env.dialog<MessageDialog>()->actionButton()->click();
        QTRY_COMPARE(_urls.opened.size(), 1);
        // The expected address is the fake's own, because the service hosts point at it during the
        // test.
        QCOMPARE(_urls.opened.first().toString(), env.fake.url(u"/login"_qs));
        QVERIFY(!env.dialog<MessageDialog>());
    }

    void signOutCallsTheSeam()
    {
        SettingsPageEnv env;
        env.open();
        env.find<QPushButton>(u"signOut"_qs)->click();
        // The environment only counts sign-outs, so the page and its window stay usable
        // afterwards.
        QTRY_COMPARE(env.signOut->calls, 1);
        // No confirmation.
        QVERIFY(!env.overlay());
    }

    void resetCancelledChangesNothing()
    {
        SettingsPageEnv env;
        // Something has to be stored, or an unwanted reset would leave no trace.
        runTask(env.services.settings->saveSettings(u"farm"_qs, u"key"_qs));
        env.open();
        auto* reset = env.find<QPushButton>(u"resetAllSettings"_qs);
        reset->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        env.dialog<MessageDialog>()->cancelButton()->click();
        // Waits for the overlay and not just the dialog, since the second round looks for an
        // overlay of its own.
        QTRY_VERIFY(!env.overlay());
        reset->click();
        QTRY_VERIFY(env.overlay());
        // A point in the corner of the overlay, away from the dialog, which has to count as a
        // cancel.
        QTest::mouseClick(env.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!env.overlay());
        // A sign-out that was wrongly started would come late, so the events are run out before
        // the calls are counted.
        settleEvents();
        QCOMPARE(env.signOut->calls, 0);
        QVERIFY(env.stores.secure->contains(u"hiveKey"_qs));
    }

    void resetClearsThenSignsOut()
    {
        SettingsPageEnv env;
        runTask(env.services.settings->saveSettings(u"farm"_qs, u"key"_qs));
        runTask(env.stores.secure->write(u"workers_credentials"_qs, u"{}"_qs));
        // Confirms the starting state; without it the check for removed keys could pass on a store
        // that was empty all along.
        QVERIFY(env.stores.secure->contains(u"hiveKey"_qs));
        bool clearedFirst = false;
        // Runs inside the sign-out call, so it sees the store as it is at that moment. Checking
        // after the test's wait would not prove the order.
        env.signOut->onCall = [&env, &clearedFirst] {
            clearedFirst = !env.stores.secure->contains(u"hiveKey"_qs)
                && !env.stores.secure->contains(u"farmId"_qs)
                && !env.stores.secure->contains(u"workers_credentials"_qs);
        };
        env.open();
        env.find<QPushButton>(u"resetAllSettings"_qs)->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        env.dialog<MessageDialog>()->actionButton()->click();
        QTRY_COMPARE(env.signOut->calls, 1);
        QVERIFY(clearedFirst);
        QVERIFY(env.snacks.isEmpty());
        // The passcode lock is not part of the reset.
        QCOMPARE(env.lockStore->values().size(), 0);
    }

    void aFailedClearStillSignsOut()
    {
        SettingsPageEnv env;
        auto gated = std::make_shared<GatedSecureStore>();
        // Removing an entry now fails, while the store still counts the attempts.
        gated->failRemove = true;
        // Both services are replaced before open(), so the page is opened with the failing store
        // already in place.
        env.services.workers = std::make_shared<WorkersRepository>(env.stores.prefs, gated);
        env.services.settings = std::make_shared<SettingsService>(env.stores.prefs, gated);
        env.open();
        env.find<QPushButton>(u"resetAllSettings"_qs)->click();
        QTRY_VERIFY(env.dialog<MessageDialog>());
        env.dialog<MessageDialog>()->actionButton()->click();
        // The sign-out must come although nothing could be removed. The count below is a lower
        // bound, because one service may remove more than one key.
        QTRY_COMPARE(env.signOut->calls, 1);
        // Both clears were tried.
        QVERIFY(gated->removes >= 2);
    }
};

// Widgets need a QApplication, which this main creates; the cast in initTestCase() depends on it.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
