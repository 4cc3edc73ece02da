/*
 * Runs the application's root widget in a real window over test stores and checks which page "/"
 * shows as the token, the onboarding flag, the app lock and session expiry change. Shell assembles
 * the stores, lock service, state holders and window. A test prepares the stores and clock, calls
 * start() if the stored token is to be read, calls create() to build the window, and then follows
 * the root route. The service registry, the notification poll and the session-expired stream are
 * reached through static calls rather than through Shell, so tests share them within the process.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/services/app_lock_service.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/pin_field.h"
#include "presentation/my_app.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/lock_screen.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/onboarding_screen.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/two_step_auth_screen.h"
#include "support/app_env.h"
#include "support/gate.h"
#include "support/http_expect.h"
#include "support/keychain_env.h"
#include "support/log_capture.h"
#include "support/waits.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

// Preference keys that the tests read or write directly, so they must match the ones the
// application uses.
const QString onboardingKey = QStringLiteral("onboarding_complete");
const QString lastAuthKey = QStringLiteral("app_lock_last_auth");
// A fixed starting time makes the elapsed time exact, down to the single millisecond that decides
// whether the app locks.
constexpr qint64 startMs = 1'700'000'000'000;

// Holds the real onboarding read until the test opens the gate. The gate is taken by value so that
// the coroutine keeps its own copy while suspended, and opening the test's copy releases it.
QCoro::Task<bool> heldOnboardingCheck(Gate gate)
{
    co_await gate.wait();
    co_return co_await isOnboardingComplete();
}

// Emits the application's own signal, so no real focus change is needed. Listeners learn the state
// from the signal's argument, as Qt's stored application state does not change.
void becomeActive(Qt::ApplicationState state = Qt::ApplicationActive)
{
    Q_EMIT qGuiApp->applicationStateChanged(state);
}

// The started application in a window: stores, registry and state holders as start-up leaves
// them, with the lock service on a clock the test moves.
struct Shell {
    // Declared first and so destroyed last, after the objects built on its stores and factory.
    AppEnv env;
    // The lock service's clock. A test adds to it to let time pass without waiting.
    qint64 now = startMs;
    std::shared_ptr<AppLockService> lock;
    ThemeBloc theme;
    std::unique_ptr<AppBloc> appBloc;
    std::unique_ptr<QMainWindow> window;
    // The window owns the widget, so this pointer turns null when the window is reset.
    QPointer<MyApp> app;

    explicit Shell(bool onboardingDone = true)
    {
        if (onboardingDone)
            env.stores.prefs->setBool(onboardingKey, true);
        // The clock reads now through this on each call, so a change to shell.now takes effect at
        // once.
        lock = std::make_shared<AppLockService>(
            env.stores.prefs, env.secure, [this] { return now; });
        // Registered before any window is built, so that code looking the service up in the
        // registry gets the one on the test's clock.
        ServiceRegistry::instance().registerInstance<AppLockService>(lock);
        appBloc = std::make_unique<AppBloc>(env.factory);
    }
    ~Shell()
    {
        // The window goes first because MyApp holds plain pointers to the two state holders. Doing
        // it here, and not leaving it to member destruction, lets the wait below run while the
        // stores still exist.
        window.reset();
        // Deferred deletions of discarded pages run before the stores go.
        QTest::qWait(0);
    }

    // Runs the passcode change to its end. lockAtCreation counts its elapsed time from this
    // moment.
    void enableLock() { QVERIFY(runTask(lock->setPasscode(u"1234"_qs))); }

    // Builds the root widget and shows it. An onboarding check may be passed in to control when
    // that read finishes. The window takes ownership of the widget as its central widget.
    MyApp* create(MyApp::OnboardingCheck check = nullptr)
    {
        window = std::make_unique<QMainWindow>();
        app = new MyApp(appBloc.get(), env.factory, &theme, nullptr, std::move(check));
        window->setCentralWidget(app);
        window->resize(1100, 760);
        window->show();
        return app;
    }

    // Only queues the start of the session; the stored token is read asynchronously, so tests poll
    // for the page that follows.
    void start() { appBloc->add(AppStarted {}); }

    // The root route is the first page of the navigator. While the app is locked there is no
    // navigator, and the result is null.
    RootRoute* root() const
    {
        Navigator* navigator = app->navigator();
        return navigator ? qobject_cast<RootRoute*>(navigator->pageAt(0)) : nullptr;
    }
    // Gives Nothing when there is no root route, so it can be polled while the app is locked.
    RootRoute::Shows shows() const
    {
        RootRoute* route = root();
        return route ? route->shows() : RootRoute::Shows::Nothing;
    }
    // Counts in the whole widget tree, so a screen that is hidden or still waiting to be deleted
    // is included.
    int onboardingScreens() const { return int(app->findChildren<OnboardingScreen*>().size()); }
    // The Settings tab's page, built if the home view has not built it yet.
    SettingsPage* settings() const
    {
        // Needs a root route, so call it once the home view is showing. If other content is
        // showing, the result is null.
        auto* home = qobject_cast<HomeScreen*>(root()->content());
        // The tab is found by its label, so the helper does not depend on the order of the tabs.
        const int tab = int(HomeScreen::tabLabels().indexOf(u"Settings"_qs));
        return home ? qobject_cast<SettingsPage*>(home->page(tab)) : nullptr;
    }
};

} // namespace

// Most cases build their own Shell on the stack, so the stores and window start fresh and are torn
// down when the slot returns, early returns included.
class TestMyApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { UiTiming::setScale(0); }
    // Runs before each test and row, so that events left over from the last one are handled before
    // a new Shell exists.
    void init() { settleEvents(); }

    void signOutFromSettingsEndsOnSignInWithTheUserWiped()
    {
        Shell shell;
        // The token and the user's preferences are stored before start(), which sets off the token
        // read.
        shell.env.storeToken(u"t"_qs);
        shell.env.stores.prefs->setStringList(u"favorite_servers"_qs, { u"7"_qs });
        shell.env.stores.prefs->setString(u"user_id"_qs, u"10427"_qs);
        shell.start();
        shell.create();
        QTRY_COMPARE_WITH_TIMEOUT(shell.shows(), RootRoute::Shows::Home, TestWaits::longMs);
        auto* settings = shell.settings();
        QVERIFY(settings);
        auto* signOut = settings->findChild<QPushButton*>(u"signOut"_qs);
        QVERIFY(signOut);
        signOut->click();
        QTRY_COMPARE(shell.shows(), RootRoute::Shows::SignIn);
        // Both places are checked: the token in the secure store and the user's own data in the
        // preferences.
        QVERIFY(!shell.env.secure->inner.contains(u"auth_token"_qs));
        QVERIFY(!shell.env.stores.prefs->contains(u"favorite_servers"_qs));
        QVERIFY(!shell.env.stores.prefs->contains(u"user_id"_qs));
        // Onboarding and the lock survive a sign-out.
        QVERIFY(shell.env.stores.prefs->contains(onboardingKey));
    }

    // The keyring answers every deletion with "not found" while it stays locked and keeps the
    // secrets; with an unlocked one, secrets that were never stored are simply absent.
    void signingOutPastALockedKeyring_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("locked");
        // Three ways of losing the session, with the keyring locked or not, make six rows.
        for (const QString& how : { u"sign out"_qs, u"reset"_qs, u"session expiry"_qs }) {
            QTest::addRow("%s, locked", qPrintable(how)) << how << true;
            QTest::addRow("%s, only the token stored", qPrintable(how)) << how << false;
        }
    }
    void signingOutPastALockedKeyring()
    {
        QFETCH(QString, how);
        QFETCH(bool, locked);
        Shell shell;
        // This backend replaces the default secure store, so that deletion can fail the way a
        // locked keyring fails.
        auto keyring = std::make_shared<LockedKeyringBackend>();
        useKeychain(shell.env, keyring);
        // Shell's constructor had already made one from the factory as it was. This one comes from
        // the factory after the keychain was swapped, and it must be in place before create()
        // passes its plain pointer on.
        shell.appBloc = std::make_unique<AppBloc>(shell.env.factory);
        const QHash<QString, QString> secrets = userSecrets();
        // The locked rows hold the full set of secrets, which should all remain. The others hold
        // just the token, so deleting the rest meets "not found" for entries that really are
        // absent, and that must not count as a failure.
        if (locked)
            keyring->values = secrets;
        else
            keyring->values.insert(u"auth_token"_qs, secrets.value(u"auth_token"_qs));
        shell.env.stores.prefs->setStringList(u"favorite_servers"_qs, { u"7"_qs });
        shell.start();
        shell.create();
        QTRY_COMPARE_WITH_TIMEOUT(shell.shows(), RootRoute::Shows::Home, TestWaits::longMs);
        // Locked only now, because the token had to be readable for the home view to appear.
        keyring->locked = locked;
        // Capturing starts after start-up, so the records examined below come from the sign-out.
        LogCapture logs;

        // Expiry is announced on the network client's stream, with no button involved. The other
        // two ways go through the settings page.
        if (how == u"session expiry"_qs) {
            DioClient::sessionExpired()->add();
        } else {
            auto* settings = shell.settings();
            QVERIFY(settings);
            const QString button = how == u"reset"_qs ? u"resetAllSettings"_qs : u"signOut"_qs;
            settings->findChild<QPushButton*>(button)->click();
            // A reset asks for confirmation first, so the dialog's action button has to be clicked
            // as well.
            if (how == u"reset"_qs) {
                QTRY_VERIFY(shell.window->findChild<MessageDialog*>());
                shell.window->findChild<MessageDialog*>()->actionButton()->click();
            }
        }

        // Signed out and wiped whatever the keyring did.
        QTRY_COMPARE(shell.shows(), RootRoute::Shows::SignIn);
        QVERIFY(!shell.env.stores.prefs->contains(u"favorite_servers"_qs));
        // The state remembers that secrets stayed behind, and the sign-in page shows its notice
        // from the same condition.
        QCOMPARE(shell.appBloc->state().sessionLeftInKeyring, locked);
        auto* login = qobject_cast<LoginScreen*>(shell.root()->content());
        QVERIFY(login);
        QTRY_COMPARE(login->keyringNotice()->isVisible(), locked);
        const QString message = u"Stored secrets could not be removed from the system keyring"_qs;
        QCOMPARE(logs.count(u"UserStateCleaner"_qs, LogLevel::Severe, message), locked ? 1 : 0);
        // Neither the message nor the error text of a captured record may contain the value of a
        // secret.
        for (const LogRecord& record : logs.records) {
            for (const QString& secret : secrets) {
                QVERIFY2(!record.message.contains(secret), qPrintable(record.message));
                QVERIFY2(
                    !record.error.value_or(QString()).contains(secret), qPrintable(*record.error));
            }
        }
        // A locked keyring must still hold exactly what it held before; an unlocked one must end
        // up empty.
        if (locked)
            QCOMPARE(keyring->values, secrets);
        else
            QVERIFY(keyring->values.isEmpty());
    }

    void rootFollowsTheStoredToken_data()
    {
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("token stored: home") << true;
        QTest::newRow("nothing stored: sign-in") << false;
    }
    void rootFollowsTheStoredToken()
    {
        QFETCH(bool, tokenStored);
        Shell shell;
        if (tokenStored)
            shell.env.storeToken(u"t"_qs);
        // The gate is put in place before start(), so the token read stops there and the state
        // before its answer can be seen.
        shell.env.secure->readGate.emplace();
        shell.start();
        shell.create();
        // Until the token is read, "/" follows the initial signed-out state.
        QCOMPARE(shell.shows(), RootRoute::Shows::SignIn);
        QVERIFY(qobject_cast<LoginScreen*>(shell.app->currentPage()));

        shell.env.secure->readGate->open();
        const auto expected = tokenStored ? RootRoute::Shows::Home : RootRoute::Shows::SignIn;
        QTRY_COMPARE_WITH_TIMEOUT(shell.shows(), expected, TestWaits::longMs);
        // The root route swaps its content rather than pushing a page, so the stack stays at "/"
        // whichever page is shown.
        QCOMPARE(shell.app->navigator()->routeStack(), QStringList { u"/"_qs });
        if (tokenStored) {
            QVERIFY(qobject_cast<HomeScreen*>(shell.app->currentPage()));
            // The notification poll runs while a home view exists.
            QVERIFY(NotificationService::instance().isPolling());
        } else {
            QVERIFY(qobject_cast<LoginScreen*>(shell.app->currentPage()));
        }
        QCOMPARE(shell.onboardingScreens(), 0);
    }

    void onboardingOnlyAfterTheRead_data()
    {
        // A QVariant can tell a flag that was never stored from one stored as false.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("unset, signed out") << QVariant() << false;
        QTest::newRow("unset, signed in") << QVariant() << true;
        QTest::newRow("done") << QVariant(true) << false;
        QTest::newRow("stored false") << QVariant(false) << false;
    }
    void onboardingOnlyAfterTheRead()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, signedIn);
        Shell shell(false);
        if (stored.isValid())
            shell.env.stores.prefs->setBool(onboardingKey, stored.toBool());
        // Signs in by sending the event directly, with no stored token and no start(), so the
        // state is already set when the window is built.
        if (signedIn)
            shell.appBloc->add(AppAuthChanged { true });
        Gate read;
        shell.create([read] { return heldOnboardingCheck(read); });
        const auto following = signedIn ? RootRoute::Shows::Home : RootRoute::Shows::SignIn;
        QCOMPARE(shell.shows(), following);
        QVERIFY(!shell.app->onboardingRead());
        // Gives the application time to act while the gate is still closed. No onboarding screen
        // may be built on a guess.
        settleEvents();
        QCOMPARE(shell.onboardingScreens(), 0);

        read.open();
        QTRY_VERIFY(shell.app->onboardingRead());
        // An unset QVariant converts to false, so "unset" and "stored false" both lead to
        // onboarding, and only a stored true skips it.
        const bool shown = !stored.toBool();
        QCOMPARE(shell.shows(), shown ? RootRoute::Shows::Onboarding : following);
        if (!shown)
            return;
        QVERIFY(qobject_cast<OnboardingScreen*>(shell.app->currentPage()));

        // Skipping stores the flag before the root view switches back.
        auto* onboarding = qobject_cast<OnboardingScreen*>(shell.app->currentPage());
        QTest::mouseClick(onboarding->skipButton(), Qt::LeftButton);
        QCOMPARE(shell.env.stores.prefs->getBool(onboardingKey), std::optional<bool>(true));
        QCOMPARE(shell.shows(), following);
        // The discarded screen is deleted later by the event loop, so its absence is polled for.
        QTRY_COMPARE(shell.onboardingScreens(), 0);
    }

    void lockAtCreation_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("locked");
        // The limit itself is still inside the window: exactly lockWindowMs leaves the app open,
        // and one millisecond more locks it.
        QTest::newRow("within the window") << AppLockService::lockWindowMs << false;
        QTest::newRow("past the window") << AppLockService::lockWindowMs + 1 << true;
    }
    void lockAtCreation()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, locked);
        Shell shell;
        shell.env.storeToken(u"t"_qs);
        shell.enableLock();
        // The clock moves before create(), because the decision to lock is made while the widget
        // is being built.
        shell.now += elapsed;
        shell.start();
        shell.create();
        QCOMPARE(shell.app->isLocked(), locked);
        QCOMPARE(bool(shell.app->lockScreen()), locked);
        QCOMPARE(bool(shell.app->navigator()), !locked);
        // The sign-in completes behind the lock screen as well, which is why the home view can
        // appear right after the passcode.
        QTRY_VERIFY(shell.appBloc->state().isAuthenticated);
        // Nothing of the navigator is built behind the lock screen.
        QCOMPARE(shell.app->findChildren<HomeScreen*>().isEmpty(), locked);
        if (!locked)
            return;
        QCOMPARE(shell.app->currentPage(), shell.app->lockScreen());

        // Entering the full passcode is enough; there is no button to press.
        shell.app->lockScreen()->passcodeField()->setText(u"1234"_qs);
        QTRY_VERIFY(!shell.app->isLocked());
        QCOMPARE(shell.shows(), RootRoute::Shows::Home);
        QVERIFY(NotificationService::instance().isPolling());
    }

    void lockOnReturnToTheForeground()
    {
        Shell shell;
        shell.env.storeToken(u"t"_qs);
        shell.enableLock();
        shell.start();
        shell.create();
        QTRY_COMPARE_WITH_TIMEOUT(shell.shows(), RootRoute::Shows::Home, TestWaits::longMs);
        QPointer<HomeScreen> home = qobject_cast<HomeScreen*>(shell.app->currentPage());
        // Another tab and a pushed page give the old session a position that should be lost when
        // the app locks.
        home->selectTab(3);
        QTRY_COMPARE(home->currentTab(), 3);
        QPointer<QWidget> opened = shell.app->navigator()->pushNamed(u"/login"_qs);

        // Activity moves nothing: only the last authentication counts.
        shell.now += AppLockService::lockWindowMs + 1;
        // Leaving the foreground does not lock, even with the window already exceeded. The check
        // happens on the return to the active state.
        becomeActive(Qt::ApplicationInactive);
        becomeActive(Qt::ApplicationHidden);
        QVERIFY(!shell.app->isLocked());
        becomeActive();
        QVERIFY(shell.app->isLocked());
        QPointer<LockScreen> lockScreen = shell.app->lockScreen();
        QVERIFY(lockScreen);
        QVERIFY(!shell.app->navigator());
        // Pages open before are gone, and with the last home view the poll.
        QTRY_VERIFY(home.isNull() && opened.isNull());
        QVERIFY(!NotificationService::instance().isPolling());

        // A second return while locked stacks nothing.
        becomeActive();
        becomeActive();
        QCOMPARE(shell.app->lockScreen(), lockScreen.data());
        QCOMPARE(shell.app->findChildren<LockScreen*>().size(), 1);

        // The clock stands still from here to the unlock, so the stored authentication time can be
        // compared exactly.
        const qint64 unlockedAt = shell.now;
        lockScreen->passcodeField()->setText(u"1234"_qs);
        QTRY_VERIFY(!shell.app->isLocked());
        QTRY_VERIFY(lockScreen.isNull());
        // Afresh at "/": a new home view on its first tab, with the poll taken up again.
        QCOMPARE(shell.app->navigator()->routeStack(), QStringList { u"/"_qs });
        auto* fresh = qobject_cast<HomeScreen*>(shell.app->currentPage());
        QVERIFY(fresh);
        QCOMPARE(fresh->currentTab(), 0);
        QVERIFY(NotificationService::instance().isPolling());
        QCOMPARE(shell.env.stores.prefs->getInt(lastAuthKey), std::optional<qint64>(unlockedAt));

        // Just authenticated: the next return locks nothing.
        shell.now += AppLockService::lockWindowMs;
        becomeActive();
        QVERIFY(!shell.app->isLocked());
    }

    void lockOffNeverLocks()
    {
        Shell shell;
        // Ten windows pass with no passcode set, so elapsed time alone must not lock the app.
        shell.now += 10 * AppLockService::lockWindowMs;
        shell.create();
        becomeActive();
        QVERIFY(!shell.app->isLocked());
        QVERIFY(shell.app->navigator());
    }

    void sessionExpiryEndsOnTheSignInPage()
    {
        Shell shell;
        shell.env.storeToken(u"t"_qs);
        shell.start();
        shell.create();
        QTRY_COMPARE_WITH_TIMEOUT(shell.shows(), RootRoute::Shows::Home, TestWaits::longMs);
        // A page on top of the root shows that expiry clears the stack as well as changing what
        // "/" shows.
        QPointer<QWidget> opened = shell.app->navigator()->pushNamed(u"/login"_qs);
        QPointer<QWidget> home = shell.root()->content();

        DioClient::sessionExpired()->add();
        QTRY_VERIFY(!shell.appBloc->state().isAuthenticated);
        QVERIFY(!shell.env.hasToken());
        QCOMPARE(shell.app->navigator()->routeStack(), QStringList { u"/"_qs });
        QCOMPARE(shell.shows(), RootRoute::Shows::SignIn);
        QVERIFY(qobject_cast<LoginScreen*>(shell.app->currentPage()));
        // Both old pages are deleted, not just hidden, and that takes a turn of the event loop.
        QTRY_VERIFY(opened.isNull() && home.isNull());
        QVERIFY(!NotificationService::instance().isPolling());

        // Signing in again brings a home view back in place of the sign-in page.
        shell.appBloc->add(AppAuthChanged { true });
        QCOMPARE(shell.shows(), RootRoute::Shows::Home);
        QVERIFY(NotificationService::instance().isPolling());
    }

    void publishesTheSharedObjects()
    {
        Shell shell;
        // Created without start(), so the app stays signed out and shows the sign-in page.
        shell.create();
        MyApp* app = shell.app;
        QWidget* page = app->currentPage();
        QCOMPARE(MyApp::of(page), app);
        QCOMPARE(MyApp::of(app), app);
        // An overlay entry sits beside the root view in the window.
        auto* overlay = new QWidget;
        OverlayLayer::of(app)->insert(overlay);
        QCOMPARE(MyApp::of(overlay), app);
        QCOMPARE(MyApp::of(nullptr), nullptr);
        // A widget with no parent belongs to no application window, so the lookup gives null, as
        // it does for a null widget.
        QWidget stray;
        QCOMPARE(MyApp::of(&stray), nullptr);

        QCOMPARE(MyApp::of(page)->appBloc(), shell.appBloc.get());
        QCOMPARE(MyApp::of(page)->themeBloc(), &shell.theme);
        QCOMPARE(MyApp::of(page)->useCaseFactory(), shell.env.factory);
        // The sign-in page shown here has looked the holder up already; there is only ever one.
        AuthScreenBloc* auth = MyApp::of(page)->authBloc();
        QVERIFY(auth);
        QCOMPARE(app->authBloc(), auth);
        // Searching the whole tree shows that the lookups shared one holder and did not create
        // another.
        QCOMPARE(app->findChildren<AuthScreenBloc*>(), QList<AuthScreenBloc*> { auth });

        // The pusher supplies the two-factor page's arguments.
        const QVariantMap arguments { { u"token"_qs, u"login-token"_qs } };
        auto* mfa
            = qobject_cast<TwoStepAuthScreen*>(app->navigator()->pushNamed(u"/mfa"_qs, arguments));
        QVERIFY(mfa);
        // The arguments must reach the page unchanged through the navigator.
        QCOMPARE(mfa->arguments().toMap(), arguments);
        QCOMPARE(MyApp::of(mfa), app);
        QCOMPARE(app->navigator()->routeStack(), (QStringList { u"/"_qs, u"/mfa"_qs }));
    }
};

QTEST_MAIN(TestMyApp)
#include "test_my_app.moc"
