/*
 * Runs the onboarding repository, with its real web client and token storage, against a scripted
 * fake service. Each test builds its own environment, which stores a session token, points the
 * service hosts at the fake and scripts default answers; the test then replaces the answer it
 * cares about and starts a fetch. The auth fetch reports trouble as an exception with a text for
 * the user, while the limits fetch hides trouble behind default values. The recorded requests are
 * checked as well, since what is sent, or not sent, is part of the contract.
 */
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/hiveos_onboarding_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {

const QString authPath = QStringLiteral("/webapi/user_mass_onboarding_auth");
const QString configPath = QStringLiteral("/webapi/marketplace_config");
const QString pricesPath = QStringLiteral("/webapi/coins/usd/prices");

struct HiveosOnboardingRepositoryEnv {
    // Members are destroyed in reverse order, so the repository is released while the stores and
    // the fake service it was set up with still exist.
    TempStores stores;
    FakeService fake;
    std::shared_ptr<HiveosOnboardingRepositoryImpl> repo;

    // A null token stores nothing, whereas an empty but non-null one is written as an empty entry;
    // noTokenSendsNothing needs both states.
    explicit HiveosOnboardingRepositoryEnv(const QString& token = u"tok-hive"_qs)
    {
        fake.pointServiceHostsHere();
        if (!token.isNull())
            runTask(stores.secure->write(u"auth_token"_qs, token));
        repo = std::make_shared<HiveosOnboardingRepositoryImpl>(std::make_shared<WebApiDioClient>(),
            std::make_shared<TokenStorageRepositoryImpl>(stores.prefs, stores.secure));
        // These defaults let a test script just the endpoint it is about. Scripting the same path
        // again in a test takes the place of the answer given here.
        fake.on("GET", configPath).reply(200, jsValue("{}"));
        fake.on("POST", pricesPath)
            .reply(200, jsValue("{'status':'ok','coin_prices_in_usd':{'MEXAL-Blockchain':0.02}}"));
    }

    // Turns the expected exception into its message. Other exception types pass through, and a
    // fetch that succeeds yields a text that matches no expected message, so the comparison fails
    // with a readable reason.
    QString authFailure()
    {
        try {
            runTask(repo->fetchOnboardingAuth());
        } catch (const HiveosOnboardingException& error) {
            return error.message();
        }
        return QStringLiteral("(no failure)");
    }
};

} // namespace

class TestHiveosOnboardingRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void authSent()
    {
        HiveosOnboardingRepositoryEnv env;
        // The status says "error" while the auth text is present: a usable text is enough, and the
        // status does not overrule it.
        env.fake.on("POST", authPath)
            .reply(200, jsValue("{'status':'error','mass_onboarding_auth':'auth-xyz'}"));
        QCOMPARE(runTask(env.repo->fetchOnboardingAuth()), u"auth-xyz"_qs);
        const RecordedRequest sent = env.fake.requests(authPath).last();
        // The comparison is on exact bytes: the token travels in the JSON body and is the sole
        // member, and no "auth" header repeats it.
        QCOMPARE(sent.body, QByteArray("{\"token\":\"tok-hive\"}"));
        QVERIFY(!sent.header("auth"));
    }

    void authFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString generic = u"Failed to load onboarding auth, please try again."_qs;
        QTest::newRow("incomplete") << 200 << QByteArray("{'error':'incomplete_data'}")
                                    << u"Missing required information."_qs;
        // A known error code picks the message even when the status claims "ok".
        QTest::newRow("database") << 200 << QByteArray("{'status':'ok','error':'database_error'}")
                                  << u"Server error, please try again later."_qs;
        QTest::newRow("empty auth")
            << 200 << QByteArray("{'mass_onboarding_auth':'','error':'x'}") << generic;
        // The number 5 is not converted to the text "5"; a value of another type counts as no auth
        // at all.
        QTest::newRow("auth not a text")
            << 200 << QByteArray("{'mass_onboarding_auth':5}") << generic;
        QTest::newRow("no error") << 200 << QByteArray("{}") << generic;
        QTest::newRow("not an object") << 200 << QByteArray("'auth'") << generic;
        // The body would be usable by itself, so this row shows that a failing HTTP status wins
        // over the body.
        QTest::newRow("error status")
            << 500 << QByteArray("{'mass_onboarding_auth':'a'}") << generic;
        // A session refused by the service gets the general text here, unlike a token missing on
        // this side, which asks the user to sign in.
        QTest::newRow("session ended") << 200 << QByteArray("{'error':'token_expired'}") << generic;
    }
    void authFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        HiveosOnboardingRepositoryEnv env;
        env.fake.on("POST", authPath).reply(status, jsValue(body.constData()));
        QCOMPARE(env.authFailure(), message);
    }

    void noTokenSendsNothing_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("empty") << u""_qs;
    }
    void noTokenSendsNothing()
    {
        QFETCH(QString, token);
        HiveosOnboardingRepositoryEnv env(token);
        QCOMPARE(env.authFailure(), u"Your session has expired, please sign in."_qs);
        // The count covers all paths, so the missing token is noticed before anything goes out.
        QCOMPARE(env.fake.requests().size(), 0);
    }

    void limitsRead()
    {
        HiveosOnboardingRepositoryEnv env;
        env.fake.on("GET", configPath)
            .reply(200,
                jsValue("{'pricing_limits':{'USD-Blockchain':{'min':1,'max':50}},'mrl':{'min':12,"
                        "'max':2160}}"));
        const HiveosOnboardingLimits limits = runTask(env.repo->fetchLimits());
        // The fields are the lowest and highest price (1, 50), the lowest and highest mrl (12,
        // 2160) and the coin price, 0.02, which comes from the environment's default prices
        // answer.
        QCOMPARE(limits, (HiveosOnboardingLimits { 1, 50, 12, 2160, 0.02 }));
        const RecordedRequest get = env.fake.requests(configPath).last();
        QVERIFY(get.body.isEmpty());
        QVERIFY(!get.header("auth"));
        const RecordedRequest prices = env.fake.requests(pricesPath).last();
        QVERIFY(prices.body.isEmpty());
    }

    void limitsFallBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("priceRequests");
        // One value of the wrong type spoils the whole config: the valid max of 100 is dropped too
        // and the result equals a default-constructed limits object.
        QTest::newRow("numeric text") << 200 << QByteArray("{'mrl':{'min':'6','max':100}}") << 0;
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << 0;
        QTest::newRow("transport failure") << 500 << QByteArray("{}") << 0;
    }
    void limitsFallBack()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, config);
        QFETCH(int, priceRequests);
        HiveosOnboardingRepositoryEnv env;
        env.fake.on("GET", configPath).reply(status, jsValue(config.constData()));
        QCOMPARE(runTask(env.repo->fetchLimits()), HiveosOnboardingLimits {});
        // Zero requests here means that a config that could not be used ends the fetch before the
        // prices are asked for.
        QCOMPARE(env.fake.count(pricesPath), priceRequests);
    }

    void mexalPriceFallsBackToZero_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("prices");
        QTest::newRow("absent") << 200 << QByteArray("{'coin_prices_in_usd':{}}");
        QTest::newRow("text") << 200
                              << QByteArray("{'coin_prices_in_usd':{'MEXAL-Blockchain':'1'}}");
        QTest::newRow("not an object") << 200 << QByteArray("7");
        QTest::newRow("failure") << 503 << QByteArray("{}");
    }
    void mexalPriceFallsBackToZero()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, prices);
        HiveosOnboardingRepositoryEnv env;
        // Just one limit is given, so the config is accepted although its other members are
        // absent.
        env.fake.on("GET", configPath).reply(200, jsValue("{'mrl':{'min':8}}"));
        env.fake.on("POST", pricesPath).reply(status, jsValue(prices.constData()));
        const HiveosOnboardingLimits limits = runTask(env.repo->fetchLimits());
        // Finding 8 proves the config survived the failed price lookup; without this check a full
        // fall back to defaults could pass for a price fall back.
        QCOMPARE(limits.minMrl, 8);
        QCOMPARE(limits.mexalUsdPrice, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestHiveosOnboardingRepository)
#include "test_hiveos_onboarding_repository.moc"
