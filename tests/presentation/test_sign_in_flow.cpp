#include "infrastructure/services/notification_service.h"
#include "platform/service_hosts.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/elements/button_primary.h"
#include "presentation/kit/pin_field.h"
#include "presentation/my_app.h"
#include "presentation/pages/home_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/http_expect.h"
#include "support/port_checks.h"
#include "support/sign_in_pages.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Signing in from the sign-in page to the signed-in state through the real holders, repository,
// loopback bridges and a browser that posts back like the bridge pages.

namespace {

struct Flow : SignInPages {
    BridgeBrowser browser;
    ToastRecorder toasts { &window };

    Flow() { navigator->pushNamed(RouteNames::login); }
    LoginScreen* page() const { return login(); }
    void signInWithPassword(const QString& email, const QString& password)
    {
        page()->emailField()->setText(email);
        page()->passwordField()->setText(password);
        QTest::mouseClick(page()->signInButton(), Qt::LeftButton);
    }
};

} // namespace

class TestSignInFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    void init()
    {
        UiTiming::setScale(0);
        settleEvents();
    }
    void cleanup() { NotificationService::instance().stopPolling(); }

    // The whole road inside the root view: from the sign-in page on "/" to the home view.
    void fromTheRootViewToTheHomeView_data()
    {
        QTest::addColumn<bool>("outsideIdentity");
        QTest::newRow("password and captcha") << false;
        QTest::newRow("outside identity and two-factor code") << true;
    }
    void fromTheRootViewToTheHomeView()
    {
        QFETCH(bool, outsideIdentity);
        AppEnv env;
        env.stores.prefs->setBool(u"onboarding_complete"_qs, true);
        env.fake.on("POST", "/webapi/login").reply(200, signInReply("session-3"));
        env.fake.on("POST", "/webapi/submit_login_2fa")
            .reply(200, json::Object { { "status", "ok" } });
        ThemeBloc theme;
        AppBloc appBloc(env.factory);
        BridgeBrowser browser;
        {
            QMainWindow window;
            auto* app = new MyApp(&appBloc, env.factory, &theme);
            window.setCentralWidget(app);
            window.resize(1280, 800);
            window.show();
            appBloc.add(AppStarted {});
            QTRY_VERIFY(qobject_cast<LoginScreen*>(app->currentPage()));
            auto* login = qobject_cast<LoginScreen*>(app->currentPage());
            QSignalSpy pageChanges(app->navigator(), &Navigator::currentPageChanged);

            if (outsideIdentity) {
                QTest::mouseClick(login->oauthButton(OAuthProvider::huggingface), Qt::LeftButton);
                QTRY_COMPARE(browser.opened.size(), 1);
                QCOMPARE(browser.param(u"provider"_qs), u"huggingface"_qs);
                QCOMPARE(browser.finishIdentitySignIn(u"login-9"_qs, true), 200);
                QTRY_VERIFY(qobject_cast<TwoStepAuthScreen*>(app->currentPage()));
                QCOMPARE(app->navigator()->routeStack(), QStringList { RouteNames::mfa });
                auto* twoStep = qobject_cast<TwoStepAuthScreen*>(app->currentPage());
                QTest::keyClicks(twoStep->codeField(), u"135790"_qs);
            } else {
                login->emailField()->setText(u"demo@mexal.example"_qs);
                login->passwordField()->setText(u"mexal-demo"_qs);
                QTest::mouseClick(login->signInButton(), Qt::LeftButton);
                QTRY_COMPARE(browser.opened.size(), 1);
                QCOMPARE(browser.solveCaptcha(u"captcha-ok"_qs), 200);
            }

            QTRY_VERIFY_WITH_TIMEOUT(
                qobject_cast<HomeScreen*>(app->currentPage()), TestWaits::longMs);
            const QPointer<QWidget> home = app->currentPage();
            QCOMPARE(app->navigator()->routeStack(), QStringList { RouteNames::root });
            QVERIFY(appBloc.state().isAuthenticated);
            QCOMPARE(env.token(), std::optional(outsideIdentity ? u"login-9"_qs : u"session-3"_qs));
            settleEvents();
            // The home view stays: the sign-in page that the root view put aside for it does not
            // navigate again when the holder reports the sign-in done.
            QCOMPARE(app->currentPage(), home.data());
            QCOMPARE(app->findChildren<HomeScreen*>().size(), 1);
            // "/" swaps its own content; only the two-factor page comes and goes on top.
            QCOMPARE(pageChanges.size(), outsideIdentity ? 2 : 0);
        }
        // Deferred deletions of discarded pages run before the stores go.
        QTest::qWait(0);
        appBloc.close();
    }

    void passwordWithCaptcha()
    {
        Flow flow;
        flow.loginCall().reply(200, signInReply("session-1"));
        QVERIFY(flow.show());
        flow.signInWithPassword(u"demo@mexal.example"_qs, u"mexal-demo"_qs);

        QTRY_COMPARE(flow.browser.opened.size(), 1);
        const QUrl bridge = flow.browser.lastPage();
        QCOMPARE(
            bridge.adjusted(QUrl::RemoveQuery), ServiceHosts::webUrl(u"/tavrino-bridge.html"_qs));
        QCOMPARE(flow.browser.param(u"action"_qs), u"login"_qs);
        QVERIFY(flow.page()->isCaptchaPending());
        QCOMPARE(flow.env.fake.count("/webapi/login"), 0);

        QCOMPARE(flow.browser.solveCaptcha(u"captcha-ok"_qs), 200);
        QVERIFY(flow.env.fake.waitForRequests("/webapi/login", 1));
        const auto body = *flow.env.fake.requests("/webapi/login").first().jsonObject();
        QCOMPARE(json::getString(body, "email"), std::optional(u"demo@mexal.example"_qs));
        QCOMPARE(json::getString(body, "rtoken"), std::optional(u"captcha-ok"_qs));

        QTRY_COMPARE(flow.navigator->routeStack(), QStringList { RouteNames::root });
        QVERIFY(flow.app.state().isAuthenticated);
        QCOMPARE(flow.env.token(), std::optional(u"session-1"_qs));
        QVERIFY(connectionRefused(flow.browser.port()));
        QCOMPARE(flow.toasts.messages(), QStringList());
    }

    void outsideIdentityWithTwoFactorCode()
    {
        Flow flow;
        flow.twoFactorCall()
            .reply(200, refusal("invalid-authenticator"))
            .reply(200, json::Object { { "status", "ok" } });
        QVERIFY(flow.show());
        QTest::mouseClick(flow.page()->oauthButton(OAuthProvider::github), Qt::LeftButton);

        QTRY_COMPARE(flow.browser.opened.size(), 1);
        QCOMPARE(flow.browser.lastPage().adjusted(QUrl::RemoveQuery),
            ServiceHosts::webUrl(u"/tavrino-oauth-bridge.html"_qs));
        QCOMPARE(flow.browser.param(u"provider"_qs), u"github"_qs);
        QCOMPARE(flow.page()->activeIdentity(), std::optional(OAuthProvider::github));

        QCOMPARE(flow.browser.finishIdentitySignIn(u"login-7"_qs, true), 200);
        QTRY_COMPARE(flow.currentRoute(), RouteNames::mfa);
        QCOMPARE(flow.navigator->depth(), 1);
        TwoStepAuthScreen* twoStep = flow.twoStep();
        QCOMPARE(twoStep->loginToken(), u"login-7"_qs);
        QVERIFY(!flow.env.hasToken());
        QVERIFY(!flow.app.state().isAuthenticated);

        QTest::keyClicks(twoStep->codeField(), u"000000"_qs);
        QTRY_COMPARE(twoStep->errorMessage(), u"Invalid 2FA code. Please try again."_qs);
        QTest::keyClicks(twoStep->codeField(), u"424242"_qs);
        QTRY_COMPARE(flow.navigator->routeStack(), QStringList { RouteNames::root });
        QVERIFY(flow.app.state().isAuthenticated);
        QCOMPARE(flow.env.token(), std::optional(u"login-7"_qs));
        const auto sent = flow.env.fake.requests("/webapi/submit_login_2fa");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(
            json::getString(*sent[1].jsonObject(), "login_token"), std::optional(u"login-7"_qs));
        QCOMPARE(
            json::getString(*sent[1].jsonObject(), "activation_code"), std::optional(u"424242"_qs));
        QCOMPARE(flow.toasts.messages(), QStringList());
    }

    // The page's cancel closes the loopback server and says nothing; a post with a wrong nonce
    // ends the attempt with the security message.
    void cancelAndForgedPosts()
    {
        Flow flow;
        QVERIFY(flow.show());
        QTest::mouseClick(flow.page()->oauthButton(OAuthProvider::google), Qt::LeftButton);
        QTRY_COMPARE(flow.browser.opened.size(), 1);
        const quint16 identityPort = flow.browser.port();
        QTest::mouseClick(flow.page()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!flow.page()->activeIdentity());
        QVERIFY(connectionRefused(identityPort));

        flow.signInWithPassword(u"demo@mexal.example"_qs, u"mexal-demo"_qs);
        QTRY_COMPARE(flow.browser.opened.size(), 2);
        QCOMPARE(flow.browser.post(u"/recaptcha"_qs,
                     json::Object { { "token", "captcha-ok" }, { "nonce", "forged" } }),
            403);
        QTRY_VERIFY(!flow.page()->isCaptchaPending());
        QCOMPARE(
            flow.toasts.messages(), QStringList { u"Security check failed. Please try again."_qs });
        QCOMPARE(flow.env.fake.count("/webapi/login"), 0);
        QCOMPARE(flow.currentRoute(), RouteNames::login);
    }
};

QTEST_MAIN(TestSignInFlow)
#include "test_sign_in_flow.moc"
