/*
 * Checks the holder of the signed-in state: start-up reads the stored token and publishes whether
 * there is one, sign-in changes switch the notification polling, and an expired session is wiped
 * before the signed-out state is published. The theme holder gets one short check at the end. The
 * notification service, the session epoch and the expiry signal are shared across tests, so
 * counters are read first and compared by difference. Gates in the secure store and held replies
 * stop work halfway, which makes the order of steps visible.
 */
#include "infrastructure/core/dio_client.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/theme_bloc.h"
#include "support/app_env.h"
#include "support/http_expect.h"
#include "support/log_capture.h"
#include "support/polled_orders.h"
#include "support/request_outcome.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Every state the holder published, in order.
struct Published {
    std::vector<bool> states;
    int splashRemovals = 0;

    // The lambdas capture this, but the connections last as long as bloc. A Published must
    // therefore stay where it was built, and bloc must publish nothing after it is gone.
    explicit Published(AppBloc& bloc)
    {
        QObject::connect(&bloc, &AppBloc::stateChanged, &bloc,
            [this](const AppState& state) { states.push_back(state.isAuthenticated); });
        QObject::connect(
            &bloc, &AppBloc::splashRemovalRequested, &bloc, [this] { ++splashRemovals; });
    }
};

// Sent with status 200 below, so the body alone tells that the session has ended.
json::Value tokenExpired()
{
    return json::Object { { "status", "error" }, { "error", "token_expired" } };
}

void fillLists(PreferencesStore& prefs)
{
    prefs.setString(u"watchlist"_qs, u"[1]"_qs);
    prefs.setString(u"favorite_servers"_qs, u"[2]"_qs);
}

bool listsCleared(const PreferencesStore& prefs)
{
    return !prefs.contains(u"watchlist"_qs) && !prefs.contains(u"favorite_servers"_qs);
}

} // namespace

class TestAppBloc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }
    // The service outlives a single test, so an orders source set by one would otherwise stay in
    // place for the next.
    void cleanup() { NotificationService::instance().setOrdersSource(nullptr); }

    void start_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("token stored") << u"token"_qs;
        QTest::newRow("nothing stored") << u"none"_qs;
        QTest::newRow("store unreadable") << u"failing"_qs;
    }
    void start()
    {
        QFETCH(QString, stored);
        AppEnv env;
        if (stored == u"token"_qs)
            env.storeToken(u"t"_qs);
        // A store that cannot be read must not block start-up: the user counts as signed out, the
        // splash still goes, and one severe entry is logged.
        if (stored == u"failing"_qs)
            env.secure->inner.setFailing(true);
        LogCapture log;
        AppBloc bloc(env.factory);
        Published published(bloc);
        const int generation = NotificationService::instance().generation();

        bloc.add(AppStarted {});
        // The checks below read without waiting, so the state must be published and polling
        // settled by the time this request is seen.
        QTRY_COMPARE(published.splashRemovals, 1);
        const bool signedIn = stored == u"token"_qs;
        // Published even when it equals the initial state.
        QCOMPARE(published.states, std::vector<bool> { signedIn });
        QCOMPARE(bloc.state().isAuthenticated, signedIn);
        QCOMPARE(NotificationService::instance().isPolling(), signedIn);
        QVERIFY(NotificationService::instance().generation() > generation);
        QCOMPARE(log.count(u"AppBloc"_qs, LogLevel::Severe, u"Reading the stored token failed"_qs),
            stored == u"failing"_qs ? 1 : 0);
    }

    void authChanged()
    {
        AppEnv env;
        AppBloc bloc(env.factory);
        Published published(bloc);
        auto& notifications = NotificationService::instance();
        const int generation = notifications.generation();

        // The current value: nothing at all, not even a notification reset.
        bloc.add(AppAuthChanged { false });
        QCOMPARE(published.states.size(), std::size_t(0));
        QCOMPARE(notifications.generation(), generation);

        // The checks follow add() with no event loop in between, so the event has to be handled
        // synchronously. The generation moves once for each real change: true, true, false gives
        // +1, +1, +2.
        bloc.add(AppAuthChanged { true });
        QCOMPARE(published.states, std::vector<bool> { true });
        QCOMPARE(notifications.generation(), generation + 1);
        QVERIFY(notifications.isPolling());

        bloc.add(AppAuthChanged { true });
        QCOMPARE(published.states.size(), std::size_t(1));
        QCOMPARE(notifications.generation(), generation + 1);

        bloc.add(AppAuthChanged { false });
        QCOMPARE(published.states, (std::vector<bool> { true, false }));
        QCOMPARE(notifications.generation(), generation + 2);
        QVERIFY(!notifications.isPolling());
    }

    // A waiting start does not hold back a later event.
    void handlersAreNotQueued()
    {
        AppEnv env;
        // Makes the token read wait inside the start until the gate opens.
        env.secure->readGate.emplace();
        AppBloc bloc(env.factory);
        Published published(bloc);
        bloc.add(AppStarted {});
        QCOMPARE(env.secure->readGate->waiting(), 1);
        bloc.add(AppAuthChanged { true });
        QCOMPARE(published.states, std::vector<bool> { true });
        env.secure->readGate->open();
        QTRY_COMPARE(published.splashRemovals, 1);
        // No token is stored, so the resumed start publishes false after the sign-in's true: the
        // handler that finishes last decides the state.
        QCOMPARE(published.states, (std::vector<bool> { true, false }));
    }

    void expiryWipesFirstThenSignsOut()
    {
        AppEnv env;
        env.storeToken(u"t"_qs);
        AppBloc bloc(env.factory);
        // Signs in before Published is attached, so only the later sign-out is recorded.
        bloc.add(AppAuthChanged { true });
        Published published(bloc);
        fillLists(*env.stores.prefs);
        // What the world looks like when the signed-out state is published.
        bool wipedBeforePublish = false;
        connect(&bloc, &AppBloc::stateChanged, this,
            [&] { wipedBeforePublish = listsCleared(*env.stores.prefs) && !env.hasToken(); });
        // Blocks the removal of the token, which holds the wipe open long enough to see that the
        // user still counts as signed in.
        env.secure->removeGate.emplace();
        const qint64 epoch = currentSessionEpoch();

        DioClient::sessionExpired()->add();
        QTRY_COMPARE(env.secure->removeGate->waiting(), 1);
        // The wipe is under way; the state has not changed yet.
        QCOMPARE(published.states.size(), std::size_t(0));
        QVERIFY(bloc.state().isAuthenticated);
        env.secure->removeGate->open();
        QTRY_COMPARE(published.states, std::vector<bool> { false });
        QVERIFY(wipedBeforePublish);
        // The expiry is raised directly here, without a flagged reply, so only the wipe moves the
        // epoch; going through the client, as the next test does, gives +2.
        QCOMPARE(currentSessionEpoch(), epoch + 1);

        // Again while signed out: the wipe runs again and nothing is published.
        env.secure->removeGate.reset();
        fillLists(*env.stores.prefs);
        DioClient::sessionExpired()->add();
        QTRY_VERIFY(listsCleared(*env.stores.prefs));
        QTRY_COMPARE(currentSessionEpoch(), epoch + 2);
        settleEvents();
        QCOMPARE(published.states.size(), std::size_t(1));
    }

    // Flagged replies from the service end the session once: one wipe, one signed-out state.
    void flaggedRepliesEndTheSessionOnce()
    {
        AppEnv env;
        env.storeToken(u"session-1"_qs);
        // The order poll stays off the orders route this test counts.
        NotificationService::instance().setOrdersSource([] { return noOrders(); });
        AppBloc bloc(env.factory);
        bloc.add(AppStarted {});
        QTRY_VERIFY(bloc.state().isAuthenticated);
        QVERIFY(NotificationService::instance().isPolling());
        Published published(bloc);
        QSignalSpy events(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        fillLists(*env.stores.prefs);
        // The replies are held until all five requests have gone out, so their expiries arrive
        // together and compete to end the same session.
        env.fake.on("POST", u"/webapi/marketplace/orders"_qs).reply(200, tokenExpired()).held();
        auto dio = ServiceRegistry::instance().get<DioClient>();
        std::vector<std::shared_ptr<RequestOutcome>> requests;
        for (int i = 0; i < 5; ++i)
            requests.push_back(startRequest(dio->dio().post(
                env.fake.url(u"/webapi/marketplace/orders"_qs), json::Object { { "rc", true } })));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/orders"_qs, 5));
        QCOMPARE(env.fake.requests(u"/webapi/marketplace/orders"_qs).at(0).header("auth"),
            std::optional<QByteArray>("session-1"));
        const qint64 epoch = currentSessionEpoch();

        QCOMPARE(env.fake.releaseHeld(), 5);
        QTRY_COMPARE(published.states, std::vector<bool> { false });
        // Each caller sees the end of the session, or a cancel when the wipe's transport reset
        // overtook its reply.
        int expired = 0;
        for (const auto& request : requests) {
            QTRY_VERIFY(request->done());
            QVERIFY(request->error);
            const bool sawExpiry
                = request->error->error() == std::optional<QString>(u"session_expired"_qs);
            QVERIFY(sawExpiry || request->error->kind() == HttpError::Kind::cancel);
            expired += sawExpiry ? 1 : 0;
        }
        // How many callers are cancelled can vary, but at least one has to see the expiry that
        // started the wipe.
        QVERIFY(expired >= 1);
        settleEvents();
        QCOMPARE(events.count(), 1);
        // One bump by the expiry, one by the single wipe.
        QCOMPARE(currentSessionEpoch(), epoch + 2);
        QVERIFY(!env.hasToken());
        QVERIFY(listsCleared(*env.stores.prefs));
        QVERIFY(!NotificationService::instance().isPolling());
        QCOMPARE(published.states.size(), std::size_t(1));
    }

    void closedHolderIgnoresExpiry()
    {
        AppEnv env;
        AppBloc bloc(env.factory);
        bloc.add(AppAuthChanged { true });
        Published published(bloc);
        // After close() the bloc reacts neither to the expiry signal nor to events: the lists
        // survive, and the sign-out below publishes nothing although the state was true.
        bloc.close();
        fillLists(*env.stores.prefs);
        DioClient::sessionExpired()->add();
        settleEvents();
        QVERIFY(!listsCleared(*env.stores.prefs));
        bloc.add(AppAuthChanged { false });
        QCOMPARE(published.states.size(), std::size_t(0));
    }

    void themeIsDark()
    {
        ThemeBloc theme;
        QVERIFY(theme.state().isDark);
        QSignalSpy spy(&theme, &ThemeBloc::stateChanged);
        // Loading publishes once even though the theme is already dark.
        theme.add(LoadThemeEvent {});
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<ThemeState>().isDark);
    }
};

// Nothing here shows a widget, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestAppBloc)
#include "test_app_bloc.moc"
