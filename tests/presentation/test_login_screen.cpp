/*
 * Presses, fills and measures the sign-in page as a user would, with both bridges replaced by
 * objects whose outcome the test sets by hand. A test builds a Login, which installs the bridge
 * factories and opens the login route, then shows the window, presses a button and ends the
 * resulting Attempt. The page and the test share that Attempt, so the test can see what the page
 * asked of the bridge and choose when and how it answers. Replies from the server are scripted the
 * same way, before the request that needs them. Outcomes travel through the event loop, so checks
 * made directly after a click describe the page's immediate reaction, while waiting checks
 * describe what follows from the answer.
 */
#include "core/utils/safe_launch.h"
#include "platform/completion.h"
#include "platform/service_hosts.h"
#include "platform/ui/ui_timing.h"
#include "presentation/elements/button_primary.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/http_expect.h"
#include "support/layout_checks.h"
#include "support/sign_in_pages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// One bridge attempt whose end the test decides. Like the real bridges, the outcome reaches the
// page from the event loop.
struct Attempt {
    // Completes once, after the outcome fields below have been written; both awaiting coroutines
    // wait on it and read those fields only afterwards.
    Completion ended;
    // The captcha's answer. An identity attempt fills result instead, and a set error takes
    // precedence over both.
    std::optional<QString> token;
    std::optional<OAuthResult> result;
    std::exception_ptr error;
    // Stays empty until signIn is called, so a test can tell whether and for whom the page started
    // the bridge.
    std::optional<OAuthProvider> provider;
    // Counts every cancel call, including one that arrives after the attempt has ended.
    int cancels = 0;
    // Selects the exception type in fail(). Login's identity factory clears it.
    bool isCaptcha = true;

    // Fails the way the bridge of this kind does.
    void fail(const QString& code)
    {
        // The two bridges throw different exception types, and the same code can lead to different
        // texts on the page: compare nonce_mismatch in captchaFailures and identityFailures.
        if (isCaptcha)
            finish(std::make_exception_ptr(DesktopRecaptchaException(code)));
        else
            finish(std::make_exception_ptr(DesktopOAuthException(code)));
    }
    void finish(std::exception_ptr failure)
    {
        // The first ending wins. After a succeed(), a cancel() still raises cancels to 1 but
        // leaves error null, so the waiting coroutine returns the value and does not throw.
        if (ended.isDone())
            return;
        // The error has to be in place before completion, because the awaiting coroutine looks at
        // it as soon as it resumes.
        error = std::move(failure);
        ended.complete();
    }
    void succeed(const QString& value)
    {
        // Stored before finish(), which releases the coroutine that reads it.
        token = value;
        finish(nullptr);
    }
    void succeed(OAuthResult value)
    {
        result = std::move(value);
        finish(nullptr);
    }
    void cancel()
    {
        // Counted ahead of fail(), which may do nothing if the attempt has already ended.
        ++cancels;
        fail(u"cancelled_by_user"_qs);
    }
};

// Takes the pointer by value so that the coroutine's own frame keeps the Attempt alive while it is
// suspended, even if the bridge that started it is destroyed. A reference could dangle there.
QCoro::Task<QString> awaitToken(std::shared_ptr<Attempt> attempt)
{
    co_await attempt->ended.wait();
    // Rethrowing inside the coroutine makes the exception surface at the caller's co_await, where
    // a bridge failure is expected.
    if (attempt->error)
        std::rethrow_exception(attempt->error);
    // An attempt finished with neither token nor error yields an empty string.
    co_return attempt->token.value_or(QString());
}

// The identity counterpart of awaitToken, with the same ownership and the same precedence of error
// over result.
QCoro::Task<OAuthResult> awaitResult(std::shared_ptr<Attempt> attempt)
{
    co_await attempt->ended.wait();
    if (attempt->error)
        std::rethrow_exception(attempt->error);
    co_return attempt->result.value_or(OAuthResult {});
}

// Hands the page a bridge that holds no outcome of its own: it waits on and cancels the Attempt
// that Login keeps in captchas.
class ScriptedRecaptcha final : public RecaptchaBridge {
public:
    explicit ScriptedRecaptcha(std::shared_ptr<Attempt> attempt)
        : _attempt(std::move(attempt))
    {
    }
    QCoro::Task<QString> obtainToken() override { return awaitToken(_attempt); }
    void cancel() override { _attempt->cancel(); }

private:
    std::shared_ptr<Attempt> _attempt;
};

// Like ScriptedRecaptcha, but also notes which provider the page asked for.
class ScriptedOAuth final : public OAuthBridge {
public:
    explicit ScriptedOAuth(std::shared_ptr<Attempt> attempt)
        : _attempt(std::move(attempt))
    {
    }
    QCoro::Task<OAuthResult> signIn(OAuthProvider provider) override
    {
        // signIn is an ordinary function that returns a coroutine's task, so the provider is
        // recorded during the call itself and can be checked right after the click.
        _attempt->provider = provider;
        return awaitResult(_attempt);
    }
    void cancel() override { _attempt->cancel(); }

private:
    std::shared_ptr<Attempt> _attempt;
};

// The sign-in page with bridges the test drives; every attempt is kept in order.
struct Login : SignInPages {
    // One entry per bridge the page requested, so the size tells how many captchas were opened and
    // index 0 is the first.
    QList<std::shared_ptr<Attempt>> captchas;
    QList<std::shared_ptr<Attempt>> identities;
    // The window belongs to the base class, which is constructed before this member, so its
    // address can be used here.
    ToastRecorder toasts { &window };

    Login()
    {
        // The factory captures this, so a Login must stay where it was built. It appends the
        // Attempt first and gives the bridge the same shared pointer, leaving the test and the
        // page with one common object.
        recaptchaFactory = [this] {
            captchas.append(std::make_shared<Attempt>());
            return std::make_shared<ScriptedRecaptcha>(captchas.last());
        };
        oauthFactory = [this] {
            identities.append(std::make_shared<Attempt>());
            // Cleared before the bridge is handed out, so that fail() throws the OAuth exception
            // for this attempt.
            identities.last()->isCaptcha = false;
            return std::make_shared<ScriptedOAuth>(identities.last());
        };
        // Pushed last, when both factories are in place for the page that this creates.
        navigator->pushNamed(RouteNames::login);
    }

    // Looked up on each call because several tests replace the login page after construction; a
    // stored pointer would refer to the old one.
    LoginScreen* page() const { return login(); }
    void fill(const QString& email, const QString& password = u"mexal-demo"_qs)
    {
        page()->emailField()->setText(email);
        page()->passwordField()->setText(password);
    }
    // Sends mouse events to the widget and calls no slot directly, so a test can also press a
    // button that is expected to ignore it.
    void pressSignIn() { QTest::mouseClick(page()->signInButton(), Qt::LeftButton); }
    void pressIdentity(OAuthProvider provider)
    {
        QTest::mouseClick(page()->oauthButton(provider), Qt::LeftButton);
    }
    // A widget counts as visible only when its window is shown too, so this is meaningful only
    // after show().
    bool inFlightShown() const { return page()->cancelButton()->isVisible(); }
};

// Records the links handed to the browser, or refuses them all.
class Browser : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

    // QDesktopServices calls the handler by slot name. With works set to false the name matches no
    // slot, the call fails, and the page sees a browser that could not be opened. Both schemes are
    // registered so that the result does not depend on which one the service's address uses.
    explicit Browser(bool works = true)
    {
        for (const QString& scheme : { u"http"_qs, u"https"_qs })
            QDesktopServices::setUrlHandler(scheme, this, works ? "open" : "missingSlot");
    }
    // The handler table is shared by the whole process, so leaving the entries in place would
    // carry this object's handling over to later tests.
    ~Browser() override
    {
        for (const QString& scheme : { u"http"_qs, u"https"_qs })
            QDesktopServices::unsetUrlHandler(scheme);
    }

public Q_SLOTS:
    // Must remain a slot called open that takes a QUrl, because it is found by that name at run
    // time.
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name with the
// suffix _data exists. Each test builds its own Login, so pages, attempts and scripted replies are
// not shared between rows.
class TestLoginScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The pages are drawn and measured with the application's own look.
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Runs before every test and every data row, so each one starts from the same timing scale and
    // with pending events handled.
    void init()
    {
        UiTiming::setScale(0);
        settleEvents();
    }

    // An empty message column means the address is accepted. Only a truly empty address counts as
    // missing: a single space is already an invalid one. Surrounding spaces are not trimmed, so an
    // address that passes on its own fails with a space at either end.
    void validateEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        const QString required = u"Email is required"_qs;
        const QString invalid = u"Enter a valid email"_qs;
        QTest::newRow("empty") << QString() << required;
        QTest::newRow("plain") << u"demo@mexal.example"_qs << QString();
        QTest::newRow("sub-domains") << u"a.b+c@mail.mexal.example"_qs << QString();
        QTest::newRow("trailing space") << u"demo@mexal.example "_qs << invalid;
        QTest::newRow("leading space") << u" demo@mexal.example"_qs << invalid;
        QTest::newRow("only a space") << u" "_qs << invalid;
        QTest::newRow("no dot after the at-sign") << u"demo@mexal"_qs << invalid;
        QTest::newRow("two at-signs") << u"demo@@mexal.example"_qs << invalid;
        QTest::newRow("nothing before the at-sign") << u"@mexal.example"_qs << invalid;
        QTest::newRow("ends with a dot") << u"demo@mexal."_qs << invalid;
        QTest::newRow("inner space") << u"de mo@mexal.example"_qs << invalid;
        // Guards against a check that recognises only the ASCII space.
        QTest::newRow("no-break space") << u"demo@mexal.example\u00A0"_qs << invalid;
    }
    void validateEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, message);
        QCOMPARE(LoginScreen::validateEmail(email), message);
    }

    // Follows a password sign-in from the click through the captcha and the login request to the
    // root page, checking what the page shows and blocks at each stage.
    void passwordSignInThroughTheCaptcha()
    {
        Login pages;
        pages.loginCall().reply(200, signInReply("s-1"));
        QVERIFY(pages.show());
        QTRY_VERIFY(pages.page()->emailField()->hasFocus());
        QVERIFY(!pages.inFlightShown());
        // The spaces around and inside the password show later, in the request body, that it is
        // sent exactly as typed.
        pages.fill(u"demo@mexal.example"_qs, u" pass word "_qs);
        pages.pressSignIn();

        // Checked without waiting: the page asks for its bridge during the click.
        QCOMPARE(pages.captchas.size(), 1);
        QVERIFY(pages.page()->isCaptchaPending());
        QVERIFY(pages.page()->signInButton()->isDisabled());
        // The spinner belongs to the password path. During a browser sign-in the same button is
        // disabled but not loading, as identitySignIn checks.
        QVERIFY(pages.page()->signInButton()->isLoading());
        QVERIFY(pages.inFlightShown());
        QCOMPARE(pages.page()->cancelButton()->text(), u"Cancel"_qs);
        QVERIFY(!pages.page()->slowBanner()->isVisible());
        for (auto provider : { OAuthProvider::google, OAuthProvider::github })
            QVERIFY(!pages.page()->oauthButton(provider)->isEnabled());

        // Pressing again, by button or Return, opens no second captcha.
        pages.pressSignIn();
        QTest::keyClick(pages.page()->passwordField(), Qt::Key_Return);
        QCOMPARE(pages.captchas.size(), 1);

        pages.captchas[0]->succeed(u"cap-1"_qs);
        // The login request depends on the captcha's token, which has to arrive there as rtoken.
        // Waiting here also ensures that there is a first request to take apart below.
        QVERIFY(pages.env.fake.waitForRequests("/webapi/login", 1));
        const auto body = *pages.env.fake.requests("/webapi/login").first().jsonObject();
        QCOMPARE(json::getString(body, "email"), std::optional(u"demo@mexal.example"_qs));
        QCOMPARE(json::getString(body, "pass"), std::optional(u" pass word "_qs));
        QCOMPARE(json::getString(body, "rtoken"), std::optional(u"cap-1"_qs));
        // Comparing the whole stack shows that the login page was replaced and not merely covered,
        // so there is no way back to it.
        QTRY_COMPARE(pages.navigator->routeStack(), QStringList { RouteNames::root });
        QCOMPARE(pages.env.token(), std::optional(u"s-1"_qs));
        QCOMPARE(pages.toasts.messages(), QStringList());
    }

    void invalidEmailOpensNoCaptcha_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << u"Email is required"_qs;
        QTest::newRow("trailing space") << u"demo@mexal.example "_qs << u"Enter a valid email"_qs;
    }
    // A bad address stops the sign-in before a bridge is requested. The second half corrects only
    // the address, which must clear the error and let the captcha open even though the password is
    // still empty.
    void invalidEmailOpensNoCaptcha()
    {
        QFETCH(QString, email);
        QFETCH(QString, message);
        Login pages;
        QVERIFY(pages.show());
        // The password is never checked here.
        pages.fill(email, QString());
        pages.pressSignIn();
        QCOMPARE(pages.captchas.size(), 0);
        QCOMPARE(pages.page()->emailError(), message);
        // Read by property name, so an absent property would count as false and fail here.
        QVERIFY(pages.page()->emailField()->property("error").toBool());
        QVERIFY(!pages.page()->signInButton()->isDisabled());

        pages.fill(u"demo@mexal.example"_qs, QString());
        pages.pressSignIn();
        QCOMPARE(pages.captchas.size(), 1);
        QCOMPARE(pages.page()->emailError(), QString());
    }

    // An empty code stands for an exception that is not a bridge error, and an empty toast for
    // silence. The server error row covers a code without a text of its own: the general message
    // appears and does not quote the code.
    void captchaFailures_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("timeout") << u"recaptcha_timeout"_qs
                                 << u"Verification timed out. Please try again."_qs;
        QTest::newRow("browser") << u"browser_launch_failed"_qs
                                 << u"Could not open the default browser for verification."_qs;
        QTest::newRow("no token") << u"recaptcha_no_token"_qs
                                  << u"Verification was cancelled. Please try again."_qs;
        QTest::newRow("nonce") << u"nonce_mismatch"_qs
                               << u"Security check failed. Please try again."_qs;
        QTest::newRow("port") << u"port_bind_failed"_qs
                              << u"Could not start the local helper. Try again."_qs;
        QTest::newRow("server error")
            << u"QHttpServer error"_qs << u"reCAPTCHA failed. Please try again."_qs;
        QTest::newRow("cancelled") << u"cancelled_by_user"_qs << QString();
        // For a foreign exception the toast carries its own text, here boom.
        QTest::newRow("not a bridge error") << QString() << u"reCAPTCHA failed: boom"_qs;
    }
    void captchaFailures()
    {
        QFETCH(QString, code);
        QFETCH(QString, toast);
        Login pages;
        QVERIFY(pages.show());
        pages.fill(u"demo@mexal.example"_qs);
        pages.pressSignIn();
        QCOMPARE(pages.captchas.size(), 1);
        if (code.isEmpty())
            pages.captchas[0]->finish(std::make_exception_ptr(std::runtime_error("boom")));
        else
            pages.captchas[0]->fail(code);
        // The failure reaches the page through the event loop, so the pending state is polled; the
        // checks after it rely on the page having handled the exception.
        QTRY_VERIFY(!pages.page()->isCaptchaPending());
        QCOMPARE(pages.toasts.messages(), toast.isEmpty() ? QStringList() : QStringList { toast });
        QVERIFY(!pages.inFlightShown());
        QVERIFY(!pages.page()->signInButton()->isDisabled());
        QVERIFY(!pages.page()->signInButton()->isLoading());
        // Without a captcha token nothing may be sent to the server.
        QCOMPARE(pages.env.fake.count("/webapi/login"), 0);
        // Ready for another try.
        pages.pressSignIn();
        // An ended Attempt cannot be used again, so the retry has to request a new bridge, which
        // appears as the second entry.
        QCOMPARE(pages.captchas.size(), 2);
    }

    void cancelEndsTheCaptchaSilently()
    {
        Login pages;
        QVERIFY(pages.show());
        pages.fill(u"demo@mexal.example"_qs);
        pages.pressSignIn();
        QTest::mouseClick(pages.page()->cancelButton(), Qt::LeftButton);
        // The bridge hears of the cancel during the click, but the page stops pending only when
        // the resulting cancelled_by_user exception comes back, hence the wait on the next line.
        QCOMPARE(pages.captchas[0]->cancels, 1);
        QTRY_VERIFY(!pages.page()->isCaptchaPending());
        QVERIFY(!pages.inFlightShown());
        QCOMPARE(pages.toasts.messages(), QStringList());
    }

    void refusedSignInShowsTheHoldersMessage()
    {
        Login pages;
        // The refusal arrives with status 200, so it is the body, not the HTTP status, that makes
        // this sign-in fail.
        pages.loginCall().reply(200, refusal("invalid_credentials"));
        QVERIFY(pages.show());
        pages.fill(u"demo@mexal.example"_qs, u"wrong"_qs);
        pages.pressSignIn();
        pages.captchas[0]->succeed(u"cap-1"_qs);
        QTRY_COMPARE(pages.toasts.messages(), QStringList { u"Invalid email or password"_qs });
        QVERIFY(!pages.page()->isBusy());
        QVERIFY(!pages.page()->signInButton()->isDisabled());
        QCOMPARE(pages.currentRoute(), RouteNames::login);
    }

    void busyWhileTheHolderSignsIn()
    {
        Login pages;
        // The held reply keeps the request open until releaseHeld(), which gives the test a stable
        // moment in which to examine the busy page.
        pages.loginCall().reply(200, signInReply("s-2")).held();
        QVERIFY(pages.show());
        pages.fill(u"demo@mexal.example"_qs);
        pages.pressSignIn();
        pages.captchas[0]->succeed(u"cap-1"_qs);
        QVERIFY(pages.env.fake.waitForRequests("/webapi/login", 1));
        QVERIFY(pages.page()->isBusy());
        QVERIFY(pages.page()->signInButton()->isDisabled());
        QVERIFY(pages.page()->signInButton()->isLoading());
        QVERIFY(!pages.page()->oauthButton(OAuthProvider::google)->isEnabled());
        pages.pressSignIn();
        pages.pressIdentity(OAuthProvider::google);
        // The one captcha is the one already answered; the presses during the busy time added
        // neither a captcha nor a browser sign-in.
        QCOMPARE(pages.captchas.size(), 1);
        QCOMPARE(pages.identities.size(), 0);
        pages.env.fake.releaseHeld();
        QTRY_COMPARE(pages.currentRoute(), RouteNames::root);
    }

    // Providers are stored as int so that a row can be compared and counted with in the test,
    // which casts back to the enum where it is needed.
    void identitySignIn_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("mfaRequired");
        QTest::newRow("google") << int(OAuthProvider::google) << false;
        QTest::newRow("github, two-factor") << int(OAuthProvider::github) << true;
        QTest::newRow("hugging face") << int(OAuthProvider::huggingface) << false;
    }
    // A browser sign-in needs no captcha. What follows its result depends on mfaRequired: without
    // it the token is stored and the root page opens, with it the token only goes to the two-step
    // page.
    void identitySignIn()
    {
        QFETCH(int, provider);
        QFETCH(bool, mfaRequired);
        const auto identity = OAuthProvider(provider);
        Login pages;
        QVERIFY(pages.show());
        pages.pressIdentity(identity);
        QCOMPARE(pages.identities.size(), 1);
        QCOMPARE(pages.identities[0]->provider, std::optional(identity));
        QCOMPARE(pages.page()->activeIdentity(), std::optional(identity));
        // The authentication state does not change merely because the browser is open.
        QVERIFY(std::holds_alternative<AuthInitial>(pages.auth.state()));
        QVERIFY(pages.inFlightShown());
        QVERIFY(pages.page()->signInButton()->isDisabled());
        QVERIFY(!pages.page()->signInButton()->isLoading());
        // This loop and the step below rely on the three providers having the values 0, 1 and 2.
        // For provider 2, (2 + 1) % 3 gives 0, so a different button is pressed each time.
        for (int other = 0; other < 3; ++other) {
            if (other != provider)
                QVERIFY(!pages.page()->oauthButton(OAuthProvider(other))->isEnabled());
        }
        // Another identity, or the same one again, starts nothing.
        pages.pressIdentity(OAuthProvider((provider + 1) % 3));
        pages.pressIdentity(identity);
        QCOMPARE(pages.identities.size(), 1);

        pages.identities[0]->succeed(OAuthResult { u"bt-1"_qs, mfaRequired });
        if (mfaRequired) {
            QTRY_COMPARE(pages.currentRoute(), RouteNames::mfa);
            QCOMPARE(pages.twoStep()->loginToken(), u"bt-1"_qs);
            // The user is not signed in until the second step is done, so the token must not be
            // stored yet.
            QVERIFY(!pages.env.hasToken());
        } else {
            QTRY_COMPARE(pages.currentRoute(), RouteNames::root);
            QCOMPARE(pages.env.token(), std::optional(u"bt-1"_qs));
        }
        // A depth of 1 means that the new page took the login page's place.
        QCOMPARE(pages.navigator->depth(), 1);
        QCOMPARE(pages.toasts.messages(), QStringList());
    }

    // Codes without a text of their own are quoted in brackets after the provider's name, unlike
    // in captchaFailures. nonce_mismatch is one of them here, while state_mismatch has the
    // security text and names no provider.
    void identityFailures_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("toast");
        const int google = int(OAuthProvider::google);
        const int github = int(OAuthProvider::github);
        const int hf = int(OAuthProvider::huggingface);
        QTest::newRow("timeout") << google << u"oauth_timeout"_qs
                                 << u"Google sign-in timed out. Please try again."_qs;
        QTest::newRow("browser")
            << hf << u"browser_launch_failed"_qs
            << u"Could not open the default browser for Hugging Face sign-in."_qs;
        QTest::newRow("no token") << github << u"oauth_no_token"_qs
                                  << u"GitHub sign-in was cancelled."_qs;
        QTest::newRow("state") << google << u"state_mismatch"_qs
                               << u"Security check failed. Please try again."_qs;
        QTest::newRow("nonce") << github << u"nonce_mismatch"_qs
                               << u"GitHub sign-in failed (nonce_mismatch)."_qs;
        QTest::newRow("port") << hf << u"port_bind_failed"_qs
                              << u"Hugging Face sign-in failed (port_bind_failed)."_qs;
        QTest::newRow("cancelled") << google << u"cancelled_by_user"_qs << QString();
        QTest::newRow("not a bridge error") << github << QString() << u"OAuth failed: boom"_qs;
    }
    void identityFailures()
    {
        QFETCH(int, provider);
        QFETCH(QString, code);
        QFETCH(QString, toast);
        Login pages;
        QVERIFY(pages.show());
        pages.pressIdentity(OAuthProvider(provider));
        if (code.isEmpty())
            pages.identities[0]->finish(std::make_exception_ptr(std::runtime_error("boom")));
        else
            pages.identities[0]->fail(code);
        QTRY_VERIFY(!pages.page()->activeIdentity());
        QCOMPARE(pages.toasts.messages(), toast.isEmpty() ? QStringList() : QStringList { toast });
        QVERIFY(!pages.inFlightShown());
        QVERIFY(!pages.page()->signInButton()->isDisabled());
        for (int index = 0; index < 3; ++index)
            QVERIFY(pages.page()->oauthButton(OAuthProvider(index))->isEnabled());
        // A failed browser sign-in leaves no error state behind; the toast is its only trace.
        QVERIFY(std::holds_alternative<AuthInitial>(pages.auth.state()));
    }

    void slowBrowserSignInOffersToCancel()
    {
        Login pages;
        pages.configureLogin = [](LoginScreen* page) { page->setSlowSignInAfter(20ms); };
        // The constructor has already opened a login page without this setting, so the route is
        // opened again to get a page that configureLogin has set up.
        pages.navigator->pushNamedAndRemoveAll(RouteNames::login);
        QVERIFY(pages.show());

        pages.pressIdentity(OAuthProvider::google);
        // Has to come before any wait: once events run for 20 ms the page counts as slow and the
        // button's text changes.
        QVERIFY(!pages.page()->isSlow());
        QCOMPARE(pages.page()->cancelButton()->text(), u"Cancel"_qs);
        QTRY_VERIFY(pages.page()->isSlow());
        QVERIFY(pages.page()->slowBanner()->isVisible());
        QCOMPARE(pages.page()->cancelButton()->text(), u"Cancel browser sign-in"_qs);

        QTest::mouseClick(pages.page()->cancelButton(), Qt::LeftButton);
        QCOMPARE(pages.identities[0]->cancels, 1);
        // The banner disappears with the click itself, whereas the active identity is cleared only
        // after the bridge has reported its end.
        QVERIFY(!pages.page()->slowBanner()->isVisible());
        QTRY_VERIFY(!pages.page()->activeIdentity());
        QVERIFY(!pages.inFlightShown());
        QCOMPARE(pages.toasts.messages(), QStringList());
    }

    // A password sign-in started during a browser sign-in cancels the browser attempt and opens a
    // captcha at once.
    void passwordSignInTakesOverFromTheBrowser()
    {
        Login pages;
        pages.configureLogin = [](LoginScreen* page) { page->setSlowSignInAfter(20ms); };
        pages.navigator->pushNamedAndRemoveAll(RouteNames::login);
        QVERIFY(pages.show());
        pages.pressIdentity(OAuthProvider::github);
        QTRY_VERIFY(pages.page()->isSlow());
        pages.fill(u"demo@mexal.example"_qs);
        // The button is disabled during a browser sign-in; Return in the password field is not.
        QTest::keyClick(pages.page()->passwordField(), Qt::Key_Return);
        QCOMPARE(pages.identities[0]->cancels, 1);
        // No wait here: a takeover clears the identity immediately, unlike the Cancel button,
        // which lets the bridge's answer clear it.
        QVERIFY(!pages.page()->activeIdentity());
        QVERIFY(!pages.page()->isSlow());
        QCOMPARE(pages.captchas.size(), 1);
        QVERIFY(pages.page()->isCaptchaPending());
        // Lets the cancelled browser attempt's exception arrive. It belongs to a sign-in that has
        // been replaced, so it must neither raise a toast nor end the captcha that is now pending.
        settleEvents();
        QCOMPARE(pages.toasts.messages(), QStringList());
        QVERIFY(pages.page()->isCaptchaPending());
    }

    // The attempt is already complete when the takeover happens, so a cancel can no longer turn
    // its result into an error. The page itself has to recognise that the result belongs to an
    // abandoned sign-in.
    void browserResultAfterATakeOverIsDropped()
    {
        Login pages;
        QVERIFY(pages.show());
        pages.pressIdentity(OAuthProvider::google);
        // The browser answered, but the page has not heard it yet when the user signs in.
        pages.identities[0]->succeed(OAuthResult { u"late"_qs, false });
        pages.fill(u"demo@mexal.example"_qs);
        QTest::keyClick(pages.page()->passwordField(), Qt::Key_Return);
        // Delivers the late result; the checks after it would prove nothing without this.
        settleEvents();
        QVERIFY(std::holds_alternative<AuthInitial>(pages.auth.state()));
        QVERIFY(pages.page()->isCaptchaPending());
        QCOMPARE(pages.currentRoute(), RouteNames::login);
        QVERIFY(!pages.env.hasToken());
    }

    void lateResultsAfterThePageIsGoneAreIgnored()
    {
        Login pages;
        QVERIFY(pages.show());
        pages.fill(u"demo@mexal.example"_qs);
        pages.pressSignIn();
        // A QPointer turns null when the page is destroyed, so the test can wait for that without
        // touching a dead object.
        QPointer<LoginScreen> page = pages.page();
        pages.navigator->pushNamedAndRemoveAll(RouteNames::root);
        QTRY_VERIFY(page.isNull());
        // The bridge stays open after the page went; its answer finds nobody.
        QCOMPARE(pages.captchas[0]->cancels, 0);
        // The Attempt outlives the page because the list in Login shares ownership of it, so it
        // can still be answered here.
        pages.captchas[0]->succeed(u"cap-1"_qs);
        settleEvents();
        QCOMPARE(pages.env.fake.count("/webapi/login"), 0);
        QCOMPARE(pages.toasts.messages(), QStringList());
    }

    void externalLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("path");
        QTest::newRow("forgot password") << u"forgot"_qs << u"/forgot_password"_qs;
        QTest::newRow("sign up") << u"sign up"_qs << u"/register"_qs;
    }
    void externalLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, path);
        Login pages;
        QVERIFY(pages.show());
        // Fetches the link on each call and lets events run afterwards, so that the browser launch
        // and any toast have happened before the checks.
        auto click = [&] {
            QPushButton* button = link == u"forgot"_qs ? pages.page()->forgotPasswordLink()
                                                       : pages.page()->signUpLink();
            QTest::mouseClick(button, Qt::LeftButton);
            settleEvents();
        };
        {
            // The braces matter: this Browser must be gone before the next one is built, or its
            // destructor would remove the second one's handlers.
            Browser browser;
            click();
            QCOMPARE(browser.opened, QList<QUrl> { ServiceHosts::webUrl(path) });
            QCOMPARE(pages.toasts.messages(), QStringList());
        }
        {
            Browser broken(false);
            click();
            // The recorder was still empty after the working browser, so this toast can come only
            // from the refused launch.
            QCOMPARE(pages.toasts.messages(),
                QStringList { u"Could not open the browser. Please try again."_qs });
        }
    }

    // The keyboard's focus ring goes round a link's text, never through it.
    void linkFocusRingsClearTheirText_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("forgot password") << u"forgot"_qs;
        QTest::newRow("sign up") << u"sign up"_qs;
    }
    // Renders the link without and with keyboard focus and compares the two images: pixels unlike
    // the background form the text, pixels that change form the ring.
    void linkFocusRingsClearTheirText()
    {
        QFETCH(QString, link);
        Login pages;
        QVERIFY(pages.show());
        // A widget has keyboard focus only in an active window, so without this the ring might not
        // appear.
        pages.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pages.window));
        QPushButton* button = link == u"forgot"_qs ? pages.page()->forgotPasswordLink()
                                                   : pages.page()->signUpLink();
        // Paints onto the page's colour without the widget's own window background, so whatever
        // differs from that colour was drawn by the link.
        const auto look = [button] {
            QImage image(button->size(), QImage::Format_ARGB32);
            image.fill(TavrinoColors::pageBackground());
            button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        // Adds up the three channel differences so that faint shading is ignored: a difference of
        // 10, 10 and 10 gives 30 and counts as equal, 11, 10 and 10 gives 31 and counts as
        // different.
        const auto apart = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                + std::abs(a.blue() - b.blue())
                > 30;
        };
        const QImage plain = look();
        // Arrives as if by the Tab key, since the ring being tested is the one for keyboard focus.
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(showsFocusRing(button));
        const QImage ringed = look();

        // Both start empty and grow by one-pixel rectangles, so each ends as the smallest box
        // around its pixels.
        QRect ink;
        QRect ring;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (apart(plain.pixelColor(x, y), TavrinoColors::pageBackground()))
                    ink |= QRect(x, y, 1, 1);
                if (apart(plain.pixelColor(x, y), ringed.pixelColor(x, y)))
                    ring |= QRect(x, y, 1, 1);
            }
        }
        // An empty text box would leave the pixel loop below with nothing to check.
        QVERIFY(!ink.isEmpty());
        QVERIFY(!ring.isEmpty());
        // The ring's box holds the text with room to spare on every side.
        const QString where = u"text %1,%2 %3x%4 in a ring %5,%6 %7x%8"_qs.arg(ink.x())
                                  .arg(ink.y())
                                  .arg(ink.width())
                                  .arg(ink.height())
                                  .arg(ring.x())
                                  .arg(ring.y())
                                  .arg(ring.width())
                                  .arg(ring.height());
        // Shrinks the ring's box by one pixel on each side. A box from 0,0 of 60x24 becomes 1,1 of
        // 58x22, so text starting at x 1 passes and text starting at x 0 fails.
        QVERIFY2(ring.adjusted(1, 1, -1, -1).contains(ink), qPrintable(where));
        // The box test alone would accept a ring that crosses the text, so no pixel inside the
        // text's box may change either.
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            for (int x = ink.left(); x <= ink.right(); ++x)
                QVERIFY2(
                    !apart(plain.pixelColor(x, y), ringed.pixelColor(x, y)), qPrintable(where));
        }
        // Works on a copy because replace() changes the string in place; sign up becomes
        // link-ring_sign-up.
        saveShot(pages.page()->card(), u"link-ring_"_qs + QString(link).replace(u' ', u'-'));
    }

    void passwordToggle()
    {
        Login pages;
        QVERIFY(pages.show());
        QCOMPARE(pages.page()->passwordField()->echoMode(), QLineEdit::Password);
        pages.page()->passwordToggle()->trigger();
        QCOMPARE(pages.page()->passwordField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(pages.page()->passwordToggle()->text(), u"Hide password"_qs);
        pages.page()->passwordToggle()->trigger();
        QCOMPARE(pages.page()->passwordField()->echoMode(), QLineEdit::Password);
    }

    // The idle card fits a 1280x800 window without a scroll bar, also with the keyring notice; a
    // shorter window scrolls it.
    // Every state of the card fits 1280x800 whole: no scroll bar, nothing cut at the bottom.
    void scrollBarOnlyWhenTheCardDoesNotFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("scrolls");
        const QSize laptop(1280, 800);
        for (const QString& state : { u"idle"_qs, u"validation line"_qs, u"captcha pending"_qs,
                 u"keyring notice"_qs, u"keyring notice, captcha pending"_qs,
                 u"slow browser sign-in"_qs, u"error toast"_qs })
            QTest::addRow("1280x800 %s", qPrintable(state)) << laptop << state << false;
        QTest::newRow("1920x1080 idle") << QSize(1920, 1080) << u"idle"_qs << false;
        QTest::newRow("1920x1080 captcha pending")
            << QSize(1920, 1080) << u"captcha pending"_qs << false;
        QTest::newRow("800x600 idle") << QSize(800, 600) << u"idle"_qs << true;
    }
    // The state's wording drives the setup: the prefix shows the keyring notice and the suffix
    // starts a captcha, so "keyring notice, captcha pending" does both.
    void scrollBarOnlyWhenTheCardDoesNotFit()
    {
        QFETCH(QSize, size);
        QFETCH(QString, state);
        QFETCH(bool, scrolls);
        Login pages;
        // The short delay affects only the row that presses an identity button; the others start
        // no browser sign-in.
        pages.configureLogin = [](LoginScreen* page) { page->setSlowSignInAfter(1ms); };
        pages.navigator->pushNamedAndRemoveAll(RouteNames::login);
        pages.window.resize(size);
        QVERIFY(pages.show());
        LoginScreen* page = pages.page();
        if (state.startsWith(u"keyring notice"_qs))
            page->showKeyringNotice();
        if (state == u"validation line"_qs) {
            pages.fill(u"demo@mexal"_qs);
            pages.pressSignIn();
            QCOMPARE(page->emailError(), u"Enter a valid email"_qs);
        }
        // The error toast also begins with a pending captcha, which is answered further down to
        // let the sign-in go on.
        if (state.endsWith(u"captcha pending"_qs) || state == u"error toast"_qs) {
            pages.fill(u"demo@mexal.example"_qs);
            pages.pressSignIn();
            QVERIFY(pages.inFlightShown());
        }
        if (state == u"slow browser sign-in"_qs) {
            pages.pressIdentity(OAuthProvider::github);
            QTRY_VERIFY(page->slowBanner()->isVisible());
        }
        if (state == u"error toast"_qs) {
            // The longest toast the page shows: a keyring that cannot be unlocked.
            pages.env.secure->inner.setFailing(true);
            // The server accepts the sign-in, so the toast stems from the failing secure storage
            // and not from a refusal.
            pages.loginCall().reply(200, signInReply("s-1"));
            pages.captchas[0]->succeed(u"cap-1"_qs);
            QTRY_COMPARE(pages.toasts.messages().size(), 1);
            QVERIFY(pages.toasts.messages()[0].contains(u"keyring is locked"_qs));
        }
        settleEvents();
        // Checks both directions: the notice shows in the two rows that ask for it and stays
        // hidden in the others, including the one with the failing keyring.
        QCOMPARE(page->keyringNotice()->isVisible(), state.startsWith(u"keyring notice"_qs));
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        const QString measure = u"card %1 high in a %2 high view"_qs.arg(page->card()->height())
                                    .arg(scroll->viewport()->height());
        QVERIFY2(scroll->verticalScrollBar()->isVisible() == scrolls, qPrintable(measure));
        if (!scrolls) {
            // Nothing of the card is cut: its last line lies inside the view.
            const QRect card(
                page->card()->mapTo(scroll->viewport(), QPoint()), page->card()->size());
            QVERIFY2(scroll->viewport()->rect().contains(card), qPrintable(measure));
            // In the rows that do not scroll, the window is wide enough for the card to reach its
            // full width.
            QCOMPARE(page->card()->width(), LoginScreen::maxCardWidth);
        }
        const QStringList problems = findLayoutProblems(page);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // The state becomes part of the file name: "keyring notice, captcha pending" at 1280x800
        // gives login-state_1280x800_keyring-notice-captcha-pending.
        saveShot(&pages.window,
            u"login-state_%1x%2_%3"_qs.arg(size.width())
                .arg(size.height())
                .arg(QString(state).replace(u' ', u'-').remove(u',')));
    }

    void layoutHoldsAtWindowSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("slow");
        QTest::newRow("1280x800") << QSize(1280, 800) << false;
        QTest::newRow("800x600") << QSize(800, 600) << false;
        QTest::newRow("800x600 slow browser sign-in") << QSize(800, 600) << true;
        QTest::newRow("narrow") << QSize(400, 700) << true;
    }
    // Each row adds something to the idle card: the slow rows bring up the banner, the others a
    // validation message.
    void layoutHoldsAtWindowSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, slow);
        Login pages;
        pages.configureLogin = [](LoginScreen* page) { page->setSlowSignInAfter(1ms); };
        pages.navigator->pushNamedAndRemoveAll(RouteNames::login);
        pages.window.resize(size);
        QVERIFY(pages.show());
        if (slow) {
            pages.pressIdentity(OAuthProvider::huggingface);
            QTRY_VERIFY(pages.page()->isSlow());
        } else {
            // The trailing space is deliberate: it makes the address invalid, so the press shows
            // the error line and opens no captcha.
            pages.fill(u"demo@mexal.example "_qs);
            pages.pressSignIn();
        }
        settleEvents();
        // An upper bound only, because a narrow window may leave the card less than its full
        // width.
        QVERIFY(pages.page()->card()->width() <= LoginScreen::maxCardWidth);
        const QStringList problems = findLayoutProblems(&pages.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // The suffix keeps the two 800x600 rows from writing the same picture name.
        saveShot(&pages.window,
            u"login_%1x%2%3"_qs.arg(size.width())
                .arg(size.height())
                .arg(slow ? u"_slow"_qs : QString()));
    }
};

// Creates the QApplication that initTestCase casts to. The moc include after it is needed because
// classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestLoginScreen)
#include "test_login_screen.moc"
