/*
 * Runs a settings controller without widgets and compares what its submits did, step by step, with
 * an expected list. The environment joins real services over temporary stores with a fake HTTP
 * service, and a recording form stands in for a dialog; both append to one log, so the order of
 * form calls and snack bars is checked as a whole. A test scripts the replies, then runs a
 * coroutine to its end, or holds it half way with a gate or a held reply to change something
 * meanwhile. It then reads the log, the stores and the request counts.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/settings_service.h"
#include "presentation/controllers/settings_controller.h"
#include "support/fake_service.h"
#include "support/gate.h"
#include "support/gated_secure_store.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

// Makes json::Value known to Qt's meta-type system, which carries the values of a test data
// column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(json::Value)

namespace {

// A dialog's form that writes down, in order, what the submits did to it.
class RecordingForm final : public SettingsForm {
public:
    // The log is borrowed, not owned: it belongs to the ControllerEnv that made the form and has
    // to outlive it.
    RecordingForm(QStringList fields, QStringList* log)
        : fields(std::move(fields))
        , log(log)
    {
    }

    // Set by the test alone; close() leaves it as it is.
    bool isGone() const override { return gone; }
    // QStringList::value gives an empty text for an index past the end, so a form made with one
    // field can still be asked for a second.
    QString fieldText(int index) const override { return fields.value(index); }
    bool isBusy() const override { return busy; }
    void setBusy(bool value) override
    {
        // Touching a gone dialog fails the test here. QVERIFY then returns from this method only,
        // so neither the flag nor the log changes.
        QVERIFY(!gone);
        busy = value;
        log->append(value ? u"busy"_qs : u"idle"_qs);
    }
    void setError(std::optional<QString> value) override
    {
        QVERIFY(!gone);
        error = value;
        // Clearing the error is logged as "error:none", which keeps it apart from a call that
        // never came.
        log->append(u"error:"_qs + value.value_or(u"none"_qs));
    }
    // Has no check for a gone form, unlike the two setters, because an accepted code still ends in
    // a close() after the dialog went away. The busy flag stays as it was.
    void close() override { log->append(u"close"_qs); }

    QStringList fields;
    QStringList* log;
    bool gone = false;
    bool busy = false;
    std::optional<QString> error;
};

// The gate is taken by value so that the suspended coroutine holds its own copy. The tests open a
// different copy, so this relies on copies of a Gate sharing one state.
QCoro::Task<bool> answerWhenOpen(Gate gate, bool answer)
{
    co_await gate.wait();
    co_return answer;
}

json::Value statusReply(bool active)
{
    return json::Object { { "status", "ok" }, { "mfa_active", active } };
}

} // namespace

// A controller over the fake service and real stores; snack bars and form calls land in one log.
struct ControllerEnv {
    // Members are destroyed in reverse order, so the controller goes before the services, the
    // client, the fake and the stores beneath it.
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    // Kept apart from stores.secure, so a test can hold or count the passcode writes without
    // touching the other secrets.
    std::shared_ptr<GatedSecureStore> lockStore = std::make_shared<GatedSecureStore>();
    SettingsController::Services services;
    std::unique_ptr<SettingsController> controller;
    QStringList log;
    QList<SettingsSnack> snacks;

    ControllerEnv()
    {
        // Done before the client and the services exist, so none of them is built while the hosts
        // still point elsewhere.
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-s"_qs));
        dio = std::make_shared<DioClient>();
        // Settings and workers share one secure store, which lets the reset tests look for the
        // keys of both in stores.secure.
        services.settings = std::make_shared<SettingsService>(stores.prefs, stores.secure);
        services.workers = std::make_shared<WorkersRepository>(stores.prefs, stores.secure);
        services.rent = std::make_shared<RentRepository>(dio, stores.prefs);
        services.appLock = std::make_shared<AppLockService>(stores.prefs, lockStore);
        services.notificationPrefs = std::make_shared<NotificationPreferencesService>(stores.prefs);
        services.dio = dio;
        // A default for tests that don't care about the status. A later on() for the same method
        // and path takes its place.
        fake.on("POST", "/webapi/2fa/status").reply(200, statusReply(false));
        controller = std::make_unique<SettingsController>(services);
        // The controller is also the context object, so the connection ends with it. The lambda
        // keeps this, so the environment must stay where it was built.
        QObject::connect(controller.get(), &SettingsController::snack, controller.get(),
            [this](const SettingsSnack& message) {
                snacks.append(message);
                log.append(u"snack:"_qs + message.text);
            });
    }

    // Returned as a shared pointer so that the test can still read the form's state after the
    // submit has let go of it.
    std::shared_ptr<RecordingForm> form(QStringList fields)
    {
        return std::make_shared<RecordingForm>(std::move(fields), &log);
    }
};

// Each test slot builds its own ControllerEnv, and so does each data row, so no stored value or
// scripted reply passes from one to the next.
class TestSettingsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Once a status was understood, only another understood reply changes it.
    void statusAfterAnUnderstoodOne_data()
    {
        // The code and body are those of the second reply; the last column is what the controller
        // must read afterwards, having read true before.
        QTest::addColumn<int>("code");
        QTest::addColumn<json::Value>("body");
        QTest::addColumn<std::optional<bool>>("active");
        QTest::newRow("now inactive") << 200 << statusReply(false) << std::optional<bool>(false);
        // With status "ok" a missing flag still counts as understood and reads as false.
        QTest::newRow("flag missing") << 200 << json::Value(json::Object { { "status", "ok" } })
                                      << std::optional<bool>(false);
        QTest::newRow("other status")
            << 200 << json::Value(json::Object { { "status", "fail" }, { "mfa_active", false } })
            << std::optional<bool>(true);
        // The text of the error is not interpreted: without an "ok" status the earlier true stays,
        // even for this code.
        QTest::newRow("error code")
            << 200 << json::Value(json::Object { { "error", "2fa_is_not_active" } })
            << std::optional<bool>(true);
        QTest::newRow("not an object")
            << 200 << json::Value(json::Array { "ok" }) << std::optional<bool>(true);
        // The same body gives false with code 200, in the "flag missing" row. Here the true has to
        // stay, which shows that the HTTP code is judged before the body.
        QTest::newRow("server error")
            << 500 << json::Value(json::Object { { "status", "ok" } }) << std::optional<bool>(true);
    }
    void statusAfterAnUnderstoodOne()
    {
        QFETCH(int, code);
        QFETCH(json::Value, body);
        QFETCH(std::optional<bool>, active);
        ControllerEnv env;
        // Starting from true makes a kept value differ from both a fresh false and an unknown
        // status.
        env.fake.on("POST", "/webapi/2fa/status").reply(200, statusReply(true));
        runTask(env.controller->_fetch2faStatus());
        QCOMPARE(env.controller->mfaActive(), std::optional<bool>(true));

        env.fake.on("POST", "/webapi/2fa/status").reply(code, body);
        // Connected after the first fetch, so the list holds the signals of the second one alone.
        QList<bool> loading;
        QObject::connect(env.controller.get(), &SettingsController::changed, env.controller.get(),
            [&env, &loading] { loading.append(env.controller->isLoading2fa()); });
        runTask(env.controller->_fetch2faStatus());
        QCOMPARE(env.controller->mfaActive(), active);
        // Exactly two signals are allowed, one as loading starts and one as it ends. By the second
        // the new status must already be in place, since no third signal would announce it.
        QCOMPARE(loading, (QList<bool> { true, false }));
        QVERIFY(env.snacks.isEmpty());
    }

    // What a code submit does to its form, in order, and what it sends.
    void submit2faCode_data()
    {
        // The flag picks the endpoint, the typed text goes into the form, and the code and body
        // make the reply. The last column is the entire log, so an extra or misplaced call fails
        // the row.
        QTest::addColumn<bool>("enabling");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("code");
        QTest::addColumn<json::Value>("body");
        QTest::addColumn<QStringList>("log");
        const json::Value ok = json::Object { { "status", "ok" } };
        // The spaces around the digits are there to be trimmed: the request must carry "123456".
        QTest::newRow("enabled") << true << u" 123456 "_qs << 200 << ok
                                 << QStringList { u"busy"_qs, u"error:none"_qs, u"close"_qs,
                                        u"snack:2FA enabled"_qs };
        QTest::newRow("disabled") << false << u"123456"_qs << 200 << ok
                                  << QStringList { u"busy"_qs, u"error:none"_qs, u"close"_qs,
                                         u"snack:2FA disabled"_qs };
        // A refusal the controller knows becomes a sentence, while the next row's unknown code is
        // shown as it came. In both the form goes idle before the error appears.
        QTest::newRow("known refusal")
            << true << u"123456"_qs << 200 << json::Value(json::Object { { "error", "not_valid" } })
            << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs,
                   u"error:Invalid code. Please try again."_qs };
        QTest::newRow("unknown refusal")
            << false << u"123456"_qs << 200
            << json::Value(json::Object { { "error", "code_reused" } })
            << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs, u"error:code_reused"_qs };
        // The error may be a number instead of a text; 42 is shown as "42".
        QTest::newRow("numeric refusal")
            << true << u"123456"_qs << 200 << json::Value(json::Object { { "error", 42 } })
            << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs, u"error:42"_qs };
        // A null error leaves nothing to show, so the general text stands in for it.
        QTest::newRow("no code") << true << u"123456"_qs << 200
                                 << json::Value(
                                        json::Object { { "status", "fail" }, { "error", nullptr } })
                                 << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs,
                                        u"error:Request failed."_qs };
        // The body says "ok", but the 502 decides: the code is not taken as accepted.
        QTest::newRow("server error") << false << u"123456"_qs << 502 << ok
                                      << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs,
                                             u"error:Network error. Try again."_qs };
        // Rejected before the form turns busy, so the log has one entry. The scripted reply would
        // accept the code, so a request sent by mistake would show up as a close.
        QTest::newRow("five digits") << true << u"12345"_qs << 200 << ok
                                     << QStringList { u"error:Code must be 6 digits."_qs };
    }
    void submit2faCode()
    {
        QFETCH(bool, enabling);
        QFETCH(QString, typed);
        QFETCH(int, code);
        QFETCH(json::Value, body);
        QFETCH(QStringList, log);
        ControllerEnv env;
        const QString path = enabling ? u"/webapi/enable_2fa"_qs : u"/webapi/disable_2fa"_qs;
        env.fake.on("POST", path).reply(code, body);
        // Both expectations are derived from the row. " 123456 " trims to six characters and must
        // be sent, "12345" has five and must not; a "close" in the expected log marks an accepted
        // code.
        const bool sends = typed.trimmed().size() == 6;
        const bool accepted = log.contains(u"close"_qs);

        auto form = env.form({ typed });
        runTask(env.controller->_submit2faCode(form, enabling));
        QCOMPARE(env.log, log);
        // A closing dialog stays busy: it takes no second code.
        QCOMPARE(form->busy, accepted);
        QCOMPARE(env.fake.count(path), sends ? 1 : 0);
        if (sends) {
            // The list is held in a local so that the recorded request outlives the pointer taken
            // from it.
            const QList<RecordedRequest> requests = env.fake.requests(path);
            const json::Object* sent = requests.first().jsonObject();
            QVERIFY(sent);
            QCOMPARE(
                json::getString(*sent, "activation_code"), std::optional<QString>(u"123456"_qs));
        }
        // Only a success asks for the status again.
        QCOMPARE(env.fake.count(u"/webapi/2fa/status"_qs), accepted ? 1 : 0);
    }

    // A dialog closed while its code is checked is left alone; the answer still counts.
    void aFormGoneWhileTheCodeIsChecked()
    {
        for (const bool accepted : { false, true }) {
            ControllerEnv env;
            // Held back, so the submit stays suspended between sending the code and hearing the
            // answer.
            env.fake.on("POST", "/webapi/enable_2fa")
                .reply(200,
                    accepted ? json::Value(json::Object { { "status", "ok" } })
                             : json::Value(json::Object { { "error", "not_valid" } }))
                .held();
            env.fake.on("POST", "/webapi/2fa/status").reply(200, statusReply(true));
            auto form = env.form({ u"123456"_qs });
            // Started but not awaited: the next line runs the event loop until the request has
            // reached the fake.
            auto task = env.controller->_submit2faCode(form, true);
            QTRY_COMPARE(env.fake.heldCount(), 1);
            // From here on a setBusy or setError would fail inside the form. The log is emptied so
            // that the "busy" and "error:none" from before don't count.
            form->gone = true;
            env.log.clear();
            env.fake.releaseHeld();
            runTask(std::move(task));
            if (accepted) {
                QCOMPARE(env.log, (QStringList { u"close"_qs, u"snack:2FA enabled"_qs }));
                // The true comes from the status fetch that follows an accepted code, so that
                // fetch must run without the dialog too.
                QCOMPARE(env.controller->mfaActive(), std::optional<bool>(true));
            } else {
                // A refusal has nowhere to show: no idle, no error text and no snack bar.
                QCOMPARE(env.log, QStringList {});
            }
        }
    }

    void passcode_data()
    {
        // The first column also picks the submit: an unlocked app sets a passcode from two fields,
        // a locked one disables it from one.
        QTest::addColumn<bool>("lockedBefore");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("lockedAfter");
        // The second entry has a leading space and still matches, so the fields are trimmed before
        // they are compared.
        QTest::newRow("set") << false << QStringList { u"1234"_qs, u" 1234"_qs }
                             << QStringList { u"busy"_qs, u"error:none"_qs, u"close"_qs,
                                    u"snack:App lock enabled"_qs }
                             << true;
        QTest::newRow("set, short")
            << false << QStringList { u"123"_qs, u"123"_qs }
            << QStringList { u"error:Passcode must be 4 digits."_qs } << false;
        // Both entries are four digits long, so they pass the length check and fail on the
        // comparison alone.
        QTest::newRow("set, mismatch")
            << false << QStringList { u"1234"_qs, u"1243"_qs }
            << QStringList { u"error:Passcodes do not match."_qs } << false;
        QTest::newRow("disable") << true << QStringList { u"2468"_qs }
                                 << QStringList { u"busy"_qs, u"error:none"_qs, u"close"_qs,
                                        u"snack:App lock disabled"_qs }
                                 << false;
        QTest::newRow("disable, wrong")
            << true << QStringList { u"1357"_qs }
            << QStringList { u"busy"_qs, u"error:none"_qs, u"idle"_qs, u"error:Wrong passcode."_qs }
            << true;
        // Two spaces trim to nothing and are refused before the store is asked.
        QTest::newRow("disable, empty") << true << QStringList { u"  "_qs }
                                        << QStringList { u"error:Enter your passcode."_qs } << true;
    }
    void passcode()
    {
        QFETCH(bool, lockedBefore);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, log);
        QFETCH(bool, lockedAfter);
        ControllerEnv env;
        // The passcode is stored before initState(), so the controller has to pick up a lock that
        // already exists.
        if (lockedBefore)
            QVERIFY(runTask(env.services.appLock->setPasscode(u"2468"_qs)));
        env.controller->initState();
        QCOMPARE(env.controller->isAppLockEnabled(), lockedBefore);
        // Taken after the setup, because setting the first passcode may write to the same store.
        const int writes = env.lockStore->writes;

        auto form = env.form(fields);
        if (lockedBefore)
            runTask(env.controller->_submitDisableAppLock(form));
        else
            runTask(env.controller->_submitSetPasscode(form));
        QCOMPARE(env.log, log);
        // The controller and the service are asked separately, so a controller flag that drifted
        // from the stored lock would show.
        QCOMPARE(env.controller->isAppLockEnabled(), lockedAfter);
        QCOMPARE(env.services.appLock->isLockEnabled(), lockedAfter);
        // A log of one entry is an input error found before the busy state; such a submit must
        // leave the lock store unwritten.
        if (log.size() == 1)
            QCOMPARE(env.lockStore->writes, writes);
    }

    // While the store is still saving, the form is busy and a second submit sends nothing.
    void aSecondSubmitWhileSavingIsIgnored()
    {
        ControllerEnv env;
        // Creates a closed gate in the store, and writes wait there until open() is called.
        env.lockStore->writeGate.emplace();
        auto form = env.form({ u"1234"_qs, u"1234"_qs });
        auto first = env.controller->_submitSetPasscode(form);
        // Once a write waits at the gate, the first submit is known to be in the middle of saving.
        QTRY_VERIFY(env.lockStore->writeGate->waiting() > 0);
        QVERIFY(form->busy);
        const int writes = env.lockStore->writes;
        // This must end while the gate is still closed. A second submit that tried to write would
        // wait there as well.
        runTask(env.controller->_submitSetPasscode(form));
        QCOMPARE(env.lockStore->writes, writes);
        env.lockStore->writeGate->open();
        runTask(std::move(first));
        QVERIFY(env.controller->isAppLockEnabled());
        // The ignored submit did not even set the busy flag a second time.
        QCOMPARE(env.log.count(u"busy"_qs), 1);
    }

    // The reset clears both stores before it signs out, and only on a "Reset".
    void reset_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("reset") << true;
        QTest::newRow("cancelled") << false;
    }
    void reset()
    {
        QFETCH(bool, confirmed);
        ControllerEnv env;
        runTask(env.services.settings->saveSettings(u"farm"_qs, u"key"_qs));
        // Written straight to the store; the entry only has to exist for its removal to be seen.
        runTask(env.stores.secure->write(u"workers_credentials"_qs, u"{}"_qs));
        Gate answered;
        int signOuts = 0;
        bool clearedFirst = false;
        SettingsController::Handoffs handoffs;
        // The question stays open until the test opens the gate, which gives it time to look at
        // the state before the answer.
        handoffs.confirmReset
            = [answered, confirmed] { return answerWhenOpen(answered, confirmed); };
        // The stores are read inside the call, at the moment of signing out. A look afterwards
        // could not tell which came first.
        handoffs.signOut = [&env, &signOuts, &clearedFirst] {
            ++signOuts;
            clearedFirst = !env.stores.secure->contains(u"hiveKey"_qs)
                && !env.stores.secure->contains(u"workers_credentials"_qs);
        };
        env.controller->setHandoffs(handoffs);
        auto task = env.controller->_resetAllSettings();
        QCOMPARE(signOuts, 0);
        answered.open();
        runTask(std::move(task));
        QCOMPARE(signOuts, confirmed ? 1 : 0);
        // After a cancel this stays false because signOut never ran.
        QCOMPARE(clearedFirst, confirmed);
        QCOMPARE(env.stores.secure->contains(u"hiveKey"_qs), !confirmed);
        QVERIFY(env.snacks.isEmpty());

        // Sign-out goes straight through, with no question.
        env.controller->_logout();
        QCOMPARE(signOuts, confirmed ? 2 : 1);
    }

    // A controller gone while the confirmation is open clears nothing and signs nobody out.
    void resetAfterTheControllerIsGone()
    {
        ControllerEnv env;
        runTask(env.services.settings->saveSettings(u"farm"_qs, u"key"_qs));
        Gate answered;
        int signOuts = 0;
        SettingsController::Handoffs handoffs;
        // The answer is yes, so only the missing controller can stop the reset.
        handoffs.confirmReset = [answered] { return answerWhenOpen(answered, true); };
        handoffs.signOut = [&signOuts] { ++signOuts; };
        env.controller->setHandoffs(handoffs);
        auto task = env.controller->_resetAllSettings();
        // Destroys the controller while its coroutine waits for the answer. The task is held by
        // the test and must still run to its end.
        env.controller.reset();
        answered.open();
        runTask(std::move(task));
        QCOMPARE(signOuts, 0);
        QVERIFY(env.stores.secure->contains(u"hiveKey"_qs));
    }
};

// No widget is made here, so a QCoreApplication is enough. The moc include below is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "test_settings_controller.moc"
