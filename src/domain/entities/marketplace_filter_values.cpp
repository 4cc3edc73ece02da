/*
 * Decides which marketplace servers a filter set lets through, and works out what the filter
 * controls can offer for a list of servers. A filter set starts from its defaults, changes through
 * copyWith, and is then applied with matches, which tests one server and stops at the first filter
 * that fails. The server id is not part of that test: applyServerIdLookup selects by it
 * separately. FilterFieldBounds::fromServers reads the same server properties in one pass and
 * turns them into sorted option lists and slider maxima. Prices come from the function the caller
 * passes in.
 */
#include "domain/entities/marketplace_filter_values.h"

#include "core/utils/decimal_text.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Compares text with text: the filter value is not parsed, so it must be spelled just as
// DecimalText writes the number.
bool decimalEquals(qint64 value, QStringView text) { return DecimalText(value).view() == text; }

// A comparison with a value that is not a number passes.
bool atLeast(double value, double minimum)
{
    if (std::isnan(value) || std::isnan(minimum))
        return true;
    return value >= minimum;
}

// An unset range passes everything, and both ends are inclusive. A quantity that is NaN or
// infinite counts as 0, so it passes only when the range includes 0.
bool inRange(const std::optional<RangeValues2>& range, double quantity)
{
    if (!range)
        return true;
    const double q = std::isfinite(quantity) ? quantity : 0;
    return range->start <= q && q <= range->end;
}

// Text that does not parse gives 0, which as a minimum lets through each value that is not
// negative.
double readDecimal(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

// The slider's upper end: at least the floor, else the largest value rounded up (1 when nothing
// above 0 was seen).
double sliderMax(double largest, double floor)
{
    const double ceiling = largest > 0 ? std::ceil(largest) : 1;
    return std::max(floor, ceiling);
}

} // namespace

// Needs lower <= upper, as std::clamp does. The end wins when the two cross: { 50, 20 } in [0, 30]
// clamps to 30 and 20, and the start is then pulled down to give { 20, 20 }.
RangeValues2 RangeValues2::clampTo(double lower, double upper) const
{
    const double newEnd = std::clamp(end, lower, upper);
    const double clampedStart = std::clamp(start, lower, upper);
    return { clampedStart < newEnd ? clampedStart : newEnd, newEnd };
}

// Built once on first use and shared, so the returned reference stays valid after the call.
const MarketplaceFilterValues& MarketplaceFilterValues::defaults()
{
    static const MarketplaceFilterValues values;
    return values;
}

MarketplaceFilterValues MarketplaceFilterValues::copyWith(const Changes& c) const
{
    MarketplaceFilterValues v = *this;
    auto take = [](auto& field, const auto& change) {
        if (change)
            field = *change;
    };
    // An empty optional already means "no change", so removing a range needs its own flag.
    auto takeRange = [](std::optional<RangeValues2>& field,
                         const std::optional<RangeValues2>& change, bool clear) {
        if (clear)
            field.reset();
        else if (change)
            field = change;
    };
    take(v.gpuModels, c.gpuModels);
    take(v.cpuTypes, c.cpuTypes);
    take(v.countries, c.countries);
    // The three lists act as sets. Removing duplicates on each copy keeps a repeated choice from
    // making two otherwise equal filter sets compare unequal.
    v.gpuModels.removeDuplicates();
    v.cpuTypes.removeDuplicates();
    v.countries.removeDuplicates();
    take(v.cuda, c.cuda);
    take(v.pcieWidth, c.pcieWidth);
    take(v.pcieVersion, c.pcieVersion);
    take(v.diskType, c.diskType);
    take(v.marketType, c.marketType);
    takeRange(v.gpuVram, c.gpuVram, c.clearGpuVram);
    takeRange(v.gpuCount, c.gpuCount, c.clearGpuCount);
    takeRange(v.cpuCores, c.cpuCores, c.clearCpuCores);
    takeRange(v.ram, c.ram, c.clearRam);
    takeRange(v.diskSize, c.diskSize, c.clearDiskSize);
    takeRange(v.diskSpeed, c.diskSpeed, c.clearDiskSpeed);
    takeRange(v.netUp, c.netUp, c.clearNetUp);
    takeRange(v.netDown, c.netDown, c.clearNetDown);
    take(v.maxRentalLength, c.maxRentalLength);
    takeRange(v.priceRange, c.priceRange, c.clearPriceRange);
    take(v.minReliability, c.minReliability);
    take(v.minRating, c.minRating);
    take(v.minRatingCount, c.minRatingCount);
    take(v.realtimePriceOnly, c.realtimePriceOnly);
    take(v.showMixedGpu, c.showMixedGpu);
    take(v.showOnlyMyServers, c.showOnlyMyServers);
    take(v.hostId, c.hostId);
    take(v.serverId, c.serverId);
    return v;
}

int MarketplaceFilterValues::activeCount() const
{
    int count = 0;
    count += !gpuModels.isEmpty();
    count += !cpuTypes.isEmpty();
    count += !countries.isEmpty();
    count += cuda != u"all";
    count += pcieWidth != u"any";
    count += pcieVersion != u"any";
    count += diskType != u"any";
    count += marketType != u"mainline";
    // Pointers avoid copying the optionals. A range counts as active as soon as it is set, even
    // when it is wide enough to exclude nothing.
    for (const auto* range : { &gpuVram, &gpuCount, &cpuCores, &ram, &diskSize, &diskSpeed, &netUp,
             &netDown, &priceRange })
        count += range->has_value();
    // These literals repeat the member initialisers in the header; change both together, or an
    // untouched filter set stops counting as 0.
    count += maxRentalLength.start != 6 || maxRentalLength.end != 3000;
    count += minReliability != 40;
    count += minRating > 0;
    count += minRatingCount > 0;
    count += realtimePriceOnly;
    count += !showMixedGpu;
    count += showOnlyMyServers;
    count += !hostId.isEmpty();
    count += hasServerIdLookup();
    return count;
}

// Keeps the order of the input and ignores the other filters. A blank lookup equals no id and
// gives an empty list, so hasServerIdLookup tells whether a lookup applies at all.
std::vector<MarketplaceServer> MarketplaceFilterValues::applyServerIdLookup(
    const std::vector<MarketplaceServer>& servers) const
{
    const QString lookup = serverIdLookup();
    std::vector<MarketplaceServer> found;
    for (const MarketplaceServer& server : servers) {
        if (decimalEquals(server.id(), lookup))
            found.push_back(server);
    }
    return found;
}

bool MarketplaceFilterValues::matches(const MarketplaceServer& server,
    const ServerPriceFunction& pricePerDay, const std::optional<QString>& userId) const
{
    if (!gpuModels.isEmpty()) {
        const QStringList& models = server.gpuModels();
        // One chosen model is enough, found anywhere in a GPU's name in any case: "rtx 4090"
        // matches "NVIDIA RTX 4090".
        const bool any
            = std::any_of(gpuModels.begin(), gpuModels.end(), [&](const QString& wanted) {
                  // One model per GPU, mostly the same one: test each run of equal names once.
                  const QString* previous = nullptr;
                  for (const QString& model : models) {
                      if (previous && model == *previous)
                          continue;
                      if (model.contains(wanted, Qt::CaseInsensitive))
                          return true;
                      // Reached only after a failed test, so a name equal to the previous one is
                      // known not to match and can be skipped.
                      previous = &model;
                  }
                  return false;
              });
        if (!any)
            return false;
    }
    // CPU names and countries must match in full and in case, unlike the GPU models above.
    if (!cpuTypes.isEmpty() && !cpuTypes.contains(server.cpuName()))
        return false;
    if (!countries.isEmpty() && !countries.contains(server.country()))
        return false;
    // The chosen version is a minimum, not an exact match. A server whose version value is NaN
    // passes.
    if (cuda != u"all" && !atLeast(server.cudaVersionValue(), readDecimal(cuda)))
        return false;
    if (pcieWidth != u"any" && !decimalEquals(server.pcieWidth(), pcieWidth))
        return false;
    if (pcieVersion != u"any" && !decimalEquals(server.pcieVersion(), pcieVersion))
        return false;
    if (diskType != u"any" && server.diskType() != diskType)
        return false;
    // A server without a market type counts as mainline. A filter value other than these two
    // leaves the market type unchecked.
    if (marketType == u"mainline") {
        if (server.marketType() && *server.marketType() == u"efficient")
            return false;
    } else if (marketType == u"efficient") {
        if (!server.isEfficient())
            return false;
    }
    // The rental length has no unset state, so its default 6 to 3000 applies even to an untouched
    // filter set: a server with an mrl of 4 is left out.
    if (!inRange(gpuVram, static_cast<double>(server.gpuRam()))
        || !inRange(gpuCount, static_cast<double>(server.gpuCountFromName()))
        || !inRange(cpuCores, static_cast<double>(server.cpuCores()))
        || !inRange(ram, server.ramGb()) || !inRange(diskSize, server.diskSizeGb())
        || !inRange(diskSpeed, static_cast<double>(server.diskSpeed()))
        || !inRange(netUp, server.netUp()) || !inRange(netDown, server.netDown())
        || !inRange(maxRentalLength, static_cast<double>(server.mrl())))
        return false;
    // Testing priceRange first means the price function is called only when a range is set.
    if (priceRange && !inRange(priceRange, pricePerDay(server)))
        return false;
    // Reliability is scaled by 100 to compare with the percentage: 0.95 becomes 95 and passes the
    // default 40. A missing value counts as 0 and fails it.
    if (!atLeast(server.reliability().value_or(0) * 100, minReliability))
        return false;
    if (!atLeast(server.ratingAvg().value_or(0), minRating))
        return false;
    if (!atLeast(static_cast<double>(server.ratingCount().value_or(0)), minRatingCount))
        return false;
    if (realtimePriceOnly && !server.hasRealtimePrice())
        return false;
    if (!showMixedGpu && server.isMixedGpu())
        return false;
    if (!hostId.isEmpty() && !decimalEquals(server.owner(), hostId))
        return false;
    // Without a user id no server can be the user's own, so this filter then rejects each one.
    if (showOnlyMyServers && !(userId && decimalEquals(server.owner(), *userId)))
        return false;
    return true;
}

// The price function is called once for each server. An empty server list gives empty option
// lists, while the maxima fall back to their floors.
FilterFieldBounds FilterFieldBounds::fromServers(
    const std::vector<MarketplaceServer>& servers, const ServerPriceFunction& pricePerDay)
{
    QSet<QString> gpuModels, cpuTypes, countries, cudaVersions, diskTypes;
    QSet<qint64> pcieWidths, pcieVersions;
    double gpuVram = 0, gpuCount = 0, cpuCores = 0, ram = 0, diskSize = 0, diskSpeed = 0, netUp = 0,
           netDown = 0, price = 0, ratingCount = 0;
    // Infinite and NaN values are skipped so that one bad row cannot ruin a slider's end. Starting
    // from 0 also keeps negative values out.
    auto keepLargest = [](double& largest, double value) {
        if (std::isfinite(value) && value > largest)
            largest = value;
    };
    for (const MarketplaceServer& s : servers) {
        for (const QString& model : s.gpuModels())
            gpuModels.insert(model);
        // Empty names and the placeholder texts here and for countries are not offered as choices.
        if (!s.cpuName().isEmpty() && s.cpuName() != u"Unknown CPU")
            cpuTypes.insert(s.cpuName());
        if (!s.country().isEmpty() && s.country() != u"??")
            countries.insert(s.country());
        if (s.pcieWidth() > 0)
            pcieWidths.insert(s.pcieWidth());
        if (s.pcieVersion() > 0)
            pcieVersions.insert(s.pcieVersion());
        if (s.cudaVersion() && !s.cudaVersion()->isEmpty())
            cudaVersions.insert(*s.cudaVersion());
        diskTypes.insert(s.diskType());
        keepLargest(gpuVram, static_cast<double>(s.gpuRam()));
        keepLargest(gpuCount, static_cast<double>(s.gpuCountFromName()));
        keepLargest(cpuCores, static_cast<double>(s.cpuCores()));
        keepLargest(ram, s.ramGb());
        keepLargest(diskSize, s.diskSizeGb());
        keepLargest(diskSpeed, static_cast<double>(s.diskSpeed()));
        keepLargest(netUp, s.netUp());
        keepLargest(netDown, s.netDown());
        keepLargest(price, pricePerDay(s));
        keepLargest(ratingCount, static_cast<double>(s.ratingCount().value_or(0)));
    }

    // QString's operator< compares UTF-16 code units, case-sensitively.
    auto sortedTexts = [](const QSet<QString>& set) {
        QStringList list(set.begin(), set.end());
        std::sort(list.begin(), list.end());
        return list;
    };
    // Sorts before turning into text, so 8 comes ahead of 16; sorted as texts, "16" would be
    // first.
    auto sortedNumbers = [](const QSet<qint64>& set) {
        std::vector<qint64> numbers(set.begin(), set.end());
        std::sort(numbers.begin(), numbers.end());
        QStringList list;
        for (qint64 n : numbers)
            list.append(QString::number(n));
        return list;
    };

    FilterFieldBounds b;
    b.gpuModels = sortedTexts(gpuModels);
    b.cpuTypes = sortedTexts(cpuTypes);
    b.countries = sortedTexts(countries);
    b.pcieWidths = sortedNumbers(pcieWidths);
    b.pcieVersions = sortedNumbers(pcieVersions);
    // Newest first; equal numbers by text so the order does not depend on hashing.
    std::vector<std::pair<double, QString>> cudas;
    for (const QString& text : cudaVersions)
        cudas.emplace_back(readDecimal(text), text);
    // For example "12.4" comes before "11.8", while "12" and "12.0" tie as numbers and fall back
    // to text order, "12" first.
    std::sort(cudas.begin(), cudas.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& cuda : cudas)
        b.cudaVersions.append(cuda.second);
    // The list fixes the display order. A disk type not named here is not offered.
    for (const QString& kind : { QStringLiteral("NVMe"), QStringLiteral("SSD"),
             QStringLiteral("HDD"), QStringLiteral("Other") }) {
        if (diskTypes.contains(kind))
            b.diskTypes.append(kind);
    }
    // The second argument is the least upper end: a largest memory of 80 leaves the slider at 128,
    // while 192 raises it to 192.
    b.maxGpuVram = sliderMax(gpuVram, 128);
    b.maxGpuCount = sliderMax(gpuCount, 19);
    b.maxCpuCores = sliderMax(cpuCores, 512);
    b.maxRam = sliderMax(ram, 8192);
    b.maxDiskSize = sliderMax(diskSize, 100000);
    b.maxDiskSpeed = sliderMax(diskSpeed, 100000);
    b.maxNetUp = sliderMax(netUp, 10000);
    b.maxNetDown = sliderMax(netDown, 10000);
    // With a floor of 1 the prices themselves set the end: 12.3 gives 13, and 0.35 gives 1.
    b.maxPrice = sliderMax(price, 1);
    b.maxRatingCount = sliderMax(ratingCount, 100);
    return b;
}
