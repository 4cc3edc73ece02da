/*
 * Runs a messages repository against a local fake HTTP service and checks the requests it sends,
 * the values it reads back and the failures it raises. A test scripts replies on the fake first,
 * then drives a coroutine to completion with runTask and compares the result or the recorded
 * request. The unread count turns bad replies into a fallback and finally into zero, whereas the
 * inbox, thread, template and send calls report failure to the caller, which messagesFailure
 * flattens into comparable text. Each test builds its own environment where it needs one, so
 * scripted replies and stored tokens do not carry over in its fixtures.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/messages_env.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

#include <limits>

namespace {
// Members are destroyed in reverse order, so this struct drops its hold on the client before the
// fake service and the stores go away. Keep the stores first and the client last.
struct MessagesRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;

    // The hosts are redirected and the token stored before the client is created, so the client
    // never exists in a half-prepared environment. Passing false leaves the token unwritten, which
    // is how the null token case is set up.
    explicit MessagesRepositoryEnv(bool withToken = true)
    {
        fake.pointServiceHostsHere();
        if (withToken)
            runTask(stores.secure->write(u"auth_token"_qs, u"tok-7"_qs));
        dio = std::make_shared<DioClient>();
    }
    // The temporary repository lives until the end of the full expression, and runTask has
    // returned by then, so the coroutine never outlives the object it runs on.
    qint64 unread() { return runTask(MessagesRepository(dio).fetchUnreadCount()); }
};

// Conversations with unread counts 2, 0, 5 and -3: their positive sum is 7.
json::Value conversations()
{
    json::Array list;
    // The order ids come out as 12, 10, 15 and 7, all different, so no entry can stand in for
    // another. If the -3 were added in, the sum would be 4 instead of 7.
    for (const qint64 unread : { 2, 0, 5, -3 })
        list.push_back(json::Object { { "order_id", 10 + unread }, { "unread_count", unread } });
    // A list element that is not an object has to be passed over without spoiling the sum of the
    // others.
    list.push_back(json::Value("not a conversation"));
    return json::Object { { "status", "ok" }, { "conversations", std::move(list) } };
}

// Reduces a list to its ids so that one comparison checks membership, order and the absence of
// duplicates together.
QList<qint64> orderIds(const QList<Conversation>& entries)
{
    QList<qint64> ids;
    for (const Conversation& entry : entries)
        ids.append(entry.orderId);
    return ids;
}

// An empty lastAt leaves lastMessage unset, which is not the same as a message at time 0: the sort
// places entries without a time after those with one.
Conversation entry(qint64 orderId, bool conversation, std::optional<qint64> lastAt)
{
    Conversation made;
    made.orderId = orderId;
    made.hasConversation = conversation;
    if (lastAt)
        made.lastMessage = MessagePreview { {}, MessageRole::renter, *lastAt };
    return made;
}

// Runs the task, discards its value and turns the outcome into a string. The prefix tells the
// kinds apart: "send:" plus the error code for a refused send, the bare text for an AppException,
// "other:" for remaining standard exceptions such as a reply of the wrong type. Handlers are tried
// from top to bottom, so the specific ones must stay above std::exception.
template <typename T> QString messagesFailure(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const SendMessageException& e) {
        return u"send:"_qs + e.error;
    } catch (const AppException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return u"other:"_qs + QString::fromUtf8(e.what());
    }
    return u"no failure"_qs;
}
} // namespace

// Lets a list of conversations travel through a test data column. The macro specializes a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Conversation>)

class TestMessagesRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init() before each test function and again before each data row, so events are
    // settled between rows as well as between functions.
    void init() { settleEvents(); }

    void countFromTheReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("count");
        QTest::newRow("count") << QByteArray("{\"status\":\"ok\",\"unread_count\":12}")
                               << qint64(12);
        // The fraction is cut off, not rounded: 3.9 gives 3, where rounding would give 4.
        QTest::newRow("fraction truncated")
            << QByteArray("{\"status\":\"ok\",\"unread_count\":3.9}") << qint64(3);
        // With status ok, a missing or null count is a valid answer of zero, not a reason to fall
        // back. Falling back would give 7 from the scripted conversations.
        QTest::newRow("absent") << QByteArray("{\"status\":\"ok\"}") << qint64(0);
        QTest::newRow("null") << QByteArray("{\"status\":\"ok\",\"unread_count\":null}")
                              << qint64(0);
        // A negative count is raised to zero, so callers never see -4.
        QTest::newRow("negative") << QByteArray("{\"status\":\"ok\",\"unread_count\":-4}")
                                  << qint64(0);
    }
    void countFromTheReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, count);
        MessagesRepositoryEnv env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .replyRaw(200, body, "application/json");
        // This route is scripted although it must stay unused: a mistaken fallback then shows up
        // as a count of 7 and as a recorded request.
        env.fake.on("POST", "/webapi/messages/conversations").reply(200, conversations());
        QCOMPARE(env.unread(), count);
        // A success never asks for the conversations.
        QCOMPARE(env.fake.count("/webapi/messages/conversations"), 0);
        const RecordedRequest request = env.fake.requests("/webapi/messages/unread_count").first();
        QCOMPARE(request.method, QByteArray("POST"));
        // Comparing the exact bytes also proves that nothing besides the token is sent.
        QCOMPARE(request.body, QByteArray("{\"token\":\"tok-7\"}"));
    }

    // The replies here offer a 4 in some form or no number at all, while the conversations add up
    // to 7, so the result shows which source was used.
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
        // The body would be acceptable with a 200, so it is the HTTP status alone that triggers
        // the fallback.
        QTest::newRow("server error")
            << 503 << QByteArray("{\"status\":\"ok\",\"unread_count\":4}");
    }
    void fallsBackToTheConversations()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        MessagesRepositoryEnv env;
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
        // The first reply is not JSON, which forces the count to come from the conversations.
        MessagesRepositoryEnv env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .replyRaw(200, "four", "application/json");
        json::Array list;
        // The largest value comes first, so the sum passes the limit at the 2 and must stay there
        // when the 3 follows. Plain signed addition would overflow, which is undefined in C++. The
        // entries share an order id and are still added up: if the last one replaced the others,
        // as in the inbox, the answer would be 3.
        for (const qint64 unread : { std::numeric_limits<qint64>::max(), qint64(2), qint64(3) })
            list.push_back(json::Object { { "order_id", 1 }, { "unread_count", unread } });
        env.fake.on("POST", "/webapi/messages/conversations")
            .reply(200, json::Object { { "status", "ok" }, { "conversations", std::move(list) } });
        QCOMPARE(env.unread(), std::numeric_limits<qint64>::max());
    }

    void aDroppedConnectionFallsBackToo()
    {
        MessagesRepositoryEnv env;
        // Here no HTTP reply arrives at all, so the fallback has to cover a transport error as
        // well as a reply that cannot be used.
        env.fake.on("POST", "/webapi/messages/unread_count").drop();
        env.fake.on("POST", "/webapi/messages/conversations").reply(200, conversations());
        QCOMPARE(env.unread(), qint64(7));
    }

    // When the fallback fails too, the error is swallowed and the count is zero. Unlike an element
    // that is not an object, which is skipped, an object with a field of the wrong type fails the
    // whole list.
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
        // The unread count of 3 is readable, but the text in created_at fails the read of the
        // list, so the expected answer is 0 and not 3.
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
        MessagesRepositoryEnv env;
        env.fake.on("POST", "/webapi/messages/unread_count").reply(500);
        env.fake.on("POST", "/webapi/messages/conversations")
            .replyRaw(status, body, "application/json");
        QCOMPARE(env.unread(), qint64(0));
        // Exactly one request shows that the fallback was tried and that its failure was not
        // retried.
        QCOMPARE(env.fake.count("/webapi/messages/conversations"), 1);
    }

    void conversationsWithoutAList()
    {
        MessagesRepositoryEnv env;
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "no" } });
        // A null list under status ok counts as having no conversations, so the sum is zero.
        env.fake.on("POST", "/webapi/messages/conversations")
            .reply(200, json::Object { { "status", "ok" }, { "conversations", nullptr } });
        QCOMPARE(env.unread(), qint64(0));
    }

    // A missing token does not stop the call: the request still goes out with the token key
    // present and null, and the reply is used as usual.
    void withoutTokenTheBodyCarriesNull()
    {
        MessagesRepositoryEnv env(false);
        env.fake.on("POST", "/webapi/messages/unread_count")
            .reply(200, json::Object { { "status", "ok" }, { "unread_count", 1 } });
        QCOMPARE(env.unread(), qint64(1));
        QCOMPARE(env.fake.requests("/webapi/messages/unread_count").first().body,
            QByteArray("{\"token\":null}"));
    }

    void anUnreadableTokenStoreFailsTheCall()
    {
        MessagesRepositoryEnv env;
        // The store may only start failing after the environment is built, because the constructor
        // writes the token through the same store.
        env.stores.secure->setFailing(true);
        // A failing token store is the one case here where the unread count raises an error
        // instead of answering zero, and it does so before any request for the count is sent.
        QVERIFY(runTaskError(MessagesRepository(env.dio).fetchUnreadCount()) != nullptr);
        QCOMPARE(env.fake.count("/webapi/messages/unread_count"), 0);
    }

    void inboxMergesAndSorts()
    {
        MessagesEnv env;
        // Order 1 appears twice and the later entry wins, so it sorts by time 30 ahead of order 3
        // at time 20. Had the earlier entry at time 10 been kept, order 3 would lead. Order 2 has
        // no message time and follows them.
        env.serve("conversations",
            "{'status':'ok','conversations':[{'order_id':1,'last_message':{'created_at':10}},"
            "{'order_id':2,'unread_count':1},'skipped',"
            "{'order_id':1,'last_message':{'created_at':30},'unread_count':4},"
            "{'order_id':3,'last_message':{'created_at':20}}]}");
        // Orders 9 and 8 are added after the conversations, larger id first. Order 2 is already a
        // conversation, so its entry here is dropped along with its ended status, and the bare 7
        // is skipped.
        env.serve("messageable_orders",
            "{'status':'ok','orders':[{'order_id':9},{'order_id':2,'status':'ended'},7,"
            "{'order_id':8}]}");
        const QList<Conversation> inbox = runTask(env.repository->fetchInbox());
        QCOMPARE(orderIds(inbox), (QList<qint64> { 1, 3, 2, 9, 8 }));
        // The later conversation of order 1 replaced the earlier; order 2 stays a conversation.
        QCOMPARE(inbox[0].unreadCount, qint64(4));
        QVERIFY(inbox[2].hasConversation);
        QVERIFY(!inbox[2].isEnded);
        QVERIFY(!inbox[3].hasConversation);
        QCOMPARE(env.sent("messageable_orders"), QByteArray("{\"token\":\"tok-MSG-1\"}"));
    }

    // The failure column selects the check: empty means success with order 1 alone, "read" a
    // standard exception outside the app's own type, "transport" an error that is neither a
    // refusal nor a success, and other text must match exactly.
    void inboxFailures_data()
    {
        QTest::addColumn<QByteArray>("conversations");
        QTest::addColumn<int>("ordersStatus");
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<QString>("failure");
        const QByteArray ok("{'status':'ok','conversations':[{'order_id':1}]}");
        // The refused reply still lists order 5, which must not reach the inbox. Refused orders
        // are tolerated, while refused conversations fail the whole call.
        QTest::newRow("orders refused add nothing")
            << ok << 200 << QByteArray("{'status':'error','orders':[{'order_id':5}]}") << QString();
        QTest::newRow("orders not an object add nothing")
            << ok << 200 << QByteArray("[1]") << QString();
        QTest::newRow("orders transport error fails")
            << ok << 500 << QByteArray("{}") << u"transport"_qs;
        // Once the status is ok, a wrong type in place of the list is an error, unlike a reply
        // that is refused or is not an object.
        QTest::newRow("orders not a list fails")
            << ok << 200 << QByteArray("{'status':'ok','orders':{}}") << u"read"_qs;
        QTest::newRow("conversations refused")
            << QByteArray("{'status':'error'}") << 200 << QByteArray("{'status':'ok'}")
            << u"Failed to load conversations"_qs;
        QTest::newRow("a bad time fails")
            << QByteArray("{'status':'ok','conversations':[{'last_message':{'created_at':'5'}}]}")
            << 200 << QByteArray("{'status':'ok'}") << u"read"_qs;
    }
    void inboxFailures()
    {
        QFETCH(QByteArray, conversations);
        QFETCH(int, ordersStatus);
        QFETCH(QByteArray, orders);
        QFETCH(QString, failure);
        MessagesEnv env;
        env.serve("conversations", conversations.constData());
        env.serve("messageable_orders", orders.constData(), ordersStatus);
        if (failure.isEmpty()) {
            QCOMPARE(orderIds(runTask(env.repository->fetchInbox())), QList<qint64> { 1 });
            return;
        }
        const QString text = messagesFailure(env.repository->fetchInbox());
        if (failure == u"read"_qs)
            QVERIFY2(text.startsWith(u"other:"_qs), qPrintable(text));
        else if (failure == u"transport"_qs)
            QVERIFY2(!text.startsWith(u"Failed"_qs) && text != u"no failure"_qs, qPrintable(text));
        else
            QCOMPARE(text, failure);
    }

    // The pairwise rule ranks these in a cycle; the key order gives one answer for every
    // arrangement of the same entries.
    void sortIsAConsistentOrder_data()
    {
        QTest::addColumn<QList<Conversation>>("entries");
        QTest::addColumn<QList<qint64>>("expected");
        // Comparing times when both entries have one, and ids otherwise, would put 1 before 3 (100
        // over 50), 3 before 2 and 2 before 1, which is a cycle. Ranking timed entries ahead of
        // untimed ones breaks it and gives 1, 3, 2.
        QTest::newRow("cycle of three")
            << QList<Conversation> { entry(1, true, 100), entry(2, true, {}), entry(3, true, 50) }
            << QList<qint64> { 1, 3, 2 };
        QTest::newRow("equal times, larger id first") << QList<Conversation> { entry(4, true, 7),
            entry(9, true, 7), entry(5, true, 8) } << QList<qint64> { 5, 9, 4 };
        // Order 0 leads as the only entry with a time, then conversation 2, then the plain orders
        // 3 and 1 with the larger id first.
        QTest::newRow("orders after conversations") << QList<Conversation> { entry(1, false, {}),
            entry(2, true, {}), entry(3, false, {}), entry(0, true, 1) }
                                                    << QList<qint64> { 0, 2, 3, 1 };
    }
    void sortIsAConsistentOrder()
    {
        QFETCH(QList<Conversation>, entries);
        QFETCH(QList<qint64>, expected);
        // next_permutation visits every arrangement only when it starts from the smallest one, and
        // both calls must use the same comparison. Ids are distinct within a row, so three entries
        // give 6 arrangements and four give 24.
        std::sort(entries.begin(), entries.end(),
            [](const Conversation& a, const Conversation& b) { return a.orderId < b.orderId; });
        do {
            // sortInbox works in place, so it gets a copy; sorting entries itself would disturb
            // the sequence of permutations.
            QList<Conversation> sorted = entries;
            sortInbox(sorted);
            QCOMPARE(orderIds(sorted), expected);
        } while (std::next_permutation(entries.begin(), entries.end(),
            [](const Conversation& a, const Conversation& b) { return a.orderId < b.orderId; }));
    }

    void sortCopesWithALongMixedList()
    {
        // Long enough for an introsort to leave its insertion-sort path.
        QList<Conversation> entries;
        // Every fifth id is a plain order, every third has no time, and the times run only from 0
        // to 6, so the list mixes the kinds and holds many ties.
        for (qint64 id = 0; id < 200; ++id)
            entries.append(
                entry(id, id % 5 != 0, id % 3 == 0 ? std::nullopt : std::optional<qint64>(id % 7)));
        sortInbox(entries);
        QCOMPARE(entries.size(), 200);
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const Conversation& a = entries[i - 1];
            const Conversation& b = entries[i];
            // Comparing the flags as numbers means that once a plain order appears, no
            // conversation may follow it.
            QVERIFY(a.hasConversation >= b.hasConversation);
            if (a.hasConversation == b.hasConversation && a.lastMessage && b.lastMessage)
                QVERIFY(a.lastMessage->createdAt >= b.lastMessage->createdAt);
        }
    }

    void threadReads()
    {
        MessagesEnv env;
        const MessageThread thread = runTask(env.repository->fetchThread(501));
        QCOMPARE(env.sent("thread"), QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":501}"));
        QVERIFY(thread.order.messagingEnabled);
        QCOMPARE(thread.messages.size(), 2);
        QVERIFY(thread.messages[0].isMine);
        QCOMPARE(thread.messages[1].senderRole, MessageRole::hoster);

        // An order that is not an object and a null message list read as defaults, not as errors.
        // By contrast, an object in place of the list or an order id given as text fails the read,
        // as threadFailures checks.
        env.serve("thread", "{'status':'ok','order':'x','messages':null}");
        const MessageThread bare = runTask(env.repository->fetchThread(501));
        QVERIFY(!bare.order.messagingEnabled);
        QVERIFY(!bare.order.isEnded);
        QVERIFY(bare.messages.isEmpty());
    }

    // Failures are matched by prefix, so "other" accepts whatever detail follows it. A refused
    // reply and one that is not JSON give the same load failure text.
    void threadFailures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << u"Failed to load thread"_qs;
        QTest::newRow("messages not a list")
            << QByteArray("{'status':'ok','messages':{}}") << u"other"_qs;
        QTest::newRow("order id as text")
            << QByteArray("{'status':'ok','order':{'order_id':'501'}}") << u"other"_qs;
        // The refusal is what the caller hears, whatever the rest of the reply holds.
        QTest::newRow("refused with a list of the wrong type")
            << QByteArray("{'status':'error','messages':{}}") << u"Failed to load thread"_qs;
        QTest::newRow("not json") << QByteArray("<html>") << u"Failed to load thread"_qs;
    }
    void threadFailures()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        MessagesEnv env;
        env.serve("thread", reply.constData());
        const QString text = messagesFailure(env.repository->fetchThread(501));
        QVERIFY2(text.startsWith(failure), qPrintable(text));
    }

    void aPollKeepsWhatReadsTheSame()
    {
        MessagesEnv env;
        env.serve("thread",
            "{'status':'ok','messages':[{'text':'a','created_at':1},{'text':'b','created_at':2},"
            "{'text':'c','created_at':3}]}");
        const MessageThread held = runTask(env.repository->fetchThread(501));
        QCOMPARE(held.messages.size(), 3);

        // Compared with the held thread, the second message changes, the fourth is new, and the
        // first and third stay the same.
        env.serve("thread",
            "{'status':'ok','messages':[{'text':'a','created_at':1},{'text':'B','created_at':2},"
            "{'text':'c','created_at':3},{'text':'d','created_at':4,'is_mine':true}]}");
        const MessageThread polled = runTask(env.repository->fetchThread(501, held.messages));
        QStringList texts;
        for (const ChatMessage& message : polled.messages)
            texts.append(message.text);
        QCOMPARE(texts, (QStringList { u"a"_qs, u"B"_qs, u"c"_qs, u"d"_qs }));
        QCOMPARE(polled.messages[2].createdAt, 3);
        // isSharedWith is true only when both strings use the same buffer, so equal text alone
        // would not pass. The changed second message serves as the counterexample.
        QVERIFY(polled.messages[3].isMine);
        // The unchanged ones are the messages held, not copies read again.
        QVERIFY(polled.messages[0].text.isSharedWith(held.messages[0].text));
        QVERIFY(polled.messages[2].text.isSharedWith(held.messages[2].text));
        QVERIFY(!polled.messages[1].text.isSharedWith(held.messages[1].text));
    }

    // A poll that brings the same bytes again answers the thread held without reading it;
    // any other reply is read.
    void aRepeatedReplyIsNotReadAgain_data()
    {
        // The held column says whether the second fetch must return the very list of the first. An
        // empty lastText marks the row where the fetch is expected to fail.
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<qint64>("order");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("lastText");
        const QByteArray same = "{'status':'ok','messages':[{'text':'a'},{'text':'b'}]}";
        QTest::newRow("same bytes") << same << qint64(501) << true << u"b"_qs;
        QTest::newRow("one letter changed")
            << QByteArray("{'status':'ok','messages':[{'text':'a'},{'text':'c'}]}") << qint64(501)
            << false << u"c"_qs;
        // Identical bytes are not enough: the reply must also be for the same order, so order 502
        // gets a list of its own.
        QTest::newRow("another order") << same << qint64(502) << false << u"b"_qs;
        QTest::newRow("refused") << QByteArray(
            "{'status':'error','messages':[{'text':'a'},{'text':'b'}]}")
                                 << qint64(501) << false << QString();
    }
    void aRepeatedReplyIsNotReadAgain()
    {
        QFETCH(QByteArray, next);
        QFETCH(qint64, order);
        QFETCH(bool, held);
        QFETCH(QString, lastText);
        MessagesEnv env;
        env.serve("thread", "{'status':'ok','messages':[{'text':'a'},{'text':'b'}]}");
        const MessageThread first = runTask(env.repository->fetchThread(501));
        env.serve("thread", next.constData());
        if (lastText.isEmpty()) {
            QVERIFY(messagesFailure(env.repository->fetchThread(order))
                        .startsWith(u"Failed to load thread"_qs));
            return;
        }
        // No held messages are passed here, so the reuse has to come from what the repository
        // itself remembers of the last reply.
        const MessageThread polled = runTask(env.repository->fetchThread(order));
        QCOMPARE(polled.messages.size(), 2);
        QCOMPARE(polled.messages.last().text, lastText);
        // Equal data pointers mean shared storage. The first thread is still alive, so a newly
        // read list cannot land at its address by chance, and both threads are const, so access
        // does not detach them.
        QCOMPARE(polled.messages.constData() == first.messages.constData(), held);
    }

    // A thread past a megabyte is read while it arrives: it reads as a short one does, and a
    // body that breaks off fails the read.
    void aLongThreadReadsAsItArrives_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << true;
        QTest::newRow("broken off") << false;
    }
    void aLongThreadReadsAsItArrives()
    {
        QFETCH(bool, whole);
        constexpr int count = 10000;
        const QByteArray filler(100, 'x');
        QByteArray reply = "{'status':'ok','messages':[";
        // Each entry takes at least 112 bytes, so 10000 of them exceed the 1048576 bytes checked
        // below. The number in front of the filler makes each text unique, so a lost or misplaced
        // message at either end would show.
        for (int n = 0; n < count; ++n)
            reply += (n ? ",{'text':'" : "{'text':'") + QByteArray::number(n) + filler + "'}";
        // The broken reply lacks only the final brace: all the messages have arrived complete, and
        // the fetch must still fail instead of returning them.
        reply += whole ? "]}" : "]";
        QVERIFY(reply.size() > 1024 * 1024);
        MessagesEnv env;
        env.serve("thread", reply.constData());
        if (!whole) {
            QVERIFY(messagesFailure(env.repository->fetchThread(501))
                        .startsWith(u"Failed to load thread"_qs));
            return;
        }
        const MessageThread thread = runTask(env.repository->fetchThread(501));
        QCOMPARE(thread.messages.size(), count);
        QCOMPARE(thread.messages.first().text, u"0"_qs + QString::fromLatin1(filler));
        QCOMPARE(
            thread.messages.last().text, QString::number(count - 1) + QString::fromLatin1(filler));
        // The same bytes again stand as read.
        const MessageThread polled = runTask(env.repository->fetchThread(501, thread.messages));
        QVERIFY(polled.messages.constData() == thread.messages.constData());
    }

    void templatesGroupAndSort()
    {
        MessagesEnv env;
        // Elements that are not objects are dropped, and a category left with no templates, or
        // whose value is not a list, disappears. The numeric id 1 is read as the text "1".
        env.serve("templates",
            "{'status':'ok','templates':{'general':[{'id':'a'}],'Zeta':[{'id':1},'x'],"
            "'empty':[],'text':'no','only junk':[1,null],'alpha':[{'id':'b'},{'id':'c'}]}}");
        const QList<TemplateCategory> categories = runTask(env.repository->fetchTemplates(5));
        QStringList names;
        for (const TemplateCategory& category : categories)
            names.append(category.name);
        // The names sort by character code, so the capital Z comes before the lowercase a;
        // ignoring case would put Zeta last.
        QCOMPARE(names, (QStringList { u"Zeta"_qs, u"alpha"_qs, u"general"_qs }));
        QCOMPARE(categories[0].templates[0].id, u"1"_qs);
        QCOMPARE(categories[1].templates.size(), 2);

        // With status ok, a list where the categories object is expected means no templates, not a
        // failure.
        env.serve("templates", "{'status':'ok','templates':[{'id':'a'}]}");
        QVERIFY(runTask(env.repository->fetchTemplates(5)).isEmpty());
        env.serve("templates", "{'status':'no'}");
        QCOMPARE(
            messagesFailure(env.repository->fetchTemplates(5)), u"Failed to load templates"_qs);
        env.serve("templates", "not json");
        QCOMPARE(
            messagesFailure(env.repository->fetchTemplates(5)), u"Failed to load templates"_qs);
    }

    void markAsRead()
    {
        MessagesEnv env;
        runTask(env.repository->markAsRead(42));
        QCOMPARE(env.sent("read"), QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":42}"));
        env.serve("read", "{'status':'error'}");
        QCOMPARE(messagesFailure(env.repository->markAsRead(42)), u"Failed to mark as read"_qs);
    }

    void sendBody()
    {
        MessagesEnv env;
        // With no placeholders the key is left out of the body altogether. The next call shows
        // that a placeholder with an empty value is still sent.
        runTask(env.repository->sendMessage(7, u"thanks"_qs, {}));
        QCOMPARE(env.sent("send"),
            QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":7,\"template_id\":\"thanks\"}"));
        runTask(env.repository->sendMessage(7, u"eta"_qs, { { u"minutes"_qs, u""_qs } }));
        QCOMPARE(env.sent("send"),
            QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":7,\"template_id\":\"eta\","
                       "\"placeholders\":{\"minutes\":\"\"}}"));
    }

    // A refusal carries the service's error code as text, so the number 42 becomes "42". A missing
    // or null error, or a reply that is not an object, becomes send_failed. Status ok wins even
    // when an error field is present.
    void sendRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("code") << 200 << QByteArray("{'status':'error','error':'rate_limit_hour'}")
                              << u"send:rate_limit_hour"_qs;
        QTest::newRow("no error") << 200 << QByteArray("{'status':'error'}")
                                  << u"send:send_failed"_qs;
        QTest::newRow("null error")
            << 200 << QByteArray("{'status':'error','error':null}") << u"send:send_failed"_qs;
        QTest::newRow("number error")
            << 200 << QByteArray("{'status':'error','error':42}") << u"send:42"_qs;
        QTest::newRow("not an object") << 200 << QByteArray("[]") << u"send:send_failed"_qs;
        QTest::newRow("ok with an error is ok")
            << 200 << QByteArray("{'status':'ok','error':'x'}") << u"no failure"_qs;
    }
    void sendRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        MessagesEnv env;
        env.serve("send", reply.constData(), status);
        QCOMPARE(messagesFailure(env.repository->sendMessage(7, u"t"_qs, {})), failure);
    }

    // Transport errors must not be turned into send refusals. The HTTP 500 row carries a valid
    // refusal code in its body to show that the code is ignored at that status.
    void sendTransportErrorsPassUnchanged_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("dropped after reading") << true;
    }
    void sendTransportErrorsPassUnchanged()
    {
        QFETCH(bool, dropped);
        MessagesEnv env;
        if (dropped)
            env.fake.on("POST", MessagesEnv::pathOf("send")).drop();
        else
            env.serve("send", "{'status':'error','error':'rate_limit_hour'}", 500);
        const QString text = messagesFailure(env.repository->sendMessage(7, u"t"_qs, {}));
        QVERIFY2(!text.startsWith(u"send:"_qs) && text != u"no failure"_qs, qPrintable(text));
        // A message the service read is not sent a second time, and may have been sent.
        QCOMPARE(env.count("send"), 1);
        // The warning must appear exactly when the connection was dropped, since only then is the
        // outcome unknown; with the HTTP 500 the text has to be a different one.
        QCOMPARE(text
                == u"The message may have been sent. Check the conversation before sending "
                   "it again."_qs,
            dropped);
    }
};

// Starts the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMessagesRepository)
#include "test_messages_repository.moc"
