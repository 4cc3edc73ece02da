#include "app/startup.h"
#include "infrastructure/services/app_lock_service.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/splash.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/kit/pin_field.h"
#include "presentation/my_app.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/lock_screen.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/onboarding_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/event_counter.h"
#include "support/fake_service.h"
#include "support/gated_secure_store.h"
#include "support/http_expect.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The end of start-up: the state holders and the root view in the main window.
class TestRootView : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _documents;

private Q_SLOTS:
    void initTestCase() { UiTiming::setScale(0); }
    void init() { ServiceRegistry::instance().clear(); }
    void cleanup()
    {
        QTest::qWait(0);
        ServiceRegistry::instance().clear();
    }

    // The window waits for the token read, so its first frame already shows the right page.
    void windowShowsOnceTheTokenIsRead_data()
    {
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("token stored") << true;
        QTest::newRow("nothing stored") << false;
    }
    void windowShowsOnceTheTokenIsRead()
    {
        QFETCH(bool, tokenStored);
        TempStores stores;
        FakeService fake;
        fake.pointServiceHostsHere();
        fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(
                200, R"({"status":"ok","all_servers":[{"id":7,"owner":2}]})", "application/json");
        auto secure = std::make_shared<GatedSecureStore>();
        SecureStore::setShared(secure);
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        if (tokenStored)
            runTask(secure->inner.write(u"auth_token"_qs, u"t"_qs));
        runTask(runStartup({ _documents.path() }));

        showSplash(productMark(64));
        secure->readGate.emplace();
        EventCounter polish(QEvent::Polish);
        polish.watchAll();
        QMainWindow window;
        const RootView view = showRootView(&window);
        QVERIFY(view.themeBloc && view.appBloc && view.factory);
        QCOMPARE(window.centralWidget(), view.app);
        QVERIFY(view.themeBloc->state().isDark);
        QVERIFY(!window.isVisible());
        QVERIFY(isSplashShown());
        // While the token is read, "/" holds the sign-in page unseen: its card is not laid out
        // and polished yet, which a signed-in launch would pay for a page it drops.
        auto* waiting = qobject_cast<LoginScreen*>(view.app->currentPage());
        QVERIFY(waiting);
        const QList<QWidget*> cardParts = waiting->card()->findChildren<QWidget*>();
        QVERIFY(cardParts.size() > 10);
        for (QWidget* part : cardParts) {
            // A text field polishes the buttons it makes of its own actions at once.
            if (qobject_cast<QLineEdit*>(part->parentWidget()))
                continue;
            QVERIFY2(polish.counts.value(part) == 0, part->metaObject()->className());
        }

        secure->readGate->open();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::longMs);
        QVERIFY(!isSplashShown());
        QCOMPARE(view.appBloc->state().isAuthenticated, tokenStored);
        QWidget* page = view.app->currentPage();
        QVERIFY(tokenStored ? bool(qobject_cast<HomeScreen*>(page))
                            : bool(qobject_cast<LoginScreen*>(page)));
        QCOMPARE(MyApp::of(page)->appBloc(), view.appBloc);

        // The server list went out with the token's first read, ahead of the Market page, which
        // took its answer instead of asking again; signed out, it never went out.
        if (tokenStored) {
            auto* market = page->findChild<MarketplaceScreen*>();
            QVERIFY(market);
            QTRY_VERIFY_WITH_TIMEOUT(!market->controller()->isLoading(), TestWaits::longMs);
            QCOMPARE(market->controller()->allServers().size(), std::size_t(1));
        }
        settleEvents();
        QCOMPARE(fake.count("/webapi/marketplace/servers"), tokenStored ? 1 : 0);
    }

    // The first page is built inside its parents. Under the application's style sheet
    // a finished subtree moved to another parent is restyled whole, once for every such move.
    void firstPageIsNotRestyledByItsParents_data()
    {
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("home") << true;
        QTest::newRow("sign-in") << false;
    }
    void firstPageIsNotRestyledByItsParents()
    {
        QFETCH(bool, tokenStored);
        // Nothing is answered while the page is counted: a reply or a failure restyles what
        // shows it (a price chip leaving its loading look), which is no move between parents.
        FakeService quiet;
        quiet.pointServiceHostsHere();
        FakeReply never;
        never.action = FakeReply::Action::Never;
        quiet.setDefaultReply(never);
        TempStores stores;
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        if (tokenStored)
            runTask(stores.secure->write(u"auth_token"_qs, u"t"_qs));
        runTask(runStartup({ _documents.path() }));

        // The client's own look, style sheet included.
        TavrinoTheme::apply(*qApp);
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        EventCounter counter(QEvent::StyleChange);
        counter.watchAll();
        QMainWindow window;
        const RootView view = showRootView(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::longMs);
        QWidget* page = view.app->currentPage();
        QVERIFY(tokenStored ? bool(qobject_cast<HomeScreen*>(page))
                            : bool(qobject_cast<LoginScreen*>(page)));
        const QList<QWidget*> widgets = page->findChildren<QWidget*>();
        QVERIFY(widgets.size() > 30);
        int worst = 0;
        QString worstName;
        for (QWidget* widget : widgets) {
            const int count = counter.counts.value(widget);
            if (count > worst) {
                worst = count;
                worstName = QString::fromLatin1(widget->metaObject()->className()) + u' '
                    + widget->objectName();
            }
        }
        // Made, given a sheet of its own, moved into the small part it is built in: a page built
        // apart and moved up the window's parents takes twice that.
        QVERIFY2(worst <= 4, qPrintable(u"%1 restyled %2 times"_qs.arg(worstName).arg(worst)));
    }

    // A lock with its passcode stored survives start-up's clean-up, which reads the passcode on a
    // later turn of the event loop (as the keyring answers), and the first page is the lock screen.
    void startsLockedWhenTheLockIsOn_data()
    {
        QTest::addColumn<bool>("realKeyring");
        QTest::newRow("in-memory store") << false;
        QTest::newRow("real keyring") << true;
    }
    void startsLockedWhenTheLockIsOn()
    {
        QFETCH(bool, realKeyring);
        TempStores stores;
        std::shared_ptr<SecureStore> secure = stores.secure;
        if (realKeyring) {
            if (qEnvironmentVariable("TAVRINO_KEYRING_AVAILABLE") != u"1"_qs)
                QSKIP("needs the unlocked keyring that scripts/test.sh starts");
            secure = std::make_shared<KeychainSecureStore>(
                u"TavrinoTest-%1"_qs.arg(QRandomGenerator::system()->generate()));
            SecureStore::setShared(secure);
        }
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        QVERIFY(runTask(AppLockService(stores.prefs, secure).setPasscode(u"1234"_qs)));
        // Last unlocked long ago.
        stores.prefs->setInt(u"app_lock_last_auth"_qs, 1);
        runTask(runStartup({ _documents.path() }));
        QVERIFY(ServiceRegistry::instance().get<AppLockService>()->isLockEnabled());

        showSplash(productMark(64));
        QMainWindow window;
        const RootView view = showRootView(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::longMs);
        QVERIFY(view.app->isLocked());
        LockScreen* screen = view.app->lockScreen();
        QVERIFY(screen);
        QCOMPARE(view.app->currentPage(), screen);

        screen->passcodeField()->setText(u"9999"_qs);
        QTRY_COMPARE(screen->errorMessage(), LockScreen::wrongPasscodeMessage());
        QVERIFY(view.app->isLocked());
        screen->passcodeField()->setText(u"1234"_qs);
        QTRY_VERIFY(!view.app->isLocked());
        QTRY_VERIFY(qobject_cast<LoginScreen*>(view.app->currentPage()));

        runTask(secure->remove(u"app_lock_passcode_hash"_qs));
        runTask(secure->remove(u"app_lock_passcode_salt"_qs));
    }

    // A stored token the service no longer takes: the list asked for with the token's first read
    // ends the session, and the launch ends on the sign-in page with the token gone.
    void refusedStoredTokenEndsOnSignIn()
    {
        TempStores stores;
        FakeService fake;
        fake.pointServiceHostsHere();
        fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200, R"({"status":"error","error":"invalid_token"})", "application/json");
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        runTask(stores.secure->write(u"auth_token"_qs, u"t"_qs));
        runTask(runStartup({ _documents.path() }));

        QMainWindow window;
        const RootView view = showRootView(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::longMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<LoginScreen*>(view.app->currentPage()), TestWaits::longMs);
        QVERIFY(!view.appBloc->state().isAuthenticated);
        QCOMPARE(runTask(stores.secure->read(u"auth_token"_qs)), std::optional<QString>());
    }

    // A locked or missing keyring: logged, treated as signed out, and the window still shows.
    void failingKeyringStillShowsAWindow()
    {
        TempStores stores;
        stores.secure->setFailing(true);
        LogCapture log;
        runTask(runStartup({ _documents.path() }));

        showSplash(productMark(64));
        QMainWindow window;
        const RootView view = showRootView(&window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), TestWaits::longMs);
        QVERIFY(!isSplashShown());
        QVERIFY(!view.appBloc->state().isAuthenticated);
        QCOMPARE(
            log.count(u"AppBloc"_qs, LogLevel::Severe, u"Reading the stored token failed"_qs), 1);
        // A first start: onboarding, then the sign-in page.
        QTRY_VERIFY(qobject_cast<OnboardingScreen*>(view.app->currentPage()));
        auto* onboarding = qobject_cast<OnboardingScreen*>(view.app->currentPage());
        QTest::mouseClick(onboarding->skipButton(), Qt::LeftButton);
        QVERIFY(qobject_cast<LoginScreen*>(view.app->currentPage()));
    }
};

QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
