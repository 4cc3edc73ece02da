/*
 * Drives the two-factor page with real key presses and mouse clicks against a faked web endpoint,
 * then checks the requests sent, the page's message, the route stack and the stored token. Each
 * test builds a fresh TwoStep and queues the endpoint's replies before it shows the window and
 * types. Answers come back through the event loop, so results are awaited with the QTRY macros,
 * while "nothing happened" is checked after settleEvents(). A held reply keeps a verification
 * running until the test lets it go.
 */
#include "platform/ui/ui_timing.h"
#include "presentation/kit/pin_field.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/http_expect.h"
#include "support/layout_checks.h"
#include "support/sign_in_pages.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// An empty string still makes a "token" entry, so a missing entry and an empty one are separate
// cases in the tests below.
QVariantMap tokenArguments(const QString& token)
{
    return QVariantMap { { QStringLiteral("token"), token } };
}

// The sign-in pages with the two-factor page on top, as a sign-in that needs a code leaves them.
struct TwoStep : SignInPages {
    // The login page is replaced, not covered, so no login page lies under the two-factor page.
    explicit TwoStep(const QVariant& arguments = tokenArguments(u"lt-1"_qs))
    {
        navigator->pushNamed(RouteNames::login);
        // The bloc gets this token whatever `arguments` holds, so the rows without a token test
        // what the page makes of its own arguments.
        auth.add(SignInWithOAuthToken { u"lt-1"_qs, true });
        navigator->replaceNamed(RouteNames::mfa, arguments);
    }
    PinField* code() const { return twoStep()->codeField(); }
    QStringList sentCodes() const
    {
        // A request without an activation code adds an empty string, so the list keeps one entry
        // for each request and a stray one still fails a comparison.
        QStringList codes;
        for (const RecordedRequest& request : env.fake.requests("/webapi/submit_login_2fa"))
            codes.append(
                json::getString(*request.jsonObject(), "activation_code").value_or(QString()));
        return codes;
    }
};

} // namespace

class TestTwoStepAuthScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The pages are drawn and measured with the application's own look.
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    void init()
    {
        UiTiming::setScale(0);
        settleEvents();
    }

    void sixthDigitSendsTheCodeAndSuccessGoesHome()
    {
        TwoStep pages;
        pages.twoFactorCall().reply(200, json::Object { { "status", "ok" } });
        QVERIFY(pages.show());
        QVERIFY(pages.twoStep()->codeField()->hasFocus());
        QCOMPARE(pages.twoStep()->loginToken(), u"lt-1"_qs);

        // Five digits are one short of a full code. The sixth, not a button, is what sends it.
        QTest::keyClicks(pages.code(), u"12345"_qs);
        settleEvents();
        QCOMPARE(pages.env.fake.count("/webapi/submit_login_2fa"), 0);
        QTest::keyClicks(pages.code(), u"67"_qs);
        // The seventh key is refused by the field; the code went out once, with the login token.
        QCOMPARE(pages.code()->text(), u"123456"_qs);
        QVERIFY(pages.twoStep()->isVerifying());
        // The request has to be recorded before first() is called below, because first() needs a
        // list that is not empty.
        QVERIFY(pages.env.fake.waitForRequests("/webapi/submit_login_2fa", 1));
        const RecordedRequest sent = pages.env.fake.requests("/webapi/submit_login_2fa").first();
        QCOMPARE(json::getString(*sent.jsonObject(), "login_token"), std::optional(u"lt-1"_qs));
        QCOMPARE(pages.sentCodes(), QStringList { u"123456"_qs });

        QTRY_COMPARE(pages.navigator->routeStack(), QStringList { RouteNames::root });
        QCOMPARE(pages.env.token(), std::optional(u"lt-1"_qs));
        QVERIFY(pages.app.state().isAuthenticated);
    }

    void refusedCodeClearsTheBoxesAndTheNextCodeGoesOut()
    {
        TwoStep pages;
        // The replies are used in the order they are queued: the first code is refused, the second
        // accepted.
        pages.twoFactorCall()
            .reply(200, refusal("invalid-authenticator"))
            .reply(200, json::Object { { "status", "ok" } });
        QVERIFY(pages.show());
        QTest::keyClicks(pages.code(), u"000000"_qs);
        QTRY_COMPARE(pages.twoStep()->errorMessage(), u"Invalid 2FA code. Please try again."_qs);
        QCOMPARE(pages.code()->text(), QString());
        QVERIFY(pages.code()->isErrorShown());
        QVERIFY(!pages.twoStep()->isVerifying());

        // Typing again keeps the message until the holder moves on.
        QTest::keyClicks(pages.code(), u"1"_qs);
        QCOMPARE(pages.twoStep()->errorMessage(), u"Invalid 2FA code. Please try again."_qs);
        // These five digits complete 123456 after the "1" typed above. The full code starts a new
        // attempt, and that empties the message before any answer is in.
        QTest::keyClicks(pages.code(), u"23456"_qs);
        QCOMPARE(pages.twoStep()->errorMessage(), QString());
        QTRY_COMPARE(pages.currentRoute(), RouteNames::root);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(pages.sentCodes(), (QStringList { u"000000"_qs, u"123456"_qs }));
        QCOMPARE(pages.env.token(), std::optional(u"lt-1"_qs));
    }

    void transportFailureShowsItsText()
    {
        TwoStep pages;
        pages.twoFactorCall().reply(500, json::Object { { "status", "error" } });
        QVERIFY(pages.show());
        QTest::keyClicks(pages.code(), u"123456"_qs);
        // Only the presence of a message is checked, not its wording. The page stays where it is
        // with an empty field, ready for another try.
        QTRY_VERIFY(!pages.twoStep()->errorMessage().isEmpty());
        QCOMPARE(pages.code()->text(), QString());
        QCOMPARE(pages.currentRoute(), RouteNames::mfa);
        QVERIFY(!pages.env.hasToken());
    }

    void anotherCodeWhileVerifyingSendsNothing()
    {
        TwoStep pages;
        // held() keeps the answer back until releaseHeld(), so the page is still verifying during
        // all the typing below.
        pages.twoFactorCall().reply(200, refusal("invalid-authenticator")).held();
        QVERIFY(pages.show());
        QTest::keyClicks(pages.code(), u"111111"_qs);
        QVERIFY(pages.env.fake.waitForRequests("/webapi/submit_login_2fa", 1));
        // Two ways to a full code are tried while the first is under way: Backspace and "2" turn
        // 111111 into 111112, and setText() puts in 999999 at once.
        QTest::keyClick(pages.code(), Qt::Key_Backspace);
        QTest::keyClicks(pages.code(), u"2"_qs);
        QCOMPARE(pages.code()->text(), u"111112"_qs);
        pages.code()->setText(u"999999"_qs);
        settleEvents();
        QCOMPARE(pages.sentCodes(), QStringList { u"111111"_qs });

        // One released answer confirms that a single request was waiting. The check after it shows
        // that the later codes were not saved up and sent afterwards.
        QCOMPARE(pages.env.fake.releaseHeld(), 1);
        QTRY_VERIFY(!pages.twoStep()->errorMessage().isEmpty());
        QCOMPARE(pages.sentCodes(), QStringList { u"111111"_qs });
        QCOMPARE(pages.code()->text(), QString());
    }

    void backDropsTheRunningVerification()
    {
        TwoStep pages;
        pages.twoFactorCall().reply(200, json::Object { { "status", "ok" } }).held();
        // A page below the two-factor page, to see that the stack is cleared.
        pages.navigator->pushNamed(RouteNames::mfa, tokenArguments(u"lt-1"_qs));
        QVERIFY(pages.show());
        QTest::keyClicks(pages.code(), u"123456"_qs);
        QVERIFY(pages.env.fake.waitForRequests("/webapi/submit_login_2fa", 1));

        QTest::mouseClick(pages.twoStep()->backButton(), Qt::LeftButton);
        // Going back leaves the login page alone on the stack, although none was there before, and
        // puts the bloc back in its initial state.
        QCOMPARE(pages.navigator->routeStack(), QStringList { RouteNames::login });
        QVERIFY(std::holds_alternative<AuthInitial>(pages.auth.state()));
        QVERIFY(pages.login() != nullptr);

        // The code was right, but the late answer belongs to an abandoned flow.
        QSignalSpy states(&pages.auth, &AuthScreenBloc::stateChanged);
        // The counter is read before the release, so waiting for one more proves that the late
        // answer did arrive. Without that, zero state changes could simply mean it was still on
        // its way.
        const int answered = *pages.webApiAnswers;
        QCOMPARE(pages.env.fake.releaseHeld(), 1);
        QTRY_COMPARE(*pages.webApiAnswers, answered + 1);
        settleEvents();
        QCOMPARE(states.size(), 0);
        QCOMPARE(pages.currentRoute(), RouteNames::login);
        QVERIFY(!pages.env.hasToken());
        QVERIFY(!pages.app.state().isAuthenticated);
    }

    void withoutALoginTokenNothingIsSent_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::newRow("no arguments") << QVariant();
        QTest::newRow("no token entry") << QVariant(QVariantMap { { u"other"_qs, u"x"_qs } });
        QTest::newRow("empty token") << QVariant(tokenArguments(QString()));
    }
    void withoutALoginTokenNothingIsSent()
    {
        QFETCH(QVariant, arguments);
        TwoStep pages(arguments);
        QVERIFY(pages.show());
        QTest::keyClicks(pages.code(), u"123456"_qs);
        settleEvents();
        // A full code is typed, as in the successful case, so the missing token alone is what
        // stops the request.
        QCOMPARE(pages.env.fake.count("/webapi/submit_login_2fa"), 0);
        QCOMPARE(pages.code()->text(), QString());
        QCOMPARE(pages.twoStep()->errorMessage(), TwoStepAuthScreen::missingTokenMessage());
    }

    void layoutHoldsAtWindowSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("narrow") << QSize(420, 640);
    }
    void layoutHoldsAtWindowSizes()
    {
        QFETCH(QSize, size);
        TwoStep pages;
        pages.twoFactorCall().reply(200, refusal("invalid-authenticator"));
        pages.window.resize(size);
        QVERIFY(pages.show());
        // The page is measured with its message showing and two boxes filled. Two digits do not
        // complete a code, so the message stays.
        QTest::keyClicks(pages.code(), u"000000"_qs);
        QTRY_VERIFY(!pages.twoStep()->errorMessage().isEmpty());
        QTest::keyClicks(pages.code(), u"12"_qs);
        settleEvents();
        const QStringList problems = findLayoutProblems(&pages.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // Six boxes of 48 pixels take 288, which leaves at most 72 for the gaps and margins.
        QVERIFY(pages.code()->width() <= 360);
        QCOMPARE(pages.code()->boxSize(), QSize(48, 56));
        saveShot(&pages.window, u"two_step_%1x%2"_qs.arg(size.width()).arg(size.height()));
    }
};

// QTEST_MAIN creates the QApplication that initTestCase() casts to. The .moc file is included
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestTwoStepAuthScreen)
#include "test_two_step_auth_screen.moc"
