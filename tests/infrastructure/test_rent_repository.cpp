/*
 * Checks RentRepository against a fake HTTP service: balances, prices and withdrawals, with the
 * bodies sent and the replies accepted or refused. Each test builds a fresh RentRepositoryEnv,
 * installs a reply and then runs one call to its end. Balance and price failures arrive as
 * RentRepositoryException with a prefix naming the call, while a withdrawal lets HttpError through
 * and returns a refusal as a value. fetchBalances also stores the user id in the preferences,
 * where getUserId reads it without a request, so the tests check when it is written and when it is
 * left alone.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {
// Members are destroyed from the last to the first, so the repository and the client go before the
// fake service and the stores they work with. Keep the repository last when adding members.
struct RentRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::unique_ptr<RentRepository> repository;

    RentRepositoryEnv()
    {
        // The hosts are redirected and the token stored before the client is made, so its very
        // first request goes to the fake service and carries tok-1.
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-1"_qs));
        dio = std::make_shared<DioClient>();
        repository = std::make_unique<RentRepository>(dio, stores.prefs);
    }
};

// Gives the text of the one exception type these calls may throw. Another type becomes a fixed
// text without the "Failed to fetch" prefix, which fails the prefix check in the calling test.
QString rentFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RentRepositoryException& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return u"<other exception>"_qs;
    }
}

// The balance is a JSON value and not a double, so a test can also build a wallet whose balance is
// a text, such as "3".
json::Value wallet(const char* name, json::Value balance)
{
    return json::Object { { "name", name }, { "balance", std::move(balance) } };
}

WithdrawRequest bitcoinWithdrawal()
{
    WithdrawRequest request;
    request.coin = u"bitcoin"_qs;
    // The amount is a text, so its trailing zeros survive: withdrawBodies expects "0.00100000" in
    // the body, where a number would come out in another form.
    request.amount = u"0.00100000"_qs;
    request.address = u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
    request.mfaCode = u"123456"_qs;
    return request;
}

// A withdrawal's answer in words, or "!" + the kind of the failure it threw.
QString withdrawOutcome(RentRepositoryEnv& env, WithdrawRequest request)
{
    try {
        const WithdrawReply reply = runTask(env.repository->withdraw(std::move(request)));
        if (reply.ok)
            return u"ok"_qs;
        // The size of details shows how much of the refusal was kept. A reply with status, error
        // and one limit reads "refused amount_too_low 3".
        return u"refused "_qs + reply.errorCode + u" "_qs
            + QString::number(static_cast<qsizetype>(reply.details.size()));
    } catch (const TaskTimeout&) {
        throw;
    } catch (const HttpError& failure) {
        return u"!"_qs + httpFailureWords(failure);
    } catch (...) {
        return u"!other"_qs;
    }
}
} // namespace

class TestRentRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void balancesAddUpByWalletName()
    {
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/balances")
            .reply(200,
                json::Object { { "status", "ok" }, { "user_id", 4711 },
                    { "wallets",
                        json::Array { wallet("bitcoin", 0.25), wallet("bitcoin", 1),
                            wallet("Bitcoin", 100), wallet("MEXAL-Blockchain", 12.5),
                            wallet("MEXAL-Blockchain", "3"), wallet("USD-Blockchain", 7),
                            json::Value("bitcoin"), json::Object { { "balance", 9 } },
                            json::Object { { "name", "USD-Blockchain" } } } } });
        // Checked before the fetch, so the id found later must come from this reply and not from
        // the preferences.
        QVERIFY(!env.repository->getUserId());

        const Balances balances = runTask(env.repository->fetchBalances());
        QCOMPARE(balances.btc, 1.25);
        QCOMPARE(balances.mexal, 12.5);
        QCOMPARE(balances.usd, 7.0);
        // The id is readable at once, as text, without another request.
        QCOMPARE(env.repository->getUserId(), std::optional<QString>(u"4711"_qs));
        QCOMPARE(env.fake.count("/webapi/balances"), 1);
        const RecordedRequest request = env.fake.requests("/webapi/balances").first();
        QCOMPARE(request.method, QByteArray("POST"));
        // The token travels twice, in the auth header and in the body, and both are checked.
        QCOMPARE(request.header("auth"), std::optional<QByteArray>("tok-1"));
        QCOMPARE(
            json::getString(*request.jsonObject(), "token"), std::optional<QString>(u"tok-1"_qs));
    }

    void balancesWithoutWallets_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The id is a text here and the number 4711 in the test above; both forms have to end up
        // as text.
        QTest::newRow("absent") << QByteArray("{\"status\":\"ok\",\"user_id\":\"u-9\"}");
        QTest::newRow("null") << QByteArray(
            "{\"status\":\"ok\",\"user_id\":\"u-9\",\"wallets\":null}");
        QTest::newRow("empty") << QByteArray(
            "{\"status\":\"ok\",\"user_id\":\"u-9\",\"wallets\":[]}");
    }
    void balancesWithoutWallets()
    {
        QFETCH(QByteArray, body);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/balances").replyRaw(200, body, "application/json");
        const Balances balances = runTask(env.repository->fetchBalances());
        QCOMPARE(balances.btc, 0.0);
        QCOMPARE(balances.mexal, 0.0);
        QCOMPARE(balances.usd, 0.0);
        QCOMPARE(env.repository->getUserId(), std::optional<QString>(u"u-9"_qs));
    }

    void aReplyWithoutAnIdKeepsTheStoredOne()
    {
        RentRepositoryEnv env;
        // Puts an id in the preferences first. The null user_id in the reply must not clear or
        // overwrite it, though the call itself succeeds.
        env.stores.prefs->setString(u"user_id"_qs, u"77"_qs);
        env.fake.on("POST", "/webapi/balances")
            .reply(200, json::Object { { "status", "ok" }, { "user_id", nullptr } });
        runTask(env.repository->fetchBalances());
        QCOMPARE(env.repository->getUserId(), std::optional<QString>(u"77"_qs));
    }

    void balancesFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contains");
        // The failing objects in this table carry a user_id, so the last check in balancesFailures
        // has something to catch: storing the id before the reply is fully checked would make it
        // fail.
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"error\",\"user_id\":5}")
                                 << u"Balances request failed."_qs;
        QTest::newRow("no status")
            << 200 << QByteArray("{\"user_id\":5}") << u"Balances request failed."_qs;
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << u"not a JSON object"_qs;
        QTest::newRow("wallets not a list")
            << 200 << QByteArray("{\"status\":\"ok\",\"wallets\":{},\"user_id\":5}")
            << u"wallets"_qs;
        QTest::newRow("server error")
            << 500 << QByteArray("{\"status\":\"ok\",\"user_id\":5}") << QString();
        QTest::newRow("session ended")
            << 200 << QByteArray("{\"error\":\"invalid_token\",\"user_id\":5}")
            << u"Your session has ended. Please sign in again."_qs;
        // Nonsense is no balance: "?" on the chips beats a figure that is a lie.
        QTest::newRow("negative balance")
            << 200
            << QByteArray("{\"status\":\"ok\",\"wallets\":[{\"name\":\"bitcoin\",\"balance\":1},"
                          "{\"name\":\"bitcoin\",\"balance\":-329069}],\"user_id\":5}")
            << u"not an amount"_qs;
        // 1e400 is beyond the largest double, about 1.8e308, so it can't be held as a finite
        // number.
        QTest::newRow("infinite balance")
            << 200
            << QByteArray("{\"status\":\"ok\",\"wallets\":[{\"name\":\"USD-Blockchain\","
                          "\"balance\":1e400}],\"user_id\":5}")
            << u"not an amount"_qs;
        // The sum has a check of its own: two balances of 9e14 make 1.8e15, and the expected words
        // are "no amount", not the "not an amount" used for a single bad balance.
        QTest::newRow("balances add up past any amount")
            << 200
            << QByteArray("{\"status\":\"ok\",\"wallets\":[{\"name\":\"MEXAL-Blockchain\","
                          "\"balance\":9e14},{\"name\":\"MEXAL-Blockchain\",\"balance\":9e14}],"
                          "\"user_id\":5}")
            << u"no amount"_qs;
    }
    void balancesFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contains);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/balances").replyRaw(status, body, "application/json");
        const QString text = rentFailure(runTaskError(env.repository->fetchBalances()));
        QVERIFY2(text.startsWith(u"Failed to fetch balances: "_qs), qPrintable(text));
        QVERIFY2(text.contains(contains), qPrintable(text));
        // A failed call stores nothing.
        QVERIFY(!env.repository->getUserId());
    }

    void prices_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<double>("btc");
        QTest::addColumn<double>("mexal");
        QTest::newRow("both") << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{"
                                            "\"bitcoin\":64000.5,\"MEXAL-Blockchain\":2}}")
                              << 64000.5 << 2.0;
        // A price that is missing, or null as in the next row, reads as 0 and the call still
        // succeeds. A caller can't tell it from a real price of 0.
        QTest::newRow("mexal missing")
            << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{\"bitcoin\":100}}") << 100.0
            << 0.0;
        QTest::newRow("null") << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{"
                                            "\"bitcoin\":null,\"MEXAL-Blockchain\":0.5}}")
                              << 0.0 << 0.5;
        QTest::newRow("tiny and large") << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{"
                                                      "\"bitcoin\":987654321.25,"
                                                      "\"MEXAL-Blockchain\":1e-9}}")
                                        << 987654321.25 << 1e-9;
    }
    void prices()
    {
        QFETCH(QByteArray, body);
        QFETCH(double, btc);
        QFETCH(double, mexal);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/coins/usd/prices").replyRaw(200, body, "application/json");
        const Prices prices = runTask(env.repository->fetchPrices());
        QCOMPARE(prices.btc, btc);
        QCOMPARE(prices.mexal, mexal);
    }

    void pricesFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contains");
        QTest::newRow("refused") << QByteArray("{\"status\":\"error\"}")
                                 << u"Prices request failed."_qs;
        // Without the prices object the call fails, although a single missing price inside it is
        // accepted.
        QTest::newRow("no prices object")
            << QByteArray("{\"status\":\"ok\"}") << u"coin_prices_in_usd"_qs;
        // A price given as text is an error, whereas a wallet balance given as text is passed over
        // in the balances. The failure names the coin's key.
        QTest::newRow("price as text")
            << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{\"bitcoin\":\"1\"}}")
            << u"bitcoin"_qs;
        QTest::newRow("infinite price")
            << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{\"bitcoin\":1e999}}")
            << u"not an amount"_qs;
        // 1e308 still fits a double, so a check for infinity alone would let it through. It is
        // refused for its size, with the coin named in the text.
        QTest::newRow("309-digit price") << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{"
                                                       "\"MEXAL-Blockchain\":1e308}}")
                                         << u"MEXAL-Blockchain"_qs;
        QTest::newRow("negative price")
            << QByteArray("{\"status\":\"ok\",\"coin_prices_in_usd\":{\"bitcoin\":-1}}")
            << u"not an amount"_qs;
    }
    void pricesFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contains);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/coins/usd/prices").replyRaw(200, body, "application/json");
        const QString text = rentFailure(runTaskError(env.repository->fetchPrices()));
        QVERIFY2(text.startsWith(u"Failed to fetch prices: "_qs), qPrintable(text));
        QVERIFY2(text.contains(contains), qPrintable(text));
    }

    void withdrawBodies_data()
    {
        QTest::addColumn<std::optional<qint64>>("network");
        QTest::addColumn<std::optional<QString>>("asset");
        QTest::addColumn<QByteArray>("body");
        // Ends in a comma and without the closing brace; each row adds its own fields and closes
        // the object. The address and code must match those in bitcoinWithdrawal().
        const QByteArray common = "{\"coin\":\"bitcoin\",\"amount\":\"0.00100000\","
                                  "\"address\":\"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4\","
                                  "\"mfa_code\":\"123456\",";
        QTest::newRow("plain") << std::optional<qint64>() << std::optional<QString>()
                               << common + "\"token\":\"tok-1\"}";
        // The optional fields stand after mfa_code and before the token, network first. One that
        // isn't set is left out, not sent as null.
        QTest::newRow("network") << std::optional<qint64>(56) << std::optional<QString>()
                                 << common + "\"evm_network_id\":56,\"token\":\"tok-1\"}";
        QTest::newRow("asset") << std::optional<qint64>() << std::optional<QString>(u"USDC"_qs)
                               << common + "\"asset\":\"USDC\",\"token\":\"tok-1\"}";
        QTest::newRow("network and asset")
            << std::optional<qint64>(1) << std::optional<QString>(u"USDT"_qs)
            << common + "\"evm_network_id\":1,\"asset\":\"USDT\",\"token\":\"tok-1\"}";
    }
    void withdrawBodies()
    {
        QFETCH(std::optional<qint64>, network);
        QFETCH(std::optional<QString>, asset);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/withdraw").reply(200, json::Object { { "status", "ok" } });
        WithdrawRequest request = bitcoinWithdrawal();
        request.evmNetworkId = network;
        request.asset = asset;
        QCOMPARE(withdrawOutcome(env, std::move(request)), u"ok"_qs);
        const QList<RecordedRequest> sent = env.fake.requests("/webapi/withdraw");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("auth"), std::optional<QByteArray>("tok-1"));
        // Compares the raw bytes with the row's body, so the order of the keys, the spacing and
        // the way the amount is written are fixed too.
        QTEST(sent.first().body, "body");
    }

    void withdrawReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ok") << 200 << QByteArray("{\"status\":\"ok\"}") << u"ok"_qs;
        // The whole refusal comes back: its limits and cool-down go into the page's text.
        QTest::newRow("refused") << 200
                                 << QByteArray("{\"status\":\"error\",\"error\":\"amount_too_low\","
                                               "\"min_withdraw_amount\":0.01}")
                                 << u"refused amount_too_low 3"_qs;
        // A refusal without a code gets unknown_error, with the one status field kept. The array
        // in the next row has no fields to keep, hence 0.
        QTest::newRow("refused without a code")
            << 200 << QByteArray("{\"status\":\"error\"}") << u"refused unknown_error 1"_qs;
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << u"refused unknown_error 0"_qs;
        // The body says ok but the status is 500, and the status wins. The answer is a thrown
        // HttpError and not a refusal.
        QTest::newRow("error status")
            << 500 << QByteArray("{\"status\":\"ok\"}") << u"!badResponse"_qs;
        // The same kind as the 500 above, but with session_expired added, which lets a caller tell
        // an ended session from a server error even though the reply came with status 200.
        QTest::newRow("session ended") << 200 << QByteArray("{\"error\":\"invalid_token\"}")
                                       << u"!badResponse session_expired"_qs;
    }
    void withdrawReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/withdraw").replyRaw(status, body, "application/json");
        QTEST(withdrawOutcome(env, bitcoinWithdrawal()), "outcome");
        // One request for each row, the failing ones included: a withdrawal must not be repeated,
        // since a second one could pay out twice.
        QCOMPARE(env.fake.count("/webapi/withdraw"), 1);
    }

    // The service took the request and the reply was lost: the caller learns the coins may have
    // left, and nothing sends it again.
    void withdrawLostReply()
    {
        RentRepositoryEnv env;
        env.fake.on("POST", "/webapi/withdraw").drop();
        // The word "reached" sets this failure apart from a bare connection error: the request got
        // to the service, so the outcome is open.
        QCOMPARE(withdrawOutcome(env, bitcoinWithdrawal()), u"!connectionError reached"_qs);
        QCOMPARE(env.fake.count("/webapi/withdraw"), 1);
    }
};

// These tests need an event loop for the coroutines and the fake service but no window, so the
// GUI-less main is enough.
QTEST_GUILESS_MAIN(TestRentRepository)
#include "test_rent_repository.moc"
