/*
 * Checks the marketplace list's filtering, sorting, paging and price texts on small hand-built
 * servers whose expected results can be worked out by hand. Helpers build a price object with
 * given USD rates and zero fees, then servers with one known price; the pipeline returns positions
 * in the server vector, which are turned back into ids for comparison. A larger generated list
 * then drives the cached run, with the uncached pipeline as the reference for each step. The tests
 * share no fields, so each one builds its own input and can run alone.
 */
#include "domain/entities/marketplace_server_list.h"
#include "presentation/controllers/marketplace_list_pipeline.h"
#include "presentation/controllers/marketplace_prices.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/server_builder.h"

#include <QTest>

#include <functional>
#include <limits>
#include <utility>

namespace {

// Lists each of the three coins with a fee of 0, so the expected prices follow from the servers'
// own amounts and the rates alone.
RenterFees noFees()
{
    return RenterFees({ { CoinKey::mexal, 0 }, { CoinKey::bitcoin, 0 }, { CoinKey::usd, 0 } }, {},
        50, 2000000, 0);
}

// Takes the USD value of one coin unit. A fresh object shows USD per hour for the whole server,
// with the USD equivalent switched on, and the tests rely on that starting state. A rate of 0
// stands for one that has not arrived yet.
MarketplacePrices pricesWith(double mexalUsd, double btcUsd)
{
    MarketplacePrices prices;
    prices.setRenterFees(noFees());
    prices.setPricesUsd({ { u"mexal"_qs, mexalUsd }, { u"btc"_qs, btcUsd } });
    return prices;
}

// Maps positions to ids, keeping their order. The positions mean something only for the vector
// they were computed from, or for a copy with the same order; with another vector the ids would be
// wrong or the access out of range.
QList<qint64> idsOf(
    const std::vector<MarketplaceServer>& servers, const std::vector<qsizetype>& order)
{
    QList<qint64> ids;
    for (qsizetype i : order)
        ids.append(servers[static_cast<std::size_t>(i)].id());
    return ids;
}

// Returns the builder rather than a finished server so that a caller can still chain calls such as
// rented() or rating(). The builder converts to MarketplaceServer where one is needed. The GPU
// name has no count prefix, so the server counts as one GPU.
ServerBuilder usdServer(qint64 id, double perDay)
{
    ServerBuilder b(id);
    b.gpu(u"RTX 4090"_qs).onDemand(CoinKey::usd, perDay);
    return b;
}

} // namespace

// Qt Test calls each private slot as a test, except the slots ending in _data, which fill the
// table for the slot of the same name without that ending. The test slot then runs once per row,
// and each QFETCH must use the name and type given to addColumn.
class TestMarketplacePipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix which source wins: a GPU list with two or more entries decides the count,
    // otherwise the prefix of the name does, and without a usable prefix the count is 1.
    void effectiveGpuCount_data()
    {
        QTest::addColumn<MarketplaceServer>("server");
        QTest::addColumn<int>("count");
        QTest::newRow("name prefix, no list")
            << ServerBuilder(1).gpu(u"4x RTX 4090"_qs).build() << 4;
        QTest::newRow("prefix needs a blank") << ServerBuilder(1).gpu(u"4xRTX"_qs).build() << 1;
        QTest::newRow("capital X is no prefix") << ServerBuilder(1).gpu(u"4X A100"_qs).build() << 1;
        // A zero prefix must not give a count of 0, since per-GPU prices are divided by the count.
        QTest::newRow("0x counts as 1") << ServerBuilder(1).gpu(u"0x A100"_qs).build() << 1;
        // With one list entry the name still decides: the entry alone would give 1, but the 3x in
        // the name gives 3.
        QTest::newRow("one-entry list ignored")
            << ServerBuilder(1).gpu(u"3x A100"_qs).gpuArray("['A100']").build() << 3;
        // Two entries are enough for the list to override the name, so the 8x is dropped and 1 + 1
        // gives 2.
        QTest::newRow("two plain entries")
            << ServerBuilder(1).gpu(u"8x A100"_qs).gpuArray("['A100','A100']").build() << 2;
        // Each entry's own prefix is added up: 2 + 2 = 4, not the list length of 2.
        QTest::newRow("two 2x entries")
            << ServerBuilder(1).gpuArray("['2x A100','2x A100']").build() << 4;
        // Entries that are not texts still count as one GPU each: 1 + 1 + 3 = 5.
        QTest::newRow("entries that are not texts")
            << ServerBuilder(1).gpuArray("[5,null,'3x L4']").build() << 5;
    }
    void effectiveGpuCount()
    {
        QFETCH(MarketplaceServer, server);
        QFETCH(int, count);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it inside the class.
        QCOMPARE(::effectiveGpuCount(server), count);
    }

    // Both formatters take an amount per day and divide it by 24 for the hourly unit, so 12
    // becomes $0.50/hr. formatNative expects an amount already in the display currency and
    // converts nothing, so the rates given here do not affect any of the texts.
    void priceTexts()
    {
        auto prices = pricesWith(2, 50000);
        QCOMPARE(prices.formatUsd(12), u"$0.50/hr"_qs);
        prices.setPriceUnit(PriceUnit::day);
        QCOMPARE(prices.formatUsd(12), u"$12.00/day"_qs);
        // A price that is not a number is shown as zero, so no "nan" reaches the page.
        QCOMPARE(prices.formatUsd(std::numeric_limits<double>::quiet_NaN()), u"$0.00/day"_qs);
        prices.setPerGpu(true);
        QCOMPARE(prices.unitSuffix(), u"/day/GPU"_qs);
        // Switched back off because the texts expected below end in the plain unit, without /GPU.
        prices.setPerGpu(false);
        prices.setPriceUnit(PriceUnit::hour);
        prices.setDisplayCurrency(DisplayCurrency::mexal);
        // MEXAL is written with five decimals: 2.4 / 24 = 0.1. BTC below gets eight, because
        // 0.0024 / 24 = 0.0001 would be lost with the two used for USD.
        QCOMPARE(prices.formatNative(2.4), u"0.10000 MEXAL/hr"_qs);
        prices.setDisplayCurrency(DisplayCurrency::btc);
        QCOMPARE(prices.formatNative(0.0024), u"0.00010000 BTC/hr"_qs);
        prices.setDisplayCurrency(DisplayCurrency::usd);
        QCOMPARE(prices.formatNative(24), u"1.00 USD/hr"_qs);
    }

    // A server priced only in USD has no coin amount to show, so its label stays 2.4 / 24 =
    // $0.10/hr whatever display currency is chosen.
    void usdOnlyServerInEveryCurrency()
    {
        const MarketplaceServer server = usdServer(1, 2.4);
        auto prices = pricesWith(2, 50000);
        for (auto currency :
            { DisplayCurrency::usd, DisplayCurrency::mexal, DisplayCurrency::btc }) {
            prices.setDisplayCurrency(currency);
            QCOMPARE(prices.priceLabel(server), u"$0.10/hr"_qs);
        }
        prices.setDisplayCurrency(DisplayCurrency::mexal);
        // Even with the USD equivalent off the label must stay in USD, and the subtitle stays
        // empty as there is no second price to put in it.
        prices.setShowUsdEquivalent(false);
        QCOMPARE(prices.priceLabel(server), u"$0.10/hr"_qs);
        QVERIFY(!prices.priceSubtitle(server));
    }

    // With a coin as display currency, the USD equivalent switch decides which of the two prices
    // is the label and which the subtitle. 24 MEXAL a day is 1 MEXAL an hour, and at a rate of 0.5
    // that is $0.50.
    void coinServerLabels()
    {
        const MarketplaceServer server
            = ServerBuilder(1).gpu(u"4x A100"_qs).onDemand(CoinKey::mexal, 24);
        auto prices = pricesWith(0.5, 50000);
        prices.setDisplayCurrency(DisplayCurrency::mexal);
        QCOMPARE(prices.priceLabel(server), u"$0.50/hr"_qs);
        QCOMPARE(prices.priceSubtitle(server), u"1.00000 MEXAL/hr"_qs);
        prices.setShowUsdEquivalent(false);
        QCOMPARE(prices.priceLabel(server), u"1.00000 MEXAL/hr"_qs);
        QCOMPARE(prices.priceSubtitle(server), u"$0.50/hr"_qs);
        prices.setPerGpu(true);
        // The 4x in the name divides the hourly price: 1 / 4 = 0.25 MEXAL, and the suffix says so.
        QCOMPARE(prices.priceLabel(server), u"0.25000 MEXAL/hr/GPU"_qs);
    }

    // Until the rates arrive a coin price is shown as it is, never as a free $0.00.
    void zeroRateShowsTheCoinPrice()
    {
        const MarketplaceServer mexalOnly = ServerBuilder(1).onDemand(CoinKey::mexal, 24);
        const MarketplaceServer unpriced = ServerBuilder(2);
        auto prices = pricesWith(0, 0);
        QCOMPARE(prices.priceLabel(mexalOnly), u"1.00000 MEXAL/hr"_qs);
        // A server without any price has no coin amount to fall back on, so here $0.00 is the
        // right text.
        QCOMPARE(prices.priceLabel(unpriced), u"$0.00/hr"_qs);
        prices.setDisplayCurrency(DisplayCurrency::mexal);
        QCOMPARE(prices.priceLabel(mexalOnly), u"1.00000 MEXAL/hr"_qs);
        // Without a rate there is no USD amount to put beside the coin price, so the subtitle is
        // empty.
        QVERIFY(!prices.priceSubtitle(mexalOnly));
        prices.setDisplayCurrency(DisplayCurrency::btc);
        prices.setShowUsdEquivalent(false);
        // The server has no BTC price, so the label falls back to the coin it does have instead of
        // showing zero BTC.
        QCOMPARE(prices.priceLabel(mexalOnly), u"1.00000 MEXAL/hr"_qs);
        // Sorting still sees 0.
        QCOMPARE(prices.universalUsdPerDay(mexalOnly), 0.0);
    }

    void coinOrders()
    {
        // Native follows the display currency; the universal price prefers USD, then MEXAL.
        const MarketplaceServer server
            = ServerBuilder(1).onDemand(CoinKey::mexal, 10).onDemand(CoinKey::bitcoin, 0.001);
        auto prices = pricesWith(2, 50000);
        prices.setDisplayCurrency(DisplayCurrency::btc);
        QCOMPARE(prices.nativePerDay(server), 0.001);
        // The USD value follows the display currency too: 0.001 BTC at 50000 is 50. The universal
        // price below takes the MEXAL amount instead, 10 at 2, which is 20.
        QCOMPARE(prices.usdPerDay(server), 50.0);
        QCOMPARE(prices.universalUsdPerDay(server), 20.0);
        // The new map replaces the old rates as a whole. An infinite BTC rate counts as 0, and the
        // MEXAL rate of 2 is gone, which is why the universal price drops from 20 to 0 as well.
        prices.setPricesUsd({ { u"btc"_qs, std::numeric_limits<double>::infinity() } });
        QCOMPARE(prices.usdPerDay(server), 0.0);
        QCOMPARE(prices.universalUsdPerDay(server), 0.0);
    }

    // A server id in the filters turns the run into a lookup. Both servers with id 42 are found
    // although one is rented, the id is blacklisted, and the rating, preset and search text would
    // otherwise narrow the list. The pinned 7 is not added, and 420 shows that the whole id must
    // match.
    void serverIdLookupSkipsEverythingButPins()
    {
        std::vector<MarketplaceServer> servers { usdServer(42, 5).rented(), usdServer(7, 1),
            usdServer(42, 1).reliability(0.1), usdServer(420, 1) };
        const QSet<qint64> blacklist { 42 };
        const QSet<qint64> pinned { 7, 42 };
        MarketplaceListInput input;
        // The blanks around the id are deliberate: the text is trimmed before it is compared.
        input.filters
            = MarketplaceFilterValues().copyWith({ .minRating = 5, .serverId = u" 42 "_qs });
        input.activePreset = u"training"_qs;
        input.searchQuery = u"zzz"_qs;
        input.sortBy = u"price_asc"_qs;
        // The input holds only pointers to the id sets, so the sets must outlive each run that
        // uses it.
        input.blacklistedIds = &blacklist;
        input.pinnedIds = &pinned;
        const auto prices = pricesWith(1, 1);
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, prices)),
            (QList<qint64> { 42, 42 }));
        // Ids are compared as text, not as numbers, so a leading zero finds nothing.
        input.filters = input.filters.copyWith({ .serverId = u"042"_qs });
        QVERIFY(MarketplaceListPipeline::run(servers, input, prices).empty());
    }

    // By price the order is 2, 4, 5, 3, 1. Moving the pins 5 and 1 to the front keeps that order
    // within both groups, giving 5, 1 and then 2, 4, 3.
    void pinnedFirstIsStableAfterASort()
    {
        std::vector<MarketplaceServer> servers { usdServer(1, 5), usdServer(2, 1), usdServer(3, 4),
            usdServer(4, 2), usdServer(5, 3) };
        const QSet<qint64> pinned { 5, 1 };
        MarketplaceListInput input;
        input.sortBy = u"price_asc"_qs;
        input.pinnedIds = &pinned;
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, pricesWith(1, 1))),
            (QList<qint64> { 5, 1, 2, 4, 3 }));
    }

    void sorts_data()
    {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<bool>("perGpu");
        QTest::addColumn<QList<qint64>>("expected");
        // USD per day / effective GPUs / list length: 1: 8/3/3; 2: 4/1/1; 3: none/4/4; 4: 6/2/2.
        QTest::newRow("price asc") << u"price_asc"_qs << false << QList<qint64> { 3, 2, 4, 1 };
        QTest::newRow("price desc") << u"price_desc"_qs << false << QList<qint64> { 1, 4, 2, 3 };
        // Per GPU the prices are 0 for server 3, 8 / 3 = 2.67 for server 1, 6 / 2 = 3 for server 4
        // and 4 / 1 = 4 for server 2.
        QTest::newRow("price asc per gpu")
            << u"price_asc"_qs << true << QList<qint64> { 3, 1, 4, 2 };
        QTest::newRow("gpu price ignores the switch")
            << u"gpu_price_asc"_qs << false << QList<qint64> { 3, 1, 4, 2 };
        QTest::newRow("gpu price desc")
            << u"gpu_price_desc"_qs << true << QList<qint64> { 2, 4, 1, 3 };
        // Servers 1 and 2 both have 4.5, so the cheaper 2 comes first. Server 3 has no rating and
        // goes last.
        QTest::newRow("rating, ties by cheaper usd")
            << u"rating"_qs << false << QList<qint64> { 4, 2, 1, 3 };
        QTest::newRow("gpu count by list length")
            << u"gpu_count"_qs << false << QList<qint64> { 3, 1, 4, 2 };
        QTest::newRow("ram") << u"ram"_qs << false << QList<qint64> { 2, 4, 1, 3 };
        QTest::newRow("reliability, missing as 0")
            << u"reliability"_qs << false << QList<qint64> { 4, 1, 2, 3 };
        QTest::newRow("unknown keeps the order")
            << u"cheapest"_qs << false << QList<qint64> { 1, 2, 3, 4 };
    }
    void sorts()
    {
        QFETCH(QString, sortBy);
        QFETCH(bool, perGpu);
        QFETCH(QList<qint64>, expected);
        // Server 1 is named 4x but lists three GPUs, and the list wins, so its price is divided by
        // 3. Server 3 has no price, rating, reliability or RAM, which covers the missing values
        // for each key.
        std::vector<MarketplaceServer> servers {
            ServerBuilder(1)
                .gpu(u"4x A100"_qs)
                .onDemand(CoinKey::usd, 8)
                .rating(4.5)
                .reliability(0.9)
                .specs("{'gpu':'4x A100','ram':64}")
                .gpuArray("['A100','A100','A100']"),
            ServerBuilder(2)
                .gpu(u"A100"_qs)
                .onDemand(CoinKey::usd, 4)
                .rating(4.5)
                .reliability(0.8)
                .specs("{'gpu':'A100','ram':512}"),
            ServerBuilder(3)
                .specs("{'gpu':'2x A100'}")
                .rating(std::nullopt)
                .reliability(std::nullopt)
                .gpuArray("['A100','A100','A100','A100']"),
            ServerBuilder(4)
                .specs("{'gpu':'2x A100','ram':128}")
                .onDemand(CoinKey::usd, 6)
                .rating(4.8)
                .reliability(0.99)
                .gpuArray("['x','y']"),
        };
        auto prices = pricesWith(1, 1);
        prices.setPerGpu(perGpu);
        // Sorting rearranges these positions in place and leaves the servers where they are, so
        // idsOf can still look them up afterwards.
        std::vector<qsizetype> order { 0, 1, 2, 3 };
        MarketplaceListPipeline::sort(order, servers, sortBy, prices);
        QCOMPARE(idsOf(servers, order), expected);
    }

    // Prices below zero (only a coin price can be), zero of either sign, a tiny and a huge
    // value, and ties, which keep the list order.
    void sortsAcrossSignsAndTies_data()
    {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QList<qint64>>("expected");
        // USD per day / rating: 1: 3/4; 2: -2/4; 3: -0/none; 4: 0/4; 5: 3/5; 6: -5/0;
        // 7: 1e-300/none; 8: 1e12/4.
        QTest::newRow("price asc") << u"price_asc"_qs << QList<qint64> { 6, 2, 3, 4, 7, 1, 5, 8 };
        // This is not the ascending order reversed: equal prices keep the list order in both
        // directions, so 1 stays before 5 and 3 before 4.
        QTest::newRow("price desc") << u"price_desc"_qs << QList<qint64> { 8, 1, 5, 7, 3, 4, 2, 6 };
        QTest::newRow("gpu price desc")
            << u"gpu_price_desc"_qs << QList<qint64> { 8, 1, 5, 7, 3, 4, 2, 6 };
        // Among the servers rated 4 the cheaper comes first: -2, 0, 3, 1e12. A missing rating
        // counts as 0, so 3 and 7 tie with server 6 and the price decides there too: -5, -0,
        // 1e-300.
        QTest::newRow("rating, ties by price")
            << u"rating"_qs << QList<qint64> { 5, 2, 4, 1, 8, 6, 3, 7 };
    }
    void sortsAcrossSignsAndTies()
    {
        QFETCH(QString, sortBy);
        QFETCH(QList<qint64>, expected);
        // With a BTC rate of 1 the amount in BTC equals the amount in USD, so these servers can be
        // compared directly with the USD ones.
        auto btcServer = [](qint64 id, double perDay) {
            ServerBuilder b(id);
            b.onDemand(CoinKey::bitcoin, perDay);
            return b;
        };
        std::vector<MarketplaceServer> servers { usdServer(1, 3).rating(4),
            btcServer(2, -2).rating(4), btcServer(3, -0.0).rating(std::nullopt),
            ServerBuilder(4).rating(4), usdServer(5, 3).rating(5), btcServer(6, -5).rating(0),
            usdServer(7, 1e-300).rating(std::nullopt), usdServer(8, 1e12).rating(4) };
        // Starts from the list order, because that is the order ties must keep.
        std::vector<qsizetype> order(servers.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = qsizetype(i);
        MarketplaceListPipeline::sort(order, servers, sortBy, pricesWith(1, 1));
        QCOMPARE(idsOf(servers, order), expected);
    }

    // The default filter values already hold a minimum reliability, but it does not apply while no
    // filter is active, so server 1 with 0.2 passes at first. Server 3 is left out both times
    // because rented servers are hidden by default.
    void filtersApplyOnlyWhenActive()
    {
        std::vector<MarketplaceServer> servers { usdServer(1, 1).reliability(0.2), usdServer(2, 1),
            usdServer(3, 1).rented() };
        MarketplaceListInput input;
        const auto prices = pricesWith(1, 1);
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, prices)),
            (QList<qint64> { 1, 2 }));
        // One changed value makes the filters active as a whole, and now the default reliability
        // minimum removes server 1 as well.
        input.filters = input.filters.copyWith({ .marketType = u"both"_qs });
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, prices)),
            (QList<qint64> { 2 }));
    }

    // The pay coin is passed as an int and cast back in the test; 0 leaves out no coin.
    void togglesPresetAndSearch_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("payCoin");
        QTest::addColumn<double>("mexalUsd");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("search id substring")
            << QString() << u"12"_qs << 0 << 1.0 << QList<qint64> { 12, 120, 312 };
        QTest::newRow("search gpu any case")
            << QString() << u"l40"_qs << 0 << 1.0 << QList<qint64> { 120 };
        // A missing country is searched as if it held a question mark, so only server 12, which
        // has no country code, is found.
        QTest::newRow("search missing country")
            << QString() << u"?"_qs << 0 << 1.0 << QList<qint64> { 12 };
        // At a rate of 1, server 120 costs $10 a day and is over the preset's limit, while $1 and
        // $2 pass.
        QTest::newRow("budget") << u"budget"_qs << QString() << 0 << 1.0
                                << QList<qint64> { 12, 312 };
        // Without a rate the coin prices count as 0, so server 120 is kept rather than dropped for
        // a price nobody knows yet.
        QTest::newRow("budget without rate keeps all")
            << u"budget"_qs << QString() << 0 << 0.0 << QList<qint64> { 12, 120, 312 };
        QTest::newRow("inference l4 matches l40 name")
            << u"inference"_qs << QString() << 0 << 1.0 << QList<qint64> { 120 };
        QTest::newRow("unknown preset")
            << u"gaming"_qs << QString() << 0 << 1.0 << QList<qint64> { 12, 120, 312 };
        QTest::newRow("pay mexal")
            << QString() << QString() << static_cast<int>(PayCoinFilter::mexal) << 1.0
            << QList<qint64> { 120, 312 };
    }
    void togglesPresetAndSearch()
    {
        QFETCH(QString, preset);
        QFETCH(QString, search);
        QFETCH(int, payCoin);
        QFETCH(double, mexalUsd);
        QFETCH(QList<qint64>, expected);
        std::vector<MarketplaceServer> servers {
            ServerBuilder(12).specs("{'gpu':'RTX 3060','cpu':'Xeon'}").onDemand(CoinKey::usd, 1),
            ServerBuilder(120)
                .specs("{'gpu':'NVIDIA L40','net':{'cc':'DE'}}")
                .onDemand(CoinKey::mexal, 10)
                .reliability(0.95),
            ServerBuilder(312).specs("{'gpu':'A10','net':{'cc':'US'}}").onDemand(CoinKey::mexal, 2),
        };
        MarketplaceListInput input;
        // An empty text in the table stands for no preset, which the input expresses by leaving
        // the value unset.
        if (!preset.isEmpty())
            input.activePreset = preset;
        input.searchQuery = search;
        input.payCoinFilter = static_cast<PayCoinFilter>(payCoin);
        auto prices = pricesWith(mexalUsd, 1);
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, prices)), expected);
        // The page's cached run reads the same servers from its own arrays.
        MarketplaceListCache cache;
        // The cache takes a shared list. It is a copy in the same order, so the positions it
        // returns also fit the local vector.
        const auto list = std::make_shared<const std::vector<MarketplaceServer>>(servers);
        QCOMPARE(idsOf(servers, cache.run(list, input, prices)), expected);
    }

    // The page's cached run gives the pipeline's result, also after the prices, the sort key or
    // the list changed under a cache that holds the previous ones.
    void cachedRunMatchesThePipeline_data()
    {
        // There is no column for an expected result: the rows only vary the input, and the plain
        // pipeline supplies the reference.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("payCoin");
        QTest::addColumn<bool>("availableOnly");
        QTest::addColumn<bool>("favoritesOnly");
        QTest::addColumn<bool>("hideBlacklisted");
        QTest::addColumn<bool>("filtering");
        const int any = static_cast<int>(PayCoinFilter::any);
        QTest::newRow("defaults") << QString() << u"default"_qs << QString() << any << true << false
                                  << true << false;
        QTest::newRow("everything shown, price sort")
            << QString() << u"price_asc"_qs << QString() << any << false << false << false << false;
        QTest::newRow("gpu search, rating sort")
            << u"rtx"_qs << u"rating"_qs << QString() << any << true << false << true << false;
        QTest::newRow("digits match ids and names") << u"40"_qs << u"gpu_price_desc"_qs << QString()
                                                    << any << false << false << true << false;
        QTest::newRow("country search, per-GPU price sort")
            << u"us"_qs << u"gpu_price_asc"_qs << QString() << any << true << false << true
            << false;
        QTest::newRow("missing country")
            << u"??"_qs << u"ram"_qs << QString() << any << false << false << false << false;
        QTest::newRow("cpu search, unknown sort")
            << u"xeon"_qs << u"cheapest"_qs << QString() << any << true << false << true << false;
        QTest::newRow("favourites, pay coin, reliability")
            << QString() << u"reliability"_qs << QString() << static_cast<int>(PayCoinFilter::mexal)
            << false << true << true << false;
        QTest::newRow("preset and filters")
            << u"a"_qs << u"price_desc"_qs << u"budget"_qs << any << true << false << true << true;
        QTest::newRow("gpu count sort, pay usd")
            << QString() << u"gpu_count"_qs << QString() << static_cast<int>(PayCoinFilter::usd)
            << false << false << true << false;
    }
    void cachedRunMatchesThePipeline()
    {
        QFETCH(QString, search);
        QFETCH(QString, sortBy);
        QFETCH(QString, preset);
        QFETCH(int, payCoin);
        QFETCH(bool, availableOnly);
        QFETCH(bool, favoritesOnly);
        QFETCH(bool, hideBlacklisted);
        QFETCH(bool, filtering);
        // Builds a list from generated rows by way of the same reply reader the domain code
        // offers, so the servers have realistic mixed fields. A different seed gives the content
        // for the step that swaps the list.
        auto listOf = [](quint32 seed) {
            const auto sample = sample_data::marketplaceServerRows({ .count = 600, .seed = seed });
            auto rows
                = readMarketplaceServerList(sample_data::marketplaceServersReply(sample.rowsJson))
                      .servers;
            // A repeated id: the id sets mark both rows.
            rows.push_back(rows[7]);
            return std::make_shared<const std::vector<MarketplaceServer>>(std::move(rows));
        };
        auto list = listOf(3);
        QSet<qint64> favorites, blacklist, pinned;
        // The steps of 5, 9 and 61 make the sets overlap: position 0 is in all three, and position
        // 45 is both a favourite and blacklisted.
        for (std::size_t i = 0; i < list->size(); i += 5)
            favorites.insert((*list)[i].id());
        for (std::size_t i = 0; i < list->size(); i += 9)
            blacklist.insert((*list)[i].id());
        for (std::size_t i = 0; i < list->size(); i += 61)
            pinned.insert((*list)[i].id());
        // Position 7 is not a multiple of 9, so its id is added by hand. It is the repeated one,
        // and hiding it must remove both rows.
        blacklist.insert((*list)[7].id());

        MarketplaceListInput input;
        input.searchQuery = search;
        input.sortBy = sortBy;
        if (!preset.isEmpty())
            input.activePreset = preset;
        input.payCoinFilter = static_cast<PayCoinFilter>(payCoin);
        input.availableOnly = availableOnly;
        input.favoritesOnly = favoritesOnly;
        input.hideBlacklisted = hideBlacklisted;
        if (filtering)
            input.filters = MarketplaceFilterValues().copyWith(
                { .gpuVram = RangeValues2 { 8, 96 }, .minReliability = 20 });
        input.favoriteIds = &favorites;
        input.blacklistedIds = &blacklist;
        input.pinnedIds = &pinned;

        MarketplaceListCache cache;
        MarketplacePrices prices = pricesWith(0.145, 64250);
        // The steps run in this order and build on each other, since the lambdas change the
        // captured input, prices, list and sets by reference. Moving or removing one changes the
        // state in which all later steps are checked. The names appear in the failure message.
        const std::vector<std::pair<const char*, std::function<void()>>> steps {
            { "first run", [] {} },
            { "same again", [] {} },
            { "new USD rates",
                [&] {
                    prices.setPricesUsd({ { u"mexal"_qs, 3.0 }, { u"btc"_qs, 10.0 } });
                } },
            { "per GPU", [&] { prices.setPerGpu(true); } },
            { "new fees",
                [&] {
                    prices.setRenterFees(RenterFees({ { CoinKey::usd, 400 } }, {}, 50, 2000000, 0));
                } },
            { "another sort key", [&] { input.sortBy = u"price_asc"_qs; } },
            { "sort key back", [&] { input.sortBy = sortBy; } },
            { "a new list", [&] { list = listOf(4); } },
            { "no pins", [&] { pinned.clear(); } },
            // What the preset and the filter values found is kept while only the search changes.
            { "another search", [&] { input.searchQuery = u"r"_qs; } },
            { "a price range",
                [&] {
                    // Adds the range to the filters already set, so a row that started with
                    // filters keeps its other values here.
                    input.filters
                        = input.filters.copyWith({ .priceRange = RangeValues2 { 0, 40 } });
                } },
            { "shown in MEXAL", [&] { prices.setDisplayCurrency(DisplayCurrency::mexal); } },
            { "new MEXAL rate",
                [&] {
                    // Only the MEXAL rate changes, with the price range and the MEXAL display
                    // still in force from the steps before.
                    prices.setPricesUsd({ { u"mexal"_qs, 0.5 }, { u"btc"_qs, 10.0 } });
                } },
            { "fees again",
                [&] {
                    prices.setRenterFees(
                        RenterFees({ { CoinKey::mexal, 900 } }, {}, 50, 2000000, 0));
                } },
            { "the budget preset", [&] { input.activePreset = u"budget"_qs; } },
            { "no preset", [&] { input.activePreset.reset(); } },
            { "only my servers",
                [&] {
                    // Starts again from default values, which drops the price range. The owner is
                    // read from the list current at this point, the second one.
                    input.filters
                        = MarketplaceFilterValues().copyWith({ .showOnlyMyServers = true });
                    input.userId = QString::number((*list)[3].owner());
                } },
            { "another user", [&] { input.userId = QString::number((*list)[10].owner()); } },
            { "search cleared", [&] { input.searchQuery.clear(); } },
        };
        for (const auto& [name, change] : steps) {
            change();
            // The reference is computed anew after each change, while the cache lives through all
            // steps; a result it keeps too long shows up as a difference. Whole position lists are
            // compared, so the order matters too.
            const auto expected = MarketplaceListPipeline::run(*list, input, prices);
            if (cache.run(list, input, prices) != expected)
                QFAIL(qPrintable(u"differs after: "_qs + QString::fromLatin1(name)));
        }
    }

    // Being a favourite does not lift the blacklist: server 2 is in both sets and appears only
    // once hiding is switched off.
    void favouritesAndBlacklist()
    {
        std::vector<MarketplaceServer> servers { usdServer(1, 1), usdServer(2, 1),
            usdServer(3, 1) };
        const QSet<qint64> favorites { 1, 2 };
        const QSet<qint64> blacklist { 2 };
        MarketplaceListInput input;
        input.favoritesOnly = true;
        input.favoriteIds = &favorites;
        input.blacklistedIds = &blacklist;
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, pricesWith(1, 1))),
            (QList<qint64> { 1 }));
        input.hideBlacklisted = false;
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, pricesWith(1, 1))),
            (QList<qint64> { 1, 2 }));
    }

    // After the reset, rented servers are hidden again, which removes server 2. The blacklisted
    // server 1 is shown, unlike with a fresh input, and the kept price sort puts 3 at $2 before 1
    // at $3.
    void resetAllFiltersShowsTheBlacklistAndKeepsTheSort()
    {
        std::vector<MarketplaceServer> servers { usdServer(1, 3), usdServer(2, 1).rented(),
            usdServer(3, 2) };
        const QSet<qint64> blacklist { 1 };
        MarketplaceListInput input;
        input.blacklistedIds = &blacklist;
        input.sortBy = u"price_asc"_qs;
        input.availableOnly = false;
        input.favoritesOnly = true;
        input.activePreset = u"multi_gpu"_qs;
        input.payCoinFilter = PayCoinFilter::btc;
        input.searchQuery = u"zzz"_qs;
        input.filters = input.filters.copyWith({ .minRating = 4 });
        input.resetAllFilters();
        QCOMPARE(input.sortBy, u"price_asc"_qs);
        QCOMPARE(input.filters.activeCount(), 0);
        QCOMPARE(idsOf(servers, MarketplaceListPipeline::run(servers, input, pricesWith(1, 1))),
            (QList<qint64> { 3, 1 }));
    }

    // The first entry of each list is the state right after reset, and each further one follows a
    // call to loadMore. A page holds 20, so 45 gives 20, 40, 45, and one more call changes
    // nothing.
    void paging_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("visibleAfterEachStep");
        QTest::addColumn<QList<bool>>("hasMoreAfterEachStep");
        QTest::newRow("45") << 45 << QList<int> { 20, 40, 45, 45 }
                            << QList<bool> { true, true, false, false };
        // A list that just fills the first page must not offer another, empty one.
        QTest::newRow("exactly 20") << 20 << QList<int> { 20, 20 } << QList<bool> { false, false };
        QTest::newRow("21") << 21 << QList<int> { 20, 21 } << QList<bool> { true, false };
        QTest::newRow("none") << 0 << QList<int> { 0 } << QList<bool> { false };
    }
    void paging()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, visibleAfterEachStep);
        QFETCH(QList<bool>, hasMoreAfterEachStep);
        MarketplacePaging paging;
        paging.reset(count);
        for (qsizetype step = 0; step < visibleAfterEachStep.size(); ++step) {
            if (step > 0)
                paging.loadMore(count);
            QCOMPARE(paging.visibleCount(), visibleAfterEachStep[step]);
            QCOMPARE(paging.hasMore(), hasMoreAfterEachStep[step]);
        }
        // Resetting after several pages goes back to the first, which is number 0: with 45 servers
        // the visible count falls from 45 to 20.
        paging.reset(count);
        QCOMPARE(paging.currentPage(), 0);
        QCOMPARE(paging.visibleCount(), std::min(count, 20));
    }

    void densityKeys()
    {
        QCOMPARE(densityFromKey(u"cards"_qs), MarketplaceDensity::cards);
        // Keys are matched with their exact case, and an unknown key gives an empty value rather
        // than a default density.
        QVERIFY(!densityFromKey(u"Cards"_qs));
        QCOMPARE(densityKey(MarketplaceDensity::compact), u"compact"_qs);
    }
};

// Runs the tests without a GUI application, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMarketplacePipeline)
#include "test_marketplace_pipeline.moc"
