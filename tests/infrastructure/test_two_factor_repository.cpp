/*
 * Runs the two-factor repository against a local fake service and compares each result as a short
 * string. callOutcome() makes one named call and turns its answer, refusal or exception into
 * words; pathOf() gives the endpoint that call must use. The three data-driven tests cover how
 * replies are read, what exactly is sent, and what is reported when the reply is lost. Each row
 * builds a new TwoFactorRepositoryEnv, so routes, stored token and request counts start afresh.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/two_factor_repository.h"
#include "platform/write_outcome.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {
// Members are destroyed in reverse order, so the repository and its client go before the fake
// service and the stores they work with.
struct TwoFactorRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::unique_ptr<TwoFactorRepository> repository;

    TwoFactorRepositoryEnv()
    {
        // The hosts are redirected and the token is stored before the client is built, so its
        // requests go to the fake and carry tok-1, which requests() checks.
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-1"_qs));
        dio = std::make_shared<DioClient>();
        repository = std::make_unique<TwoFactorRepository>(dio);
    }
};

// A thrown failure as "!" + its words.
QString twoFactorFailure(std::exception_ptr error)
{
    // Rethrowing lets the catch clauses sort the failure by type. "!" marks a failure and "?" an
    // unknown outcome, so a row can't mistake one for the other.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        return u"!"_qs + httpFailureWords(failure);
    } catch (const OutcomeUnknownException& unknown) {
        return u"?"_qs + unknown.text();
    } catch (...) {
        return u"!other"_qs;
    }
}

// A refusal that came without a code shows as "-", so it differs from one with an empty code.
QString errorOrDash(const std::optional<QString>& error) { return error ? *error : u"-"_qs; }

// One call of the repository, its outcome in words.
QString callOutcome(TwoFactorRepository& repository, const QString& call)
{
    try {
        if (call == u"status") {
            const std::optional<bool> active = runTask(repository.fetchStatus());
            // Three answers are possible: an empty optional means the status could not be learned,
            // which is not the same as off.
            return active ? (*active ? u"on"_qs : u"off"_qs) : u"unknown"_qs;
        }
        if (call == u"start") {
            const TwoFactorSetup setup = runTask(repository.startEnable());
            switch (setup.kind) {
            case TwoFactorSetup::Kind::setupReady:
                return u"ready "_qs + setup.link;
            case TwoFactorSetup::Kind::alreadyActive:
                return u"active"_qs;
            case TwoFactorSetup::Kind::refused:
                return u"refused "_qs + errorOrDash(setup.error);
            }
        }
        // A name other than "status", "start" or "enable" ends up as disable. Both calls send the
        // same code, 123456, which requests_data() expects in the body.
        const TwoFactorAnswer answer = call == u"enable"
            ? runTask(repository.enable(u"123456"_qs))
            : runTask(repository.disable(u"123456"_qs));
        return answer.accepted ? u"accepted"_qs : u"refused "_qs + errorOrDash(answer.error);
    } catch (const TaskTimeout&) {
        // A call that never finishes must fail the test; caught below, it would turn into the
        // ordinary outcome "!other".
        throw;
    } catch (...) {
        return twoFactorFailure(std::current_exception());
    }
}

QByteArray pathOf(const QString& call)
{
    if (call == u"status")
        return "/webapi/2fa/status";
    if (call == u"disable")
        return "/webapi/disable_2fa";
    // "start" and "enable" share this endpoint. What sets them apart is the activation_code in the
    // body: empty to ask for a secret, filled to confirm it.
    return "/webapi/enable_2fa";
}
} // namespace

class TestTwoFactorRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each of its data rows.
    void init() { settleEvents(); }

    void replies_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The name is a QByteArray so that the loop below can put it together; Qt Test keeps its
        // own copy, so the temporary may go.
        const auto row = [](const QByteArray& name, const char* call, int status, const char* body,
                             const char* outcome) {
            QTest::newRow(name.constData()) << QString::fromUtf8(call) << status << QByteArray(body)
                                            << QString::fromUtf8(outcome);
        };
        row("status on", "status", 200, R"({"status":"ok","mfa_active":true})", "on");
        row("status off", "status", 200, R"({"status":"ok","mfa_active":false})", "off");
        // Only a true boolean turns it on.
        row("status as text", "status", 200, R"({"status":"ok","mfa_active":"true"})", "off");
        // A missing flag in an "ok" reply reads as off, not as unknown.
        row("status without the flag", "status", 200, R"({"status":"ok"})", "off");
        // The reply's own status is looked at before the flag: with "error" a true mfa_active
        // counts for nothing.
        row("status refused", "status", 200, R"({"status":"error","mfa_active":true})", "unknown");
        row("status not an object", "status", 200, "[true]", "unknown");
        // The HTTP status outranks the body: a 500 throws although its JSON says "ok".
        row("status error status", "status", 500, R"({"status":"ok","mfa_active":true})",
            "!badResponse");
        // An invalid_token error is thrown as session_expired even when it arrives with status
        // 200.
        row("status session ended", "status", 200, R"({"error":"invalid_token"})",
            "!badResponse session_expired");

        row("setup ready", "start", 200,
            R"({"status":"setup-ready","new_2fa":"otpauth://totp/x?secret=ABC234"})",
            "ready otpauth://totp/x?secret=ABC234");
        row("setup without a link", "start", 200, R"({"status":"setup-ready"})", "refused -");
        // The link is the number 7, so the setup is not ready despite its status, and the reply's
        // error code is passed on.
        row("setup with a link that is not text", "start", 200,
            R"({"status":"setup-ready","new_2fa":7,"error":"no_secret_key"})",
            "refused no_secret_key");
        row("already active", "start", 200, R"({"status":"ok"})", "active");
        row("setup refused", "start", 200, R"({"status":"error","error":"email_not_verified"})",
            "refused email_not_verified");
        // An error code that is a number is turned into text instead of being lost.
        row("setup refused with a number", "start", 200, R"({"error":42})", "refused 42");
        row("setup not an object", "start", 200, "\"ok\"", "refused -");
        row("setup session ended", "start", 200, R"({"error":"invalid_token"})",
            "!badResponse session_expired");

        // Turning on and turning off read their replies by the same rules, so one set of rows
        // serves both; the call's name in front keeps the row names distinct.
        for (const char* call : { "enable", "disable" }) {
            const QByteArray prefix = QByteArray(call) + ' ';
            row(prefix + "accepted", call, 200, R"({"status":"ok"})", "accepted");
            row(prefix + "refused", call, 200, R"({"status":"error","error":"not_valid"})",
                "refused not_valid");
            row(prefix + "refused without a code", call, 200, R"({"status":"error"})", "refused -");
            row(prefix + "not an object", call, 200, "[]", "refused -");
            row(prefix + "error status", call, 503, R"({"status":"ok"})", "!badResponse");
            row(prefix + "session ended", call, 200, R"({"error":"invalid_token"})",
                "!badResponse session_expired");
        }
    }
    void replies()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TwoFactorRepositoryEnv env;
        env.fake.on("POST", pathOf(call)).replyRaw(status, body, "application/json");
        QTEST(callOutcome(*env.repository, call), "outcome");
        // One request in each row, also after a 503 or an ended session: a failure is reported,
        // not retried.
        QCOMPARE(env.fake.count(pathOf(call)), 1);
    }

    void requests_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        // Bodies are compared byte for byte, so key order counts too. "status" sends no
        // activation_code at all, while "start" sends an empty one.
        QTest::newRow("status") << u"status"_qs << QByteArray("{\"token\":\"tok-1\"}");
        QTest::newRow("start") << u"start"_qs
                               << QByteArray("{\"activation_code\":\"\",\"token\":\"tok-1\"}");
        QTest::newRow("enable") << u"enable"_qs
                                << QByteArray(
                                       "{\"activation_code\":\"123456\",\"token\":\"tok-1\"}");
        QTest::newRow("disable") << u"disable"_qs
                                 << QByteArray(
                                        "{\"activation_code\":\"123456\",\"token\":\"tok-1\"}");
    }
    void requests()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        TwoFactorRepositoryEnv env;
        env.fake.on("POST", pathOf(call)).reply(200, json::Object { { "status", "ok" } });
        // The outcome is dropped on purpose: this test looks at what was sent.
        callOutcome(*env.repository, call);
        const QList<RecordedRequest> sent = env.fake.requests(pathOf(call));
        QCOMPARE(sent.size(), 1);
        // The token travels twice, in the auth header and in the body.
        QCOMPARE(sent.first().header("auth"), std::optional<QByteArray>("tok-1"));
        QCOMPARE(sent.first().body, body);
    }

    // A request sent and its reply lost: a read or a request for a secret fails as the transport
    // says; a code that turns two-factor on or off may have done so, and says it. Nothing sends
    // it again.
    void lostReply_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("status") << u"status"_qs << u"!connectionError reached"_qs;
        QTest::newRow("start") << u"start"_qs << u"!connectionError reached"_qs;
        QTest::newRow("enable")
            << u"enable"_qs
            << u"?2FA may have been turned on. Check its status before trying again."_qs;
        QTest::newRow("disable") << u"disable"_qs
                                 << u"?2FA may have been turned off. Check its status before "
                                    u"trying again."_qs;
    }
    void lostReply()
    {
        QFETCH(QString, call);
        QFETCH(QString, outcome);
        TwoFactorRepositoryEnv env;
        // The fake takes the request and closes the connection without a reply, so the client
        // cannot know whether the service acted.
        env.fake.on("POST", pathOf(call)).drop();
        QCOMPARE(callOutcome(*env.repository, call), outcome);
        QCOMPARE(env.fake.count(pathOf(call)), 1);
    }
};

QTEST_GUILESS_MAIN(TestTwoFactorRepository)
#include "test_two_factor_repository.moc"
