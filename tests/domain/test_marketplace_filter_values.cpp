/*
 * Checks the marketplace filters: how many of them count as active, which servers they let
 * through, and which choices and maxima a set of servers yields for the filter fields. Filters are
 * built by changing the defaults through with or active, servers by adjusting plainServer, so a
 * row shows just what sets it apart from a server that passes. matches takes the price function
 * and the user id as arguments, which lets the tests feed it infinite and NaN prices directly. The
 * bounds tests work on servers alone, without filters.
 */
#include "domain/entities/marketplace_filter_values.h"
#include "support/server_builder.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

using Changes = MarketplaceFilterValues::Changes;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

MarketplaceFilterValues with(const Changes& changes)
{
    return MarketplaceFilterValues::defaults().copyWith(changes);
}

// Counts one filter, so that matches applies the defaults too, and passes every server here.
MarketplaceFilterValues active(Changes changes)
{
    // A market type given by the row is kept. Setting both also removes the mainline default,
    // which would hide efficient servers.
    if (!changes.marketType)
        changes.marketType = u"both"_qs;
    return with(changes);
}

double noPrice(const MarketplaceServer&) { return 0; }

// A server that passes the defaults.
ServerBuilder plainServer(qint64 id = 1)
{
    // 77 is the id that the "host id" and "my servers" rows look for. The 2x in the GPU name is
    // what "gpu count from the name" reads.
    ServerBuilder b(id, 77);
    b.specs("{'gpu':'2x RTX 3090 Ti','gpuram':24,'cpu':'EPYC 7443','cpus':48,'ram':256,"
            "'disk':'2000GB NVMe','disk_speed':3000,'net':{'up':800,'down':900,'cc':'DE'},"
            "'pcie_rev':4,'pcie_width':16}");
    b.cuda(u"12.4"_qs).rating(4.5, 10);
    return b;
}

} // namespace

Q_DECLARE_METATYPE(MarketplaceFilterValues)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestMarketplaceFilterValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activeCount_data()
    {
        QTest::addColumn<MarketplaceFilterValues>("filters");
        QTest::addColumn<int>("count");
        QTest::newRow("defaults") << MarketplaceFilterValues() << 0;
        // What counts is a difference from the default, not whether the filter restricts anything:
        // a minimum of 0 lets all servers pass but differs from the default of 40.
        QTest::newRow("reliability Any counts") << with({ .minReliability = 0 }) << 1;
        QTest::newRow("reliability 40 does not") << with({ .minReliability = 40 }) << 0;
        QTest::newRow("rental default span does not")
            << with({ .maxRentalLength = RangeValues2 { 6, 3000 } }) << 0;
        QTest::newRow("rental other span")
            << with({ .maxRentalLength = RangeValues2 { 6, 100 } }) << 1;
        // A server id of blanks counts as empty, while a host id is taken as it stands, so a
        // single blank makes it active.
        QTest::newRow("blank server id does not") << with({ .serverId = u"  "_qs }) << 0;
        QTest::newRow("blank host id does") << with({ .hostId = u" "_qs }) << 1;
        QTest::newRow("mainline does not, both does") << with({ .marketType = u"both"_qs }) << 1;
        // Each value differs from its default, such as 7 instead of 6 for the start of the rental
        // span, so a filter left out of the count gives less than 26. A new filter has to be added
        // here. Designated initializers must follow the order in which Changes declares its
        // members.
        QTest::newRow("all 26") << with({ .gpuModels = QStringList { u"A100"_qs },
            .cpuTypes = QStringList { u"x"_qs },
            .countries = QStringList { u"DE"_qs },
            .cuda = u"12"_qs,
            .pcieWidth = u"16"_qs,
            .pcieVersion = u"4"_qs,
            .diskType = u"SSD"_qs,
            .marketType = u"both"_qs,
            .gpuVram = RangeValues2 { 1, 2 },
            .gpuCount = RangeValues2 { 1, 2 },
            .cpuCores = RangeValues2 { 1, 2 },
            .ram = RangeValues2 { 1, 2 },
            .diskSize = RangeValues2 { 1, 2 },
            .diskSpeed = RangeValues2 { 1, 2 },
            .netUp = RangeValues2 { 1, 2 },
            .netDown = RangeValues2 { 1, 2 },
            .maxRentalLength = RangeValues2 { 7, 3000 },
            .priceRange = RangeValues2 { 1, 2 },
            .minReliability = 50,
            .minRating = 1,
            .minRatingCount = 1,
            .realtimePriceOnly = true,
            .showMixedGpu = false,
            .showOnlyMyServers = true,
            .hostId = u"3"_qs,
            .serverId = u"4"_qs })
                                << 26;
    }
    void activeCount()
    {
        QFETCH(MarketplaceFilterValues, filters);
        QFETCH(int, count);
        QCOMPARE(filters.activeCount(), count);
    }

    void copyWith()
    {
        const auto withRange
            = with({ .gpuVram = RangeValues2 { 8, 24 }, .ram = RangeValues2 { 1, 2 } });
        QCOMPARE(withRange.gpuVram, (RangeValues2 { 8, 24 }));
        // A clear flag wins over a range in the same call; other fields stay.
        const auto cleared
            = withRange.copyWith({ .gpuVram = RangeValues2 { 1, 2 }, .clearGpuVram = true });
        QVERIFY(!cleared.gpuVram);
        QCOMPARE(cleared.ram, (RangeValues2 { 1, 2 }));
        QCOMPARE(MarketplaceFilterValues::defaults().copyWith({}).activeCount(), 0);
    }

    void matches_data()
    {
        QTest::addColumn<MarketplaceFilterValues>("filters");
        QTest::addColumn<MarketplaceServer>("server");
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<bool>("expected");
        const std::optional<QString> none;
        QTest::newRow("plain server passes one active filter")
            << active({}) << plainServer().build() << none << true;
        // The minimum is a percentage and the value of the server a fraction: against the default
        // of 40, 0.39 fails and 0.40 passes. A missing value counts as 0 and fails too, unless the
        // minimum is 0.
        QTest::newRow("default reliability applies once active")
            << active({}) << plainServer().reliability(0.39).build() << none << false;
        QTest::newRow("reliability exactly 40 %")
            << active({}) << plainServer().reliability(0.40).build() << none << true;
        QTest::newRow("missing reliability is 0")
            << active({}) << plainServer().reliability(std::nullopt).build() << none << false;
        QTest::newRow("reliability Any keeps missing")
            << with({ .minReliability = 0 }) << plainServer().reliability(std::nullopt).build()
            << none << true;
        // A comparison with NaN is false, so a check of the form value < minimum lets it pass,
        // whichever side is NaN. Turning the check into !(value >= minimum) would reverse this row
        // and the next.
        QTest::newRow("NaN reliability passes")
            << active({}) << plainServer().reliability(notANumber).build() << none << true;
        QTest::newRow("NaN minimum passes") << active({ .minRating = notANumber })
                                            << plainServer().rating(1).build() << none << true;
        QTest::newRow("rental below 6")
            << active({}) << plainServer().mrl(5).build() << none << false;
        QTest::newRow("rental 6 inclusive")
            << active({}) << plainServer().mrl(6).build() << none << true;
        QTest::newRow("rental 3000 inclusive")
            << active({}) << plainServer().mrl(3000).build() << none << true;
        QTest::newRow("rental above 3000")
            << active({}) << plainServer().mrl(3001).build() << none << false;
        // The minimum rating of 1 makes a filter active and leaves the market type at mainline,
        // which active would replace. Mainline hides the exact text efficient; with a capital E it
        // passes.
        QTest::newRow("mainline hides efficient")
            << with({ .minRating = 1 }) << plainServer().marketType(u"efficient"_qs).build() << none
            << false;
        QTest::newRow("mainline keeps other types")
            << with({ .minRating = 1 }) << plainServer().marketType(u"Efficient"_qs).build() << none
            << true;
        QTest::newRow("efficient needs efficient")
            << with({ .marketType = u"efficient"_qs }) << plainServer().build() << none << false;
        QTest::newRow("gpu model substring, any case")
            << active({ .gpuModels = QStringList { u"rtx 3090"_qs } }) << plainServer().build()
            << none << true;
        QTest::newRow("gpu model absent") << active({ .gpuModels = QStringList { u"A100"_qs } })
                                          << plainServer().build() << none << false;
        // CPU names are compared whole and with case, so epyc 7443 misses EPYC 7443. The GPU
        // filter above finds rtx 3090 inside 2x RTX 3090 Ti.
        QTest::newRow("cpu exact") << active({ .cpuTypes = QStringList { u"epyc 7443"_qs } })
                                   << plainServer().build() << none << false;
        // The wanted CUDA version is a minimum, so 12.4 passes 12.2. Text without a version reads
        // as 0 on both sides: n/a fails against 12.2 but passes against abc, since 0 is not below
        // 0.
        QTest::newRow("cuda newer passes")
            << active({ .cuda = u"12.2"_qs }) << plainServer().build() << none << true;
        QTest::newRow("cuda missing is 0")
            << active({ .cuda = u"12.2"_qs }) << plainServer().cuda(u"n/a"_qs).build() << none
            << false;
        QTest::newRow("cuda wanted unreadable is 0")
            << active({ .cuda = u"abc"_qs }) << plainServer().cuda(u"n/a"_qs).build() << none
            << true;
        QTest::newRow("pcie width decimal")
            << active({ .pcieWidth = u"16"_qs }) << plainServer().build() << none << true;
        QTest::newRow("pcie width 016 is not 16")
            << active({ .pcieWidth = u"016"_qs }) << plainServer().build() << none << false;
        QTest::newRow("vram both ends inclusive") << active({ .gpuVram = RangeValues2 { 24, 24 } })
                                                  << plainServer().build() << none << true;
        QTest::newRow("gpu count from the name") << active({ .gpuCount = RangeValues2 { 2, 2 } })
                                                 << plainServer().build() << none << true;
        // The price function in matches() returns infinity, which counts as 0 and so lies within
        // the range 0 to 0.
        QTest::newRow("non-finite price is 0") << active({ .priceRange = RangeValues2 { 0, 0 } })
                                               << plainServer().build() << none << true;
        QTest::newRow("host id untrimmed")
            << with({ .hostId = u" 77"_qs }) << plainServer().build() << none << false;
        QTest::newRow("host id") << with({ .hostId = u"77"_qs }) << plainServer().build() << none
                                 << true;
        // Without a user id no server can belong to the user, so the filter hides the server
        // instead of being skipped.
        QTest::newRow("my servers without user id")
            << with({ .showOnlyMyServers = true }) << plainServer().build() << none << false;
        QTest::newRow("my servers") << with({ .showOnlyMyServers = true }) << plainServer().build()
                                    << std::optional<QString>(u"77"_qs) << true;
        QTest::newRow("realtime only")
            << with({ .realtimePriceOnly = true }) << plainServer().autoprice(u"usd"_qs).build()
            << none << true;
        QTest::newRow("mixed gpu hidden")
            << with({ .showMixedGpu = false })
            << plainServer().gpu(u"RTX 4090"_qs).gpuArray("['RTX 4090','RTX 3090']").build() << none
            << false;
    }
    void matches()
    {
        QFETCH(MarketplaceFilterValues, filters);
        QFETCH(MarketplaceServer, server);
        QFETCH(std::optional<QString>, userId);
        QFETCH(bool, expected);
        const ServerPriceFunction price = [](const MarketplaceServer&) { return inf; };
        QCOMPARE(filters.matches(server, price, userId), expected);
    }

    void priceRangeUsesThePriceFunction()
    {
        const auto filters = with({ .priceRange = RangeValues2 { 1, 2 } });
        const MarketplaceServer server = plainServer();
        // The upper end is inclusive: 2.0 passes and 2.01 does not. NaN counts as 0 and falls
        // below the start of 1.
        QVERIFY(filters.matches(server, [](const MarketplaceServer&) { return 2.0; }, {}));
        QVERIFY(!filters.matches(server, [](const MarketplaceServer&) { return 2.01; }, {}));
        QVERIFY(!filters.matches(server, [](const MarketplaceServer&) { return notANumber; }, {}));
    }

    void serverIdLookup()
    {
        // The whole id has to match, so 12 finds neither 120 nor 312, but it does find both
        // servers that share the id 12. Blanks around the wanted id are ignored; a leading zero is
        // not.
        const std::vector<MarketplaceServer> servers { plainServer(12), plainServer(120),
            plainServer(312), plainServer(12) };
        QCOMPARE(with({ .serverId = u" 12 "_qs }).applyServerIdLookup(servers).size(), 2u);
        QVERIFY(with({ .serverId = u"012"_qs }).applyServerIdLookup(servers).empty());
        QVERIFY(!with({ .serverId = u"  "_qs }).hasServerIdLookup());
    }

    void clampTo_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("newStart");
        QTest::addColumn<double>("newEnd");
        // A crossed range collapses onto its end: the start of 50 comes down to 20. In "all above"
        // both ends land on the upper limit of 300, so start never exceeds end.
        QTest::newRow("crossed") << 50.0 << 20.0 << 0.0 << 100.0 << 20.0 << 20.0;
        QTest::newRow("both outside") << 0.0 << 500.0 << 6.0 << 300.0 << 6.0 << 300.0;
        QTest::newRow("all above") << 400.0 << 500.0 << 6.0 << 300.0 << 300.0 << 300.0;
    }
    void clampTo()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, newStart);
        QFETCH(double, newEnd);
        QCOMPARE((RangeValues2 { start, end }.clampTo(lower, upper)),
            (RangeValues2 { newStart, newEnd }));
    }

    void boundsOfNoServers()
    {
        const auto b = FilterFieldBounds::fromServers({}, noPrice);
        QVERIFY(b.gpuModels.isEmpty() && b.diskTypes.isEmpty() && b.cudaVersions.isEmpty());
        // Without servers the maxima take fixed values. These also act as lower limits for the
        // maxima: in boundsOfServers the GPU count still ends at 19.
        const QList<double> maxima { b.maxGpuVram, b.maxGpuCount, b.maxCpuCores, b.maxRam,
            b.maxDiskSize, b.maxDiskSpeed, b.maxNetUp, b.maxNetDown, b.maxPrice, b.maxRatingCount };
        QCOMPARE(
            maxima, (QList<double> { 128, 19, 512, 8192, 100000, 100000, 10000, 10000, 1, 100 }));
    }

    void boundsOfServers()
    {
        std::vector<MarketplaceServer> servers;
        servers.push_back(ServerBuilder(1)
                              .specs("{'gpu':'RTX 4090','gpuram':640,'ram':9000.4,'cpu':'b',"
                                     "'disk':'1TB SSD','pcie_width':16,'pcie_rev':4,"
                                     "'net':{'cc':'de'}}")
                              .cuda(u"11.8"_qs));
        servers.push_back(ServerBuilder(2)
                              .specs("{'gpu':'a100','gpuram':96,'cpu':'B','disk':'500GB NVMe',"
                                     "'pcie_width':8,'pcie_rev':3,'net':{'cc':'DE'}}")
                              .cuda(u"12.4"_qs));
        servers.push_back(ServerBuilder(3)
                              .specs("{'gpu':'RTX 4090','cpu':'Unknown CPU','pcie_width':0,"
                                     "'net':{'cc':'?"
                                     "?'}}")
                              .cuda(u"12.2"_qs));
        int call = 0;
        const auto b = FilterFieldBounds::fromServers(servers, [&call](const MarketplaceServer&) {
            const double prices[] = { 2.3, inf, notANumber };
            return prices[call++ % 3];
        });
        // Texts are ordered by character code, capitals first, so RTX 4090 precedes a100. The
        // repeated model appears once, while B and b stay two entries.
        QCOMPARE(b.gpuModels, (QStringList { u"RTX 4090"_qs, u"a100"_qs }));
        QCOMPARE(b.cpuTypes, (QStringList { u"B"_qs, u"b"_qs }));
        QCOMPARE(b.countries, (QStringList { u"DE"_qs, u"de"_qs }));
        // Widths are sorted as numbers; as text, 16 would come before 8. The CUDA versions below
        // run the other way, newest first.
        QCOMPARE(b.pcieWidths, (QStringList { u"8"_qs, u"16"_qs }));
        QCOMPARE(b.pcieVersions, (QStringList { u"3"_qs, u"4"_qs }));
        QCOMPARE(b.cudaVersions, (QStringList { u"12.4"_qs, u"12.2"_qs, u"11.8"_qs }));
        QCOMPARE(b.diskTypes, (QStringList { u"NVMe"_qs, u"SSD"_qs, u"Other"_qs }));
        QCOMPARE(b.maxGpuVram, 640.0);
        // Maxima are rounded up to whole numbers, 9000.4 to 9001 here and 2.3 to 3 for the price.
        // The infinite and NaN prices do not affect the maximum.
        QCOMPARE(b.maxRam, 9001.0);
        QCOMPARE(b.maxPrice, 3.0);
        QCOMPARE(b.maxGpuCount, 19.0);
    }
};

QTEST_GUILESS_MAIN(TestMarketplaceFilterValues)
#include "test_marketplace_filter_values.moc"
