/*
 * Turns a list of servers into the texts, best-value marks and colours of a side-by-side
 * comparison, and counts how often each server comes out best. Everything is aligned by index:
 * position i in cells, values, highlights, colours and wins is the i-th server of the input.
 * `sections` extracts texts and numbers through the two template helpers and passes the numbers to
 * `findBest`. `winCounts` runs the same `findBest` over the `measures` table, and `winners`
 * reduces its counts to flags. Nothing is remembered between calls, so a caller combining the
 * results must pass the servers in the same order.
 */
#include "presentation/controllers/server_comparison.h"

#include "core/utils/number_format.h"
#include "presentation/controllers/country_flag.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The value is 0xAARRGGBB, so the leading FF makes the colour fully opaque.
const QColor available = QColor::fromRgba(0xFF46CA93);
const QColor rentedColor = QColor::fromRgba(0xFFFFB020);

// Gives one value per server and skips none, because `findBest` returns positions in this list
// that are then used as server indexes.
template <typename F> QList<double> valuesOf(const std::vector<MarketplaceServer>& servers, F value)
{
    QList<double> values;
    for (const MarketplaceServer& server : servers)
        values.append(value(server));
    return values;
}

template <typename F> QStringList textsOf(const std::vector<MarketplaceServer>& servers, F text)
{
    QStringList texts;
    for (const MarketplaceServer& server : servers)
        texts.append(text(server));
    return texts;
}

// With a rate of 0 every server costs 0, and `findBest` then marks nothing in the USD rows.
double usdPerDay(const MarketplaceServer& server, double mexalUsd)
{
    return server.onDemandMexal() * mexalUsd;
}

// Divides by at least 1, so a GPU count of 0 gives the whole day's price and not infinity: 12 USD
// per day is 3 for 4 GPUs and 12 for 0 GPUs.
double usdPerGpu(const MarketplaceServer& server, double mexalUsd)
{
    return usdPerDay(server, mexalUsd) / std::max(1, server.gpuCount());
}

// The ten measures the summary counts, each with its direction.
struct Measure {
    // A plain function pointer, so the lambdas in the table cannot capture anything; a measure
    // that needs the coin's USD price does not fit here.
    double (*value)(const MarketplaceServer&);
    bool lower;
};

// The order matters: `sections` picks its highlights by index 0 to 9, so inserting or moving an
// entry would mark the wrong row. Missing reliability and rating become 0, which `findBest` never
// marks, so a server without them cannot win there.
const Measure measures[] = {
    { [](const MarketplaceServer& s) { return s.onDemandMexal(); }, true },
    { [](const MarketplaceServer& s) { return s.spotMexal(); }, true },
    { [](const MarketplaceServer& s) { return double(s.gpuCount()); }, false },
    { [](const MarketplaceServer& s) { return double(s.gpuRam()); }, false },
    { [](const MarketplaceServer& s) { return s.ramGb(); }, false },
    { [](const MarketplaceServer& s) { return double(s.diskSpeed()); }, false },
    { [](const MarketplaceServer& s) { return s.netDown(); }, false },
    { [](const MarketplaceServer& s) { return s.netUp(); }, false },
    { [](const MarketplaceServer& s) { return s.reliability().value_or(0); }, false },
    { [](const MarketplaceServer& s) { return s.ratingAvg().value_or(0); }, false },
};

} // namespace

// Works in two passes: the first finds the best value, the second marks each position holding it.
// With lower-is-better, {0, 3, 5, 3} gives best 3 and marks 1 and 3.
QList<int> ServerComparison::findBest(const QList<double>& values, bool lower)
{
    if (values.isEmpty())
        return {};
    // A single server also counts as all equal, so it gets no highlights and no wins.
    if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values.first(); }))
        return {};
    std::optional<double> best;
    for (double v : values) {
        // For lower-is-better the first positive value starts the search; otherwise the search
        // starts from 0, so zeros and negative values never become the best.
        if (lower) {
            if (v > 0 && (!best || v < *best))
                best = v;
        } else if (v > best.value_or(0)) {
            best = v;
        }
    }
    QList<int> marked;
    // Reached with no best when no value is above 0, as in {0, -1}.
    if (!best)
        return marked;
    for (int i = 0; i < values.size(); ++i) {
        // Exact comparison works because the best is a copy of one of these values, not a computed
        // number.
        if (values[i] == *best && values[i] > 0)
            marked.append(i);
    }
    return marked;
}

QString ServerComparison::stripGpuCount(const QString& name)
{
    // Matches a leading run of digits, lowercase x and whitespace in any mix. The anchor keeps
    // later digits, so the 4090 in "RTX 4090" stays. Being static, the pattern is built once and
    // reused.
    static const QRegularExpression countPrefix(QStringLiteral("^[\\dx\\s]+"));
    QString stripped = name;
    stripped.remove(countPrefix);
    return stripped;
}

QList<ServerComparison::Section> ServerComparison::sections(
    const std::vector<MarketplaceServer>& servers, double mexalUsd)
{
    // The return type is spelled out here and in the lambdas below so that a concatenation becomes
    // a real QString, even where Qt's string builder makes `operator+` return a lazy type.
    const auto mexal
        = [](double v) -> QString { return Format::money(v, 5) + QStringLiteral(" MEXAL"); };
    const auto dollars = [](double v) -> QString { return Format::dollars(v, 2); };
    const auto name = [](const MarketplaceServer& s) -> QString {
        return MarketplaceServer::stripGpuVendorWords(s.gpuName());
    };
    QList<Section> result;

    // These depend on the coin's USD price, so they are worked out here and not through
    // `measures`.
    const QList<double> usdDay
        = valuesOf(servers, [&](const MarketplaceServer& s) { return usdPerDay(s, mexalUsd); });
    const QList<double> usdGpu
        = valuesOf(servers, [&](const MarketplaceServer& s) { return usdPerGpu(s, mexalUsd); });
    result.append({ QStringLiteral("Pricing"), QStringLiteral("banknote"),
        {
            { QStringLiteral("On-Demand"),
                textsOf(servers,
                    [&](const MarketplaceServer& s) -> QString {
                        return mexal(s.onDemandMexal());
                    }),
                findBest(valuesOf(servers, measures[0].value), true) },
            { QStringLiteral("USD/day"),
                textsOf(servers,
                    [&](const MarketplaceServer& s) -> QString {
                        return dollars(usdPerDay(s, mexalUsd));
                    }),
                findBest(usdDay, true) },
            { QStringLiteral("Spot Price"),
                textsOf(servers,
                    [&](const MarketplaceServer& s) -> QString { return mexal(s.spotMexal()); }),
                findBest(valuesOf(servers, measures[1].value), true) },
            { QStringLiteral("USD/GPU/day"),
                textsOf(servers,
                    [&](const MarketplaceServer& s) -> QString {
                        return dollars(usdPerGpu(s, mexalUsd));
                    }),
                findBest(usdGpu, true) },
        } });

    // Kept in a variable because the CUDA row may still be added before the section goes into the
    // result.
    Section gpu { QStringLiteral("GPU"), QStringLiteral("microchip"),
        {
            { QStringLiteral("Model"),
                textsOf(servers,
                    [&](const MarketplaceServer& s) -> QString { return stripGpuCount(name(s)); }),
                {} },
            { QStringLiteral("Count"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return QString::number(s.gpuCount()) + u'x';
                    }),
                findBest(valuesOf(servers, measures[2].value)) },
            { QStringLiteral("VRAM"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return QString::number(s.gpuRam()) + QStringLiteral(" GB");
                    }),
                findBest(valuesOf(servers, measures[3].value)) },
        } };
    // The row appears once at least one server reports a version; the others then show N/A, which
    // keeps one cell per server.
    if (std::any_of(servers.begin(), servers.end(),
            [](const MarketplaceServer& s) { return s.cudaVersion().has_value(); }))
        gpu.rows.append({ QStringLiteral("CUDA"),
            textsOf(servers,
                [](const MarketplaceServer& s) -> QString {
                    return s.cudaVersion().value_or(QStringLiteral("N/A"));
                }),
            {} });
    result.append(gpu);

    // The CPU row gives an empty highlight list only to reach the next field, `smallFont`, which
    // it sets.
    result.append({ QStringLiteral("CPU & Memory"), QStringLiteral("circuit-board"),
        {
            { QStringLiteral("CPU"),
                textsOf(servers, [](const MarketplaceServer& s) -> QString { return s.cpuName(); }),
                {}, true },
            { QStringLiteral("RAM"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        // The cell drops the decimals while the highlight compares the raw values,
                        // so cells that read the same can be marked differently.
                        return Format::fixed(s.ramGb(), 0) + QStringLiteral(" GB");
                    }),
                findBest(valuesOf(servers, measures[4].value)) },
            { QStringLiteral("Storage"),
                textsOf(servers, [](const MarketplaceServer& s) -> QString { return s.disk(); }),
                {} },
            { QStringLiteral("Disk Speed"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return QString::number(s.diskSpeed()) + QStringLiteral(" MB/s");
                    }),
                findBest(valuesOf(servers, measures[5].value)) },
        } });

    result.append({ QStringLiteral("Network"), QStringLiteral("activity"),
        {
            { QStringLiteral("Location"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return countryFlag(s.country()) + u' ' + s.country().toUpper();
                    }),
                {} },
            { QStringLiteral("Download"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return Format::fixed(s.netDown(), 0) + QStringLiteral(" Mbps");
                    }),
                findBest(valuesOf(servers, measures[6].value)) },
            { QStringLiteral("Upload"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        return Format::fixed(s.netUp(), 0) + QStringLiteral(" Mbps");
                    }),
                findBest(valuesOf(servers, measures[7].value)) },
        } });

    // Built ahead of its section because its colours are filled in by a loop, which must run
    // before the row is copied into the list.
    Row status { QStringLiteral("Status"),
        textsOf(servers,
            [](const MarketplaceServer& s) -> QString {
                return s.rented() ? QStringLiteral("Rented") : QStringLiteral("Available");
            }),
        {} };
    for (const MarketplaceServer& s : servers)
        status.valueColors.append(s.rented() ? rentedColor : available);
    result.append({ QStringLiteral("Reliability"), QStringLiteral("badge-check"),
        {
            { QStringLiteral("Reliability"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        // Reliability is a fraction shown as a percentage: 0.987 gives 98.7%. The
                        // explicit QString gives both branches the same type.
                        return s.reliability()
                            ? QString(Format::fixed(*s.reliability() * 100, 1) + u'%')
                            : QStringLiteral("N/A");
                    }),
                findBest(valuesOf(servers, measures[8].value)) },
            { QStringLiteral("Rating"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString {
                        if (!s.ratingAvg())
                            return QStringLiteral("N/A");
                        // A rating without a count shows 0 in the brackets, as in "4.5/5 (0)".
                        return Format::fixed(*s.ratingAvg(), 1) + QStringLiteral("/5 (")
                            + QString::number(s.ratingCount().value_or(0)) + u')';
                    }),
                findBest(valuesOf(servers, measures[9].value)) },
            { QStringLiteral("Max Rental"),
                textsOf(servers,
                    [](const MarketplaceServer& s) -> QString { return s.maxRentalFormatted(); }),
                {} },
            status,
        } });
    return result;
}

// Each server tied for best gets a win, so the wins can add up to more than the number of
// measures; a measure on which all servers are equal gives none.
QList<int> ServerComparison::winCounts(const std::vector<MarketplaceServer>& servers)
{
    // One counter per server keeps the indexes from `findBest` in range, since its value lists
    // have the same length.
    QList<int> wins(qsizetype(servers.size()), 0);
    for (const Measure& measure : measures) {
        for (int i : findBest(valuesOf(servers, measure.value), measure.lower))
            ++wins[i];
    }
    return wins;
}

// {3, 5, 5} gives false, true, true, so a shared top makes several winners; {0, 0} gives none.
QList<bool> ServerComparison::winners(const QList<int>& wins)
{
    // For an empty list `max_element` returns the end iterator, which must not be dereferenced.
    const int top = wins.isEmpty() ? 0 : *std::max_element(wins.begin(), wins.end());
    QList<bool> result;
    for (int w : wins)
        result.append(top > 0 && w == top);
    return result;
}
