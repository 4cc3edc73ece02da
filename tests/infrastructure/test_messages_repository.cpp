#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

#include <limits>

namespace {
struct Env {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;

    explicit Env(bool withToken = true)
    {
        fake.pointServiceHostsHere();
        if (withToken)
            runTask(stores.secure->write(u"auth_token"_qs, u"tok-7"_qs));
        dio = std::make_shared<DioClient>();
    }
    qint64 unread() { return runTask(MessagesRepository(dio).fetchUnreadCount()); }
};

// Conversations with unread counts 2, 0, 5 and -3: their positive sum is 7.
json::Value conversations()
{
    json::Array list;
    for (const qint64 unread : { 2, 0, 5, -3 })
        list.push_back(json::Object { { "order_id", 10 + unread }, { "unread_count", unread } });
    list.push_back(json::Value("not a conversation"));
    return json::Object { { "status", "ok" }, { "conversations", std::move(list) } };
}
} // namespace

class TestMessagesRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void countFromTheReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("count");
        QTest::newRow("count") << QByteArray("{\"status\":\"ok\",\"unread_count\":12}")
                               << qint64(12);
        QTest::newRow("fraction truncated")
            << QByteArray("{\"status\":\"ok\",\"unread_count\":3.9}") << qint64(3);
        QTest::newRow("absent") << QByteArray("{\"status\":\"ok\"}") << qint64(0);
        QTest::newRow("null") << QByteArray("{\"status\":\"ok\",\"unread_count\":null}")
                              << qint64(0);
        QTest::newRow("negative") << QByteArray("{\"status\":\"ok\",\"unread_count\":-4}")
                                  << qint64(0);
    }
    void countFromTheReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, count);
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .replyRaw(200, body, "application/json");
        env.fake.on("POST", "/webapi/messages/conversations").reply(200, conversations());
        QCOMPARE(env.unread(), count);
        // A success never asks for the conversations.
        QCOMPARE(env.fake.count("/webapi/messages/conversations"), 0);
        const RecordedRequest request = env.fake.requests("/webapi/messages/unread_count").first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, QByteArray("{\"token\":\"tok-7\"}"));
    }

    void fallsBackToTheConversations_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("count as text")
            << 200 << QByteArray("{\"status\":\"ok\",\"unread_count\":\"4\"}");
        QTest::newRow("other status")
            << 200 << QByteArray("{\"status\":\"error\",\"unread_count\":4}");
        QTest::newRow("not an object") << 200 << QByteArray("[4]");
        QTest::newRow("not JSON") << 200 << QByteArray("four");
        QTest::newRow("server error")
            << 503 << QByteArray("{\"status\":\"ok\",\"unread_count\":4}");
    }
    void fallsBackToTheConversations()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .replyRaw(status, body, "application/json");
        env.fake.on("POST", "/webapi/messages/conversations").reply(200, conversations());
        QCOMPARE(env.unread(), qint64(7));
        const RecordedRequest fallback
            = env.fake.requests("/webapi/messages/conversations").first();
        QCOMPARE(fallback.body, QByteArray("{\"token\":\"tok-7\"}"));
    }

    // Counts the service sends near the integer limit add up to the limit, not round to negative.
    void hugeCountsSaturate()
    {
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .replyRaw(200, "four", "application/json");
        json::Array list;
        for (const qint64 unread : { std::numeric_limits<qint64>::max(), qint64(2), qint64(3) })
            list.push_back(json::Object { { "order_id", 1 }, { "unread_count", unread } });
        env.fake.on("POST", "/webapi/messages/conversations")
            .reply(200, json::Object { { "status", "ok" }, { "conversations", std::move(list) } });
        QCOMPARE(env.unread(), std::numeric_limits<qint64>::max());
    }

    void aDroppedConnectionFallsBackToo()
    {
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count").drop();
        env.fake.on("POST", "/webapi/messages/conversations").reply(200, conversations());
        QCOMPARE(env.unread(), qint64(7));
    }

    void bothFailingGivesZero_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"error\"}");
        QTest::newRow("conversations not a list")
            << 200 << QByteArray("{\"status\":\"ok\",\"conversations\":{}}");
        QTest::newRow("unread count as text")
            << 200
            << QByteArray("{\"status\":\"ok\",\"conversations\":[{\"unread_count\":\"3\"}]}");
        QTest::newRow("message time as text") << 200
                                              << QByteArray("{\"status\":\"ok\",\"conversations\":["
                                                            "{\"unread_count\":3,\"last_message\":"
                                                            "{\"created_at\":\"5\"}}]}");
        QTest::newRow("server error") << 500 << QByteArray("{}");
    }
    void bothFailingGivesZero()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count").reply(500);
        env.fake.on("POST", "/webapi/messages/conversations")
            .replyRaw(status, body, "application/json");
        QCOMPARE(env.unread(), qint64(0));
        QCOMPARE(env.fake.count("/webapi/messages/conversations"), 1);
    }

    void conversationsWithoutAList()
    {
        Env env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "no" } });
        env.fake.on("POST", "/webapi/messages/conversations")
            .reply(200, json::Object { { "status", "ok" }, { "conversations", nullptr } });
        QCOMPARE(env.unread(), qint64(0));
    }

    void withoutTokenTheBodyCarriesNull()
    {
        Env env(false);
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 1 } });
        QCOMPARE(env.unread(), qint64(1));
        QCOMPARE(env.fake.requests("/webapi/messages/unread_count").first().body,
            QByteArray("{\"token\":null}"));
    }

    void anUnreadableTokenStoreFailsTheCall()
    {
        Env env;
        env.stores.secure->setFailing(true);
        QVERIFY(runTaskError(MessagesRepository(env.dio).fetchUnreadCount()) != nullptr);
        QCOMPARE(env.fake.count("/webapi/messages/unread_count"), 0);
    }
};

QTEST_GUILESS_MAIN(TestMessagesRepository)
#include "test_messages_repository.moc"
