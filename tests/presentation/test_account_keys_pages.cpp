/*
 * Drives the SSH key, API key and bare-metal pages through their real repositories and HTTP
 * clients against a fake service in the same process. A test scripts the replies, creates the
 * page, waits until loading is over, then clicks and compares what is shown with the requests the
 * service recorded. Replies can be held back to look at a page while it is busy, or dropped to
 * play a lost connection. The clipboard and the timing scale belong to the whole process, so they
 * are reset around the tests, and the timers that clear a copied key are advanced by hand.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "infrastructure/repositories/bare_metal_repository.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "presentation/controllers/api_keys_controller.h"
#include "presentation/controllers/ssh_keys_controller.h"
#include "presentation/kit/elided_label.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/pages/api_keys_screen.h"
#include "presentation/pages/bare_metal_screen.h"
#include "presentation/pages/ssh_keys_screen.h"
#include "presentation/widgets/partial_data_banner.h"
#include "support/json_text.h"
#include "support/overlay_clicks.h"
#include "support/settings_page_env.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

namespace {
// Begins with the same mx_live_ that the list replies carry but goes on after it, so finding this
// text anywhere means that the full key got there and not just its masked form.
const QString fullKey = u"mx_live_4f9a2c7e81d04b6fa3e5c2d9b7a61f08"_qs;

// Members are destroyed in reverse order, so the window and the page in it go before the client,
// the service and the stores they use. Keep the window below those three.
struct AccountKeysPagesEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<WebApiDioClient> client;
    QMainWindow window;
    QStringList snacks;

    // The hosts and the token are set before any page exists, because the first request already
    // needs both. "tok-7" is the token that the tests look for in the request bodies.
    AccountKeysPagesEnv()
    {
        UiTiming::setScale(0.01);
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-7"_qs));
        client = std::make_shared<WebApiDioClient>();
        window.resize(900, 700);
    }
    // The scale holds for the whole process, so it is put back for whatever runs next.
    ~AccountKeysPagesEnv() { UiTiming::setScale(1.0); }

    // The window takes ownership of the page, so the tests do not delete it themselves.
    void host(QWidget* page)
    {
        window.setCentralWidget(page);
        window.show();
    }
    // js() lets the JSON be written with single quotes. Calling this again after the first load
    // sets what the next reload receives.
    void listSshKeys(const char* body)
    {
        fake.on("POST", "/webapi/ssh-keys").replyRaw(200, js(body), "application/json");
    }
    void listApiKeys(const char* body)
    {
        fake.on("POST", "/webapi/api-keys").replyRaw(200, js(body), "application/json");
    }
    SshKeysScreen* sshPage()
    {
        auto* page = new SshKeysScreen(std::make_shared<SshKeysRepositoryImpl>(client));
        // Connected before the page is shown, so early messages are recorded too. The page is the
        // context object, which ends the connection when the page is destroyed.
        QObject::connect(page->controller(), &SshKeysController::snack, page,
            [this](const QString& text, SnackBarKind) { snacks.append(text); });
        host(page);
        return page;
    }
    ApiKeysScreen* apiPage(std::shared_ptr<ClipboardSecretGuard> guard)
    {
        auto* page = new ApiKeysScreen(std::make_shared<ApiKeysRepositoryImpl>(client), guard);
        QObject::connect(page->controller(), &ApiKeysController::snack, page,
            [this](const QString& text, SnackBarKind) { snacks.append(text); });
        host(page);
        return page;
    }
    // A dialog being closed can remain a child of the window for a while, so it is skipped. Null
    // therefore means that no dialog is open for the user, and the tests wait on that.
    OverlayDialog* dialog() const
    {
        for (OverlayDialog* open : window.findChildren<OverlayDialog*>()) {
            if (!open->isClosing())
                return open;
        }
        return nullptr;
    }
};

// Finds a card's button by its exact tooltip and gives null if there is none. The tests use the
// result unchecked, so their texts must match the buttons.
QToolButton* action(account_keys::KeyCard* card, const QString& tooltip)
{
    for (QToolButton* button : card->findChildren<QToolButton*>()) {
        if (button->toolTip() == tooltip)
            return button;
    }
    return nullptr;
}

// A browser that refuses every link, after noting it.
QCoro::Task<bool> refuseLink(std::shared_ptr<QStringList> opened, QString link)
{
    // The link is noted before the refusal, so a test can check both the address and the message
    // that follows. Both parameters are held by value for as long as the coroutine runs.
    opened->append(link);
    co_return false;
}

// Two keys with a limit of 3, so there is room for one more. The second has a comment with a space
// in it, which must stay one title and not be cut at the space.
const char* twoSshKeys = "{'status':'ok','limit':3,'keys':['ssh-ed25519 AAAAC3Nza demo@work',"
                         "'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQA0YL4xIB5p build runner']}";
} // namespace

class TestAccountKeysPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Work left over from the test before is finished first; done after the clearing, it could
        // fill the clipboard again.
        settleEvents();
        QGuiApplication::clipboard()->clear();
    }

    void sshKeysAreListedWithTheirPreview()
    {
        AccountKeysPagesEnv env;
        env.listSshKeys(twoSshKeys);
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(page->cards().at(1)->title(), u"build runner"_qs);
        // The preview keeps the first 12 and the last 12 characters of the key data. Here the data
        // has 40 characters, so the 16 in the middle give way to the ellipsis.
        QCOMPARE(page->cards().at(1)->findChild<ElidedLabel*>(u"keyDetail"_qs)->text(),
            u"ssh-rsa  \u00b7  AAAAB3NzaC1y\u2026AQA0YL4xIB5p"_qs);
        // isVisibleTo() asks whether the section would show along with its page, whatever the
        // state of the window on the screen.
        QVERIFY(page->addSection()->isVisibleTo(page));
        QVERIFY(!page->limitNotice()->isVisibleTo(page));
    }

    void theLimitNoticeTakesTheAddSectionsPlace_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        // A reply without a limit counts as a limit of 1, so one key is already enough to bring up
        // the notice. In the other row the limit is 2 and both places are taken.
        QTest::newRow("no limit in the reply") << js("{'status':'ok','keys':['ssh-rsa AAAA one']}")
                                               << u"Maximum limit of 1 SSH keys reached."_qs;
        QTest::newRow("full") << js(
            "{'status':'ok','limit':2,'keys':['ssh-rsa A a','ssh-rsa B b']}")
                              << u"Maximum limit of 2 SSH keys reached."_qs;
    }
    void theLimitNoticeTakesTheAddSectionsPlace()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        AccountKeysPagesEnv env;
        env.fake.on("POST", "/webapi/ssh-keys").replyRaw(200, body, "application/json");
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());
        QVERIFY(!page->addSection()->isVisibleTo(page));
        QVERIFY(page->limitNotice()->isVisibleTo(page));
        QCOMPARE(page->limitNotice()->text(), notice);
    }

    void aKeyIsCheckedTrimmedAndAdded()
    {
        AccountKeysPagesEnv env;
        env.listSshKeys("{'status':'ok','limit':3,'keys':[]}");
        // The held reply keeps the add unfinished until releaseHeld(), which leaves time to check
        // the locked controls.
        env.fake.on("POST", "/webapi/add_pubkey")
            .reply(200, json::Object { { "status", "ok" } })
            .held();
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());

        // A key that fails the check is not sent and stays in the input.
        page->keyInput()->setPlainText(u"ssh-rsa AAAA"_qs);
        page->addButton()->click();
        // The text has a type and key data but no comment, two parts instead of three. The check
        // runs within the click, so nothing is waited for, and value(0) gives an empty string if
        // no message came.
        QCOMPARE(env.snacks.value(0),
            u"Key must have exactly 3 parts: type, key, and comment (e.g. ssh-ed25519 AAAA... "
            u"user@host)."_qs);
        QCOMPARE(page->keyInput()->toPlainText(), u"ssh-rsa AAAA"_qs);

        page->keyInput()->setPlainText(u"ssh-ed25519 AAAAC3Nza me@host\n"_qs);
        page->addButton()->click();
        QVERIFY(env.fake.waitForRequests("/webapi/add_pubkey", 1));
        // Busy: the input and the button are locked until the reload is over.
        QVERIFY(page->controller()->isBusy());
        QVERIFY(!page->keyInput()->isEnabled());
        QVERIFY(page->addButton()->isBusy());
        // The line break typed at the end is missing from the body: the key is trimmed before it
        // is sent.
        QCOMPARE(env.fake.requests("/webapi/add_pubkey").first().body,
            js("{'token':'tok-7','key':'ssh-ed25519 AAAAC3Nza me@host'}"));
        // The new list is set up while the add is still held, so that the reload after it finds
        // the added key.
        env.listSshKeys("{'status':'ok','limit':3,'keys':['ssh-ed25519 AAAAC3Nza me@host']}");
        env.fake.releaseHeld();
        QTRY_VERIFY(!page->controller()->isBusy());
        // The input is emptied only now that the service has accepted the key; the refused text
        // above stayed in place.
        QCOMPARE(page->keyInput()->toPlainText(), QString());
        QCOMPARE(env.snacks.last(), u"SSH key added."_qs);
        QCOMPARE(page->cards().size(), 1);
        QVERIFY(page->keyInput()->isEnabled());
    }

    void aRefusedAddKeepsTheInput()
    {
        AccountKeysPagesEnv env;
        env.listSshKeys(twoSshKeys);
        env.fake.on("POST", "/webapi/add_pubkey")
            .reply(200, json::Object { { "status", "error" }, { "error", "key_already_saved" } });
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());
        page->keyInput()->setPlainText(u"ssh-ed25519 AAAAC3Nza demo@work"_qs);
        page->addButton()->click();
        QTRY_COMPARE(env.snacks.value(0), u"This SSH key is already saved."_qs);
        QTRY_VERIFY(!page->controller()->isBusy());
        QCOMPARE(page->keyInput()->toPlainText(), u"ssh-ed25519 AAAAC3Nza demo@work"_qs);
        // One request means only the first load: a refused add changes nothing on the service, so
        // the list is not read again.
        QCOMPARE(env.fake.count("/webapi/ssh-keys"), 1);
    }

    void removalAsksFirstAndLocksTheOthers()
    {
        AccountKeysPagesEnv env;
        env.listSshKeys(twoSshKeys);
        env.fake.on("POST", "/webapi/rm_pubkey")
            .reply(200, json::Object { { "status", "ok" } })
            .held();
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());

        // Cancel, then a click outside: nothing is sent.
        action(page->cards().at(0), u"Remove"_qs)->click();
        QTRY_VERIFY(env.dialog());
        press(env.dialog(), u"Cancel"_qs);
        QTRY_VERIFY(!env.dialog());
        action(page->cards().at(0), u"Remove"_qs)->click();
        QTRY_VERIFY(env.dialog());
        // The overlay covers more than its box, and (5, 5) falls on the part outside it, which
        // counts as a cancel.
        QTest::mouseClick(env.dialog(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!env.dialog());
        QCOMPARE(env.fake.count("/webapi/rm_pubkey"), 0);

        action(page->cards().at(1), u"Remove"_qs)->click();
        QTRY_VERIFY(env.dialog());
        QVERIFY(env.dialog()
                    ->findChild<QLabel*>(u"dialogText"_qs)
                    ->text()
                    .startsWith(u"Remove \"build runner\"? Servers you already rented"_qs));
        press(env.dialog(), u"Remove"_qs);
        QVERIFY(env.fake.waitForRequests("/webapi/rm_pubkey", 1));
        // The whole key line is sent, with type, data and comment, although the dialog names only
        // the comment.
        QCOMPARE(env.fake.requests("/webapi/rm_pubkey").first().body,
            js("{'token':'tok-7','key':'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQA0YL4xIB5p build "
               "runner'}"));
        // While it runs every Remove is off; Copy stays on.
        for (account_keys::KeyCard* card : page->cards()) {
            QVERIFY(!action(card, u"Remove"_qs)->isEnabled());
            QVERIFY(action(card, u"Copy"_qs)->isEnabled());
        }
        // Copying works on the local list, so it need not wait for the removal. It also puts its
        // own message last, which the check after the release must then find replaced.
        action(page->cards().at(0), u"Copy"_qs)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"ssh-ed25519 AAAAC3Nza demo@work"_qs);
        QCOMPARE(env.snacks.last(), u"Key copied to clipboard."_qs);
        env.fake.releaseHeld();
        QTRY_VERIFY(!page->controller()->isBusy());
        QCOMPARE(env.snacks.last(), u"SSH key removed."_qs);
        // Two loads: the first one and the reload after the removal.
        QCOMPARE(env.fake.count("/webapi/ssh-keys"), 2);
    }

    void aFailedLoadOffersRetry()
    {
        AccountKeysPagesEnv env;
        // The replies are used in order: the first load gets the 500, the retry gets the two keys.
        env.fake.on("POST", "/webapi/ssh-keys").reply(500).reply(200, json::parse(js(twoSshKeys)));
        SshKeysScreen* page = env.sshPage();
        QTRY_VERIFY(!page->controller()->isLoading());
        QCOMPARE(page->body()->currentWidget(), page->errorState());
        QCOMPARE(page->errorState()->message(), u"Failed to load SSH keys, please try again."_qs);
        page->errorState()->retryButton()->click();
        QTRY_COMPARE(page->cards().size(), 2);
    }

    void apiKeysAreMaskedAndRevokedWithTheirRs()
    {
        AccountKeysPagesEnv env;
        // The second entry has no visible key text at all, so the page shows eight dots for it,
        // and only its rs value tells the service which key is meant.
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r1'},"
                        "{'key':'','rs':'r2'}]}");
        env.fake.on("POST", "/webapi/rm_api_key")
            .reply(200, json::Object { { "status", "error" }, { "error", "no_key_matched" } });
        ManualTimers timers;
        ApiKeysScreen* page = env.apiPage(std::make_shared<ClipboardSecretGuard>(timers.factory()));
        QTRY_VERIFY(!page->controller()->isLoading());
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(page->cards().at(0)->title(), u"mx_live_\u2026"_qs);
        QCOMPARE(
            page->cards().at(1)->title(), u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"_qs);

        action(page->cards().at(1), u"Revoke"_qs)->click();
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<QLabel*>(u"dialogText"_qs)->text(),
            u"Revoke \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\"? Any integration using "
            u"this key will stop working immediately. This cannot be undone."_qs);
        press(env.dialog(), u"Revoke"_qs);
        QTRY_COMPARE(env.snacks.value(0), u"This API key no longer exists."_qs);
        // The empty key is sent as it was listed, together with rs; the dots are for display and
        // must not reach the service.
        QCOMPARE(env.fake.requests("/webapi/rm_api_key").first().body,
            js("{'token':'tok-7','key':'','rs':'r2'}"));
        // A refusal leaves the list as it was, without a reload.
        QTRY_VERIFY(!page->controller()->isBusy());
        QCOMPARE(page->cards().size(), 2);
        QCOMPARE(env.fake.count("/webapi/api-keys"), 1);
    }

    void aNewKeyIsShownOnceInADialogOnlyDoneCloses()
    {
        AccountKeysPagesEnv env;
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[]}");
        env.fake.on("POST", "/webapi/create_api_key")
            .reply(200,
                json::Object { { "status", "ok" }, { "new_api_key", json::fromQString(fullKey) } });
        ManualTimers timers;
        auto guard = std::make_shared<ClipboardSecretGuard>(timers.factory());
        ApiKeysScreen* page = env.apiPage(guard);
        QTRY_VERIFY(!page->controller()->isLoading());
        // Changed after the first load, so the reload that follows the create lists the new key,
        // with its prefix only.
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r9'}]}");
        page->createButton()->click();
        QTRY_VERIFY(env.dialog());
        // The list was reloaded first and holds the key masked only.
        QCOMPARE(env.fake.count("/webapi/api-keys"), 2);
        QCOMPARE(page->cards().size(), 1);
        QCOMPARE(page->cards().at(0)->title(), u"mx_live_\u2026"_qs);
        auto* body = env.dialog()->findChild<NewApiKeyDialog*>();
        QVERIFY(body);
        QCOMPARE(body->keyLabel()->text(), fullKey);
        // The page stays busy for as long as the dialog is open. A second create or a revoke could
        // otherwise start before the user has copied the key.
        QVERIFY(page->controller()->isBusy());
        QVERIFY(!page->createButton()->isEnabled());
        QVERIFY(!action(page->cards().at(0), u"Revoke"_qs)->isEnabled());

        // Neither a click outside nor Esc closes it.
        QPointer<OverlayDialog> dialog = env.dialog();
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog && !dialog->isClosing());
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Lets a close that was merely posted by the key press take effect before the check.
        QTest::qWait(0);
        QVERIFY(dialog && !dialog->isClosing());

        body->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), fullKey);
        QCOMPARE(env.snacks.last(), u"API key copied. Clipboard clears in 30s."_qs);
        QVERIFY(!env.dialog()->isClosing());
        // The full key went nowhere else: not into a snack, not into the page's list.
        for (const QString& snack : env.snacks)
            QVERIFY(!snack.contains(fullKey));
        for (const ApiKey& key : page->controller()->keys())
            QVERIFY(key.key != fullKey);

        body->doneButton()->click();
        QTRY_VERIFY(!page->controller()->isBusy());
        QVERIFY(page->createButton()->isEnabled());
        // Still two loads: Done ends the busy state without reading the list again.
        QCOMPARE(env.fake.count("/webapi/api-keys"), 2);
    }

    void aFailedCreateShowsNoDialog()
    {
        AccountKeysPagesEnv env;
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[]}");
        env.fake.on("POST", "/webapi/create_api_key")
            .reply(200, json::Object { { "status", "error" }, { "error", "reached_limit" } });
        ApiKeysScreen* page = env.apiPage(std::make_shared<ClipboardSecretGuard>());
        QTRY_VERIFY(!page->controller()->isLoading());
        page->createButton()->click();
        QTRY_COMPARE(env.snacks.value(0), u"Maximum number of API keys reached."_qs);
        QTRY_VERIFY(!page->controller()->isBusy());
        QVERIFY(!env.dialog());
        // A clear refusal means that no key was made, so there is no reload, unlike after the lost
        // connection in the next test.
        QCOMPARE(env.fake.count("/webapi/api-keys"), 1);
    }

    // The service may have made the key before the connection went: the page says so, and the
    // list is read again after the create, so the key at least shows; no dialog opens.
    void aLostCreateReloadsTheList()
    {
        AccountKeysPagesEnv env;
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r1'}]}");
        // The connection ends without a reply, so the client cannot tell whether the create took
        // place.
        env.fake.on("POST", "/webapi/create_api_key").drop();
        ApiKeysScreen* page = env.apiPage(std::make_shared<ClipboardSecretGuard>());
        QTRY_VERIFY(!page->controller()->isLoading());
        QCOMPARE(page->cards().size(), 1);
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r1'},"
                        "{'key':'mx_test_','rs':'r2'}]}");
        page->createButton()->click();
        QTRY_COMPARE(env.snacks.value(0),
            u"The API key may have been created. Revoke any key you did not copy."_qs);
        QCOMPARE(env.snacks.size(), 1);
        QTRY_VERIFY(!page->controller()->isBusy());
        QStringList paths;
        for (const RecordedRequest& request : env.fake.requests())
            paths.append(request.path);
        // The exact list of requests also shows that the create is not sent a second time, which
        // could leave the user with two new keys.
        QCOMPARE(paths,
            QStringList(
                { u"/webapi/api-keys"_qs, u"/webapi/create_api_key"_qs, u"/webapi/api-keys"_qs }));
        QCOMPARE(page->cards().size(), 2);
        QVERIFY(!env.dialog());
    }

    // "restart": a second copy 20 s after the first restarts the 30 s; "changed": other text
    // copied meanwhile stays; "closed": the page is gone, the clearing still happens.
    void theCopiedKeyIsClearedAfterThirtySeconds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("once") << u"once"_qs;
        QTest::newRow("restart") << u"restart"_qs;
        QTest::newRow("changed") << u"changed"_qs;
        QTest::newRow("closed") << u"closed"_qs;
    }
    void theCopiedKeyIsClearedAfterThirtySeconds()
    {
        QFETCH(QString, how);
        using namespace std::chrono_literals;
        AccountKeysPagesEnv env;
        env.listApiKeys("{'status':'ok','limit':3,'api_keys':[]}");
        ManualTimers timers;
        // The test keeps its own reference to the guard, so the guard is still there in the row
        // that deletes the page.
        auto guard = std::make_shared<ClipboardSecretGuard>(timers.factory());
        QPointer<ApiKeysScreen> page = env.apiPage(guard);
        QTRY_VERIFY(!page->controller()->isLoading());
        // Goes straight to the copy step, without a create request and its dialog.
        page->controller()->_copySecret(fullKey);
        QCOMPARE(QGuiApplication::clipboard()->text(), fullKey);
        if (how == u"restart"_qs) {
            // The first copy is at 0 s and the second at 20 s. At 40 s the first 30 s are over but
            // the key must still be there; at 50 s, 30 s after the second copy, it is cleared.
            timers.advance(20s);
            page->controller()->_copySecret(fullKey);
            timers.advance(20s);
            QCOMPARE(QGuiApplication::clipboard()->text(), fullKey);
            timers.advance(10s);
            QCOMPARE(QGuiApplication::clipboard()->text(), QString());
            return;
        }
        // The guard may clear the clipboard only while it still holds the key; text copied since
        // then belongs to the user.
        if (how == u"changed"_qs)
            QGuiApplication::clipboard()->setText(u"something else"_qs);
        if (how == u"closed"_qs) {
            delete page.data();
            QVERIFY(!page);
        }
        // One second before the end nothing may have changed. The next second completes the 30.
        timers.advance(29s);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            how == u"changed"_qs ? u"something else"_qs : fullKey);
        timers.advance(1s);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            how == u"changed"_qs ? u"something else"_qs : QString());
        // The guard forgets the key once the time is up, also when it left the clipboard alone
        // because the text had changed.
        QVERIFY(!guard->pendingSecret());
    }

    void theApplicationGuardOutlivesThePage()
    {
        auto first = ApiKeysController::applicationClipboardGuard();
        {
            // Without a guard passed in, the controller uses the application's shared one. The
            // block destroys the controller, and the check after it must find the same guard, so
            // that a pending clearing is not lost with a page.
            ApiKeysController controller(nullptr, nullptr);
            QCOMPARE(&controller.clipboardGuard(), first.get());
        }
        QCOMPARE(ApiKeysController::applicationClipboardGuard(), first);
    }

    void bareMetalOrdersAreListed()
    {
        AccountKeysPagesEnv env;
        // Four replies for four loads, used in order: two orders, a refusal, an empty list, and a
        // list whose entries are not orders. Each click on refresh below takes the next one.
        env.fake.on("POST", "/webapi/bare_metal/get_orders")
            .replyRaw(200,
                js("{'status':'ok','orders':[{'_id':'6751c0a29e4b1f3d8a7c52e4','quantity':2,"
                   "'duration_days':90,'price':{'usd':4860.5},'currency':'USD-Blockchain',"
                   "'server':{'gpu':'RTX 4090'},'region':'EU-Central'},"
                   "{'id':418,'quantity':1,'duration_days':30,'price':{'usd':'12'},"
                   "'currency':'bitcoin','server':{}}]}"),
                "application/json")
            .replyRaw(200, js("{'status':'error','error':'token_expired_x'}"), "application/json")
            .replyRaw(200, js("{'status':'ok','orders':[]}"), "application/json")
            .replyRaw(200, js("{'status':'ok','orders':[7,'x']}"), "application/json");
        auto* page = new BareMetalScreen(
            std::make_shared<BareMetalRepository>(std::make_shared<DioClient>()),
            [](QString) -> QCoro::Task<bool> { co_return true; });
        env.host(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->caption()->text(), u"MY BARE METAL ORDERS (2)"_qs);
        // The long id is cut to its last six characters, 7c52e4, and 4860.5 is shown with two
        // decimals. The second order has its number under "id" and a price sent as text, which
        // counts as 0.00; the missing GPU becomes a dash and the missing region leaves out the
        // third line.
        QCOMPARE(page->cardTexts(),
            (QStringList { u"2x RTX 4090\n#7c52e4 · 90d · $4860.50 (USD-Blockchain)\nEU-Central"_qs,
                u"1x —\n#418 · 30d · $0.00 (bitcoin)"_qs }));
        QCOMPARE(page->errorText(), QString());

        // A refusal shows the code as written; the last good orders stay counted.
        page->refreshButton()->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->errorText(), u"token_expired_x"_qs);
        QCOMPARE(page->caption()->text(), u"MY BARE METAL ORDERS (2)"_qs);
        QCOMPARE(page->cardTexts(), QStringList());

        page->refreshButton()->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->caption()->text(), u"MY BARE METAL ORDERS (0)"_qs);
        QVERIFY(page->emptyText().startsWith(u"No active bare-metal orders."_qs));
        QVERIFY(!page->partialBanner()->isVisibleTo(page));

        // Entries that are not orders: the page says data is missing, not that there is none.
        page->refreshButton()->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->caption()->text(), u"MY BARE METAL ORDERS (0)"_qs);
        // An empty text here means that the "no orders" message is not shown; the banner takes its
        // place, although the count is 0 in both cases.
        QCOMPARE(page->emptyText(), QString());
        QVERIFY(page->partialBanner()->isVisibleTo(page));
    }

    // A card's lines fit the page however long the texts the service sent.
    void longOrderTextsFitThePage()
    {
        AccountKeysPagesEnv env;
        // One word of 5000 letters offers no space to wrap at, so wrapping between words would not
        // be enough to keep it inside the page.
        const QByteArray word = QByteArray(5000, 'x');
        env.fake.on("POST", "/webapi/bare_metal/get_orders")
            .replyRaw(200,
                js("{'status':'ok','orders':[{'_id':'a1','server':{'gpu':'") + word
                    + js("'},'region':'") + word + js("'}]}"),
                "application/json");
        auto* page = new BareMetalScreen(
            std::make_shared<BareMetalRepository>(std::make_shared<DioClient>()),
            [](QString) -> QCoro::Task<bool> { co_return true; });
        env.host(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->cardTexts().size(), 1);
        QVERIFY(page->cardTexts().first().contains(QString::fromLatin1(word)));
        // Once laid out, nothing is wider than the page: no sideways scrolling.
        QTest::qWait(100);
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // A maximum of 0 means there is nothing to scroll to sideways. The width check after it
        // rules out the other way to fit, a window stretched by its contents.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(env.window.width(), 900);
    }

    void configureOpensTheWebsite()
    {
        AccountKeysPagesEnv env;
        // The orders cannot be loaded in this test, which shows that the website button works
        // without them.
        env.fake.on("POST", "/webapi/bare_metal/get_orders").drop();
        auto opened = std::make_shared<QStringList>();
        auto* page = new BareMetalScreen(
            std::make_shared<BareMetalRepository>(std::make_shared<DioClient>()),
            [opened](QString link) { return refuseLink(opened, std::move(link)); });
        env.host(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->errorText(),
            u"Could not reach the service. Check your connection and try again."_qs);
        page->configureButton()->click();
        QTRY_COMPARE(opened->size(), 1);
        // Only the path is compared, so the check does not depend on which host the link is built
        // from.
        QCOMPARE(QUrl(opened->first()).path(), u"/bare-metal"_qs);
        // Waits until a message exists, because current() is used as a pointer on the next line.
        QTRY_VERIFY(SnackBarHost::of(&env.window)->current());
        QCOMPARE(SnackBarHost::of(&env.window)->current()->text(), u"Could not open browser"_qs);
    }
};

QTEST_MAIN(TestAccountKeysPages)
#include "test_account_keys_pages.moc"
