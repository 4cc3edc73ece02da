/*
 * Checks how an order is read from loosely typed JSON and how a list of orders is split into
 * active and closed ones. Numbers and flags are taken from several forms and fall back to a
 * default when unreadable, whereas text fields and specs of the wrong kind must throw
 * OrderFormatException. Fields that share reading rules are tested with the same rows, by building
 * one JSON object per key or one object with several keys. The split is then tested on orders made
 * by the same reader.
 */
#include "domain/entities/order.h"
#include "platform/json.h"
#include "support/json_text.h"

#include <QTest>

namespace {

Order readOrder(const char* text) { return Order::fromJson(jsObject(text)); }
// Lets tests pass text joined from pieces directly. The pointer stays valid because the byte array
// outlives the inner call.
Order readOrder(const QByteArray& text) { return readOrder(text.constData()); }

} // namespace

class TestOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectTakesEveryDefault()
    {
        const Order order = readOrder("{}");
        QCOMPARE(order.id, 0);
        // The price is optional, but a missing one reads as a present 0. An empty optional is kept
        // for numbers that cannot be an amount, as the amounts rows show.
        QCOMPARE(order.price, 0.0);
        QCOMPARE(order.mrl, 0);
        QVERIFY(order.image.isEmpty() && order.currency.isEmpty());
        QCOMPARE(order.spend, 0.0);
        QCOMPARE(order.ct, 0);
        QVERIFY(order.specs.empty());
        QCOMPARE(order.si, 0);
        // Unlike price and spend, a missing rating stays empty, so "not rated" differs from a
        // rating of 0.
        QVERIFY(!order.myPastRating);
        // The status must not default to mon_container 0, because 0 has a meaning of its own:
        // Deploying.
        QCOMPARE(order.status, u"unknown"_qs);
        QVERIFY(!order.gigaspot && !order.spot && !order.paused && !order.online && !order.expired);
        QVERIFY(!order.httpPub && !order.autoLogin);
        QVERIFY(order.tcpPorts.isEmpty() && order.pubCluster.isEmpty());
    }

    void fullOrder()
    {
        // Mixes the accepted forms on purpose: 'online' is the number 1, 'expired' is the text
        // 'true' and 'spot' is a real flag, and all three must be set. The status text comes from
        // mon_container 2.
        const Order order
            = readOrder("{'id':12345,'price':1.25,'mrl':86400,'image':'pytorch:latest',"
                        "'currency':'bitcoin','spend':0.5,'ct':1700000000,"
                        "'specs':{'gpu':'RTX 4090','oc':true,'backend_version':6},"
                        "'si':77,'my_past_rating':4,'mon_container':2,'spot':true,"
                        "'paused':false,'online':1,'http_pub':'https://h.example',"
                        "'tcp_ports':['22:40022','8888:48888'],"
                        "'auto_login':'ssh root@{host}','pub_cluster':['a.example'],"
                        "'expired':'true'}");
        QCOMPARE(order.id, 12345);
        QCOMPARE(order.price, 1.25);
        QCOMPARE(order.mrl, 86400);
        QCOMPARE(order.image, u"pytorch:latest"_qs);
        QCOMPARE(order.currency, u"bitcoin"_qs);
        QCOMPARE(order.ct, 1700000000);
        // specs is kept as a JSON object and read by key, so this checks that its content survives
        // the copy into the order.
        QCOMPARE(json::getString(order.specs, "gpu"), u"RTX 4090"_qs);
        QCOMPARE(order.si, 77);
        QCOMPARE(order.myPastRating, 4.0);
        QCOMPARE(order.status, u"Deployed"_qs);
        QVERIFY(order.spot && order.online && order.expired && !order.paused);
        QCOMPARE(order.httpPub, u"https://h.example"_qs);
        // The extra parentheses are needed because the preprocessor would take the comma inside
        // the braces as a separator between macro arguments.
        QCOMPARE(order.tcpPorts, (QStringList { u"22:40022"_qs, u"8888:48888"_qs }));
        QCOMPARE(order.autoLogin, u"ssh root@{host}"_qs);
        QCOMPARE(order.pubCluster, QStringList { u"a.example"_qs });
    }

    // Integer fields go through the same reader; "id" stands for all four.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("id");
        QTest::newRow("number") << QByteArray("17") << qint64(17);
        QTest::newRow("text") << QByteArray("'17'") << qint64(17);
        QTest::newRow("real truncated") << QByteArray("42.9") << qint64(42);
        // Truncation goes toward zero, so -42.9 gives -42; rounding down would give -43.
        QTest::newRow("negative real toward zero") << QByteArray("-42.9") << qint64(-42);
        QTest::newRow("real text truncated") << QByteArray("'42.9'") << qint64(42);
        // A leading zero does not switch to octal, which would give 8. Only the 0x prefix changes
        // the base.
        QTest::newRow("leading zero is decimal") << QByteArray("'010'") << qint64(10);
        // Surrounding blanks are ignored and hex text is accepted: 0x1F is 1 * 16 + 15 = 31.
        QTest::newRow("hex with blanks") << QByteArray("' 0x1F '") << qint64(31);
        QTest::newRow("signed hex") << QByteArray("'-0x10'") << qint64(-16);
        QTest::newRow("plus sign") << QByteArray("'+8'") << qint64(8);
        // Text that is not a plain integer may still be read as a real and then truncated, here
        // 1e3 to 1000.
        QTest::newRow("exponent text") << QByteArray("'1e3'") << qint64(1000);
        // The limits of 64 bits must come through exactly. A detour through double would round
        // this value up to 2^63, which no longer fits, so integers have to be read as integers
        // first.
        QTest::newRow("largest") << QByteArray("9223372036854775807") << qint64(INT64_MAX);
        QTest::newRow("largest as text")
            << QByteArray("'9223372036854775807'") << qint64(INT64_MAX);
        QTest::newRow("lowest as text")
            << QByteArray("'-9223372036854775808'") << qint64(INT64_MIN);
        // Unreadable: the default, never a failed read.
        QTest::newRow("letters") << QByteArray("'abc'") << qint64(0);
        QTest::newRow("empty text") << QByteArray("''") << qint64(0);
        QTest::newRow("NaN") << QByteArray("'NaN'") << qint64(0);
        QTest::newRow("-Infinity") << QByteArray("'-Infinity'") << qint64(0);
        QTest::newRow("1e30") << QByteArray("1e30") << qint64(0);
        QTest::newRow("1e30 text") << QByteArray("'1e30'") << qint64(0);
        // This is 2^64 - 1: it fits an unsigned 64-bit integer but not qint64, so it must give 0
        // and not wrap around to -1.
        QTest::newRow("past 64 bits") << QByteArray("18446744073709551615") << qint64(0);
        // One above the largest value. It must neither be clamped to the maximum nor wrap to the
        // lowest value.
        QTest::newRow("past 64 bits as text") << QByteArray("'9223372036854775808'") << qint64(0);
        // A one followed by sixteen hex zeros is 2^64, so the range check has to cover hex text as
        // well.
        QTest::newRow("hex past 64 bits") << QByteArray("'0x10000000000000000'") << qint64(0);
        QTest::newRow("bare 0x") << QByteArray("'0x'") << qint64(0);
        // A flag is not a number here, so true gives 0 and not 1.
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("list") << QByteArray("[1]") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
    }
    void integers()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, id);
        // Each key gets an object of its own, so the other three integer fields keep their default
        // of 0.
        for (const char* key : { "id", "mrl", "ct", "si" }) {
            const QByteArray text = "{'" + QByteArray(key) + "':" + value + "}";
            const Order order = readOrder(text.constData());
            // With one key present the sum equals that field's value, which spares a separate
            // check per field. It also stays within range for the largest and lowest rows, since
            // the other terms are 0.
            QCOMPARE(order.id + order.mrl + order.ct + order.si, id);
        }
    }

    void reals_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<double>>("rating");
        // Price and spend: missing or unreadable is 0, a number that is no amount is none.
        QTest::addColumn<std::optional<double>>("amount");
        QTest::newRow("number") << QByteArray("4.5") << std::optional<double>(4.5)
                                << std::optional<double>(4.5);
        QTest::newRow("text") << QByteArray("'4.5'") << std::optional<double>(4.5)
                              << std::optional<double>(4.5);
        QTest::newRow("integer text")
            << QByteArray("'3'") << std::optional<double>(3) << std::optional<double>(3);
        // The same unreadable input splits here: the rating becomes empty while the amounts become
        // 0. Null and flags behave alike.
        QTest::newRow("empty text")
            << QByteArray("''") << std::optional<double>() << std::optional<double>(0);
        // NaN and Infinity do read as numbers, so the amount is empty rather than 0. That keeps an
        // impossible amount apart from a missing one.
        QTest::newRow("NaN text") << QByteArray("'NaN'") << std::optional<double>()
                                  << std::optional<double>();
        QTest::newRow("Infinity text")
            << QByteArray("'Infinity'") << std::optional<double>() << std::optional<double>();
        QTest::newRow("null") << QByteArray("null") << std::optional<double>()
                              << std::optional<double>(0);
        QTest::newRow("flag") << QByteArray("true") << std::optional<double>()
                              << std::optional<double>(0);
    }
    void reals()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<double>, rating);
        QFETCH(std::optional<double>, amount);
        // One value goes into all three keys, so a single read compares the rating rule with the
        // amount rule.
        const Order order = readOrder(QByteArray(
            "{'my_past_rating':" + value + ",'price':" + value + ",'spend':" + value + "}")
                                          .constData());
        QCOMPARE(order.myPastRating, rating);
        QCOMPARE(order.price, amount);
        QCOMPARE(order.spend, amount);
    }

    // A price or spend that reads as a number but is no money is kept out of every figure.
    void amounts_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<double>>("amount");
        // Zero is a valid amount, so the lower bound is inclusive; the negative rows below are
        // refused.
        QTest::newRow("zero") << QByteArray("0") << std::optional<double>(0);
        QTest::newRow("tiny fraction") << QByteArray("1e-8") << std::optional<double>(1e-8);
        QTest::newRow("large but plausible")
            << QByteArray("250000000.125") << std::optional<double>(250000000.125);
        // The value is 2^53 + 1, about 9.0e15. It is an integer, but it is still measured against
        // the limit of 1e15 and gives no amount.
        QTest::newRow("integer past 2^53 is still too large")
            << QByteArray("9007199254740993") << std::optional<double>();
        QTest::newRow("negative") << QByteArray("-0.5") << std::optional<double>();
        QTest::newRow("negative text") << QByteArray("'-3'") << std::optional<double>();
        // Still a finite double, so a test for infinity alone would let it through; the upper
        // limit is what refuses it.
        QTest::newRow("309 digits") << QByteArray("1e308") << std::optional<double>();
        QTest::newRow("overflows to infinity") << QByteArray("1e400") << std::optional<double>();
        // The limit itself is excluded: an amount must be below 1e15, not equal to it.
        QTest::newRow("at the limit") << QByteArray("1e15") << std::optional<double>();
    }
    void amounts()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<double>, amount);
        const Order order = readOrder(QByteArray("{'price':" + value + ",'spend':" + value + "}"));
        QCOMPARE(order.price, amount);
        QCOMPARE(order.spend, amount);
    }

    void flags_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::newRow("true") << QByteArray("true") << true;
        // Just two texts count as set, '1' and 'true', in exactly this spelling. The rows with
        // 'yes', 'TRUE' and '2' mark the border.
        QTest::newRow("text 1") << QByteArray("'1'") << true;
        QTest::newRow("text true") << QByteArray("'true'") << true;
        // A number sets the flag when it differs from zero, so 2 works as a number although '2' as
        // text does not.
        QTest::newRow("number 2") << QByteArray("2") << true;
        // The value must not be truncated to an integer before the test, or 0.5 would become 0 and
        // clear the flag.
        QTest::newRow("real 0.5") << QByteArray("0.5") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("yes") << QByteArray("'yes'") << false;
        QTest::newRow("TRUE") << QByteArray("'TRUE'") << false;
        QTest::newRow("text 2") << QByteArray("'2'") << false;
        QTest::newRow("real zero") << QByteArray("0.0") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("list") << QByteArray("[1]") << false;
    }
    void flags()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        for (const char* key : { "gigaspot", "spot", "paused", "online", "expired" }) {
            const QByteArray text = "{'" + QByteArray(key) + "':" + value + "}";
            const Order order = readOrder(text.constData());
            // Only the flag named by the key can be set, as the others default to false, so the
            // combined result shows that one flag.
            QCOMPARE(
                order.gigaspot || order.spot || order.paused || order.online || order.expired, set);
        }
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("status");
        QTest::newRow("0") << QByteArray("0") << u"Deploying"_qs;
        QTest::newRow("text 0") << QByteArray("'0'") << u"Deploying"_qs;
        // The code goes through integer reading before the lookup: 1.7 becomes 1, which is Failed.
        // Text and hex forms work for the same reason.
        QTest::newRow("1.7 truncated") << QByteArray("1.7") << u"Failed"_qs;
        QTest::newRow("text 2") << QByteArray("'2'") << u"Deployed"_qs;
        QTest::newRow("hex 2") << QByteArray("'0x2'") << u"Deployed"_qs;
        // Codes outside 0 to 2 give unknown, on both sides of the range, and do not fail the read.
        QTest::newRow("-1") << QByteArray("-1") << u"unknown"_qs;
        QTest::newRow("3") << QByteArray("3") << u"unknown"_qs;
        QTest::newRow("5") << QByteArray("5") << u"unknown"_qs;
        // Unreadable codes must give unknown. If they took the usual integer default of 0, a
        // broken value would show up as Deploying.
        QTest::newRow("x") << QByteArray("'x'") << u"unknown"_qs;
        QTest::newRow("NaN") << QByteArray("'NaN'") << u"unknown"_qs;
        QTest::newRow("Infinity") << QByteArray("'Infinity'") << u"unknown"_qs;
        QTest::newRow("1e30") << QByteArray("1e30") << u"unknown"_qs;
        // True is not taken as code 1, which would give Failed.
        QTest::newRow("flag") << QByteArray("true") << u"unknown"_qs;
    }
    void status()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, status);
        QCOMPARE(
            readOrder(QByteArray("{'mon_container':" + value + "}").constData()).status, status);
    }

    void lists_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("cluster");
        // Elements that are not text are dropped and not converted, so 3 vanishes instead of
        // becoming "3". The order of the rest is kept.
        QTest::newRow("mixed list")
            << QByteArray("['a',3,'b',null]") << QStringList { u"a"_qs, u"b"_qs }
            << QStringList { u"a"_qs, u"b"_qs };
        // The two fields differ here: pub_cluster takes a lone text as a list of one, while
        // tcp_ports accepts only a list.
        QTest::newRow("one text") << QByteArray("'h1'") << QStringList {}
                                  << QStringList { u"h1"_qs };
        // Empty text gives no cluster entry at all, not a list holding one empty host.
        QTest::newRow("empty text") << QByteArray("''") << QStringList {} << QStringList {};
        QTest::newRow("number") << QByteArray("22") << QStringList {} << QStringList {};
        QTest::newRow("object") << QByteArray("{'a':'b'}") << QStringList {} << QStringList {};
    }
    void lists()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, ports);
        QFETCH(QStringList, cluster);
        const Order order = readOrder(
            QByteArray("{'tcp_ports':" + value + ",'pub_cluster':" + value + "}").constData());
        QCOMPARE(order.tcpPorts, ports);
        QCOMPARE(order.pubCluster, cluster);
    }

    void wrongKindsFailTheRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fails");
        // Text fields are strict: a number, list, flag or object there fails the whole read and is
        // not converted or replaced by a default.
        QTest::newRow("image number") << QByteArray("{'image':5}") << true;
        QTest::newRow("currency list") << QByteArray("{'currency':['bitcoin']}") << true;
        QTest::newRow("http_pub flag") << QByteArray("{'http_pub':true}") << true;
        QTest::newRow("auto_login object") << QByteArray("{'auto_login':{}}") << true;
        QTest::newRow("specs list") << QByteArray("{'specs':[]}") << true;
        QTest::newRow("specs text") << QByteArray("{'specs':'gpu'}") << true;
        // Null counts as missing even for the strict fields, so the read succeeds and leaves them
        // empty.
        QTest::newRow("nulls are missing") << QByteArray(
            "{'image':null,'currency':null,'http_pub':null,'auto_login':null,'specs':null}")
                                           << false;
        // Numeric fields must not make the read fail, however odd the value; each one falls back
        // by its own rule.
        QTest::newRow("numbers never fail")
            << QByteArray("{'id':'NaN','ct':'Infinity','mrl':1e300,'si':'-Infinity',"
                          "'mon_container':'NaN','price':'x'}")
            << false;
    }
    void wrongKindsFailTheRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fails);
        bool threw = false;
        try {
            const Order order = readOrder(text.constData());
            // Reached only when the read succeeds. The rows that expect success give these fields
            // as null or not at all, so they must be unset here.
            QVERIFY(!order.httpPub && !order.autoLogin && order.image.isEmpty());
        } catch (const OrderFormatException&) {
            threw = true;
        }
        QCOMPARE(threw, fails);
    }

    void splitNewestFirst()
    {
        QList<Order> orders;
        // Creation times repeat on purpose: 2 and 4 share 300, 3 and 6 share 200, and 1 and 5
        // share 100. The expired orders are 2 and 5.
        for (const char* text :
            { "{'id':1,'ct':100}", "{'id':2,'ct':300,'expired':1}", "{'id':3,'ct':200}",
                "{'id':4,'ct':300}", "{'id':5,'ct':100,'expired':true}", "{'id':6,'ct':200}" })
            orders.append(readOrder(text));
        // The leading :: is required, because inside the class the plain name means this test
        // method and hides the free function.
        const OrderLists lists = ::splitNewestFirst(orders);
        const auto ids = [](const QList<Order>& list) {
            QList<qint64> out;
            for (const Order& order : list)
                out.append(order.id);
            return out;
        };
        // Newest first gives 4 at 300, then 3 and 6 at 200, then 1 at 100. Orders 3 and 6 are
        // equally old and keep their input order, so the sort has to be stable.
        QCOMPARE(ids(lists.active), (QList<qint64> { 4, 3, 6, 1 }));
        // Expired orders go to their own list, sorted the same way: 2 at 300 comes before 5 at
        // 100.
        QCOMPARE(ids(lists.closed), (QList<qint64> { 2, 5 }));
        QVERIFY(::splitNewestFirst({}).active.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrder)
#include "test_order.moc"
