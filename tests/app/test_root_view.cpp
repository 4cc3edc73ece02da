#include "app/startup.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/splash.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/my_app.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/onboarding_screen.h"
#include "support/gated_secure_store.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QMainWindow>
#include <QPushButton>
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
        auto secure = std::make_shared<GatedSecureStore>();
        SecureStore::setShared(secure);
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        if (tokenStored)
            runTask(secure->inner.write(u"auth_token"_qs, u"t"_qs));
        runTask(runStartup({ _documents.path() }));

        showSplash(productMark(64));
        secure->readGate.emplace();
        QMainWindow window;
        const RootView view = showRootView(&window);
        QVERIFY(view.themeBloc && view.appBloc && view.factory);
        QCOMPARE(window.centralWidget(), view.app);
        QVERIFY(view.themeBloc->state().isDark);
        QVERIFY(!window.isVisible());
        QVERIFY(isSplashShown());

        secure->readGate->open();
        QTRY_VERIFY(window.isVisible());
        QVERIFY(!isSplashShown());
        QCOMPARE(view.appBloc->state().isAuthenticated, tokenStored);
        QWidget* page = view.app->currentPage();
        QVERIFY(tokenStored ? bool(qobject_cast<HomeScreen*>(page))
                            : bool(qobject_cast<LoginScreen*>(page)));
        QCOMPARE(MyApp::of(page)->appBloc(), view.appBloc);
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
        QTRY_VERIFY(window.isVisible());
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
