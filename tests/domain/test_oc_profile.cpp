/*
 * Checks how overclocking profiles are read from and written to JSON, and how lists of GPU ranges
 * are parsed. Small formatters turn the parsed structures into one line of text, so a row can
 * state a whole result as a single string and a failure shows every field at once. Reading is
 * lenient: bad numbers become 0 or none and unusable entries are skipped. Writing is strict about
 * key names, key order and number form, and what is written must read back as an equal profile.
 */
#include "domain/entities/oc_profile_entity.h"
#include "support/json_text.h"

#include <QTest>

namespace {

// Writes "none" for an empty optional so that an unset value cannot be mistaken for a real 0.
QString optionalNumber(const std::optional<qint64>& n)
{
    return n ? QString::number(*n) : u"none"_qs;
}

// The layout is index:core/mem/pl/coreLock/memLock. For example, 0:100/500/250/none/none is GPU 0
// with core 100, mem 500, pl 250 and neither lock set.
QString gpuText(const OcGpuSetting& g)
{
    return QString::number(g.index) + u':' + QString::number(g.core) + u'/' + QString::number(g.mem)
        + u'/' + QString::number(g.pl) + u'/' + optionalNumber(g.coreLock) + u'/'
        + optionalNumber(g.memLock);
}

// GPUs are printed in the order the profile holds them, without sorting here, so the expected text
// also checks the reader's order. Without GPUs the line still ends in "gpus " with its trailing
// blank, which the expected strings must include.
QString profileText(const OcProfile& p)
{
    QStringList gpus;
    for (const OcGpuSetting& g : p.gpus)
        gpus.append(gpuText(g));
    return u"id "_qs + optionalNumber(p.id) + u" prices "_qs + QString::number(p.mexalPrice) + u' '
        + QString::number(p.btcPrice) + u' ' + QString::number(p.usdPrice) + u" gpus "_qs
        + gpus.join(u' ');
}

// An empty list gives an empty text, which is why expected range lines contain two blanks in a
// row, as in "core  mem".
QString listText(const QList<qint64>& list)
{
    QStringList out;
    for (const qint64 n : list)
        out.append(QString::number(n));
    return out.join(u',');
}

QString rangeText(const OcGpuRange& r)
{
    return QString::number(r.index) + u' ' + r.name + u" core " + listText(r.core) + u" mem "
        + listText(r.mem) + u" pl " + listText(r.powerLimits) + u" default "
        + QString::number(r.defaultPowerLimit);
}

} // namespace

class TestOcProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readProfile_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("expected");
        // The keys come as 2, 0, 1 and must end up as 0, 1, 2. GPU 1 is an empty object yet still
        // counts, with zeros and unset locks.
        QTest::newRow("gpus sorted by index")
            << QByteArray("{'2':{'core':200},'0':{'core':100,'mem':500,'pl':250},'1':{}}")
            << u"id none prices 0 0 0 gpus 0:100/500/250/none/none 1:0/0/0/none/none "
               "2:200/0/0/none/none"_qs;
        // Only '4' survives: '3' holds a number instead of an object, 'x1' and '1.5' are not
        // integers, and the id and price keys are not GPUs even when they hold objects. Those
        // objects also read as no id and price 0.
        QTest::newRow("only integer keys with objects are gpus")
            << QByteArray("{'id':{'core':1},'btc':{'core':1},'MEXAL-Blockchain':{},"
                          "'USD-Blockchain':{},'3':5,'x1':{},'1.5':{},'4':{'pl':'300'}}")
            << u"id none prices 0 0 0 gpus 4:0/0/300/none/none"_qs;
        // Prices may be numbers or numeric text. USD-Blockchain is null here, so the value falls
        // back to 'usd' and gives 3.
        QTest::newRow("prices") << QByteArray(
            "{'MEXAL-Blockchain':12,'btc':'0.5','USD-Blockchain':null,'usd':3}")
                                << u"id none prices 12 0.5 3 gpus "_qs;
        QTest::newRow("usd key wins when set")
            << QByteArray("{'USD-Blockchain':2,'usd':3}") << u"id none prices 0 0 2 gpus "_qs;
        // The fallback depends on whether the key is set, not on its value: a price of 0 is a real
        // price and must not be replaced by 3.
        QTest::newRow("usd key zero wins")
            << QByteArray("{'USD-Blockchain':0,'usd':3}") << u"id none prices 0 0 0 gpus "_qs;
        // The text 'inf' must give 0 although many number parsers accept it; an infinite price
        // would spoil later sums.
        QTest::newRow("price not a number")
            << QByteArray("{'MEXAL-Blockchain':'cheap','btc':true,'USD-Blockchain':'inf'}")
            << u"id none prices 0 0 0 gpus "_qs;
        QTest::newRow("id text") << QByteArray("{'id':'12'}") << u"id 12 prices 0 0 0 gpus "_qs;
        // A real is accepted as an id when it is whole, and text when it is an integer. The rows
        // below show that '12.5' and '12a' give no id at all, not 12.
        QTest::newRow("id whole double")
            << QByteArray("{'id':12.0}") << u"id 12 prices 0 0 0 gpus "_qs;
        QTest::newRow("id no integer")
            << QByteArray("{'id':'12a'}") << u"id none prices 0 0 0 gpus "_qs;
        QTest::newRow("id decimal text")
            << QByteArray("{'id':'12.5'}") << u"id none prices 0 0 0 gpus "_qs;
        QTest::newRow("id beyond 64 bits")
            << QByteArray("{'id':1e300}") << u"id none prices 0 0 0 gpus "_qs;
        // Locks tell unset from 0, so null and 'fast' give none, while the plain fields 'x' and
        // true give 0. The real 7000.9 is cut to 7000.
        QTest::newRow("locks")
            << QByteArray("{'0':{'core_lock':'1500','mem_lock':null},'1':{'core_lock':'fast',"
                          "'mem_lock':7000.9,'core':'-200','mem':'x','pl':true}}")
            << u"id none prices 0 0 0 gpus 0:0/0/0/1500/none 1:-200/0/0/none/7000"_qs;
    }
    void readProfile()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QString, expected);
        QCOMPARE(
            profileText(OcProfile::fromJson(jsValue(profile.constData()).as_object())), expected);
    }

    void writeProfile_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("written");
        // Shows the fixed output order: the three prices, then GPUs by rising index, although the
        // input has GPU 1 first. Values are normalised too: the text '-10' is written as a number
        // and price 2 as 2.0.
        QTest::newRow("new profile")
            << QByteArray("{'1':{'core':50,'mem':100,'pl':200},'MEXAL-Blockchain':2,'0':{"
                          "'core':'-10','core_lock':1500}}")
            << QByteArray("{'MEXAL-Blockchain':2.0,'btc':0.0,'USD-Blockchain':0.0,'0':{"
                          "'core':-10,'mem':0,'pl':0,'core_lock':1500},'1':{'core':50,'mem':100,"
                          "'pl':200}}");
        // The price is read from 'usd' but written under 'USD-Blockchain'. The id comes last and
        // only when the profile has one; the new profile above writes none.
        QTest::newRow("saved profile")
            << QByteArray("{'id':7,'btc':0.001,'usd':1.5,'0':{'mem_lock':7000}}")
            << QByteArray("{'MEXAL-Blockchain':0.0,'btc':0.001,'USD-Blockchain':1.5,'0':{"
                          "'core':0,'mem':0,'pl':0,'mem_lock':7000},'id':7}");
        QTest::newRow("unset lock writes no key")
            << QByteArray("{'id':'8','0':{'core_lock':null,'mem_lock':'slow'}}")
            << QByteArray("{'MEXAL-Blockchain':0.0,'btc':0.0,'USD-Blockchain':0.0,'0':{"
                          "'core':0,'mem':0,'pl':0},'id':8}");
    }
    void writeProfile()
    {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, written);
        const OcProfile profile = OcProfile::fromJson(jsValue(read.constData()).as_object());
        // Compares text, not parsed values, so key order and the .0 on whole prices count as part
        // of the format.
        QCOMPARE(single(json::serialize(profile.toJson())), written);
        // What is written reads back as the same profile.
        QCOMPARE(OcProfile::fromJson(profile.toJson()), profile);
    }

    void ranges_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");
        // The outer array is only a wrapper from which ranges() takes the first element; it lets a
        // row pass any kind of JSON value, including null or bare text.
        QTest::newRow("list") << QByteArray(
            "[[{'name':'RTX 4090','core':[-200,200],'mem':[-500,1500],'power_limits':[150,450],"
            "'default_power_limit':450}]]")
                              << QStringList { u"0 RTX 4090 core -200,200 mem -500,1500 pl "
                                               "150,450 default 450"_qs };
        // The list may also arrive as text that itself holds JSON, so it is parsed a second time.
        // The escaped quotes belong to that inner text.
        QTest::newRow("json text")
            << QByteArray("['[{\\'name\\':\\'A\\'},{\\'name\\':\\'B\\',\\'core\\':[1,2]}]']")
            << QStringList { u"0 A core  mem  pl  default 0"_qs,
                   u"1 B core 1,2 mem  pl  default 0"_qs };
        // The index is the position in the input, not a count of accepted entries: B stays at 1
        // after the skipped 5, and the last object gets 3. A null name becomes empty but does not
        // drop the entry.
        QTest::newRow("skipped elements keep their place")
            << QByteArray("[[5,{'name':'B'},null,{'name':null}]]")
            << QStringList { u"1 B core  mem  pl  default 0"_qs,
                   u"3  core  mem  pl  default 0"_qs };
        // Elements are judged one by one: -200 stays, '400' gives 400 and 1.9 gives 1, while 'x',
        // null, '1.5' and 1e300 are left out. Real text is thus refused where a real number is
        // truncated.
        QTest::newRow("lenient integer lists")
            << QByteArray("[[{'core':['x',-200,'400',1.9,null,'1.5',1e300],"
                          "'default_power_limit':'300'}]]")
            << QStringList { u"0  core -200,400,1 mem  pl  default 300"_qs };
        QTest::newRow("default power limit not an integer")
            << QByteArray("[[{'default_power_limit':'high','power_limits':'150,450'}]]")
            << QStringList { u"0  core  mem  pl  default 0"_qs };
        // Text that is empty, broken or holds something other than a list gives no ranges and must
        // not throw; the same goes for the non-list values below.
        QTest::newRow("empty text") << QByteArray("['']") << QStringList {};
        QTest::newRow("text not json") << QByteArray("['[{']") << QStringList {};
        QTest::newRow("text of an object") << QByteArray("['{}']") << QStringList {};
        QTest::newRow("null") << QByteArray("[null]") << QStringList {};
        QTest::newRow("object") << QByteArray("[{'name':'A'}]") << QStringList {};
        QTest::newRow("number") << QByteArray("[4]") << QStringList {};
    }
    void ranges()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        // Kept in a named variable because parseOcGpus gets the address of an element inside it,
        // which must stay valid during the call.
        const json::Value wrapped = jsValue(input.constData());
        QStringList read;
        for (const OcGpuRange& range : parseOcGpus(&wrapped.as_array().at(0)))
            read.append(rangeText(range));
        QCOMPARE(read, expected);
        // A null pointer is valid input and means no ranges.
        QVERIFY(parseOcGpus(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOcProfile)
#include "test_oc_profile.moc"
