// The marketplace list pipeline over 10,000 seeded servers (or the count given), as the page runs
// it on every keystroke, each sort key on its own, and the filters sheet's bounds and option
// lists. Thread CPU time, medians.
#include "domain/entities/marketplace_filter_values.h"
#include "domain/entities/marketplace_server_list.h"
#include "presentation/controllers/marketplace_list_pipeline.h"
#include "sample_data/marketplace_sample_data.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// The clock advances only while the calling thread runs, so waits for a core are left out, and so
// is work done on other threads. Seconds and nanoseconds both become milliseconds: 2 s and
// 500,000,000 ns give 2500.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Calls run once untimed, then takes the middle of the sorted times: with 31 runs that is index
// 15, with 15 times on either side. An even count would give the upper of the two middle values.
// runs must be at least 1, since an empty list has no middle element.
template <typename Run> double medianMs(Run run, int runs = 31)
{
    run(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        // Holding the result until the end of the iteration keeps its destruction out of the
        // measured time. run therefore has to return a value.
        [[maybe_unused]] auto result = run();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Fixed rates, so that the price filters and sorts work on the same numbers in each execution.
MarketplacePrices benchPrices()
{
    MarketplacePrices prices;
    prices.setPricesUsd({ { QStringLiteral("mexal"), 0.8 }, { QStringLiteral("btc"), 60000 } });
    return prices;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    // The constant seed makes executions with the same count comparable.
    const auto sample = sample_data::marketplaceServerRows({ .count = count, .seed = 11 });
    const std::vector<MarketplaceServer> servers
        = readMarketplaceServerList(sample_data::marketplaceServersReply(sample.rowsJson)).servers;
    MarketplacePrices prices = benchPrices();

    QSet<qint64> pinned, favorites, blacklist;
    for (std::size_t i = 0; i < servers.size(); i += servers.size() / 15)
        pinned.insert(servers[i].id());
    // Every 97th server, starting with the first: 10,000 servers give indexes 0 to 9991, 104 ids.
    // The first server is thus both pinned and blacklisted.
    for (std::size_t i = 0; i < servers.size(); i += 97)
        blacklist.insert(servers[i].id());

    out << servers.size() << " servers; thread CPU time, medians of 31 runs\n";
    // The anchor: a walk over the servers that reads a field of each, the least a run can do.
    [[maybe_unused]] static volatile qint64 walked = 0;
    const double walkMs = medianMs([&] {
        qint64 sum = 0;
        for (const MarketplaceServer& s : servers)
            sum += s.rented() ? 1 : s.id();
        // The volatile write makes the sum observable, so the compiler cannot drop the walk as
        // unused work.
        walked = sum;
        return sum;
    });
    out << "anchor, one walk over the servers reading each one's id: "
        << QString::number(walkMs, 'f', 3) << " ms\n\n";

    // (a) one keystroke: five filters, a preset, a search text, price sort per GPU, 15 pins.
    MarketplaceListInput keystroke;
    keystroke.filters = MarketplaceFilterValues().copyWith({
        .gpuModels = QStringList { QStringLiteral("RTX"), QStringLiteral("A100") },
        .gpuVram = RangeValues2 { 8, 96 },
        .ram = RangeValues2 { 16, 4096 },
        .priceRange = RangeValues2 { 0, 1e9 },
        .minReliability = 20,
    });
    keystroke.activePreset = QStringLiteral("fast_net");
    keystroke.searchQuery = QStringLiteral("rtx");
    keystroke.sortBy = QStringLiteral("price_asc");
    // The input holds the addresses of the sets, so they must outlive each run that uses it.
    // favorites stays empty throughout.
    keystroke.pinnedIds = &pinned;
    keystroke.favoriteIds = &favorites;
    keystroke.blacklistedIds = &blacklist;
    // A separate object, so that prices keeps its own setting for the worst case, the sorts and
    // the bounds further down.
    MarketplacePrices perGpuPrices = prices;
    perGpuPrices.setPerGpu(true);
    std::size_t shown = 0;
    const double keystrokeMs = medianMs([&] {
        auto order = MarketplaceListPipeline::run(servers, keystroke, perGpuPrices);
        // Overwritten by each run; as the input does not change between runs, the last count
        // stands for them all.
        shown = order.size();
        return order;
    });
    out << "(a) keystroke, " << keystroke.filters.activeCount() << " filters + preset + search + "
        << "price sort per GPU + 15 pins: " << QString::number(keystrokeMs, 'f', 3) << " ms ("
        << shown << " shown)\n";

    // (a) a search keystroke with the page's usual toggles: available only, blocked servers
    // hidden, reliability at its default 40 or more, prices per GPU, the default order.
    for (const QString& query : { QStringLiteral("r"), QStringLiteral("rtx"),
             QStringLiteral("rtx 4090"), QStringLiteral("4"), QStringLiteral("us") }) {
        // A fresh input per query, so none of the filters, preset or sort key set on keystroke
        // carries over.
        MarketplaceListInput typed;
        typed.searchQuery = query;
        typed.pinnedIds = &pinned;
        typed.favoriteIds = &favorites;
        typed.blacklistedIds = &blacklist;
        const double typedMs = medianMs([&] {
            auto order = MarketplaceListPipeline::run(servers, typed, perGpuPrices);
            shown = order.size();
            return order;
        });
        out << "(a) search \"" << query
            << "\", available only, blocked hidden, per GPU: " << QString::number(typedMs, 'f', 3)
            << " ms (" << shown << " shown)\n";
    }

    MarketplaceListInput worst;
    // With both toggles off, neither rented nor blacklisted servers are dropped by them, so the
    // sort gets the longest list.
    worst.availableOnly = false;
    worst.hideBlacklisted = false;
    worst.sortBy = QStringLiteral("rating");
    worst.pinnedIds = &pinned;
    const double worstMs
        = medianMs([&] { return MarketplaceListPipeline::run(servers, worst, prices); });
    qsizetype unrated = 0;
    // A missing rating and a rating of 0 both count as unrated. The missing case is tested first,
    // because only a present value may be dereferenced.
    for (const auto& s : servers)
        unrated += !s.ratingAvg() || *s.ratingAvg() == 0;
    out << "(a) worst case, no filter, rating sort (" << unrated
        << " unrated ties): " << QString::number(worstMs, 'f', 3) << " ms\n\n";

    // (b) each sort key over the whole list.
    for (const QString& key : { QStringLiteral("price_asc"), QStringLiteral("price_desc"),
             QStringLiteral("gpu_price_asc"), QStringLiteral("gpu_price_desc"),
             QStringLiteral("rating"), QStringLiteral("gpu_count"), QStringLiteral("ram"),
             QStringLiteral("reliability") }) {
        // The sort orders positions in servers, not the servers themselves; it starts from 0, 1, 2
        // and so on.
        std::vector<qsizetype> base(servers.size());
        for (std::size_t i = 0; i < base.size(); ++i)
            base[i] = static_cast<qsizetype>(i);
        const double ms = medianMs([&] {
            // sort works in place, so each run needs its own unsorted copy; otherwise every run
            // after the first would get sorted input. The time of the copy is included in the
            // figure.
            auto order = base;
            MarketplaceListPipeline::sort(order, servers, key, prices);
            return order;
        });
        // The width pads the key to 15 characters (the longest, gpu_price_desc, has 14) and is set
        // back to 0 so that the time is not padded too.
        out << "(b) sort " << qSetFieldWidth(15) << Qt::left << key << qSetFieldWidth(0)
            << QString::number(ms, 'f', 3) << " ms\n";
    }

    // (c) the filters sheet's bounds and option lists.
    const ServerPriceFunction native
        = [&prices](const MarketplaceServer& s) { return prices.nativePerDay(s); };
    const double boundsMs
        = medianMs([&] { return FilterFieldBounds::fromServers(servers, native); });
    // Computed once more outside the timing, because medianMs hands back only the time and the
    // sizes are printed below.
    const auto bounds = FilterFieldBounds::fromServers(servers, native);
    out << "\n(c) FilterFieldBounds::fromServers: " << QString::number(boundsMs, 'f', 3) << " ms ("
        << bounds.gpuModels.size() << " GPU models, " << bounds.cpuTypes.size() << " CPUs, "
        << bounds.countries.size() << " countries, " << bounds.cudaVersions.size()
        << " CUDA versions)\n";
    return 0;
}
