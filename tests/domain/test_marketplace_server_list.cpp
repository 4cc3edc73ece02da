/*
 * Checks the reading of marketplace server lists against a slower reference. A reply text goes
 * once through the list reader and once through Boost.JSON with the row reader, and both results
 * are flattened into a ListOutcome of strings, so servers, rejected rows and failure messages
 * compare in one step. Data tables supply replies that are valid, oddly written, malformed, cut
 * short or too large for one thread. Further tests cover what a plain comparison cannot show: how
 * long memory lives, reading while bytes still arrive, reuse of rows from an earlier list, and
 * access from several threads.
 */
#include "domain/entities/marketplace_server_list.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "sample_data/marketplace_sample_data.h"

#include <QHash>
#include <QTest>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The rows go in verbatim and must bring their own brackets, so reply("[]") gives
// {"status":"ok","all_servers":[]}. Nothing is checked or escaped, which lets the malformed cases
// pass broken text through here.
QByteArray reply(const QByteArray& rows)
{
    return "{\"status\":\"ok\",\"all_servers\":" + rows + '}';
}

QList<qint64> idsOf(const MarketplaceServerRows& rows)
{
    QList<qint64> ids;
    for (const MarketplaceServer& server : rows.servers)
        ids.append(server.id());
    return ids;
}

// Every stored field and derived value, for comparing two reads of one row.
QStringList describe(const MarketplaceServer& s)
{
    // An absent optional becomes "-", which keeps it apart from a present zero, false or empty
    // text.
    auto optional = [](const auto& value) {
        return value ? QVariant::fromValue(*value).toString() : u"-"_qs;
    };
    // Two rows count as equal when these strings are equal, so a new field or derived value goes
    // untested until it is added here. QString::number keeps six significant digits of a
    // floating-point value by default; differences further down show up through the serialized
    // specs and price maps. Calling specs() and price() here also forces maps that are read on
    // first use.
    return {
        QString::number(s.id()),
        QString::number(s.owner()),
        QString::number(s.rented()),
        QString::fromStdString(boost::json::serialize(s.specs())),
        QString::fromStdString(boost::json::serialize(s.price())),
        QString::number(s.mrl()),
        s.allowedCoins().join(u'|'),
        optional(s.ratingAvg()),
        optional(s.ratingCount()),
        optional(s.reliability()),
        optional(s.cudaVersion()),
        s.gpuArray() ? QString::fromStdString(boost::json::serialize(*s.gpuArray())) : u"-"_qs,
        optional(s.oc()),
        optional(s.autoprice()),
        optional(s.marketType()),
        s.gpuName(),
        s.gpuNameDisplay(),
        s.gpuModels().join(u'|'),
        QString::number(s.gpuCount()),
        QString::number(s.gpuCountFromName()),
        QString::number(s.isMixedGpu()),
        QString::number(s.gpuRam()),
        s.cpuName(),
        QString::number(s.cpuCores()),
        QString::number(s.ramGb()),
        s.disk(),
        QString::number(s.diskSizeGb()),
        s.diskType(),
        QString::number(s.diskSpeed()),
        QString::number(s.netUp()),
        QString::number(s.netDown()),
        s.country(),
        QString::number(s.pcieVersion()),
        QString::number(s.pcieWidth()),
        QString::number(s.powerWatts()),
        QString::number(s.cudaVersionValue()),
        s.maxRentalFormatted(),
        QString::number(s.onDemandMexal()),
        QString::number(s.onDemandBtc()),
        QString::number(s.onDemandUsd()),
        QString::number(s.spotMexal()),
        QString::number(s.spotUsd()),
        QString::number(s.acceptsMexal()),
        QString::number(s.acceptsBtc()),
        QString::number(s.acceptsUsd()),
        QString::number(s.hasRealtimePrice()),
        QString::number(s.isEfficient()),
    };
}

// What Boost.JSON, its fractions correctly rounded, and the row reader make of a reply, one server
// at a time: the reference the list reader must match in its servers, its count of rejected rows
// and its failures.
struct ListOutcome {
    // Empty when the reply could be read. Otherwise it holds the exact error text, and the servers
    // and the rejected count stay at their defaults, so two failures are equal just when their
    // messages are.
    QString failure;
    QList<QStringList> servers;
    // Counts objects that are not usable rows. Entries of the list that are no objects at all,
    // such as 7 or null, are passed over without being counted.
    int rejected = 0;
    bool operator==(const ListOutcome&) const = default;
};

// QCOMPARE finds this overload by argument-dependent lookup and prints its result on a mismatch.
// Qt Test frees the returned text with delete[], so it has to come from QTest::toString or another
// new[] allocation.
char* toString(const ListOutcome& outcome)
{
    QStringList lines { u"failure: "_qs + outcome.failure,
        u"rejected: "_qs + QString::number(outcome.rejected) };
    for (const QStringList& server : outcome.servers)
        lines.append(server.join(u" | "));
    return QTest::toString(lines.join(u'\n'));
}

// Builds the expected outcome without the list reader: parse the whole document, find the list,
// then hand its objects one by one to MarketplaceServer::fromJson. The failure texts written out
// here are compared literally with what the list reader throws, so rewording a message means
// changing it in both places.
ListOutcome referenceRead(const QByteArray& bytes)
{
    boost::json::error_code error;
    const boost::json::value document = json::parseExact(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
    if (error)
        return { QString::fromStdString(error.message()), {}, 0 };
    if (!document.is_object())
        return { u"The server list reply is not an object"_qs, {}, 0 };
    const boost::json::value* rows = document.as_object().if_contains("all_servers");
    // A missing list and a null list both mean no servers, not a failure; any other value that is
    // no array fails below.
    if (!rows || rows->is_null())
        return {};
    if (!rows->is_array())
        return { u"The server list is not a list"_qs, {}, 0 };
    ListOutcome outcome;
    for (const boost::json::value& row : rows->as_array()) {
        // Skipped before the row reader is asked, so the entry does not add to the rejected count.
        if (!row.is_object())
            continue;
        if (const auto server = MarketplaceServer::fromJson(row.as_object()))
            outcome.servers.append(describe(*server));
        else
            ++outcome.rejected;
    }
    return outcome;
}

// The reply as the HTTP client hands it over when it knows the length: room after its end, so
// that it is read in place.
QByteArray withRoomAfter(const QByteArray& bytes)
{
    QByteArray received;
    // Reserving before the append makes one allocation with at least 64 bytes of capacity beyond
    // the text. Building the array by plain copying would not guarantee that room.
    received.reserve(bytes.size() + 64);
    received.append(bytes);
    return received;
}

// Turns a thrown ParseError into an outcome, so that a failed read can be compared like a
// successful one. Other exceptions are not caught and fail the test.
ListOutcome readOutcome(const QByteArray& bytes)
{
    try {
        const MarketplaceServerRows rows = readMarketplaceServerList(bytes);
        ListOutcome outcome;
        for (const MarketplaceServer& server : rows.servers)
            outcome.servers.append(describe(server));
        outcome.rejected = rows.rejectedCount;
        return outcome;
    } catch (const json::ParseError& error) {
        return { QString::fromUtf8(error.what()), {}, 0 };
    }
}

// The list reader's outcome, which must not depend on whether the bytes were read in place.
ListOutcome listRead(const QByteArray& bytes)
{
    // This constructor makes a deep copy sized for the text, whatever spare capacity the argument
    // had. The check after it makes sure that fewer than 64 bytes are left over; otherwise both
    // reads below could take the in-place path and the copying one would go untested.
    const QByteArray exact(bytes.constData(), bytes.size());
    if (exact.capacity() - exact.size() >= 64)
        return { u"no copy without room after its end"_qs, {}, 0 };
    const ListOutcome inPlace = readOutcome(withRoomAfter(bytes));
    // The message put here matches no reference outcome, so the caller's QCOMPARE fails and its
    // printout says why.
    if (inPlace != readOutcome(exact))
        return { u"in place and copied reads differ"_qs, {}, 0 };
    return inPlace;
}

// A row with every field the list reads, in the service's usual form.
QByteArray fullRow(qint64 id)
{
    // Mixes number forms on purpose: 2.56E2 is 256 and 6.5E3 is 6500, next to plain integers such
    // as 934. Other tests depend on this exact text: some replace "owner":7, "rented":false or
    // "reliability":0.987 in it, one replaces its commas and colons, and one expects the mb text
    // X99 and a spot price of 9.
    return "{\"id\":" + QByteArray::number(id)
        + ",\"owner\":7,\"rented\":false,\"specs\":{\"gpu\":\"2x NVIDIA GeForce RTX "
          "4090\",\"gpuram\":24,\"cpu\":\"AMD EPYC 7543\",\"cpus\":\"32/64\",\"ram\":"
          "2.56E2,\"disk\":\"Samsung 990 PRO NVMe 2000GB\",\"disk_speed\":6.5E3,\"net\":{"
          "\"up\":8.123E2,\"down\":934,\"cc\":\"DE\"},\"pcie_rev\":4,\"pcie_width\":16,"
          "\"pl\":[450,450.5],\"mb\":\"X99\"},\"price\":{\"on_demand\":{\"MEXAL-"
          "Blockchain\":1.234E2,\"bitcoin\":1.1206225E-4,\"USD-Blockchain\":18.5},\"spot\":{"
          "\"MEXAL-Blockchain\":6.17E1,\"USD-Blockchain\":9}},\"mrl\":720,\"allowed_coins\":["
          "\"MEXAL-Blockchain\",\"bitcoin\"],\"rating\":{\"avg\":4.56,\"cnt\":12},"
          "\"reliability\":0.987,\"cuda_version\":\"12.2\",\"gpu_array\":[\"RTX 4090\","
          "\"RTX 4090\"],\"oc\":true,\"autoprice\":\"usd\",\"market_type\":\"efficient\"}";
}

// A row with one more member, or with `specs` holding one more member.
QByteArray rowWith(const QByteArray& member) { return "{\"id\":1,\"owner\":2," + member + "}"; }
// The id and owner come from rowWith, so the row stays acceptable unless the members given here
// spoil it.
QByteArray specsWith(const QByteArray& members) { return rowWith("\"specs\":{" + members + "}"); }

// Wraps a value in arrays: nested(2, "1") is [[1]].
QByteArray nested(int levels, const QByteArray& inside)
{
    return QByteArray(levels, '[') + inside + QByteArray(levels, ']');
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like another with _data appended fills
// the table for it. The two names must stay in step, or QFETCH finds no data.
class TestMarketplaceServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void skipsAndCountsBadRows()
    {
        // Of the eight entries, the object without an id is the one rejected row. The number, the
        // text, the null and the inner array are passed over uncounted, and the object with id 9
        // inside that array is not taken for a row.
        const MarketplaceServerRows rows = readMarketplaceServerList(
            reply("[{\"id\":3,\"owner\":1},{\"owner\":1},7,{\"id\":1,\"owner\":1},\"x\",null,[{"
                  "\"id\":9,\"owner\":9}],{\"id\":2,\"owner\":1}]"));
        // The order is that of the reply, not sorted by id.
        QCOMPARE(idsOf(rows), QList<qint64>({ 3, 1, 2 }));
        QCOMPARE(rows.rejectedCount, 1);
        QCOMPARE(malformedRowsMessage(rows.rejectedCount),
            u"Skipped 1 malformed marketplace server row(s)."_qs);
    }

    // The parser reads 1e400 as infinity: only the row holding it is rejected.
    void outOfRangeNumberRejectsItsRowOnly()
    {
        // Rows 1, 3 and 4 hold an overflowing number in specs, in a price and in a field of their
        // own. The one in "extra" stands outside the list and costs no row. In row 5, 1e-400 is
        // too small for a double rather than too large; it reads as a finite value and the row
        // stays.
        const MarketplaceServerRows rows
            = readMarketplaceServerList("{\"status\":\"ok\",\"extra\":1e400,\"all_servers\":[{"
                                        "\"id\":1,\"owner\":1,\"specs\":{\"ram\":1e400}},"
                                        "{\"id\":2,\"owner\":1,\"specs\":{\"ram\":64}},{\"id\":3,"
                                        "\"owner\":1,\"price\":{\"spot\":{\"bitcoin\":-1E+400}}},"
                                        "{\"id\":4,\"owner\":1,\"mrl\":1e400},{\"id\":5,\"owner\":"
                                        "1,\"specs\":{\"ram\":1e-400}}]}");
        QCOMPARE(idsOf(rows), QList<qint64>({ 2, 5 }));
        QCOMPARE(rows.rejectedCount, 3);
    }

    void listItself()
    {
        QVERIFY(readMarketplaceServerList("{\"status\":\"ok\"}").servers.empty());
        QVERIFY(
            readMarketplaceServerList("{\"status\":\"ok\",\"all_servers\":null}").servers.empty());
        // An object where the list should be is a failure, unlike the missing or null list above.
        // The same goes for a root that is an array, for text that is not JSON, for a cut reply,
        // for anything but blanks after the root, and for the byte 0xff, which cannot occur in
        // UTF-8.
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, readMarketplaceServerList("{\"all_servers\":{}}"));
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, readMarketplaceServerList("[{\"id\":1,\"owner\":1}]"));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, readMarketplaceServerList("<html>502</html>"));
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, readMarketplaceServerList("{\"all_servers\":[{\"id\":1,\"ow"));
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, readMarketplaceServerList("{\"all_servers\":[]} x"));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, readMarketplaceServerList("{\"s\":\"\xff\"}"));
        // A repeated key: the last value counts, as in the parsed document.
        QCOMPARE(idsOf(readMarketplaceServerList("{\"all_servers\":[{\"id\":1,\"owner\":1}],\"all_"
                                                 "servers\":[{\"id\":2,\"owner\":1}]}")),
            QList<qint64> { 2 });
        // The last value counts even when it is null, so the rows of the first list are dropped.
        QVERIFY(readMarketplaceServerList(
            "{\"all_servers\":[{\"id\":1,\"owner\":1}],\"all_servers\":null}")
                    .servers.empty());
        // Only the root's list holds rows; the same key deeper down is plain data.
        const MarketplaceServerRows nested = readMarketplaceServerList(
            "{\"data\":{\"all_servers\":[{\"id\":1,\"owner\":1}]},\"all_servers\":[]}");
        QVERIFY(nested.servers.empty());
    }

    void documentKeepsTheRest()
    {
        // The parsed reply has two parts: a document with everything beside the rows, and the
        // servers. The list's key stays in the document with an empty array, so code looking there
        // for rows finds none.
        MarketplaceServerReply parsed
            = MarketplaceServerReply::parse("{\"status\":\"ok\",\"all_servers\":[{\"id\":1,"
                                            "\"owner\":1}],\"error\":null,\"meta\":{\"n\":[1,2]}}");
        const boost::json::object& document = parsed.document().as_object();
        QCOMPARE(json::getString(document, "status"), std::optional<QString>(u"ok"_qs));
        QVERIFY(document.at("all_servers").as_array().empty());
        QCOMPARE(document.at("meta").at("n").as_array().size(), std::size_t(2));
        // Taking the servers moves them out of the reply: the first call yields the row, and a
        // second call yields an empty list rather than the same servers again.
        QCOMPARE(parsed.takeServers().servers.size(), std::size_t(1));
        QVERIFY(parsed.takeServers().servers.empty());
    }

    // The servers keep the reply's memory alive: their maps live in it, or in the bytes the
    // reply was read from in place.
    void serversOutliveTheirReply_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("copied") << false;
        QTest::newRow("read in place") << true;
    }
    void serversOutliveTheirReply()
    {
        QFETCH(bool, inPlace);
        const auto received
            = [inPlace](const QByteArray& bytes) { return inPlace ? withRoomAfter(bytes) : bytes; };
        std::optional<MarketplaceServer> kept;
        {
            // The text for "mb" is long so that it cannot sit inside a string object and has to
            // live in memory the reply owns or refers to.
            QByteArray bytes = received(
                reply("[{\"id\":1,\"owner\":1,\"specs\":{\"gpu\":\"RTX 4090\",\"mb\":\"a "
                      "motherboard name longer than any small buffer\"}}]"));
            MarketplaceServerRows rows = readMarketplaceServerList(bytes);
            // A QByteArray that shares its buffer detaches before it is filled, while an unshared
            // one is overwritten in place. A server that pointed into these bytes without holding
            // a share of them would therefore read a run of x below.
            bytes.fill('x'); // the caller's bytes change, or go
            bytes.clear();
            // Copies one server out. The list and the bytes end with this block, so from here on
            // the copy alone must keep its data alive.
            kept = rows.servers.front();
        }
        for (int i = 0; i < 3; ++i) // later reads reuse the freed memory
            readMarketplaceServerList(received(reply("[{\"id\":2,\"owner\":2,\"specs\":{\"mb\":"
                                                     "\"something else entirely, also long\"}}]")));
        QCOMPARE(json::getString(kept->specs(), "mb"),
            std::optional<QString>(u"a motherboard name longer than any small buffer"_qs));
        // The empty second argument selects the default memory resource, so this copy owns its own
        // storage. It must still hold both members, gpu and mb, after the last server is gone.
        const boost::json::object copy(kept->specs(), {});
        kept.reset();
        QCOMPARE(copy.size(), std::size_t(2));
    }

    // The list path shares texts and lists between rows, and reads a long list in runs on
    // several threads; it must give exactly what reading each row on its own gives, in order.
    void listReadMatchesRowReads_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one run") << 400;
        QTest::newRow("runs on two threads") << 1001;
    }

    void listReadMatchesRowReads()
    {
        QFETCH(int, count);
        // The fixed seed makes the rows the same on each run. Taking mid(1) and chopped(1) of the
        // text below strips the outer brackets, so the rows can be spliced in twice with foreign
        // entries around them; a count of 400 therefore puts the sample's 400 in the list two
        // times over.
        const auto sample = sample_data::marketplaceServerRows(
            { .count = count, .malformedShare = 0.05, .seed = 11 });
        // Entries that are no rows, at the ends and between the rows, are passed over.
        const QByteArray rowsJson = "[7,[1,{\"a\":2}]," + sample.rowsJson.mid(1).chopped(1)
            + ",null," + sample.rowsJson.mid(1).chopped(1) + ",\"x\"]";
        const MarketplaceServerRows rows = readMarketplaceServerList(
            withRoomAfter(sample_data::marketplaceServersReply(rowsJson)));
        // Doubled because the sample stands in the list twice. The foreign entries must not add to
        // the count.
        QCOMPARE(rows.rejectedCount, 2 * sample.malformedCount);
        // Guards against a sample with hardly any bad rows, which would make the count above prove
        // little: for 400 rows at least 16 must be malformed, for 1001 at least 40.
        QVERIFY(sample.malformedCount >= count / 25);

        const boost::json::value all = json::parse(rowsJson);
        std::vector<MarketplaceServer> single;
        for (const boost::json::value& row : all.as_array()) {
            if (!row.is_object())
                continue;
            if (auto server = MarketplaceServer::fromJson(row.as_object()))
                single.push_back(*server);
        }
        QCOMPARE(rows.servers.size(), single.size());
        for (std::size_t i = 0; i < single.size(); ++i)
            QCOMPARE(describe(rows.servers[i]), describe(single[i]));
        // The entry point for rows that are already parsed must agree with the reading of text.
        // Its last server is compared, which would differ if rows were lost or shifted at the end.
        const MarketplaceServerRows copied = readMarketplaceServerRows(all.as_array());
        QCOMPARE(copied.rejectedCount, 2 * sample.malformedCount);
        QCOMPARE(describe(copied.servers.back()), describe(single.back()));
    }

    // Each reply read by the list reader as by Boost.JSON and the row reader, one row at a time:
    // the same servers in every field, the same rejected rows, the same failure.
    void readsAsTheReference_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::newRow("every field") << "[" + fullRow(1) + "," + fullRow(2) + "]";
        QTest::newRow("keys written with escapes")
            << "[" + rowWith("\"\\u0073pecs\":{\"\\u0067pu\":\"RTX\\u00e9 \\\"4090\\\"\"}") + "]";
        // rowWith has already written an id of 1, so the row repeats two keys and ends with id 5
        // and mrl 48.
        QTest::newRow("repeated row key: the last counts")
            << "[" + rowWith("\"mrl\":24,\"mrl\":48,\"id\":5") + "]";
        QTest::newRow("repeated specs and price keys") << "["
                + specsWith("\"gpu\":\"A\",\"mb\":\"x\",\"gpu\":\"RTX 3090\",\"mb\":\"y\"") + ","
                + rowWith("\"price\":{\"on_demand\":{\"bitcoin\":1},\"on_demand\":{"
                          "\"bitcoin\":2,\"bitcoin\":3}}")
                + "]";
        // Values of a repeated key are not merged. The second "net" leaves down at 2 with neither
        // up nor cc, the second "spot" drops the bitcoin price, and the second "specs" leaves ram
        // without a gpu. A reader that fills fields as it goes has to clear what the first value
        // set.
        QTest::newRow("a repeated map replaces the whole map") << "["
                + specsWith("\"net\":{\"up\":1,\"cc\":\"DE\"},\"net\":{\"down\":2}") + ","
                + rowWith("\"gpu_array\":[\"A\",\"B\"],\"gpu_array\":[\"C\"]") + ","
                + rowWith("\"price\":{\"spot\":{\"bitcoin\":1,\"USD-Blockchain\":2},\"spot\":{"
                          "\"MEXAL-Blockchain\":3}}")
                + "," + rowWith("\"specs\":{\"gpu\":\"A\"},\"specs\":{\"ram\":8}") + "]";
        // The parsed document keeps the last value, 64, so the row reader never sees the overflow.
        // A list reader that rejected the row at the first number would differ.
        QTest::newRow("out-of-range number overwritten by a repeated key")
            << "[" + specsWith("\"ram\":1e400,\"ram\":64") + "]";
        QTest::newRow("out-of-range numbers anywhere in a row") << "["
                + rowWith("\"extra\":[1,{\"a\":-1e400}]") + "," + specsWith("\"mb\":{\"x\":1E999}")
                + "," + rowWith("\"price\":{\"spot\":{\"other\":1e309}}") + "," + fullRow(3) + "]";
        // Covers the edges of number types: 9223372036854775807 is the largest signed 64-bit
        // integer, and one more no longer fits as an id. The thirty-digit value exceeds 64 bits
        // altogether. 1E2 and 1e2 have an integral value but an exponent, which Boost.JSON stores
        // as a double, and 5e-324 rounds to the smallest positive double.
        QTest::newRow("numbers Boost.JSON reads its own way") << "["
                + specsWith("\"ram\":1.2345678901234567890123,\"gpuram\":1E2,\"disk_speed\":"
                            "123456789012345678901234567890,\"pcie_rev\":-0,\"pcie_width\":"
                            "0.1e1,\"pl\":[9223372036854775807,1]")
                + "," + rowWith("\"reliability\":-0.0,\"rating\":{\"avg\":5e-324,\"cnt\":0}") + ","
                + specsWith("\"ram\":4.9406564584124654e-324,\"gpuram\":-9.5")
                + ",{\"id\":9223372036854775807,\"owner\":-9223372036854775808}"
                + ",{\"id\":9223372036854775808,\"owner\":1}"
                + ",{\"id\":1,\"owner\":1,\"mrl\":1e2}]";
        // The digits of 26.452350531249998 form an integer above 2^53, which a double cannot hold
        // exactly in general. Converting the digits first and scaling by a power of ten afterwards
        // would round twice and could miss the nearest double in its last bit.
        QTest::newRow("long fractions, correctly rounded") << "["
                + rowWith("\"price\":{\"on_demand\":{\"USD-Blockchain\":26.452350531249998,"
                          "\"bitcoin\":0.0014521332621927443},\"spot\":{\"USD-Blockchain\":"
                          "1.5e-30}},\"reliability\":0.98765432109876543,\"rating\":{\"avg\":"
                          "4.4259047466346084,\"cnt\":3}")
                + "," + specsWith("\"ram\":442.59047466346084,\"net\":{\"up\":1234.5678901234567}")
                + "," + rowWith("\"price\":{\"on_demand\":{\"bitcoin\":1e-400}}") + "]";
        // Fields that usually hold text get numbers, booleans or null here, and the other way
        // round: cuda_version appears as 12.2, 1.2E1 and 12.0, the last followed by a blank that
        // must not become part of the value.
        QTest::newRow("values of other kinds") << "["
                + specsWith("\"cpus\":16,\"gpu\":7,\"net\":[1],\"pl\":[\"450\",null]") + ","
                + rowWith("\"cuda_version\":12.2,\"autoprice\":true,\"market_type\":null") + ","
                + rowWith("\"cuda_version\":1.2E1,\"autoprice\":12,\"market_type\":-0.5e-7") + ","
                + rowWith("\"cuda_version\":12.0 ,\"autoprice\":1e21") + ","
                + rowWith("\"allowed_coins\":[\"bitcoin\",5,null],\"gpu_array\":[\"2x "
                          "RTX 4090\",7,\"RTX 3090\"]")
                + ","
                + rowWith("\"rented\":null,\"oc\":null,\"rating\":null,\"specs\":{"
                          "\"gpu\":null,\"net\":{\"up\":null,\"cc\":null}}")
                + "," + rowWith("\"price\":{\"on_demand\":7,\"spot\":{\"bitcoin\":\"1\"}}") + "]";
        QTest::newRow("prices that are no amount") << "["
                + rowWith("\"price\":{\"on_demand\":{\"MEXAL-Blockchain\":-3,\"bitcoin\":1e308,"
                          "\"USD-Blockchain\":1e15},\"spot\":{\"MEXAL-Blockchain\":2.5,"
                          "\"USD-Blockchain\":-0.01}}")
                + "]";
        // The root, the list, the row and its specs are four levels, so 28 arrays inside specs
        // reach 32. The next case adds one array and reaches 33.
        QTest::newRow("deepest nesting allowed")
            << "[" + specsWith("\"deep\":" + nested(28, "1")) + "," + nested(29, "1") + "]";
        QTest::newRow("one level too deep in a row")
            << "[" + specsWith("\"deep\":" + nested(29, "1")) + "]";
        QTest::newRow("one level too deep beside the rows") << "[" + nested(30, "1") + "]";
        // Replacing commas and colons blindly works because no text in fullRow contains either; a
        // value with one would be altered along with the structure.
        QTest::newRow("blanks between the tokens")
            << "[ \n\t" + fullRow(1).replace(",", " ,\r\n ").replace(":", " : ") + " ]";
    }

    void readsAsTheReference()
    {
        QFETCH(QByteArray, rows);
        const QByteArray bytes = reply(rows);
        // The row names in the table are labels. What is expected, servers or a failure, comes
        // from referenceRead alone.
        QCOMPARE(listRead(bytes), referenceRead(bytes));
    }

    // Whole replies whose texts hold what looks like structure: brackets, quotes, backslashes and
    // the list's own key, anywhere in the reply and at every offset within a 64-byte stretch.
    void repliesReadAsTheReference_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray row = rowWith("\"specs\":{\"mb\":\"{[\\\"]}\\\\\"}");
        // fullRow holds no backslashes, so escaping its quotes is enough to turn it into valid
        // text. If the reader took the key inside the note for the real one, a server with id 9
        // would appear.
        QTest::newRow("the list's key inside a text") << "{\"note\":\"\\\"all_servers\\\":["
                + fullRow(9).replace('"', "\\\"") + "]\",\"all_servers\":[" + row + "]}";
        // The two backslashes are one escaped backslash, so the quote after them ends the text.
        // Taking that quote as escaped would run the text on into the list's key.
        QTest::newRow("a text ending in a backslash before the list")
            << "{\"a\":\"x\\\\\",\"all_servers\":[" + row + "]}";
        QTest::newRow("the list's key escaped, then plain")
            << "{\"all\\u005fservers\":[" + fullRow(1) + "],\"all_servers\":[" + row + "]}";
        QTest::newRow("the list's key plain, then escaped")
            << "{\"all_servers\":[" + fullRow(1) + "],\"all\\u005fservers\":[" + row + "]}";
        QTest::newRow("the list's key deeper, then at the root")
            << "{\"data\":{\"all_servers\":[" + fullRow(1) + "]},\"all_servers\":[" + row + "]}";
        QTest::newRow("blanks around the list's key")
            << "{ \"status\" : \"ok\" ,\n \"all_servers\"\t:\r\n [ " + row + " , " + fullRow(2)
                + " ] \n}\n";
        // Seventy shifts are more than the 64 offsets of a stretch, so whatever follows the first
        // padded text starts once at each of them.
        for (int shift = 0; shift < 70; ++shift) {
            const QByteArray padding(shift, 'x');
            QTest::addRow("structure in texts, shifted by %d", shift)
                << reply("[" + rowWith("\"p\":\"" + padding + "\"") + "," + row + ","
                       + rowWith("\"specs\":{\"gpu\":\"" + padding + "\\\\\",\"cpu\":\"}]\"}") + ","
                       + fullRow(3) + "]");
        }
    }

    void repliesReadAsTheReference()
    {
        QFETCH(QByteArray, bytes);
        const ListOutcome reference = referenceRead(bytes);
        // These replies are meant to be readable. Without this check, a typing error in the table
        // would make both readers fail alike and the comparison pass.
        QVERIFY(reference.failure.isEmpty());
        QCOMPARE(listRead(bytes), reference);
    }

    // A reply read as it arrives, in pieces of any size, reads as the whole reply does; so does
    // one whose bytes moved midway (then it is read again once whole), and one cut short.
    void streamedReadMatchesWholeRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("moves");
        const QByteArray small = reply("[" + fullRow(1) + ",7," + fullRow(2) + "]");
        const auto sample = sample_data::marketplaceServerRows(
            { .count = 2100, .malformedShare = 0.05, .seed = 12 });
        const QByteArray large = sample_data::marketplaceServersReply(sample.rowsJson);
        // Sizes just under, at and just over 64 bytes move the end of a piece across the edges of
        // 64-byte stretches, and single bytes stop inside each token.
        for (const int piece : { 1, 63, 64, 65 })
            QTest::addRow("small reply, %d bytes at a time", piece) << small << piece << false;
        QTest::newRow("long list, on several threads") << large << 4096 << false;
        QTest::newRow("long list, moved midway") << large << 65536 << true;
        QTest::newRow("long list, cut short") << large.first(large.size() / 2) << 4096 << false;
        // The comma between the two members of the second row is missing, so the fault lies after
        // a row that reads well and may already have been read when it arrives.
        QTest::newRow("malformed")
            << reply("[" + fullRow(1) + ",{\"id\":1 \"owner\":1}]") << 16 << false;
    }
    void streamedReadMatchesWholeRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, piece);
        QFETCH(bool, moves);
        QByteArray block;
        // Reserved for the whole reply at once, so the appends below never reallocate. The stream
        // is handed addresses in this block, and they must stay valid while it reads.
        block.reserve(bytes.size() + 64);
        const char* const start = block.constData();
        ListOutcome outcome;
        {
            MarketplaceServerStream stream;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                block.append(bytes.mid(at, piece));
                // Runs once, past the middle. Null with zero sizes tells the stream that the bytes
                // it was given are no longer to be used; after that the calls go on as before with
                // the block's address.
                if (moves && at >= bytes.size() / 2) {
                    stream.received(nullptr, 0, 0);
                    moves = false;
                }
                // Passes everything received so far from the start of the block, not just the new
                // piece, together with the capacity that tells how much room follows the end.
                stream.received(
                    block.constData(), std::size_t(block.size()), std::size_t(block.capacity()));
            }
            QCOMPARE(block.constData(), start); // read in place
            try {
                // Parsing the finished block with its stream completes the read, and this is where
                // a malformed or cut reply is reported. The servers are described while the block
                // and the stream still exist.
                MarketplaceServerRows rows
                    = MarketplaceServerReply::parse(block, &stream).takeServers();
                for (const MarketplaceServer& server : rows.servers)
                    outcome.servers.append(describe(server));
                outcome.rejected = rows.rejectedCount;
            } catch (const json::ParseError& error) {
                outcome.failure = QString::fromUtf8(error.what());
            }
        }
        QCOMPARE(outcome, referenceRead(bytes));
    }

    // A stream given up before the reply is whole stops its readers, and the bytes may go.
    void abandonedStreamLetsTheBytesGo()
    {
        const auto sample = sample_data::marketplaceServerRows({ .count = 3000, .seed = 13 });
        const QByteArray bytes = sample_data::marketplaceServersReply(sample.rowsJson);
        // Held by pointer so that the test decides when the buffer is freed, which has to be after
        // the stream's end.
        auto block = std::make_unique<QByteArray>();
        block->reserve(bytes.size() + 64);
        {
            // Ends with this block without any parse call. Its destructor must have stopped the
            // reader threads by the time it returns, because the bytes are freed next and a thread
            // still at work would read freed memory.
            MarketplaceServerStream stream;
            block->append(bytes.first(bytes.size() * 3 / 4));
            stream.received(
                block->constData(), std::size_t(block->size()), std::size_t(block->capacity()));
        }
        block.reset();
        // A complete read afterwards shows that the abandoned one left nothing behind that
        // disturbs later reads.
        QCOMPARE(readOutcome(withRoomAfter(bytes)), referenceRead(bytes));
    }

    // Malformed values, wherever they are, fail the whole reply with the parser's own message.
    void malformedFailsAsTheReference_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Broken literals and numbers, lone halves of surrogate pairs, an unknown escape, a raw
        // tab in a text, brackets and separators that do not fit, and a two-byte UTF-8 character
        // cut after its first byte.
        const QList<QByteArray> bad { "tru", "nul", "01", "1.", "-", "1e", "\"\\ud800\"",
            "\"\\udc00\"", "\"\\x\"", "\"a\tb\"", "[1}", "{\"a\" 1}", "{\"a\":1,}", "[1 2]",
            "\"\xc3\"" };
        // Fifteen values in five places give 75 cases. The place matters because maps are read
        // from their text later, on first use: a fault in a member nobody has asked for must still
        // fail the reply now, not when the map is opened.
        for (const QByteArray& value : bad) {
            QTest::addRow("%s in a known field", value.constData())
                << reply("[" + specsWith("\"gpu\":" + value) + "]");
            QTest::addRow("%s in another field", value.constData())
                << reply("[" + specsWith("\"mb\":" + value) + "]");
            QTest::addRow("%s in a row's own field", value.constData())
                << reply("[" + rowWith("\"extra\":" + value) + "]");
            QTest::addRow("%s beside the rows", value.constData()) << reply("[" + value + "]");
            QTest::addRow("%s beside the list", value.constData())
                << "{\"meta\":" + value + ",\"all_servers\":[" + fullRow(1) + "]}";
        }
        QTest::newRow("a second document") << reply("[]") + "{}";
        // The misplaced second colon comes before the mismatched brackets. The failure must be the
        // one the parser meets first, even if the reader looks at brackets before it looks at
        // values.
        QTest::newRow("brackets that do not match, after a misplaced colon")
            << QByteArray("{\"s\":      \"net\":   [5}]}");
        QTest::newRow("a closing brace too many") << reply("[]") + "}";
    }

    void malformedFailsAsTheReference()
    {
        QFETCH(QByteArray, bytes);
        const ListOutcome reference = referenceRead(bytes);
        // The reverse of the check for readable replies: a case that the reference accepts does
        // not belong in this table.
        QVERIFY(!reference.failure.isEmpty());
        QCOMPARE(listRead(bytes), reference);
    }

    // A reply cut anywhere fails as the parser fails on it.
    void truncatedFailsAsTheReference()
    {
        const QByteArray whole = reply("[" + fullRow(1) + ",7," + fullRow(2) + "]");
        // Starts at the empty reply and stops one byte short of the whole. The root's closing
        // brace is the last byte, so none of these prefixes is a complete document.
        for (qsizetype length = 0; length < whole.size(); ++length) {
            const QByteArray cut = whole.first(length);
            const ListOutcome reference = referenceRead(cut);
            QVERIFY(!reference.failure.isEmpty());
            QCOMPARE(listRead(cut), reference);
        }
    }

    // The maps are read from their text on first use, from any thread, once.
    void mapsReadOnceFromAnyThread()
    {
        // Read in place, and the reply gone before the maps are read.
        const MarketplaceServerRows rows
            = readMarketplaceServerList(withRoomAfter(reply("[" + fullRow(1) + "]")));
        const MarketplaceServer& server = rows.servers.front();
        std::vector<std::thread> readers;
        // Sized before the threads start, so the vector never reallocates and each thread writes
        // to an element of its own. The elements are read after the joins, which order those
        // writes before the reads.
        std::vector<const boost::json::object*> seen(8);
        for (std::size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&server, &seen, i] { seen[i] = &server.specs(); });
        for (std::thread& reader : readers)
            reader.join();
        // Equal addresses show that the threads got one and the same map, not equal maps built
        // several times.
        for (const boost::json::object* specs : seen)
            QCOMPARE(specs, &server.specs());
        QCOMPARE(json::getString(server.specs(), "mb"), std::optional<QString>(u"X99"_qs));
        // The price is written as 9, without fraction or exponent, so it is stored as an integer
        // and as_int64 applies.
        QCOMPARE(server.price().at("spot").at("USD-Blockchain").as_int64(), 9);
        QCOMPARE(server.gpuArray()->size(), std::size_t(2));
    }

    // A list read again copies each row whose text is unchanged from the list before, while
    // that list is held, and reads every other row; either way the servers are what a read
    // from scratch gives, their maps included once the list before is gone.
    void readAgainCopiesOnlyUnchangedRows_data()
    {
        QTest::addColumn<QByteArrayList>("next");
        QTest::addColumn<bool>("keepBefore");
        QTest::addColumn<int>("copied");
        // Enough rows for more than one reader thread.
        constexpr int count = 3000;
        QByteArrayList rows;
        for (int id = 1; id <= count; ++id)
            rows.append(fullRow(id));
        QTest::newRow("unchanged") << rows << true << count;
        // The memo is still passed in this case, but it does not keep the earlier servers alive,
        // so there is nothing left to copy.
        QTest::newRow("previous list gone") << rows << false << 0;
        QByteArrayList changed = rows;
        changed[1500].replace("\"reliability\":0.987", "\"reliability\":0.5");
        // Adds a blank and changes no value. The row must be read again all the same, since rows
        // are matched by their text; with the altered reliability of id 1501 that leaves 2998
        // copies.
        changed[2999].replace("\"rented\":false", "\"rented\": false");
        QTest::newRow("two rows changed") << changed << true << count - 2;
        QByteArrayList reordered(rows.rbegin(), rows.rend());
        // In the reversed list, positions 100 to 149 hold ids 2900 down to 2851. The other 2950
        // rows stand at new positions and must be found there, while the appended id 3001 has no
        // earlier row to copy.
        reordered.remove(100, 50);
        reordered.append(fullRow(count + 1));
        QTest::newRow("reordered, some gone, one new") << reordered << true << count - 50;
        QByteArrayList broken = rows;
        // An owner given as text makes the row with id 11 malformed. It is rejected and yields no
        // server, so 2999 copies remain.
        broken[10].replace("\"owner\":7", "\"owner\":\"seven\"");
        QTest::newRow("a row now malformed") << broken << true << count - 1;
    }
    void readAgainCopiesOnlyUnchangedRows()
    {
        QFETCH(QByteArrayList, next);
        QFETCH(bool, keepBefore);
        QFETCH(int, copied);
        std::shared_ptr<const MarketplaceServer::Memo> memo;
        std::optional<MarketplaceServerRows> held;
        {
            // Its bytes are kept by its servers alone.
            QByteArrayList first;
            // Must build the same rows as the table does, so this number has to follow the count
            // used there.
            for (int id = 1; id <= 3000; ++id)
                first.append(fullRow(id));
            MarketplaceServerReply before
                = MarketplaceServerReply::parse(withRoomAfter(reply('[' + first.join(',') + ']')));
            memo = before.memo();
            held = before.takeServers();
        }
        // These strings share their buffers with the earlier servers and keep them allocated after
        // that list is dropped. A new server's name therefore cannot land at an old address by
        // chance, and an equal address below does mean a copied row.
        QHash<qint64, QString> gpuNames;
        for (const MarketplaceServer& server : held->servers)
            gpuNames.insert(server.id(), server.gpuName());
        if (!keepBefore)
            held.reset();

        const QByteArray bytes = reply('[' + next.join(',') + ']');
        MarketplaceServerRows rows;
        {
            const QByteArray received = withRoomAfter(bytes);
            MarketplaceServerStream stream;
            // Set before the bytes are handed over, because the stream may start reading rows as
            // soon as they arrive.
            stream.setMemo(memo);
            stream.received(received.constData(), std::size_t(received.size()),
                std::size_t(received.capacity()));
            rows = MarketplaceServerReply::parse(received, &stream).takeServers();
        }
        int shared = 0;
        // Compares addresses, not texts: the names are equal in every row, so comparing their
        // content would count rows that were read again. For a new id the lookup gives an empty
        // string, whose address matches no name.
        for (const MarketplaceServer& server : rows.servers)
            shared += server.gpuName().constData() == gpuNames.value(server.id()).constData();
        QCOMPARE(shared, copied);

        // Dropped before the servers are described, so that reading their maps cannot lean on the
        // earlier list.
        held.reset();
        memo.reset();
        ListOutcome outcome;
        for (const MarketplaceServer& server : rows.servers)
            outcome.servers.append(describe(server));
        outcome.rejected = rows.rejectedCount;
        QCOMPARE(outcome, referenceRead(bytes));
    }

    void sampleDataIsSeeded()
    {
        const sample_data::MarketplaceSampleOptions options {
            .count = 50, .malformedShare = 0.1, .seed = 3
        };
        // The same options must give the same bytes, as the other tests rely on fixed seeds to be
        // repeatable.
        QCOMPARE(sample_data::marketplaceServerRows(options).rowsJson,
            sample_data::marketplaceServerRows(options).rowsJson);
        QVERIFY(sample_data::marketplaceServerRows({ .count = 50, .seed = 4 }).rowsJson
            != sample_data::marketplaceServerRows(options).rowsJson);
        // With out-of-range numbers switched off, the sample has to spoil its rows in other ways;
        // half of 200 rows still gives 100 rejections.
        const auto clean = sample_data::marketplaceServerRows(
            { .count = 200, .malformedShare = 0.5, .outOfRangeNumbers = false, .seed = 5 });
        QVERIFY(!clean.rowsJson.contains("1e400"));
        QCOMPARE(readMarketplaceServerList(sample_data::marketplaceServersReply(clean.rowsJson))
                     .rejectedCount,
            100);
    }
};

// Provides a main function with a QCoreApplication, so no display is needed. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMarketplaceServerList)
#include "test_marketplace_server_list.moc"
