#include "domain/entities/marketplace_server_list.h"
#include "platform/json.h"
#include "sample_data/marketplace_sample_data.h"

#include <QTest>

namespace {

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
    auto optional = [](const auto& value) {
        return value ? QVariant::fromValue(*value).toString() : u"-"_qs;
    };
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

} // namespace

class TestMarketplaceServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void skipsAndCountsBadRows()
    {
        const MarketplaceServerRows rows = readMarketplaceServerList(
            reply("[{\"id\":3,\"owner\":1},{\"owner\":1},7,{\"id\":1,\"owner\":1},\"x\",null,[{"
                  "\"id\":9,\"owner\":9}],{\"id\":2,\"owner\":1}]"));
        QCOMPARE(idsOf(rows), QList<qint64>({ 3, 1, 2 }));
        QCOMPARE(rows.rejectedCount, 1);
        QCOMPARE(malformedRowsMessage(rows.rejectedCount),
            u"Skipped 1 malformed marketplace server row(s)."_qs);
    }

    // The parser reads 1e400 as infinity: only the row holding it is rejected.
    void outOfRangeNumberRejectsItsRowOnly()
    {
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
        MarketplaceServerReply parsed
            = MarketplaceServerReply::parse("{\"status\":\"ok\",\"all_servers\":[{\"id\":1,"
                                            "\"owner\":1}],\"error\":null,\"meta\":{\"n\":[1,2]}}");
        const boost::json::object& document = parsed.document().as_object();
        QCOMPARE(json::getString(document, "status"), std::optional<QString>(u"ok"_qs));
        QVERIFY(document.at("all_servers").as_array().empty());
        QCOMPARE(document.at("meta").at("n").as_array().size(), std::size_t(2));
        QCOMPARE(parsed.takeServers().servers.size(), std::size_t(1));
        QVERIFY(parsed.takeServers().servers.empty());
    }

    // The servers keep the reply's memory alive: their maps live in it.
    void serversOutliveTheirReply()
    {
        std::optional<MarketplaceServer> kept;
        {
            MarketplaceServerRows rows = readMarketplaceServerList(
                reply("[{\"id\":1,\"owner\":1,\"specs\":{\"gpu\":\"RTX 4090\",\"mb\":\"a "
                      "motherboard name longer than any small buffer\"}}]"));
            kept = rows.servers.front();
        }
        for (int i = 0; i < 3; ++i) // later reads reuse the freed memory
            readMarketplaceServerList(reply("[{\"id\":2,\"owner\":2,\"specs\":{\"mb\":\"something "
                                            "else entirely, also long\"}}]"));
        QCOMPARE(json::getString(kept->specs(), "mb"),
            std::optional<QString>(u"a motherboard name longer than any small buffer"_qs));
        const boost::json::object copy(kept->specs(), {});
        kept.reset();
        QCOMPARE(copy.size(), std::size_t(2));
    }

    // The list path shares texts and lists between rows; it must give exactly what reading each
    // row on its own gives.
    void listReadMatchesRowReads()
    {
        const auto sample = sample_data::marketplaceServerRows(
            { .count = 400, .malformedShare = 0.05, .seed = 11 });
        const MarketplaceServerRows rows
            = readMarketplaceServerList(sample_data::marketplaceServersReply(sample.rowsJson));
        QCOMPARE(rows.rejectedCount, sample.malformedCount);
        QCOMPARE(rows.rejectedCount, 20);

        const boost::json::value all = json::parse(sample.rowsJson);
        std::vector<MarketplaceServer> single;
        for (const boost::json::value& row : all.as_array()) {
            if (auto server = MarketplaceServer::fromJson(row.as_object()))
                single.push_back(*server);
        }
        QCOMPARE(rows.servers.size(), single.size());
        for (std::size_t i = 0; i < single.size(); ++i)
            QCOMPARE(describe(rows.servers[i]), describe(single[i]));
        const MarketplaceServerRows copied = readMarketplaceServerRows(all.as_array());
        QCOMPARE(copied.rejectedCount, 20);
        QCOMPARE(describe(copied.servers.back()), describe(single.back()));
    }

    void sampleDataIsSeeded()
    {
        const sample_data::MarketplaceSampleOptions options {
            .count = 50, .malformedShare = 0.1, .seed = 3
        };
        QCOMPARE(sample_data::marketplaceServerRows(options).rowsJson,
            sample_data::marketplaceServerRows(options).rowsJson);
        QVERIFY(sample_data::marketplaceServerRows({ .count = 50, .seed = 4 }).rowsJson
            != sample_data::marketplaceServerRows(options).rowsJson);
        const auto clean = sample_data::marketplaceServerRows(
            { .count = 200, .malformedShare = 0.5, .outOfRangeNumbers = false, .seed = 5 });
        QVERIFY(!clean.rowsJson.contains("1e400"));
        QCOMPARE(readMarketplaceServerList(sample_data::marketplaceServersReply(clean.rowsJson))
                     .rejectedCount,
            100);
    }
};

QTEST_GUILESS_MAIN(TestMarketplaceServerList)
#include "test_marketplace_server_list.moc"
