/*
 * Sends sign-in and two-factor calls through AuthRepositoryImpl and a real WebApiDioClient to a
 * local FakeService, and checks how replies become results. A test builds an AuthRepositoryEnv,
 * registers a reply for a path, runs the call with runTask and compares the outcome. Where the
 * request matters too, it then reads back what the fake recorded. Bad replies and dropped
 * connections are expected as failure messages inside the Result, not as exceptions. The last test
 * needs no reply and checks the use case factory over the same repository.
 */
#include "domain/use_cases/usecase_factory.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/auth_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Expected wherever a reply cannot be interpreted or none arrives: a body that is not a JSON
// object, an error code that is not text, a dropped connection.
const QString wrong = QStringLiteral("some thing went wrong, try again later");

struct AuthRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<AuthRepositoryImpl> repository;

    // The hosts are redirected before the client is built, so even a client that reads them on
    // construction reaches the fake.
    AuthRepositoryEnv()
    {
        fake.pointServiceHostsHere();
        repository = std::make_shared<AuthRepositoryImpl>(std::make_shared<WebApiDioClient>());
        // A stored session must not leak into the sign-in calls.
        runTask(stores.secure->write(u"auth_token"_qs, u"old-session"_qs));
    }
};

// "token|mfa" for a success, "!message" for a failure.
QString resultText(const Result<AuthEntity>& result)
{
    return result.fold([](const Failure& failure) -> QString { return u"!"_qs + failure.message; },
        [](const AuthEntity& entity) -> QString {
            // The flag is spelled out both ways, so a row cannot pass while leaving the second
            // factor unchecked.
            return entity.token + (entity.mfaRequired ? u"|mfa"_qs : u"|no-mfa"_qs);
        });
}
} // namespace

class TestAuthRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Draining pending events
    // keeps a late signal of one row out of the next row's count.
    void init() { settleEvents(); }

    // The outcome column uses the notation of resultText, so successes and failures share one
    // table.
    void signIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const auto row = [](const char* name, int status, const QByteArray& body,
                             const QString& out) { QTest::newRow(name) << status << body << out; };
        row("ok", 200, js("{'status':'ok','token':'t1'}"), u"t1|no-mfa"_qs);
        row("mfa true", 200, js("{'status':'ok','token':'t1','mfa_required':true}"), u"t1|mfa"_qs);
        // Only a JSON true asks for the second factor; the text "true" and the number 1 both read
        // as false.
        row("mfa as text", 200, js("{'status':'ok','token':'t1','mfa_required':'true'}"),
            u"t1|no-mfa"_qs);
        row("mfa as 1", 200, js("{'status':'ok','token':'t1','mfa_required':1}"), u"t1|no-mfa"_qs);
        // A number is accepted as a token and turned into its text.
        row("numeric token", 200, js("{'status':'ok','token':12345}"), u"12345|no-mfa"_qs);
        // Missing, empty and null tokens end alike: status ok without a usable token is a failure,
        // never a success with an empty session.
        row("no token", 200, js("{'status':'ok'}"), u"!An error occurred: invalid_response"_qs);
        row("empty token", 200, js("{'status':'ok','token':''}"),
            u"!An error occurred: invalid_response"_qs);
        row("null token", 200, js("{'status':'ok','token':null}"),
            u"!An error occurred: invalid_response"_qs);
        // A token cut for its length would be a wrong one.
        row("token too long to keep", 200,
            js("{'status':'ok','token':'") + QByteArray(70000, 't') + js("'}"),
            u"!An error occurred: invalid_response"_qs);
        // The length that voids a token only shortens a message: of 70000 characters 65537 are
        // kept, and an ellipsis is added.
        row("long ban reason, cut", 200,
            js("{'status':'error','ban_reason':'") + QByteArray(70000, 'b') + js("'}"),
            u"!"_qs + QString(65537, u'b') + QChar(0x2026));
        // The ban reason is shown as sent and beats the error code, which would otherwise give
        // "Invalid email or password".
        row("ban reason wins", 200,
            js("{'status':'error','error':'invalid_credentials','ban_reason':'Banned: abuse'}"),
            u"!Banned: abuse"_qs);
        // An empty reason counts as none, so the error code decides again.
        row("empty ban reason", 200,
            js("{'status':'error','error':'invalid_credentials','ban_reason':''}"),
            u"!Invalid email or password"_qs);
        row("recaptcha_error2", 200, js("{'status':'error','error':'recaptcha_error2'}"),
            u"!reCAPTCHA verification failed. Please try again."_qs);
        row("not_verified_email", 200, js("{'status':'error','error':'not_verified_email'}"),
            u"!Email not verified. Check your inbox."_qs);
        row("database_error2", 200, js("{'status':'error','error':'database_error2'}"),
            u"!Server error. Please try again later."_qs);
        row("incomplete_data", 200, js("{'status':'error','error':'incomplete_data'}"),
            u"!Missing required fields"_qs);
        // A code without a text of its own is appended to the general message, so it still reaches
        // the user.
        row("unknown code", 200, js("{'status':'error','error':'weird_code'}"),
            u"!An error occurred: weird_code"_qs);
        row("no error code", 200, js("{'status':'error'}"),
            u"!An error occurred: unknown_error"_qs);
        // A token alone proves nothing: without status ok the reply is a failure.
        row("no status at all", 200, js("{'token':'t1'}"), u"!An error occurred: unknown_error"_qs);
        // The sign-in is exempt from session expiry: the code is an ordinary one here.
        row("token_expired is a plain code", 200, js("{'status':'error','error':'token_expired'}"),
            u"!An error occurred: token_expired"_qs);
        // A code of the wrong type gives the generic message, unlike a missing code, which becomes
        // unknown_error.
        row("error not text", 200, js("{'status':'error','error':42}"), u"!"_qs + wrong);
        // The same body with status 200 is a success, so the HTTP status has to be judged before
        // the body.
        row("401 whatever the body", 401, js("{'status':'ok','token':'t1'}"),
            u"!user unauthorized, try again later"_qs);
        // The message is the values of the map joined in body order with no separator: "error" and
        // "bad" give "errorbad".
        row("400 map body", 400, js("{'status':'error','error':'bad'}"), u"!errorbad"_qs);
        // Valid JSON is not enough; a list or a bare string has no status to look up.
        row("list reply", 200, js("['ok']"), u"!"_qs + wrong);
        row("text reply", 200, js("'ok'"), u"!"_qs + wrong);
        row("empty reply", 200, QByteArray(), u"!"_qs + wrong);
    }
    void signIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        AuthRepositoryEnv env;
        env.fake.on("POST", "/webapi/login").replyRaw(status, body, "application/json");
        // The spy counts only signals sent after it is made, so it must exist before the call.
        QSignalSpy expired(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);

        // The quote in the password checks the escaping: pa"ss must travel as pa\"ss inside the
        // JSON text.
        const auto result = runTask(env.repository->signInWithEmailAndPassword(
            u"a@b.example"_qs, u"pa\"ss"_qs, u"captcha"_qs));
        QCOMPARE(resultText(result), outcome);

        const auto seen = env.fake.requests("/webapi/login");
        QCOMPARE(seen.size(), 1);
        // A JSON text with exactly the three fields, no session token in body or header.
        QCOMPARE(seen[0].body, (js("{'email':'a@b.example','pass':'pa\\'ss','rtoken':'captcha'}")));
        QCOMPARE(seen[0].header("content-type"), std::optional<QByteArray>("application/json"));
        QVERIFY(!seen[0].header("auth"));
        // A queued signal would arrive only once events run, so without this step a count of zero
        // would prove little.
        settleEvents();
        QCOMPARE(expired.count(), 0);
        // The stored session must also survive the 401 and token_expired rows, since a failed
        // sign-in says nothing about it.
        QCOMPARE(runTask(env.stores.secure->read(u"auth_token"_qs)),
            std::optional<QString>(u"old-session"_qs));
    }

    void transportFailures_data()
    {
        QTest::addColumn<bool>("twoFactor");
        QTest::newRow("sign-in") << false;
        QTest::newRow("two-factor") << true;
    }
    void transportFailures()
    {
        QFETCH(bool, twoFactor);
        AuthRepositoryEnv env;
        env.fake.on("POST", twoFactor ? "/webapi/submit_login_2fa" : "/webapi/login").drop();
        // The two calls return different Result types, so the message is taken inside each branch
        // to give both one type.
        const QString message = twoFactor
            ? runTask(env.repository->verifyTwoFactorCode(u"lt"_qs, u"1"_qs)).leftValue().message
            : runTask(env.repository->signInWithEmailAndPassword(u"a"_qs, u"b"_qs, u"c"_qs))
                  .leftValue()
                  .message;
        QCOMPARE(message, wrong);
    }

    void verifyTwoFactorCode_data()
    {
        // The sign-in status and body columns are kept, but success carries no token here, so only
        // a failure text is compared.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Empty for a success.
        QTest::addColumn<QString>("failure");
        QTest::newRow("ok") << 200 << (js("{'status':'ok'}")) << QString();
        // This code has its own text in the two-factor call, while codes without one fall back to
        // the general message as in sign-in.
        QTest::newRow("wrong code")
            << 200 << (js("{'status':'error','error':'invalid-authenticator'}"))
            << u"Invalid 2FA code. Please try again."_qs;
        QTest::newRow("invalid_token is a plain code")
            << 200 << (js("{'status':'error','error':'invalid_token'}"))
            << u"An error occurred: invalid_token"_qs;
        // Any status but ok must fail; here it is "failed" with no code to report.
        QTest::newRow("no code") << 200 << (js("{'status':'failed'}"))
                                 << u"An error occurred: unknown_error"_qs;
        // The reply is still labelled application/json, so this exercises a body that fails to
        // parse, not a different content type.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << wrong;
        // With one value in the map, the joined message is just that value.
        QTest::newRow("500 map") << 500 << (js("{'error':'boom'}")) << u"boom"_qs;
        QTest::newRow("403") << 403 << QByteArray() << u"forbidden request. try again later"_qs;
    }
    void verifyTwoFactorCode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        AuthRepositoryEnv env;
        env.fake.on("POST", "/webapi/submit_login_2fa").replyRaw(status, body, "application/json");
        const auto result = runTask(env.repository->verifyTwoFactorCode(u"lt-1"_qs, u"123456"_qs));
        // Failures have a text in this table, so an empty column can safely mark the success row.
        if (failure.isEmpty()) {
            QVERIFY(result.isRight());
            QVERIFY(result.rightValue());
        } else {
            QVERIFY(result.isLeft());
            QCOMPARE(result.leftValue().message, failure);
        }
        const auto seen = env.fake.requests("/webapi/submit_login_2fa");
        QCOMPARE(seen.size(), 1);
        // The code is sent as a JSON string, not a number, which would lose leading zeros.
        QCOMPARE(seen[0].body, (js("{'login_token':'lt-1','activation_code':'123456'}")));
        QVERIFY(!seen[0].header("auth"));
    }

    void factoryBuildsEachUseCaseOnce()
    {
        AuthRepositoryEnv env;
        auto storage = std::make_shared<TokenStorageRepositoryImpl>(env.stores.prefs);
        UseCaseFactory factory(env.repository, storage);
        // Comparing addresses shows that the second call returns the object built by the first,
        // not an equal copy.
        QCOMPARE(&factory.signInWithEmailAndPassword(), &factory.signInWithEmailAndPassword());
        QCOMPARE(&factory.verifyTwoFactorCode(), &factory.verifyTwoFactorCode());
        QCOMPARE(&factory.saveAuthToken(), &factory.saveAuthToken());
        QCOMPARE(&factory.getAuthToken(), &factory.getAuthToken());
        QCOMPARE(&factory.removeAuthToken(), &factory.removeAuthToken());

        // Saving, reading and removing go through three separate use cases, so they agree only if
        // the factory gave them the same storage.
        runTask(factory.saveAuthToken().call(u"new"_qs));
        QCOMPARE(runTask(factory.getAuthToken().call()), std::optional<QString>(u"new"_qs));
        runTask(factory.removeAuthToken().call());
        // After removal the answer is no value at all, not an empty token.
        QCOMPARE(runTask(factory.getAuthToken().call()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAuthRepository)
#include "test_auth_repository.moc"
