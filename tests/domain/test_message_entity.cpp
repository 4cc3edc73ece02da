/*
 * Feeds small JSON objects to the readers for chat messages, thread orders, messageable orders and
 * message templates, then compares the fields they fill. Qt Test runs a slot once per row of the
 * slot with the same name plus _data, so a row must stream its values in the order of the
 * addColumn calls, and QFETCH must use the same names and types. Most rows pin down a lenient
 * fallback for missing, null or mistyped input; the exception is an integer field of the wrong
 * kind, which has to throw MessageReadException.
 */
#include "domain/entities/message_entity.h"
#include "support/json_text.h"

#include <QTest>

class TestMessageEntity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hoster");
        QTest::addColumn<qint64>("createdAt");
        QTest::addColumn<bool>("mine");
        // JSON strings are in single quotes to spare escapes in C++; jsObject has to accept that
        // form.
        QTest::newRow("full") << QByteArray("{'text':'Hi','sender_role':'hoster',"
                                            "'created_at':1700000000000,'is_mine':true}")
                              << u"Hi"_qs << true << qint64(1700000000000) << true;
        QTest::newRow("empty") << QByteArray("{}") << QString() << false << qint64(0) << false;
        // An explicit null must give the same result as a missing key, so these expectations equal
        // those of the empty object.
        QTest::newRow("nulls") << QByteArray("{'text':null,'created_at':null,'is_mine':null}")
                               << QString() << false << qint64(0) << false;
        // Two conversions in one row: the number 12 becomes the text "12", and 1500.9 loses its
        // fraction to give 1500 instead of rounding to 1501.
        QTest::newRow("fraction truncated, number text")
            << QByteArray("{'text':12,'created_at':1500.9}") << u"12"_qs << false << qint64(1500)
            << false;
        // The role match is case-sensitive, so HOSTER does not count as hoster.
        QTest::newRow("role in capitals")
            << QByteArray("{'sender_role':'HOSTER'}") << QString() << false << qint64(0) << false;
        QTest::newRow("other role")
            << QByteArray("{'sender_role':'admin'}") << QString() << false << qint64(0) << false;
        // Only a JSON true sets isMine. The number 1 and the text 'true' both read as false and do
        // not throw, unlike a wrong kind in created_at.
        QTest::newRow("is_mine 1")
            << QByteArray("{'is_mine':1}") << QString() << false << qint64(0) << false;
        QTest::newRow("is_mine text")
            << QByteArray("{'is_mine':'true'}") << QString() << false << qint64(0) << false;
    }
    void messageFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(bool, hoster);
        QFETCH(qint64, createdAt);
        QFETCH(bool, mine);
        const ChatMessage message = ChatMessage::fromJson(jsObject(json));
        QCOMPARE(message.text, text);
        QCOMPARE(message.senderRole == MessageRole::hoster, hoster);
        QCOMPARE(message.createdAt, createdAt);
        QCOMPARE(message.isMine, mine);
    }

    void aWrongIntegerTypeFailsTheRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Picks the reader under test: 0 is ChatMessage, 1 is ThreadOrderInfo, and 2 is
        // Conversation::fromMessageableOrder. A new reader needs its own branch in the test,
        // because any other number ends in the last one.
        QTest::addColumn<int>("reader");
        QTest::newRow("message time as digits") << QByteArray("{'created_at':'123'}") << 0;
        QTest::newRow("message time as bool") << QByteArray("{'created_at':true}") << 0;
        QTest::newRow("order id as text") << QByteArray("{'order_id':'5'}") << 1;
        QTest::newRow("server id as object") << QByteArray("{'server_id':{}}") << 1;
        QTest::newRow("end time as text") << QByteArray("{'messaging_disabled_at':'1'}") << 1;
        QTest::newRow("messageable order id as text") << QByteArray("{'order_id':'5'}") << 2;
        // A number that arrives as NaN has no integer part to keep, so it must fail the read,
        // whereas 1500.9 is simply truncated.
        QTest::newRow("message time read as NaN") << QByteArray("{'created_at':0e400}") << 0;
        QTest::newRow("messageable order id read as NaN") << QByteArray("{'order_id':-0e400}") << 2;
    }
    void aWrongIntegerTypeFailsTheRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, reader);
        // Parsing happens before the checked expression, so an error in the row's own JSON cannot
        // pass for the expected exception.
        const json::Object read = jsObject(json);
        if (reader == 0)
            QVERIFY_THROWS_EXCEPTION(MessageReadException, ChatMessage::fromJson(read));
        else if (reader == 1)
            QVERIFY_THROWS_EXCEPTION(MessageReadException, ThreadOrderInfo::fromJson(read));
        else
            QVERIFY_THROWS_EXCEPTION(
                MessageReadException, Conversation::fromMessageableOrder(read));
    }

    void threadOrder()
    {
        // The null server_id is accepted here, while an object in the same key makes this reader
        // throw: null means not set, not wrong kind.
        const ThreadOrderInfo full = ThreadOrderInfo::fromJson(
            jsObject("{'order_id':5,'server_id':null,'status':'ended','messaging_enabled':true,"
                     "'messaging_disabled_at':1700000000000}"));
        QVERIFY(full.isEnded);
        QVERIFY(full.messagingEnabled);
        QCOMPARE(full.messagingDisabledAt, std::optional<qint64>(1700000000000));

        // Near misses fall back quietly: 'Ended' differs in case, 'true' is text and not a flag,
        // and a null end time leaves the optional empty instead of holding 0.
        const ThreadOrderInfo loose = ThreadOrderInfo::fromJson(
            jsObject("{'status':'Ended','messaging_enabled':'true','messaging_disabled_at':null}"));
        QVERIFY(!loose.isEnded);
        QVERIFY(!loose.messagingEnabled);
        QVERIFY(!loose.messagingDisabledAt);
    }

    void messageableOrder()
    {
        // Keys that belong to an existing conversation are present on purpose and must be ignored:
        // unread_count 4 still gives 0 and last_message stays unset. The ended state follows
        // 'status', even though 'order_status' says active.
        const Conversation order = Conversation::fromMessageableOrder(
            jsObject("{'order_id':9,'server_id':3,'status':'ended','unread_count':4,"
                     "'last_message':{'text':'x'},'order_status':'active'}"));
        QCOMPARE(order.orderId, qint64(9));
        QCOMPARE(order.serverId, std::optional<qint64>(3));
        QVERIFY(order.isEnded);
        QCOMPARE(order.unreadCount, qint64(0));
        QVERIFY(!order.lastMessage);
        QVERIFY(!order.hasConversation);

        // A missing order id becomes 0, but a missing server id stays an empty optional, so
        // callers can tell no server from server 0.
        const Conversation bare = Conversation::fromMessageableOrder(jsObject("{}"));
        QCOMPARE(bare.orderId, qint64(0));
        QVERIFY(!bare.serverId);
        QVERIFY(!bare.isEnded);
    }

    void templates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("placeholders");
        QTest::newRow("numeric id") << QByteArray("{'id':12}") << u"12"_qs << QStringList();
        QTest::newRow("no id") << QByteArray("{'text':'a'}") << QString() << QStringList();
        // Empty text and null are dropped from the list, but a single blank is kept, so names are
        // not trimmed before the check for emptiness.
        QTest::newRow("empty names dropped, blanks kept")
            << QByteArray("{'id':'a','placeholders':['name','',null,' ']}") << u"a"_qs
            << QStringList { u"name"_qs, u" "_qs };
        QTest::newRow("number names") << QByteArray("{'placeholders':[7,'x']}") << QString()
                                      << QStringList { u"7"_qs, u"x"_qs };
        // A lone text is not wrapped into a list of one; it gives no placeholders.
        QTest::newRow("not a list")
            << QByteArray("{'placeholders':'name'}") << QString() << QStringList();
    }
    void templates()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QStringList, placeholders);
        const MessageTemplate message = MessageTemplate::fromJson(jsObject(json));
        QCOMPARE(message.id, id);
        QCOMPARE(message.placeholders, placeholders);
    }
};

// The guiless main needs no display. The moc file below must be included because a class with
// Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(TestMessageEntity)
#include "test_message_entity.moc"
