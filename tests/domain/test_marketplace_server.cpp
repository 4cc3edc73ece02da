/*
 * Checks how one JSON row becomes a MarketplaceServer and what its getters derive from the stored
 * fields. The tests build rows as text: readServer parses one and may return nothing, readGood
 * insists on success, and withSpecs and withGpus wrap the members under test in an otherwise
 * minimal row. Two levels of strictness meet here. A wrong type in a checked top-level field, or
 * an infinite number at any depth, refuses the row, while unusable values inside specs or the
 * price tables fall back to defaults such as 0. The later tests cover the plain constructor and
 * the coin helpers.
 */
#include "domain/entities/marketplace_server.h"
#include "platform/json.h"

#include <QTest>

#include <limits>

namespace {

// Returned by value, because the parsed value that owned the members is gone once the function
// ends. The text must be a JSON object, as as_object() accepts nothing else.
boost::json::object serverObject(const QString& text)
{
    return json::parse(text.toUtf8()).as_object();
}

// For tests in which a refused row is a possible, expected outcome; the empty optional is the
// refusal.
std::optional<MarketplaceServer> readServer(const QString& rowText)
{
    return MarketplaceServer::fromJson(serverObject(rowText));
}

// For tests that take acceptance for granted. QVERIFY cannot be used here, since it expands to a
// plain return and this function returns a value. qFatal ends the whole test program, not just the
// current row.
MarketplaceServer readGood(const QString& rowText)
{
    auto server = readServer(rowText);
    if (!server)
        qFatal("row unexpectedly rejected: %s", qPrintable(rowText));
    return *server;
}

// A row with `specsText` as its "specs".
MarketplaceServer withSpecs(const QString& specsText)
{
    // The text is pasted in unescaped, so it must be valid JSON itself: {"cpus":32} gives
    // {"id":1,"owner":2,"specs":{"cpus":32}}.
    return readGood(u"{\"id\":1,\"owner\":2,\"specs\":"_qs + specsText + u'}');
}

// An empty gpuArrayText leaves the key out, which is a different case from passing "[]". The name
// is placed between quotes without escaping, so it must not contain quotes or backslashes.
MarketplaceServer withGpus(const QString& gpuName, const QString& gpuArrayText)
{
    QString row = u"{\"id\":1,\"owner\":2,\"specs\":{\"gpu\":\""_qs + gpuName + u"\"}"_qs;
    if (!gpuArrayText.isEmpty())
        row += u",\"gpu_array\":"_qs + gpuArrayText;
    return readGood(row + u'}');
}

} // namespace

class TestMarketplaceServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each integer field must be a JSON integer that fits 64 bits.
    void integerFields_data()
    {
        // Column names and types must match the QFETCH lines in integerFields; a mismatch shows up
        // at run time, not when compiling.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<bool>("accepted");
        // Compared for accepted rows alone; refused rows carry 0 as filler.
        QTest::addColumn<qint64>("value");
        // Four fields times eleven literals make 44 rows, so the fields cannot drift apart in how
        // strict they are.
        for (const QString& field : { u"id"_qs, u"owner"_qs, u"mrl"_qs, u"rating.cnt"_qs }) {
            // Kept in a variable so that the pointer from constData() stays valid for all the
            // addRow calls.
            const QByteArray f = field.toUtf8();
            QTest::addRow("%s 720", f.constData()) << field << u"720"_qs << true << qint64(720);
            QTest::addRow("%s -3", f.constData()) << field << u"-3"_qs << true << qint64(-3);
            // This and the next two literals all equal 720, yet they are refused: the way the
            // number is written decides, not its value. A point or an exponent makes the parser
            // store a double.
            QTest::addRow("%s 720.0", f.constData()) << field << u"720.0"_qs << false << qint64(0);
            QTest::addRow("%s 7.2e2", f.constData()) << field << u"7.2e2"_qs << false << qint64(0);
            QTest::addRow("%s 720e0", f.constData()) << field << u"720e0"_qs << false << qint64(0);
            QTest::addRow("%s text", f.constData()) << field << u"\"720\""_qs << false << qint64(0);
            QTest::addRow("%s 1e400", f.constData()) << field << u"1e400"_qs << false << qint64(0);
            QTest::addRow("%s true", f.constData()) << field << u"true"_qs << false << qint64(0);
            QTest::addRow("%s int64 max", f.constData())
                << field << u"9223372036854775807"_qs << true << std::numeric_limits<qint64>::max();
            // One above the largest qint64. It still fits an unsigned 64-bit integer, while the
            // twenty-digit literal in the next row does not fit even that, so the two reach the
            // reader as different kinds of number.
            QTest::addRow("%s past int64", f.constData())
                << field << u"9223372036854775808"_qs << false << qint64(0);
            QTest::addRow("%s past uint64", f.constData())
                << field << u"99999999999999999999"_qs << false << qint64(0);
        }
    }
    void integerFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, literal);
        QFETCH(bool, accepted);
        QFETCH(qint64, value);
        // The placeholders are upper case and replace() is case-sensitive by default, so the
        // lower-case keys stay untouched.
        QString row
            = u"{\"id\":ID,\"owner\":OWNER,\"mrl\":MRL,\"rating\":{\"avg\":4.5,\"cnt\":CNT}}"_qs;
        // The fields not under test get 1, so a refusal can come from the tested literal alone.
        // For "mrl" and 720.0 the row is
        // {"id":1,"owner":1,"mrl":720.0,"rating":{"avg":4.5,"cnt":1}}.
        for (const auto& [key, placeholder] :
            { std::pair { u"id"_qs, u"ID"_qs }, { u"owner"_qs, u"OWNER"_qs },
                { u"mrl"_qs, u"MRL"_qs }, { u"rating.cnt"_qs, u"CNT"_qs } })
            row.replace(placeholder, key == field ? literal : u"1"_qs);
        const auto server = readServer(row);
        QCOMPARE(server.has_value(), accepted);
        // The comparison above has already returned if acceptance was not as expected, so a
        // missing server here is the wanted refusal and there is no value to compare.
        if (!server)
            return;
        // The fallback -1 is not among the expected values, so a lost rating count fails the
        // comparison instead of passing unnoticed.
        const qint64 read = field == u"id" ? server->id()
            : field == u"owner"            ? server->owner()
            : field == u"mrl"              ? server->mrl()
                                           : server->ratingCount().value_or(-1);
        QCOMPARE(read, value);
    }

    void otherFields_data()
    {
        // The members come without the outer braces, which otherFields adds.
        QTest::addColumn<QString>("members");
        QTest::addColumn<bool>("accepted");
        // Id and owner are the two required keys, and a null id is as bad as a missing one.
        QTest::newRow("id missing") << u"\"owner\":2"_qs << false;
        QTest::newRow("id null") << u"\"id\":null,\"owner\":2"_qs << false;
        QTest::newRow("owner missing") << u"\"id\":1"_qs << false;
        // For the optional keys null means absent, so a row full of nulls is accepted like one
        // with just id and owner.
        QTest::newRow("nulls count as absent")
            << u"\"id\":1,\"owner\":2,\"rented\":null,\"specs\":null,\"price\":null,\"mrl\":null,"
               "\"allowed_coins\":null,\"rating\":null,\"reliability\":null,\"cuda_version\":null,"
               "\"gpu_array\":null,\"oc\":null,\"autoprice\":null,\"market_type\":null"_qs
            << true;
        QTest::newRow("rented text") << u"\"id\":1,\"owner\":2,\"rented\":\"yes\""_qs << false;
        // No conversion from numbers here: 1 is refused, although SpotBid reads an "active" of 1
        // as true.
        QTest::newRow("rented number") << u"\"id\":1,\"owner\":2,\"rented\":1"_qs << false;
        QTest::newRow("specs list") << u"\"id\":1,\"owner\":2,\"specs\":[]"_qs << false;
        QTest::newRow("price text") << u"\"id\":1,\"owner\":2,\"price\":\"free\""_qs << false;
        QTest::newRow("allowed_coins text")
            << u"\"id\":1,\"owner\":2,\"allowed_coins\":\"bitcoin\""_qs << false;
        QTest::newRow("rating number") << u"\"id\":1,\"owner\":2,\"rating\":4.5"_qs << false;
        QTest::newRow("rating avg text")
            << u"\"id\":1,\"owner\":2,\"rating\":{\"avg\":\"4.5\"}"_qs << false;
        // The rating has to be an object, but its average and count may both be missing.
        QTest::newRow("rating empty") << u"\"id\":1,\"owner\":2,\"rating\":{}"_qs << true;
        QTest::newRow("reliability text")
            << u"\"id\":1,\"owner\":2,\"reliability\":\"high\""_qs << false;
        QTest::newRow("gpu_array object") << u"\"id\":1,\"owner\":2,\"gpu_array\":{}"_qs << false;
        QTest::newRow("oc text") << u"\"id\":1,\"owner\":2,\"oc\":\"true\""_qs << false;
        // These two fields accept other JSON types as well; a cuda_version number, for one, is
        // kept as its text.
        QTest::newRow("texts of any type")
            << u"\"id\":1,\"owner\":2,\"cuda_version\":[1],\"autoprice\":5"_qs << true;
        // The search for infinite numbers covers the whole row, nested values and keys without a
        // getter included. Large finite numbers such as 1e300 pass it and are dealt with by the
        // getters, as integerGuards shows.
        QTest::newRow("infinity deep in specs")
            << u"\"id\":1,\"owner\":2,\"specs\":{\"net\":{\"up\":1e400}}"_qs << false;
        QTest::newRow("infinity in an unread key")
            << u"\"id\":1,\"owner\":2,\"extra\":[-1e400]"_qs << false;
        // 1e-400 is too small for a double and becomes 0, which is finite, so the row stays.
        QTest::newRow("underflow is zero")
            << u"\"id\":1,\"owner\":2,\"specs\":{\"ram\":1e-400}"_qs << true;
    }
    void otherFields()
    {
        QFETCH(QString, members);
        QFETCH(bool, accepted);
        QCOMPARE(readServer(u'{' + members + u'}').has_value(), accepted);
    }

    void storedFieldsAsReceived()
    {
        const MarketplaceServer server = readGood(
            u"{\"id\":7,\"owner\":9,\"rented\":true,\"specs\":{\"mb\":\"X99\"},\"mrl\":48,"
            "\"allowed_coins\":[\"bitcoin\",5,null],\"rating\":{\"avg\":4,\"cnt\":3},"
            "\"reliability\":1,"
            "\"cuda_version\":12.2,\"gpu_array\":[\"A\"],\"oc\":false,\"autoprice\":\"usd\","
            "\"market_type\":\"efficient\"}"_qs);
        QCOMPARE(server.id(), 7);
        QCOMPARE(server.owner(), 9);
        QVERIFY(server.rented());
        QCOMPARE(json::getString(server.specs(), "mb"), std::optional<QString>(u"X99"_qs));
        QCOMPARE(server.mrl(), 48);
        // Entries that are not texts are converted instead of dropped, so null becomes the word
        // "null" and the list keeps its length.
        QCOMPARE(server.allowedCoins(), QStringList({ u"bitcoin"_qs, u"5"_qs, u"null"_qs }));
        // An average written as the integer 4 is fine: the strict rule about how a number is
        // written holds for integer fields, not for fractional ones.
        QCOMPARE(server.ratingAvg(), std::optional<double>(4));
        QCOMPARE(server.ratingCount(), std::optional<qint64>(3));
        QCOMPARE(server.reliability(), std::optional<double>(1));
        QCOMPARE(server.cudaVersion(), std::optional<QString>(u"12.2"_qs));
        QCOMPARE(server.gpuArray()->size(), std::size_t(1));
        QCOMPARE(server.oc(), std::optional<bool>(false));
        // Here autoprice is "usd" and market_type is "efficient"; with both keys absent, as in
        // minimalRowDefaults, these two getters are false.
        QVERIFY(server.hasRealtimePrice());
        QVERIFY(server.isEfficient());
        QVERIFY(server.acceptsBtc());
        QVERIFY(!server.acceptsMexal());
    }

    void minimalRowDefaults()
    {
        // Optional fields stay empty so that callers can tell "not sent" from zero, while the
        // derived getters give something that can be shown or calculated with.
        const MarketplaceServer server = readGood(u"{\"id\":1,\"owner\":2}"_qs);
        QVERIFY(!server.rented());
        QVERIFY(server.specs().empty());
        QVERIFY(server.price().empty());
        QCOMPARE(server.mrl(), 0);
        QVERIFY(server.allowedCoins().isEmpty());
        QVERIFY(!server.ratingAvg() && !server.ratingCount() && !server.reliability()
            && !server.cudaVersion());
        QVERIFY(!server.gpuArray() && !server.oc() && !server.autoprice() && !server.marketType());
        QCOMPARE(server.gpuName(), u"Unknown GPU"_qs);
        QCOMPARE(server.gpuNameDisplay(), u"Unknown GPU"_qs);
        QCOMPARE(server.gpuModels(), QStringList { u"Unknown GPU"_qs });
        // Both counts start from 1, not 0, even when nothing is known about the GPU.
        QCOMPARE(server.gpuCount(), 1);
        QCOMPARE(server.gpuCountFromName(), 1);
        QVERIFY(!server.isMixedGpu());
        QCOMPARE(server.cpuName(), u"Unknown CPU"_qs);
        QCOMPARE(server.cpuCores(), 0);
        QCOMPARE(server.country(), u"??"_qs);
        QCOMPARE(server.disk(), u"N/A"_qs);
        QCOMPARE(server.diskType(), u"Other"_qs);
        QCOMPARE(server.diskSizeGb(), 0.0);
        QCOMPARE(server.powerWatts(), 0);
        QCOMPARE(server.cudaVersionValue(), 0.0);
        QCOMPARE(server.maxRentalFormatted(), QString());
        // Each missing price reads as 0.0, so one sum covers all five getters.
        QCOMPARE(server.onDemandMexal() + server.onDemandBtc() + server.onDemandUsd()
                + server.spotMexal() + server.spotUsd(),
            0.0);
        QVERIFY(!server.acceptsMexal() && !server.acceptsBtc() && !server.acceptsUsd());
        QVERIFY(!server.hasRealtimePrice() && !server.isEfficient());
    }

    void stripGpuVendorWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both words") << u"2x NVIDIA GeForce RTX 4090"_qs << u"2x RTX 4090"_qs;
        QTest::newRow("any letter case") << u"nVidia geFORCE GTX 1080"_qs << u"GTX 1080"_qs;
        // If removing the vendor words leaves nothing, the name comes back exactly as given. The
        // next row shows that its blanks are not folded either.
        QTest::newRow("nothing left keeps the name") << u"NVIDIA"_qs << u"NVIDIA"_qs;
        QTest::newRow("only vendor words") << u" nvidia  GeForce "_qs << u" nvidia  GeForce "_qs;
        // "NVIDIAX" and "GeForce3" merely contain a vendor word, so they stay. Letters, digits and
        // the underscore continue a word, whereas a bracket ends it.
        QTest::newRow("whole words only") << u"NVIDIAX GeForce3"_qs << u"NVIDIAX GeForce3"_qs;
        QTest::newRow("underscore is part of a word")
            << u"GeForce_RTX 3060"_qs << u"GeForce_RTX 3060"_qs;
        // Just the word goes; the brackets around it remain as "()".
        QTest::newRow("punctuation bounds a word") << u"RTX 4090 (NVIDIA)"_qs << u"RTX 4090 ()"_qs;
        // Runs of blanks and tabs shrink to one blank, and both ends are trimmed.
        QTest::newRow("white space folded") << u"  Tesla \t V100  "_qs << u"Tesla V100"_qs;
    }
    void stripGpuVendorWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(MarketplaceServer::stripGpuVendorWords(name), expected);
    }

    // Two separate counts are checked: gpuCount comes from the length of gpu_array, countFromName
    // from a prefix such as "4x " in the name. They may disagree, and neither corrects the other.
    void gpuCounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("gpuArray");
        QTest::addColumn<int>("gpuCount");
        QTest::addColumn<qint64>("countFromName");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<QStringList>("models");
        // Without a list gpuCount stays 1 although the name says 4. The single model keeps its
        // prefix.
        QTest::newRow("prefix, no list") << u"4x RTX 3090"_qs << QString() << 1 << qint64(4)
                                         << false << QStringList { u"4x RTX 3090"_qs };
        // With no list to look at, a second "1x " inside the name is what marks the server as
        // mixed.
        QTest::newRow("two prefixes are mixed")
            << u"1x RTX 4090 1x RTX 3090"_qs << QString() << 1 << qint64(1) << true
            << QStringList { u"1x RTX 4090 1x RTX 3090"_qs };
        // The prefix needs a blank after the x; otherwise the count falls back to 1.
        QTest::newRow("no blank after x")
            << u"4xRTX"_qs << QString() << 1 << qint64(1) << false << QStringList { u"4xRTX"_qs };
        // A count too large for 64 bits also falls back to 1 instead of being clamped.
        QTest::newRow("count past 64 bits")
            << u"99999999999999999999x A100"_qs << QString() << 1 << qint64(1) << false
            << QStringList { u"99999999999999999999x A100"_qs };
        // An empty list behaves like a missing one: the count is 1 and the model comes from the
        // name, without its vendor word.
        QTest::newRow("empty list counts 1, uses the name")
            << u"NVIDIA A100"_qs << u"[]"_qs << 1 << qint64(1) << false
            << QStringList { u"A100"_qs };
        QTest::newRow("equal entries")
            << u"2x NVIDIA RTX A6000"_qs << u"[\"NVIDIA RTX A6000\",\"NVIDIA RTX A6000\"]"_qs << 2
            << qint64(2) << false << QStringList { u"RTX A6000"_qs, u"RTX A6000"_qs };
        // "2x RTX 4090" and "RTX 4090" count as the same model, yet the returned list still shows
        // the prefix. The prefix does not add to gpuCount either, which is 2 for two entries.
        QTest::newRow("prefix ignored when comparing")
            << u"RTX 4090"_qs << u"[\"2x RTX 4090\",\"RTX 4090\"]"_qs << 2 << qint64(1) << false
            << QStringList { u"2x RTX 4090"_qs, u"RTX 4090"_qs };
        QTest::newRow("different entries are mixed")
            << u"2x RTX 4090"_qs << u"[\"1x RTX 4090\",\"RTX 3090\"]"_qs << 2 << qint64(2) << true
            << QStringList { u"1x RTX 4090"_qs, u"RTX 3090"_qs };
        // The name alone would look mixed, as in the second row, but two equal entries overrule
        // it.
        QTest::newRow("list wins over a mixed-looking name")
            << u"1x A 1x B"_qs << u"[\"A\",\"A\"]"_qs << 2 << qint64(1) << false
            << QStringList { u"A"_qs, u"A"_qs };
        // Dropped entries still count: gpuCount is 4 while two models remain. "NVIDIA" survives
        // because stripping it would leave nothing, and the number 7 becomes text.
        QTest::newRow("N/A and empty entries dropped")
            << u"X"_qs << u"[\"N/A\",\"\",\"NVIDIA\",7]"_qs << 4 << qint64(1) << true
            << QStringList { u"NVIDIA"_qs, u"7"_qs };
    }
    void gpuCounts()
    {
        QFETCH(QString, name);
        QFETCH(QString, gpuArray);
        QFETCH(int, gpuCount);
        QFETCH(qint64, countFromName);
        QFETCH(bool, mixed);
        QFETCH(QStringList, models);
        const MarketplaceServer server = withGpus(name, gpuArray);
        QCOMPARE(server.gpuCount(), gpuCount);
        QCOMPARE(server.gpuCountFromName(), countFromName);
        QCOMPARE(server.isMixedGpu(), mixed);
        QCOMPARE(server.gpuModels(), models);
    }

    void gpuCountIsClamped()
    {
        QString entries;
        // A comma goes before each entry but the first, since JSON allows no trailing comma. The
        // 1200 entries exceed the cap of 999.
        for (int i = 0; i < 1200; ++i)
            entries += (i ? u",\"RTX 3060\""_qs : u"\"RTX 3060\""_qs);
        QCOMPARE(withGpus(u"RTX 3060"_qs, u'[' + entries + u']').gpuCount(), 999);
    }

    // Below 24 hours the result is in hours, below 1440 in days of 24 hours, and from there in
    // months of 720 hours. Division rounds down, so 1439 gives 59d and 2159 gives 2mo. 720 hours
    // is 30d, not 1mo, because months start at two. Zero and negative lengths give an empty text.
    void maxRentalFormatted_data()
    {
        QTest::addColumn<qint64>("hours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("1") << qint64(1) << u"1h"_qs;
        QTest::newRow("23") << qint64(23) << u"23h"_qs;
        QTest::newRow("24") << qint64(24) << u"1d"_qs;
        QTest::newRow("720") << qint64(720) << u"30d"_qs;
        QTest::newRow("1439") << qint64(1439) << u"59d"_qs;
        QTest::newRow("1440") << qint64(1440) << u"2mo"_qs;
        QTest::newRow("2159") << qint64(2159) << u"2mo"_qs;
        QTest::newRow("2160") << qint64(2160) << u"3mo"_qs;
    }
    void maxRentalFormatted()
    {
        QFETCH(qint64, hours);
        QFETCH(QString, expected);
        QCOMPARE(readGood(u"{\"id\":1,\"owner\":2,\"mrl\":%1}"_qs.arg(hours)).maxRentalFormatted(),
            expected);
    }

    void disks_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<double>("sizeGb");
        QTest::addColumn<QString>("type");
        QTest::newRow("NVMe") << u"NVMe 1000GB"_qs << 1000.0 << u"NVMe"_qs;
        // The unit is not converted, so 2TB reads as 2.0 and would sort below 480GB.
        QTest::newRow("unit ignored") << u"HDD 2TB"_qs << 2.0 << u"HDD"_qs;
        QTest::newRow("fraction") << u"Crucial SSD 512.5GB"_qs << 512.5 << u"SSD"_qs;
        // The order of the checks matters: a text naming both NVMe and SSD has to come out as
        // NVMe, whatever the letter case.
        QTest::newRow("nvme before ssd") << u"nvme ssd 256GB"_qs << 256.0 << u"NVMe"_qs;
        QTest::newRow("no number") << u"NVMe"_qs << 0.0 << u"NVMe"_qs;
        // A malformed number gives 0 instead of its readable start 1.2, and the type is still
        // recognised.
        QTest::newRow("not a number") << u"SSD 1.2.3GB"_qs << 0.0 << u"SSD"_qs;
        // The size is taken from the last word, here "disk", which holds no number.
        QTest::newRow("size only in an earlier word") << u"2000GB disk"_qs << 0.0 << u"Other"_qs;
        // Trailing blanks do not hide the last word from the size, but disk() still returns the
        // text with them, as the test compares it unchanged.
        QTest::newRow("trailing blanks") << u"Hdd 4000GB  "_qs << 4000.0 << u"HDD"_qs;
        QTest::newRow("empty") << QString() << 0.0 << u"Other"_qs;
    }
    void disks()
    {
        QFETCH(QString, disk);
        QFETCH(double, sizeGb);
        QFETCH(QString, type);
        const MarketplaceServer server = withSpecs(u"{\"disk\":\""_qs + disk + u"\"}"_qs);
        QCOMPARE(server.disk(), disk);
        QCOMPARE(server.diskSizeGb(), sizeGb);
        QCOMPARE(server.diskType(), type);
    }

    void cpuCores_data()
    {
        QTest::addColumn<QString>("cpus");
        QTest::addColumn<qint64>("cores");
        // The column holds JSON literals, so texts carry their own quotes. Of "16/32" the part
        // before the slash is used, trimmed of blanks; anything unreadable gives 0.
        QTest::newRow("cores/threads") << u"\"16/32\""_qs << qint64(16);
        QTest::newRow("number") << u"32"_qs << qint64(32);
        QTest::newRow("blanks") << u"\" 8 / 16\""_qs << qint64(8);
        QTest::newRow("unreadable") << u"\"many\""_qs << qint64(0);
        QTest::newRow("past 64 bits") << u"\"99999999999999999999\""_qs << qint64(0);
        QTest::newRow("hex is no decimal") << u"\"0x10\""_qs << qint64(0);
    }
    void cpuCores()
    {
        QFETCH(QString, cpus);
        QFETCH(qint64, cores);
        QCOMPARE(withSpecs(u"{\"cpus\":"_qs + cpus + u'}').cpuCores(), cores);
    }

    void specNumbers()
    {
        // Inside specs, whole-number getters cut fractions off, so 24.9 gives 24 and 3500.6 gives
        // 3500, unlike the strict top-level integers. RAM and network speeds keep theirs.
        const MarketplaceServer server = withSpecs(
            u"{\"gpu\":\"RTX "
            u"4090\",\"gpuram\":24.9,\"cpu\":\"EPYC\",\"ram\":125.7,\"disk_speed\":3500.6,"
            "\"net\":{\"up\":940.5,\"down\":950,\"cc\":\"DE\"},\"pcie_rev\":4,\"pcie_width\":16.0,"
            "\"pl\":[350,350.7,\"x\",null]}"_qs);
        QCOMPARE(server.gpuRam(), 24);
        QCOMPARE(server.cpuName(), u"EPYC"_qs);
        QCOMPARE(server.ramGb(), 125.7);
        QCOMPARE(server.diskSpeed(), 3500);
        QCOMPARE(server.netUp(), 940.5);
        QCOMPARE(server.netDown(), 950.0);
        QCOMPARE(server.country(), u"DE"_qs);
        QCOMPARE(server.pcieVersion(), 4);
        QCOMPARE(server.pcieWidth(), 16);
        // The text and the null in "pl" add nothing and the fraction of 350.7 is lost, which
        // leaves 700.
        QCOMPARE(server.powerWatts(), 700);
    }

    void integerGuards()
    {
        // Numbers past 64 bits read as unreadable instead of overflowing.
        const MarketplaceServer big = withSpecs(
            u"{\"gpuram\":1e300,\"pcie_rev\":-1e300,\"disk_speed\":18446744073709551615,"
            "\"pl\":[9e18,9e18,1]}"_qs);
        QCOMPARE(big.gpuRam(), 0);
        QCOMPARE(big.pcieVersion(), 0);
        QCOMPARE(big.diskSpeed(), 0);
        // Each 9e18 fits qint64, whose maximum is about 9.22e18, but their sum does not. The total
        // stops at the maximum instead of wrapping to a negative number.
        QCOMPARE(big.powerWatts(), std::numeric_limits<qint64>::max());
        // A text where a list is expected gives 0, even if it reads as a number.
        QCOMPARE(withSpecs(u"{\"pl\":\"350\"}"_qs).powerWatts(), 0);
    }

    void cudaVersionValue_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("integer number") << u"12"_qs << u"12"_qs << 12.0;
        QTest::newRow("real number") << u"12.2"_qs << u"12.2"_qs << 12.2;
        QTest::newRow("text") << u"\"11.8\""_qs << u"11.8"_qs << 11.8;
        // The text is kept for display, but its value is 0, not 12.2, because the whole text has
        // to be a number.
        QTest::newRow("three parts") << u"\"12.2.1\""_qs << u"12.2.1"_qs << 0.0;
        QTest::newRow("not a number") << u"\"latest\""_qs << u"latest"_qs << 0.0;
    }
    void cudaVersionValue()
    {
        QFETCH(QString, literal);
        QFETCH(QString, text);
        QFETCH(double, value);
        const MarketplaceServer server
            = readGood(u"{\"id\":1,\"owner\":2,\"cuda_version\":"_qs + literal + u'}');
        QCOMPARE(server.cudaVersion(), std::optional<QString>(text));
        QCOMPARE(server.cudaVersionValue(), value);
    }

    void pricesAndCoins()
    {
        const MarketplaceServer server
            = readGood(u"{\"id\":1,\"owner\":2,\"price\":{\"on_demand\":{\"MEXAL-Blockchain\":20,"
                       u"\"bitcoin\":0.0001,"
                       "\"USD-Blockchain\":3.5},\"spot\":{\"MEXAL-Blockchain\":10,\"USD-"
                       "Blockchain\":0,\"bitcoin\":1}},"
                       "\"allowed_coins\":[\"MEXAL-Blockchain\",\"usd-blockchain\"]}"_qs);
        QCOMPARE(server.onDemandMexal(), 20.0);
        QCOMPARE(server.onDemandBtc(), 0.0001);
        QCOMPARE(server.onDemandUsd(), 3.5);
        QCOMPARE(server.spotMexal(), 10.0);
        QCOMPARE(server.spotUsd(), 0.0);
        QVERIFY(server.acceptsMexal());
        QVERIFY(!server.acceptsUsd()); // keys match exactly
        // A list in place of the on_demand table gives zero prices without refusing the row,
        // whereas a "price" that is itself no object does refuse it.
        QCOMPARE(
            readGood(u"{\"id\":1,\"owner\":2,\"price\":{\"on_demand\":[]}}"_qs).onDemandMexal(),
            0.0);
    }

    // A price that is no figure (not finite, absurdly large) counts as none, as a text would; one
    // below zero is kept as sent, since the fee rule passes it through.
    void pricesThatAreNoAmountCountAsNone_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("onDemandMexal");
        QTest::newRow("zero") << u"0"_qs << 0.0;
        QTest::newRow("tiny") << u"1e-8"_qs << 1e-8;
        QTest::newRow("large but plausible") << u"123456789.25"_qs << 123456789.25;
        QTest::newRow("negative") << u"-20"_qs << -20.0;
        // 1e308 is still a finite double, so a test for infinity alone would let it through.
        QTest::newRow("309 digits") << u"1e308"_qs << 0.0;
        // The limit is exclusive: 1e15 itself already counts as none.
        QTest::newRow("at the limit") << u"1e15"_qs << 0.0;
    }
    void pricesThatAreNoAmountCountAsNone()
    {
        QFETCH(QString, price);
        const MarketplaceServer server
            = readGood(u"{\"id\":1,\"owner\":2,\"price\":{\"on_demand\":{\"MEXAL-Blockchain\":"_qs
                + price + u"},\"spot\":{\"MEXAL-Blockchain\":"_qs + price + u"}}}"_qs);
        QTEST(server.onDemandMexal(), "onDemandMexal");
        // Compared with the same column on purpose: the row holds one price under both tables, so
        // spot prices must follow the same rule.
        QTEST(server.spotMexal(), "onDemandMexal");
    }

    void plainConstructorDerivesToo()
    {
        boost::json::object specs;
        specs["gpu"] = "2x NVIDIA GeForce RTX 3090";
        specs["disk"] = "SSD 480GB";
        // No JSON row is involved, yet the display name, GPU count and disk type must be derived
        // from the specs just the same. The specs are moved in, so the local object must not be
        // read afterwards.
        const MarketplaceServer server(42, 0, false, std::move(specs), {}, 0, { CoinKey::bitcoin });
        QCOMPARE(server.id(), 42);
        QCOMPARE(server.gpuNameDisplay(), u"2x RTX 3090"_qs);
        QCOMPARE(server.gpuCountFromName(), 2);
        QCOMPARE(server.diskType(), u"SSD"_qs);
        QVERIFY(server.acceptsBtc());
        QVERIFY(!server.ratingAvg());
    }

    void coinVocabulary()
    {
        QCOMPARE(coinTicker(CoinKey::mexal), u"MEXAL"_qs);
        QCOMPARE(coinTicker(CoinKey::bitcoin), u"BTC"_qs);
        QCOMPARE(coinTicker(CoinKey::usd), u"USD"_qs);
        // An unknown coin serves as its own ticker, and further down it gets 4 decimals.
        QCOMPARE(coinTicker(u"dogecoin"), u"dogecoin"_qs);
        QCOMPARE(currencyDecimals(CoinKey::mexal), 5);
        QCOMPARE(currencyDecimals(CoinKey::bitcoin), 8);
        QCOMPARE(currencyDecimals(CoinKey::usd), 2);
        QCOMPARE(currencyDecimals(u"dogecoin"), 4);
        QCOMPARE(usdPriceKey(CoinKey::mexal), std::optional<QString>(u"mexal"_qs));
        QCOMPARE(usdPriceKey(CoinKey::bitcoin), std::optional<QString>(u"btc"_qs));
        // The dollar has no price key of its own, so callers must handle the empty result.
        QVERIFY(!usdPriceKey(CoinKey::usd));
        QCOMPARE(formatCoinAmount(1.5), u"1.50000"_qs);
        // The sixth decimal is rounded, not cut off, and thousands are not separated.
        QCOMPARE(formatCoinAmount(1234.000005), u"1234.00001"_qs);
    }
};

// Defines main(), so this file has to be built as a test program of its own.
QTEST_GUILESS_MAIN(TestMarketplaceServer)
#include "test_marketplace_server.moc"
