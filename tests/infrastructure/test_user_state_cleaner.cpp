/*
 * Checks the wipe that runs when a user's session ends: which preferences and secrets go, which
 * stay, and what happens to polling, cached pictures, the pending link and requests in flight. The
 * tests fill the stores, start some activity, run clearAll() and compare the state with values
 * noted beforehand. They also hold the wipe halfway to check its order and that overlapping calls
 * share it, and break single steps to check that the others still run. Much of this state is
 * process-wide (registry, pending link, session epoch, notification service), so the tests compare
 * counters with their earlier values, not with fixed numbers.
 */
#include "core/deep_linking/deep_link_handler.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/user_state_cleaner.h"
#include "support/app_env.h"
#include "support/http_expect.h"
#include "support/keychain_env.h"
#include "support/log_capture.h"
#include "support/request_outcome.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPixmapCache>
#include <QTest>

namespace {

const QStringList wipedPrefs { u"watchlist"_qs, u"blacklist"_qs, u"marketplace_blacklist"_qs,
    u"favorite_servers"_qs, u"favorite_price_history"_qs, u"marketplace_pins"_qs,
    u"marketplace_notes_cache"_qs, u"user_id"_qs, u"templates"_qs, u"search_history"_qs };
// Setup, app lock, display and migration settings that must outlive a session.
const QStringList keptPrefs { u"onboarding_complete"_qs, u"app_lock_enabled"_qs,
    u"marketplace_density"_qs, u"autorent_migration_v1_done"_qs };
const QStringList wipedSecrets { u"auth_token"_qs, u"hiveKey"_qs, u"farmId"_qs, u"userAuthKey"_qs,
    u"workers_credentials"_qs };
// The lock switch in keptPrefs stays on after a wipe, so the salt and hash its passcode is checked
// with have to stay too.
const QStringList keptSecrets { u"app_lock_passcode_salt"_qs, u"app_lock_passcode_hash"_qs };

// Gives each key a value, so a key found missing later was removed by the wipe. The secrets go
// straight into the inner store, past the wrapper whose gate, counter and failure switch the tests
// use.
void fillStores(PreferencesStore& prefs, GatedSecureStore& secure)
{
    for (const QString& key : wipedPrefs)
        prefs.setString(key, u"user data"_qs);
    prefs.setBool(u"onboarding_complete"_qs, true);
    prefs.setBool(u"app_lock_enabled"_qs, true);
    prefs.setString(u"marketplace_density"_qs, u"compact"_qs);
    // The opposite of every default.
    for (const auto& type : notificationPreferenceTypes)
        prefs.setBool(NotificationPreferencesService::storageKey(QString::fromLatin1(type.key)),
            !type.defaultVal);
    for (const QString& key : wipedSecrets + keptSecrets)
        runTask(secure.inner.write(key, u"secret"_qs));
}

// An empty optional differs even from a default of false, so a switch with no stored value does
// not pass: the wipe has to leave the default written down.
bool switchesAtDefaults(const PreferencesStore& prefs)
{
    for (const auto& type : notificationPreferenceTypes) {
        const QString key
            = NotificationPreferencesService::storageKey(QString::fromLatin1(type.key));
        if (prefs.getBool(key) != std::optional<bool>(type.defaultVal))
            return false;
    }
    return true;
}

// A request that stays in flight until something cancels it.
std::shared_ptr<RequestOutcome> hangingRequest(AppEnv& env)
{
    // The client comes from the registry, because the wipe must reach that same instance to cancel
    // the request.
    env.fake.on("POST", u"/webapi/hang"_qs).never();
    auto client = ServiceRegistry::instance().get<DioClient>();
    auto out = startRequest(client->dio().post(env.fake.url(u"/webapi/hang"_qs)));
    return out;
}

} // namespace

class TestUserStateCleaner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The pending link is static and would otherwise leak from one test into the next.
        settleEvents();
        DeepLinkHandler::clearPendingLink();
    }

    void wipesPerUserStateAndKeepsTheRest()
    {
        AppEnv env;
        fillStores(*env.stores.prefs, *env.secure);
        DeepLinkHandler::setPendingLink(u"mexal://orders/7"_qs);
        QPixmapCache::insert(u"avatar"_qs, QPixmap(4, 4));
        NotificationService::instance().startPolling();
        // Noted after startPolling(), so the step of one expected below comes from the wipe and
        // not from the start.
        const int generation = NotificationService::instance().generation();
        auto dio = ServiceRegistry::instance().get<DioClient>();
        auto webApi = ServiceRegistry::instance().get<WebApiDioClient>();
        // The chains are noted before the wipe; a rebuild that added its interceptors a second
        // time would show as a longer list.
        const QStringList dioChain = dio->dio().interceptorNames();
        const QStringList webApiChain = webApi->dio().interceptorNames();
        auto inFlight = hangingRequest(env);
        // The request has to be at the service before the wipe starts, or its cancellation would
        // say nothing about requests in flight.
        QVERIFY(env.fake.waitForRequests(u"/webapi/hang"_qs, 1));
        const qint64 epoch = currentSessionEpoch();

        runTask(UserStateCleaner().clearAll());

        for (const QString& key : wipedPrefs)
            QVERIFY2(!env.stores.prefs->contains(key), qPrintable(key));
        for (const QString& key : keptPrefs)
            QVERIFY2(env.stores.prefs->contains(key), qPrintable(key));
        QVERIFY(switchesAtDefaults(*env.stores.prefs));
        for (const QString& key : wipedSecrets)
            QVERIFY2(!env.secure->inner.contains(key), qPrintable(key));
        for (const QString& key : keptSecrets)
            QVERIFY2(env.secure->inner.contains(key), qPrintable(key));
        QCOMPARE(DeepLinkHandler::pendingLink(), std::nullopt);
        QPixmap cached;
        QVERIFY(!QPixmapCache::find(u"avatar"_qs, &cached));
        QVERIFY(!NotificationService::instance().isPolling());
        QCOMPARE(NotificationService::instance().generation(), generation + 1);
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        // Both transports were replaced: what was in flight is cancelled, and the chains are
        // as before, not doubled.
        QTRY_VERIFY(inFlight->done());
        QCOMPARE(inFlight->error->kind(), HttpError::Kind::cancel);
        QCOMPARE(dio->dio().interceptorNames(), dioChain);
        QCOMPARE(webApi->dio().interceptorNames(), webApiChain);
    }

    void concurrentCallersShareOneWipe()
    {
        AppEnv env;
        fillStores(*env.stores.prefs, *env.secure);
        DeepLinkHandler::setPendingLink(u"mexal://orders/7"_qs);
        // Filling the gate makes removals from the secure store wait, which stops the wipe at a
        // known point until open() is called.
        env.secure->removeGate.emplace();
        const qint64 epoch = currentSessionEpoch();

        // The temporary cleaner is gone at the end of this statement while its wipe goes on, so
        // the running wipe must not lean on the object that started it.
        auto first = startTask(UserStateCleaner().clearAll());
        // Held at the worker credentials, the first step that waits.
        QCOMPARE(env.secure->removeGate->waiting(), 1);
        // This halfway state pins the order of the steps: the epoch has moved on and the watchlist
        // and templates are gone before the first wait, while the search history, the login token
        // and the pending link are still there.
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QVERIFY(!env.stores.prefs->contains(u"watchlist"_qs));
        QVERIFY(!env.stores.prefs->contains(u"templates"_qs));
        QVERIFY(env.stores.prefs->contains(u"search_history"_qs));
        QVERIFY(env.hasToken());
        QVERIFY(DeepLinkHandler::pendingLink());

        auto second = startTask(UserStateCleaner().clearAll());
        auto third = startTask(UserStateCleaner().clearAll());
        settleEvents();
        QCOMPARE(env.secure->removeGate->waiting(), 1);
        // Still the one removal that waits at the gate: the second and third call have joined the
        // running wipe instead of starting theirs.
        QCOMPARE(env.secure->removes, 1);
        QVERIFY(!first->done && !second->done && !third->done);

        env.secure->removeGate->open();
        QTRY_VERIFY(first->done && second->done && third->done);
        QVERIFY(!first->error && !second->error && !third->error);
        // Three calls, one step of the epoch.
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QVERIFY(!env.hasToken());
        const int removesOfOneWipe = env.secure->removes;

        // Once it has ended, the next call runs a wipe of its own.
        runTask(UserStateCleaner().clearAll());
        QCOMPARE(currentSessionEpoch(), epoch + 2);
        // The counter adds up over both wipes: if one makes n removals, two make 2n. The second
        // makes as many although the secrets are already gone.
        QCOMPARE(env.secure->removes, 2 * removesOfOneWipe);
    }

    void failedStepsAreSkipped_data()
    {
        QTest::addColumn<bool>("brokenPreferences");
        QTest::newRow("preferences cannot be written") << true;
        QTest::newRow("secure store refuses removal") << false;
    }
    void failedStepsAreSkipped()
    {
        QFETCH(bool, brokenPreferences);
        AppEnv env;
        QTemporaryDir dir;
        auto prefs = env.stores.prefs;
        if (brokenPreferences) {
            // Resolved by the wipe from the registry, like every lazy service built after it.
            prefs = std::make_shared<PreferencesStore>(dir.filePath(u"sub/preferences.json"_qs));
            ServiceRegistry::instance().registerInstance<PreferencesStore>(prefs);
        }
        // The stores are filled while the directory still works; it is broken further down.
        fillStores(*prefs, *env.secure);
        DeepLinkHandler::setPendingLink(u"mexal://orders/7"_qs);
        NotificationService::instance().startPolling();
        auto inFlight = hangingRequest(env);
        QVERIFY(env.fake.waitForRequests(u"/webapi/hang"_qs, 1));
        if (brokenPreferences) {
            // A plain file takes the place of the directory "sub", so the preferences file below
            // it can no longer be written. The removal tried next proves that before the wipe
            // relies on it.
            QVERIFY(QDir(dir.filePath(u"sub"_qs)).removeRecursively());
            QFile blocker(dir.filePath(u"sub"_qs));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            QVERIFY_THROWS_EXCEPTION(PreferencesException, prefs->remove(u"watchlist"_qs));
        } else {
            env.secure->failRemove = true;
        }
        const qint64 epoch = currentSessionEpoch();

        // Yields the exception instead of throwing it, and null when the wipe succeeds, so one
        // test serves both rows.
        const std::exception_ptr failure = runTaskError(UserStateCleaner().clearAll());

        // Only secrets the keyring may still keep are reported, once every step has run.
        QCOMPARE(failure != nullptr, !brokenPreferences);
        if (brokenPreferences) {
            // The list step stops at its first failure and skips the rest of itself.
            for (const QString& key : wipedPrefs)
                QVERIFY2(prefs->contains(key), qPrintable(key));
            QVERIFY(!switchesAtDefaults(*prefs));
            // Broken preferences do not keep the secrets from being removed.
            QVERIFY(!env.hasToken());
            QVERIFY(!env.secure->inner.contains(u"hiveKey"_qs));
        } else {
            for (const QString& key : wipedPrefs)
                QVERIFY2(!prefs->contains(key), qPrintable(key));
            QVERIFY(switchesAtDefaults(*prefs));
            // The refused secrets remain, which is why this row has to report a failure.
            QVERIFY(env.hasToken());
            QVERIFY(env.secure->inner.contains(u"hiveKey"_qs));
        }
        // Every step after the failed ones ran.
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QVERIFY(!NotificationService::instance().isPolling());
        QCOMPARE(DeepLinkHandler::pendingLink(), std::nullopt);
        QTRY_VERIFY(inFlight->done());
        QCOMPARE(inFlight->error->kind(), HttpError::Kind::cancel);
    }

    // A locked keyring answers each deletion with "not found" and keeps the secret.
    void secretsTheKeyringKeepsAreReported_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked keyring") << true;
        QTest::newRow("unlocked, nothing stored") << false;
    }
    void secretsTheKeyringKeepsAreReported()
    {
        QFETCH(bool, locked);
        AppEnv env;
        auto keyring = std::make_shared<LockedKeyringBackend>();
        useKeychain(env, keyring);
        const QHash<QString, QString> secrets = userSecrets();
        if (locked)
            keyring->values = secrets;
        auto settings = ServiceRegistry::instance().get<SettingsService>();
        // The settings are loaded while the keyring is still open, so the service can take up the
        // values that the last checks expect to be dropped.
        runTask(settings->loadSettings());
        // Plain copies are added after loading, so they are still in place when the wipe begins.
        env.stores.prefs->setString(u"token"_qs, u"legacy-SECRET-5"_qs);
        env.stores.prefs->setString(u"hiveKey"_qs, u"plain-SECRET-6"_qs);
        keyring->locked = locked;
        // Capturing starts here, so the count and the search for secrets cover the wipe and not
        // the preparation.
        LogCapture logs;

        const std::exception_ptr failure = runTaskError(UserStateCleaner().clearAll());

        QCOMPARE(failure != nullptr, locked);
        if (failure)
            QVERIFY_THROWS_EXCEPTION(
                SecretsLeftInKeyringException, std::rethrow_exception(failure));
        const QString message = u"Stored secrets could not be removed from the system keyring"_qs;
        QCOMPARE(logs.count(u"UserStateCleaner"_qs, LogLevel::Severe, message), locked ? 1 : 0);
        // Each captured record is searched, whichever logger wrote it. The planted plain values
        // contain the word SECRET, so a leaked one is found in the message or in the error text.
        for (const LogRecord& record : logs.records) {
            const QString text = record.message + record.error.value_or(QString());
            QVERIFY2(!text.contains(u"SECRET"_qs), qPrintable(text));
        }
        if (locked) {
            // Every secret step was tried and named.
            QString error;
            // Keeps the error text of the last record the cleaner wrote, which must name the
            // secrets it could not remove.
            for (const LogRecord& record : logs.records) {
                if (record.loggerName == u"UserStateCleaner"_qs)
                    error = record.error.value_or(QString());
            }
            for (const QString& key : { u"auth_token"_qs, u"userAuthKey"_qs })
                QVERIFY2(error.contains(key), qPrintable(error));
            // The keyring still holds exactly what it held before, so the reported failure is
            // true.
            QCOMPARE(keyring->values, secrets);
        }
        // What the client keeps itself is gone either way.
        QCOMPARE(settings->hiveKey(), std::nullopt);
        QCOMPARE(settings->farmId(), std::nullopt);
        QVERIFY(!env.stores.prefs->contains(u"token"_qs));
        QVERIFY(!env.stores.prefs->contains(u"hiveKey"_qs));
    }

    void unregisteredServicesAreSkipped()
    {
        TempStores stores;
        // Cleared after TempStores is built, so whatever it registered is gone too. The steps that
        // need no registry, such as the epoch, polling and the link, still have to run.
        ServiceRegistry::instance().clear();
        DeepLinkHandler::setPendingLink(u"mexal://orders/7"_qs);
        NotificationService::instance().startPolling();
        const qint64 epoch = currentSessionEpoch();
        runTask(UserStateCleaner().clearAll());
        QCOMPARE(currentSessionEpoch(), epoch + 1);
        QVERIFY(!NotificationService::instance().isPolling());
        QCOMPARE(DeepLinkHandler::pendingLink(), std::nullopt);
    }
};

// QPixmap needs a GUI application, so the guiless main used by the other tests here would not do.
QTEST_MAIN(TestUserStateCleaner)
#include "test_user_state_cleaner.moc"
