/*
 * Drives the sign-in holder through password, browser and two-factor sign-ins and through
 * sign-outs against a fake HTTP service, then checks that the emitted states, the stored token,
 * the application state and the session epoch agree. A test builds its own `Holders`, scripts the
 * replies it needs, adds an event and waits with the QTRY macros, because results arrive through
 * the event loop. Tests about timing stop a flow halfway, with held replies or with the gates of
 * the fake secure store, and let another event in. The epoch is not part of `Holders`, so tests
 * compare it with a value read beforehand, not with a fixed number.
 */
#include "infrastructure/core/session_expiry_interceptor.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "support/app_env.h"
#include "support/http_expect.h"
#include "support/log_capture.h"
#include "support/waits.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Compared word for word behind a "Failed: " or "VerifyFailed: " prefix, so a change to the
// message in the holder has to be made here too.
const QString keyringUnavailable = u"Could not save credentials: the system keyring is locked or "
                                   "unavailable. Unlock it, or make sure a keyring service is "
                                   "running, then sign in again."_qs;

// Flattens a state to one string, payload included, so that a whole sequence can be compared as a
// list and a mismatch prints readably. A required second factor with token "lt-1" becomes
// "Required: lt-1".
QString stateText(const AuthState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The tests must be `if constexpr`: `message` and `token` exist only in some
            // alternatives, and a plain `if` would have to compile both accesses for each type.
            // The last branch takes whatever is not named before it, so a new alternative needs
            // its own branch above that one.
            if constexpr (std::is_same_v<S, AuthInitial>)
                return u"Initial"_qs;
            else if constexpr (std::is_same_v<S, SignInWithEmailAndPasswordStarted>)
                return u"Started"_qs;
            else if constexpr (std::is_same_v<S, SignInWithEmailAndPasswordDone>)
                return u"Done"_qs;
            else if constexpr (std::is_same_v<S, SignInWithEmailAndPasswordFailed>)
                return u"Failed: "_qs + s.message;
            else if constexpr (std::is_same_v<S, VerifyTwoFactorCodeRequired>)
                return u"Required: "_qs + s.token;
            else if constexpr (std::is_same_v<S, VerifyTwoFactorCodeStarted>)
                return u"VerifyStarted"_qs;
            else if constexpr (std::is_same_v<S, VerifyTwoFactorCodeDone>)
                return u"VerifyDone"_qs;
            else if constexpr (std::is_same_v<S, VerifyTwoFactorCodeFailed>)
                return u"VerifyFailed: "_qs + s.message;
            else
                return u"LogoutDone"_qs;
        },
        state);
}

// The `mfa_required` key is left out altogether, not sent as false, when no second factor is
// wanted.
json::Value loginReply(const char* token, bool mfa = false)
{
    json::Object reply { { "status", "ok" }, { "token", token } };
    if (mfa)
        reply["mfa_required"] = true;
    return reply;
}

// The tests send this with HTTP status 200, so the refusal has to be recognised from the body and
// not from the status.
json::Value refused(const char* code)
{
    return json::Object { { "status", "error" }, { "error", code } };
}

// The application state holder and the sign-in holder over the real start-up registry.
struct Holders {
    // Declaration order matters: both holders are built from `env.factory` and `auth` also takes a
    // pointer to `app`. Destruction runs the other way round, so `auth` goes before the `app` it
    // points to, and `env` outlives both.
    AppEnv env;
    AppBloc app { env.factory };
    AuthScreenBloc auth { env.factory, &app };
    // Holds changes only, in order of arrival. The state the holder starts in is not recorded, so
    // an "Initial" in this list means that a flow was reset.
    QStringList states;
    // One entry per emitted change, so comparing the size or the whole vector also catches a
    // superfluous notification that the current state alone would hide.
    std::vector<bool> appStates;

    Holders()
    {
        // Connected before any event can be added, so the "Started" of the first sign-in is
        // already recorded.
        QObject::connect(&auth, &AuthScreenBloc::stateChanged, &auth,
            [this](const AuthState& state) { states.append(stateText(state)); });
        QObject::connect(&app, &AppBloc::stateChanged, &app,
            [this](const AppState& state) { appStates.push_back(state.isAuthenticated); });
    }

    // The replies are scripted per route and do not depend on the credentials; the address varies
    // only to tell two sign-ins in one test apart.
    void signIn(const QString& email = u"demo@mexal.example"_qs)
    {
        auth.add(SignInWithEmailAndPassword { email, u"secret"_qs, u"captcha"_qs });
    }
    // Signs in by `road`: "password", "browser" or "two-factor".
    void signInBy(const QString& road)
    {
        // Any other word falls through to the two-factor road. That road begins at the code step
        // with a ready login token, so the login route is not called, and the browser road asks
        // for no second factor, so it goes straight to saving its token.
        if (road == u"password"_qs)
            signIn();
        else if (road == u"browser"_qs)
            auth.add(SignInWithOAuthToken { u"bt"_qs, false });
        else
            auth.add(VerifyTwoFactorCode { u"lt"_qs, u"123456"_qs });
    }
    FakeRoute& login() { return env.fake.on("POST", "/webapi/login"); }
    FakeRoute& twoFactor() { return env.fake.on("POST", "/webapi/submit_login_2fa"); }
};

} // namespace

class TestAuthScreenBloc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so events left
    // over from the previous run are dealt with before new holders exist.
    void init() { settleEvents(); }

    void passwordSignIn_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("states");
        // `stored` stands for three results that must agree: the token is in the store, the
        // application is authenticated, and exactly one write took place. The two-factor row gets
        // a token in its reply and still expects false, because that token opens no session until
        // a code is accepted.
        QTest::addColumn<bool>("stored");
        QTest::newRow("signed in") << json::serialize(loginReply("s-1"))
                                   << QStringList { u"Started"_qs, u"Done"_qs } << true;
        QTest::newRow("refused") << json::serialize(refused("invalid_credentials"))
                                 << QStringList { u"Started"_qs,
                                        u"Failed: Invalid email or password"_qs }
                                 << false;
        QTest::newRow("two-factor needed")
            << json::serialize(loginReply("lt-1", true))
            << QStringList { u"Started"_qs, u"Required: lt-1"_qs } << false;
    }
    void passwordSignIn()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, states);
        QFETCH(bool, stored);
        Holders h;
        h.login().replyRaw(200, reply, "application/json");
        const qint64 epoch = currentSessionEpoch();
        h.signIn();
        // Checked without waiting, so the bump has to happen inside `add()` itself, before the
        // login reply can be handled.
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QTRY_COMPARE(h.states, states);
        // QTRY_COMPARE stops at the first match. Settling and comparing again catches a further
        // state that would arrive after the expected ones.
        settleEvents();
        QCOMPARE(h.states, states);
        QCOMPARE(h.env.token(), stored ? std::optional<QString>(u"s-1"_qs) : std::nullopt);
        QCOMPARE(h.app.state().isAuthenticated, stored);
        QCOMPARE(h.env.secure->writes, stored ? 1 : 0);
    }

    void twoFactorSignIn()
    {
        Holders h;
        h.login().reply(200, loginReply("lt-7", true));
        // The replies are used in order: the first code is refused and the second accepted, with
        // no new password step in between.
        h.twoFactor()
            .reply(200, refused("invalid-authenticator"))
            .reply(200, json::Object { { "status", "ok" } });
        h.signIn();
        QTRY_COMPARE(h.states, (QStringList { u"Started"_qs, u"Required: lt-7"_qs }));
        // Read after the password step, whose own bump is therefore already included.
        const qint64 epoch = currentSessionEpoch();

        h.auth.add(VerifyTwoFactorCode { u"lt-7"_qs, u"000000"_qs });
        // Two states came from the password step and each code adds two more, so the list grows
        // from 2 to 4 here and to 6 after the second code; `mid(2)` and `mid(4)` cut out the new
        // pair.
        QTRY_COMPARE(h.states.size(), 4);
        QCOMPARE(h.states.mid(2),
            (QStringList {
                u"VerifyStarted"_qs, u"VerifyFailed: Invalid 2FA code. Please try again."_qs }));
        // Verifying starts no flow; only a success bumps the epoch.
        QCOMPARE(currentSessionEpoch(), epoch);
        QVERIFY(!h.env.hasToken());

        // Another code at once.
        h.auth.add(VerifyTwoFactorCode { u"lt-7"_qs, u"123456"_qs });
        QTRY_COMPARE(h.states.size(), 6);
        QCOMPARE(h.states.mid(4), (QStringList { u"VerifyStarted"_qs, u"VerifyDone"_qs }));
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        // The login token is the session token from now on.
        QCOMPARE(h.env.token(), std::optional<QString>(u"lt-7"_qs));
        // A single entry shows that neither the request for a second factor nor the refused code
        // touched the application state.
        QCOMPARE(h.appStates, std::vector<bool> { true });
        const auto sent = h.env.fake.requests("/webapi/submit_login_2fa");
        QCOMPARE(sent.size(), 2);
        // Looks at the second request, to show that the retry carried the new code and not the
        // refused "000000".
        QCOMPARE(json::getString(*sent[1].jsonObject(), "activation_code"),
            std::optional<QString>(u"123456"_qs));
    }

    void browserSignIn_data()
    {
        QTest::addColumn<bool>("mfaRequired");
        QTest::newRow("signed in") << false;
        QTest::newRow("two-factor needed") << true;
    }
    void browserSignIn()
    {
        QFETCH(bool, mfaRequired);
        Holders h;
        const qint64 epoch = currentSessionEpoch();
        // No route is scripted, since the token comes with the event. Both rows pass through
        // "Started" and bump the epoch; the flag only decides whether the token is saved or handed
        // on for the code step.
        h.auth.add(SignInWithOAuthToken { u"bt-1"_qs, mfaRequired });
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        const QStringList expected = mfaRequired
            ? QStringList { u"Started"_qs, u"Required: bt-1"_qs }
            : QStringList { u"Started"_qs, u"Done"_qs };
        QTRY_COMPARE(h.states, expected);
        QCOMPARE(h.env.token(), mfaRequired ? std::nullopt : std::optional<QString>(u"bt-1"_qs));
        QCOMPARE(h.app.state().isAuthenticated, !mfaRequired);
        QCOMPARE(h.env.secure->writes, mfaRequired ? 0 : 1);
    }

    // While a sign-in call is out, another event overtakes it; the late result is dropped.
    void overtakenSignInIsDropped_data()
    {
        QTest::addColumn<QString>("overtaker");
        QTest::addColumn<QStringList>("states");
        // An empty token means that nothing may be stored at the end; the check turns it into
        // `std::nullopt`.
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("second sign-in")
            << u"sign-in"_qs << QStringList { u"Started"_qs, u"Started"_qs, u"Done"_qs }
            << u"second"_qs << true;
        QTest::newRow("reset") << u"reset"_qs << QStringList { u"Started"_qs, u"Initial"_qs }
                               << QString() << false;
        QTest::newRow("logout") << u"logout"_qs << QStringList { u"Started"_qs, u"LogoutDone"_qs }
                                << QString() << false;
    }
    void overtakenSignInIsDropped()
    {
        QFETCH(QString, overtaker);
        QFETCH(QStringList, states);
        QFETCH(QString, token);
        QFETCH(bool, signedIn);
        Holders h;
        // Holding both replies keeps the first sign-in open while the overtaker acts. The second
        // reply is used only by the row that signs in again.
        h.login().reply(200, loginReply("first")).held().reply(200, loginReply("second")).held();
        h.signIn(u"first@mexal.example"_qs);
        // The first request must have reached the service before the overtaker is added. Otherwise
        // there would be no call out to overtake, and the two sign-ins could receive each other's
        // reply.
        QVERIFY(h.env.fake.waitForRequests("/webapi/login", 1));
        const qint64 epoch = currentSessionEpoch();
        if (overtaker == u"sign-in"_qs) {
            h.signIn(u"second@mexal.example"_qs);
            QVERIFY(h.env.fake.waitForRequests("/webapi/login", 2));
        } else if (overtaker == u"reset"_qs) {
            h.auth.add(ResetAuthFlow {});
        } else {
            // Runs to its end while the sign-in is still out: handlers are not queued.
            h.auth.add(Logout {});
            QTRY_COMPARE(h.states.size(), 2);
        }
        // Every overtaker starts a new session generation (a sign-out's wipe starts another).
        QCOMPARE(currentSessionEpoch(), epoch + (overtaker == u"logout"_qs ? 2 : 1));
        h.env.fake.releaseHeld();
        QTRY_COMPARE(h.states, states);
        // On the reset and logout rows the states already match before the late reply has come in.
        // Waiting until nothing is held, then settling, gives that reply its chance to do damage
        // before the final comparison.
        QTRY_COMPARE(h.env.fake.heldCount(), 0);
        settleEvents();
        QCOMPARE(h.states, states);
        QCOMPARE(h.env.token(), token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        QCOMPARE(h.app.state().isAuthenticated, signedIn);
        QCOMPARE(h.env.secure->writes, signedIn ? 1 : 0);
    }

    // A flow overtaken while its token was being written must not leave that token behind.
    void overtakenWhileSaving_data()
    {
        QTest::addColumn<QString>("overtaker");
        QTest::addColumn<QString>("token");
        QTest::newRow("reset") << u"reset"_qs << QString();
        QTest::newRow("logout") << u"logout"_qs << QString();
        QTest::newRow("newer sign-in saves its own") << u"sign-in"_qs << u"second"_qs;
    }
    void overtakenWhileSaving()
    {
        QFETCH(QString, overtaker);
        QFETCH(QString, token);
        Holders h;
        // With a gate in place a write parks until `open()`, which keeps the flow between the
        // accepted login and the stored token. `waiting()` tells how many writes are parked.
        h.env.secure->writeGate.emplace();
        h.login().reply(200, loginReply("first")).reply(200, loginReply("second"));
        h.signIn();
        QTRY_COMPARE(h.env.secure->writeGate->waiting(), 1);
        if (overtaker == u"reset"_qs) {
            h.auth.add(ResetAuthFlow {});
        } else if (overtaker == u"logout"_qs) {
            h.auth.add(Logout {});
            QTRY_VERIFY(h.states.contains(u"LogoutDone"_qs));
        } else {
            h.signIn();
            QTRY_COMPARE(h.env.secure->writeGate->waiting(), 2);
        }
        if (overtaker == u"sign-in"_qs) {
            // Both writes land before any removal could: a store works through its calls in
            // order, so a removal sent now would come after the newer token.
            h.env.secure->removeGate.emplace();
            h.env.secure->writeGate->open();
            // Reads the store beneath the gate. Seeing "second" means that the later write has
            // landed, and only then may removals run, so cleaning up after the overtaken flow
            // meets the newer token and must leave it alone.
            QTRY_COMPARE(h.env.secure->inner.values().value(u"auth_token"_qs), u"second"_qs);
            h.env.secure->removeGate->open();
        } else {
            h.env.secure->writeGate->open();
        }
        QTRY_COMPARE(h.env.token(), token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        settleEvents();
        QCOMPARE(h.env.token(), token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        // The overtaken flow may never report "Done"; the single one allowed belongs to the newer
        // sign-in.
        QCOMPARE(h.states.count(u"Done"_qs), token.isEmpty() ? 0 : 1);
        QCOMPARE(h.app.state().isAuthenticated, !token.isEmpty());
        // Resetting or logging out of a session that never opened must not emit an application
        // change either, hence size 0.
        QCOMPARE(h.appStates.size(), token.isEmpty() ? std::size_t(0) : std::size_t(1));
    }

    // A keyring that cannot be unlocked fails every attempt alike: the page says why and what to
    // do, on every road.
    void saveFailure_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("failure");
        QTest::newRow("password") << u"password"_qs << u"Failed: "_qs + keyringUnavailable;
        QTest::newRow("browser") << u"browser"_qs << u"Failed: "_qs + keyringUnavailable;
        QTest::newRow("two-factor")
            << u"two-factor"_qs << u"VerifyFailed: "_qs + keyringUnavailable;
    }
    void saveFailure()
    {
        QFETCH(QString, road);
        QFETCH(QString, failure);
        Holders h;
        // The server accepts each road, so saving the token is the only step that can fail.
        h.env.secure->inner.setFailing(true);
        // Both routes are scripted whatever the road. Each has one reply although the road is
        // taken twice, so the test relies on the fake repeating its last reply.
        h.login().reply(200, loginReply("s-1"));
        h.twoFactor().reply(200, json::Object { { "status", "ok" } });
        h.signInBy(road);
        QTRY_COMPARE(h.states.size(), 2);
        QCOMPARE(h.states.last(), failure);
        QVERIFY(!h.app.state().isAuthenticated);
        // Trying again while the keyring stays shut says the same.
        h.signInBy(road);
        QTRY_COMPARE(h.states.size(), 4);
        QCOMPARE(h.states.last(), failure);
        QVERIFY(!h.app.state().isAuthenticated);
    }

    // A locked keyring asks the user to unlock it and waits as long as that takes, maybe behind a
    // prompt nobody sees: the sign-in says it failed after its limit, and a token that lands
    // later is removed again, so that what is stored agrees with what the page said.
    void keyringThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("writeLands");
        const QString couldNotSave = u"Failed: "_qs + keyringUnavailable;
        const QString verifyFailed = u"VerifyFailed: "_qs + keyringUnavailable;
        QTest::newRow("password, write lands later") << u"password"_qs << couldNotSave << true;
        QTest::newRow("password, write fails later") << u"password"_qs << couldNotSave << false;
        QTest::newRow("browser, write lands later") << u"browser"_qs << couldNotSave << true;
        QTest::newRow("two-factor, write lands later") << u"two-factor"_qs << verifyFailed << true;
    }
    void keyringThatDoesNotAnswer()
    {
        QFETCH(QString, road);
        QFETCH(QString, failure);
        QFETCH(bool, writeLands);
        Holders h;
        // Shortens the limit so that the failure shows quickly. The timeout ends the holder's wait
        // but not the write, which stays parked in the gate and can still land.
        h.auth.setTokenSaveTimeout(200ms);
        h.env.secure->writeGate.emplace();
        h.login().reply(200, loginReply("s-1"));
        h.twoFactor().reply(200, json::Object { { "status", "ok" } });
        h.signInBy(road);
        QTRY_COMPARE(h.env.secure->writeGate->waiting(), 1);
        QTRY_COMPARE(h.states.size(), 2);
        QCOMPARE(h.states.last(), failure);
        QVERIFY(!h.app.state().isAuthenticated);
        // The user unlocks the keyring (or gives up) after the page has spoken.
        h.env.secure->inner.setFailing(!writeLands);
        h.env.secure->writeGate->open();
        // Only a token that landed has to be taken out again; after a failed write there is no
        // removal to wait for.
        if (writeLands)
            QTRY_COMPARE(h.env.secure->removes, 1);
        settleEvents();
        // The failing row expects 1 as well: the counter covers attempts, and a timed-out save is
        // not tried a second time.
        QCOMPARE(h.env.secure->writes, 1);
        QCOMPARE(h.env.token(), std::nullopt);
        QCOMPARE(h.states.size(), 2);
        QVERIFY(!h.app.state().isAuthenticated);
        QVERIFY(h.appStates.empty());
    }

    void signedInWaitIsBounded()
    {
        Holders h;
        // A holder that never signs in.
        h.app.close();
        // After saving the token the holder waits for the application to become signed in, which
        // the closed `app` never does. The limit leaves room to observe that "Done" is still
        // withheld, and then "Done" must come anyway.
        h.auth.setSignedInWaitTimeout(300ms);
        h.login().reply(200, loginReply("s-1"));
        h.signIn();
        QTRY_COMPARE(h.env.token(), std::optional<QString>(u"s-1"_qs));
        settleEvents();
        QCOMPARE(h.states, QStringList { u"Started"_qs });
        QTRY_COMPARE_WITH_TIMEOUT(
            h.states, (QStringList { u"Started"_qs, u"Done"_qs }), TestWaits::longMs);
    }

    void logoutAlwaysFinishes_data()
    {
        QTest::addColumn<bool>("removalFails");
        QTest::newRow("token removed") << false;
        QTest::newRow("token removal fails") << true;
    }
    void logoutAlwaysFinishes()
    {
        QFETCH(bool, removalFails);
        Holders h;
        h.env.storeToken(u"s-1"_qs);
        // Puts the application into a signed-in session without a sign-in flow. The polling check
        // follows at once, so this event has to take effect synchronously.
        h.app.add(AppAuthChanged { true });
        // Stands for data of the signed-in user; its absence afterwards is the evidence that the
        // wipe ran.
        h.env.stores.prefs->setString(u"watchlist"_qs, u"[1]"_qs);
        QVERIFY(NotificationService::instance().isPolling());
        h.env.secure->failRemove = removalFails;
        LogCapture log;
        const qint64 epoch = currentSessionEpoch();

        h.auth.add(Logout {});
        QTRY_COMPARE(h.states, QStringList { u"LogoutDone"_qs });
        // The `true` comes from the set-up above and the `false` from the sign-out, which ends the
        // session even when the token could not be removed.
        QCOMPARE(h.appStates, (std::vector<bool> { true, false }));
        QVERIFY(!NotificationService::instance().isPolling());
        // The wipe ran: its own bump follows the sign-out's.
        QCOMPARE(currentSessionEpoch(), epoch + 2);
        QVERIFY(!h.env.stores.prefs->contains(u"watchlist"_qs));
        // When removal fails the token really is still there, and the application state has to
        // admit it instead of claiming a complete sign-out.
        QCOMPARE(h.env.hasToken(), removalFails);
        QCOMPARE(h.app.state().sessionLeftInKeyring, removalFails);
        QCOMPARE(log.count(u"AuthScreenBloc"_qs, LogLevel::Severe,
                     u"Removing the session token at sign-out failed"_qs),
            removalFails ? 1 : 0);
    }
};

// No widgets are used, so a core application without a GUI is enough. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAuthScreenBloc)
#include "test_auth_screen_bloc.moc"
