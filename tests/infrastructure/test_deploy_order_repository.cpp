/*
 * Tests how an order to rent a server is sent and how the reply is read, against a fake HTTP
 * service in place of the real hosts. Every test builds a fresh environment, scripts the fake's
 * answer for /webapi/create_order, places an order through the repository and compares the outcome
 * as a short text. The fake also records the requests, which lets the tests check the exact body
 * and that an order goes out just once, even when the reply is lost.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/deploy_order_repository.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {
// Members are destroyed in reverse order, so the repository and the environment's hold on the
// client go before the fake service and the stores they work with.
struct DeployOrderRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::unique_ptr<DeployOrderRepository> repository;

    DeployOrderRepositoryEnv()
    {
        // The hosts are redirected and the token is stored before the client exists, so both are
        // in place whenever it first needs them. The token tok-1 returns in the expected header
        // and body.
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-1"_qs));
        dio = std::make_shared<DioClient>();
        repository = std::make_unique<DeployOrderRepository>(dio);
    }
};

DeployOrder onDemandOrder()
{
    DeployOrder order;
    order.serverId = 812;
    order.currency = u"bitcoin"_qs;
    order.image = u"img/app:1"_qs;
    // Ports and variables are deliberately out of sorted order, 8888 before 22 and B before A, so
    // that the body test notices if they get rearranged.
    order.ports = { { u"8888"_qs, u"http"_qs }, { u"22"_qs, u"tcp"_qs } };
    order.env = { { u"B"_qs, u"2"_qs }, { u"A"_qs, u"pass word"_qs } };
    order.requiredPrice = 0.25;
    order.idempotencyKey = u"key-7"_qs;
    return order;
}

// The bid is what makes it a spot order. Required price and idempotency key stay set, yet the
// expected spot bodies contain neither.
DeployOrder spotOrder()
{
    DeployOrder order = onDemandOrder();
    order.spotBid = 1.5;
    return order;
}

// The outcome in words: its kind, the code and the new price.
QString placeOutcome(DeployOrderRepositoryEnv& env, DeployOrder order)
{
    try {
        // Refusals and price changes come back as an outcome, while a reply that cannot be
        // understood arrives as an exception. The latter is marked with "!" in the text.
        const DeployOrderOutcome outcome = runTask(env.repository->createOrder(std::move(order)));
        // In the order of DeployOrderOutcome::Kind.
        static const char* const kinds[]
            = { "placed", "unverified", "price changed", "refused", "unknown" };
        // The kind serves as an index, so a change in the enumeration's order must be repeated in
        // this list.
        QString text = QString::fromLatin1(kinds[static_cast<int>(outcome.kind)]);
        if (!outcome.code.isEmpty())
            text += u' ' + outcome.code;
        if (outcome.newPrice)
            text += u" @" + QString::number(*outcome.newPrice);
        return text;
    } catch (const TaskTimeout&) {
        // Passed on before the general handler could turn it into text, so a task that hangs is
        // not mistaken for an outcome.
        throw;
    } catch (const DeployOrderException& failure) {
        return u"!"_qs + failure.text();
    } catch (const std::exception& failure) {
        return u"!other "_qs + QString::fromUtf8(failure.what());
    }
}
} // namespace

class TestDeployOrderRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    // With status 200 the body decides: "completed" is placed, the code price_not_matching is a
    // price change, and an object with neither of these nor "unverified" is refused.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        const auto row = [](const char* name, int status, const char* body, const char* outcome) {
            QTest::newRow(name) << status << QByteArray(body) << QString::fromUtf8(outcome);
        };
        row("completed", 200, R"({"status":"completed","order_id":5})", "placed");
        row("unverified", 200, R"({"status":"unverified"})", "unverified");
        row("price changed", 200,
            R"({"status":"error","error":"price_not_matching","new_price":0.31})",
            "price changed price_not_matching @0.31");
        row("price changed without a price", 200, R"({"error":"price_not_matching"})",
            "price changed price_not_matching");
        // The new price counts only as a JSON number. Given as text it is left out, as if it were
        // missing.
        row("price changed with a price as text", 200,
            R"({"error":"price_not_matching","new_price":"0.31"})",
            "price changed price_not_matching");
        row("refused", 200, R"({"status":"error","error":"not_enough_balance"})",
            "refused not_enough_balance");
        row("refused without a code", 200, R"({"status":"error"})", "refused Unknown error");
        row("ok is no order", 200, R"({"status":"ok"})", "refused Unknown error");
        row("not an object", 200, "[]", "!Unexpected server response");
        row("not JSON", 200, "created", "!Unexpected server response");
        // An error status is a refusal even when its code asks for a new price.
        row("error status", 400, R"({"error":"price_not_matching","new_price":0.31})",
            "refused price_not_matching");
        // With an error status a body that is not JSON is still a refusal with a general text,
        // whereas with 200 it raises the exception above.
        row("error status without a code", 502, "Bad gateway", "refused Request failed");
        row("session ended", 200, R"({"error":"invalid_token"})", "refused invalid_token");
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        DeployOrderRepositoryEnv env;
        // The content type says JSON even for the bodies that are not, so the body itself has to
        // be examined.
        env.fake.on("POST", "/webapi/create_order").replyRaw(status, body, "application/json");
        QTEST(placeOutcome(env, onDemandOrder()), "outcome");
        QCOMPARE(env.fake.count("/webapi/create_order"), 1);
    }

    void bodies_data()
    {
        QTest::addColumn<bool>("spot");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("body");
        // The bodies are compared as bytes, so the order of the keys and the form of the numbers
        // are part of the expectation.
        const QByteArray common = R"({"currency":"bitcoin","image":"img/app:1",)"
                                  R"("ports":{"8888":"http","22":"tcp"},)"
                                  R"("env":{"B":"2","A":"pass word"},)";
        QTest::newRow("on demand") << false << QString()
                                   << common
                + R"("type":"on-demand","renting_server":812,"required_price":0.25,)"
                  R"("remember_password":false,"idempotency_key":"key-7","token":"tok-1"})";
        // The command key appears only when there is a command. It comes after the fixed fields
        // and before the token, which is last.
        QTest::newRow("on demand with a command") << false << u"run.sh"_qs
                                                  << common
                + R"("type":"on-demand","renting_server":812,"required_price":0.25,)"
                  R"("remember_password":false,"idempotency_key":"key-7","command":"run.sh",)"
                  R"("token":"tok-1"})";
        // A spot order sends its bid as spotprice in place of required_price, and no idempotency
        // key.
        QTest::newRow("spot") << true << QString()
                              << common
                + R"("type":"spot","renting_server":812,"spotprice":1.5,)"
                  R"("remember_password":false,"token":"tok-1"})";
        QTest::newRow("spot with a command") << true << u"run.sh"_qs
                                             << common
                + R"("type":"spot","renting_server":812,"spotprice":1.5,)"
                  R"("remember_password":false,"command":"run.sh","token":"tok-1"})";
    }
    void bodies()
    {
        QFETCH(bool, spot);
        QFETCH(QString, command);
        DeployOrderRepositoryEnv env;
        env.fake.on("POST", "/webapi/create_order")
            .reply(200, json::Object { { "status", "completed" } });
        DeployOrder order = spot ? spotOrder() : onDemandOrder();
        order.command = command;
        QCOMPARE(placeOutcome(env, std::move(order)), u"placed"_qs);
        const QList<RecordedRequest> sent = env.fake.requests("/webapi/create_order");
        QCOMPARE(sent.size(), 1);
        // The token travels twice, in this header and in the body.
        QCOMPARE(sent.first().header("auth"), std::optional<QByteArray>("tok-1"));
        QTEST(sent.first().body, "body");
    }

    // The order reached the service and the reply was lost: the outcome is unknown and the order
    // is not sent again.
    void lostReply_data()
    {
        QTest::addColumn<bool>("spot");
        QTest::newRow("on demand") << false;
        QTest::newRow("spot") << true;
    }
    void lostReply()
    {
        QFETCH(bool, spot);
        DeployOrderRepositoryEnv env;
        env.fake.on("POST", "/webapi/create_order").drop();
        QCOMPARE(placeOutcome(env, spot ? spotOrder() : onDemandOrder()), u"unknown"_qs);
        // A second request could place a second order, and for a spot order the body has no
        // idempotency key by which a repeat could be recognised.
        QCOMPARE(env.fake.count("/webapi/create_order"), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeployOrderRepository)
#include "test_deploy_order_repository.moc"
