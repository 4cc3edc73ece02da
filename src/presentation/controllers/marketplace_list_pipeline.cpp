/*
 * Turns the loaded servers and the page's search, filter, sort and pin state into a vector of
 * positions in the server list, and counts how many of those are shown.
 * MarketplaceListPipeline::run works from scratch, while MarketplaceListCache::run reaches the
 * same result from an index, kept filter verdicts and a kept sort order. A rule changed in one
 * therefore has to change in the other. Both filter, order and finally move pinned servers to the
 * front, and each ordering step is stable, so ties stay in list order. Paging sees only the number
 * of filtered servers.
 */
#include "presentation/controllers/marketplace_list_pipeline.h"

#include "core/utils/decimal_text.h"
#include "domain/entities/coin_vocabulary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

const QSet<qint64>& orEmpty(const QSet<qint64>* set)
{
    // Static, so the returned reference stays valid after the call. A missing set behaves like one
    // without ids.
    static const QSet<qint64> empty;
    return set ? *set : empty;
}

// `lowerName` is in lower case already, as are the parts.
bool nameHasAny(const QString& lowerName, std::initializer_list<QStringView> parts)
{
    return std::any_of(
        parts.begin(), parts.end(), [&](QStringView part) { return lowerName.contains(part); });
}

bool acceptsCoin(const MarketplaceServer& server, PayCoinFilter coin)
{
    switch (coin) {
    case PayCoinFilter::btc:
        return server.acceptsBtc();
    case PayCoinFilter::mexal:
        return server.acceptsMexal();
    case PayCoinFilter::usd:
        return server.acceptsUsd();
    // No coin chosen lets every server through, also one that accepts none of the three.
    case PayCoinFilter::any:
        break;
    }
    return true;
}

// Applied before a key is made: a NaN with a clear sign bit would get a key above infinity and
// head a descending sort.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Doubles as unsigned integers in the same order, so that equal values (-0 and +0 too) get equal
// keys and the sort needs no comparisons.
quint64 ascendingKey(double value)
{
    const quint64 bits = std::bit_cast<quint64>(value + 0.0); // -0 becomes +0
    // Negative values have all bits flipped, so larger magnitudes come first; the others only get
    // the top bit set, which puts them above. -2.0 becomes 0x3FFFFFFFFFFFFFFF, -1.0 becomes
    // 0x400FFFFFFFFFFFFF and 1.0 becomes 0xBFF0000000000000.
    return bits >> 63 ? ~bits : bits | (quint64(1) << 63);
}
// Flipping the key reverses the order but leaves equal values equal, so ties still keep their
// order. Reversing a sorted list would turn them round.
quint64 descendingKey(double value) { return ~ascendingKey(value); }

struct Keyed {
    quint64 key;
    qsizetype index;
};

// Stable least-significant-digit radix sort by `key`, a byte per pass; passes whose byte is the
// same in every entry are skipped. `spare` is scratch space of the same size.
void radixSort(std::vector<Keyed>& entries, std::vector<Keyed>& spare)
{
    constexpr int passes = 8;
    // All eight histograms come from one walk. That works because a pass only moves entries and
    // never changes how often a byte value occurs. `entries` must not be empty, as front() is read
    // below; the callers return early for fewer than two.
    std::array<std::array<std::uint32_t, 256>, passes> counts {};
    for (const Keyed& e : entries) {
        for (int p = 0; p < passes; ++p)
            ++counts[p][(e.key >> (8 * p)) & 0xff];
    }
    spare.resize(entries.size());
    for (int p = 0; p < passes; ++p) {
        auto& count = counts[p];
        // Saves most passes for small whole numbers: the doubles 1, 2, 4 and 8 differ only in
        // their top two bytes, so six of the eight passes are skipped.
        if (count[(entries.front().key >> (8 * p)) & 0xff] == entries.size())
            continue;
        // Turns the counts into start positions: counts of 3, 0 and 2 become 0, 3 and 3.
        std::uint32_t start = 0;
        for (auto& c : count)
            start += std::exchange(c, start);
        // Walking forward and advancing the position after each write keeps entries with equal
        // bytes in their order, on which the later passes depend.
        for (const Keyed& e : entries)
            spare[count[(e.key >> (8 * p)) & 0xff]++] = e;
        // After each pass the result is back in `entries`, however many passes were skipped.
        entries.swap(spare);
    }
}

// Orders `order` by the key of each index, ties keeping their order.
template <typename KeyOf> void sortByKey(std::vector<qsizetype>& order, KeyOf keyOf)
{
    if (order.size() < 2)
        return;
    // The key is worked out once per server and stored beside its index, so the passes never go
    // back to the servers.
    std::vector<Keyed> entries(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        entries[i] = { keyOf(order[i]), order[i] };
    std::vector<Keyed> spare;
    radixSort(entries, spare);
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
}

// Orders `order` by `major`, ties by `minor`, remaining ties keeping their order. Both keys are
// read in one walk over the servers.
template <typename Major, typename Minor>
void sortByKeys(std::vector<qsizetype>& order, Major major, Minor minor)
{
    if (order.size() < 2)
        return;
    // Sorts by the minor key first and then, stably, by the major one. With ratings 5, 4, 5 and
    // prices 3, 1, 2, the price pass gives positions 1, 2, 0 and the descending rating pass gives
    // 2, 0, 1.
    std::vector<Keyed> entries(order.size()); // indexes into `order` here
    std::vector<quint64> majors(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        entries[i] = { minor(order[i]), qsizetype(i) };
        majors[i] = major(order[i]);
    }
    std::vector<Keyed> spare;
    radixSort(entries, spare);
    for (Keyed& e : entries)
        e.key = majors[std::size_t(e.index)];
    radixSort(entries, spare);
    // The entries carry positions in `order`, so they are translated back into server indexes
    // here.
    std::vector<qsizetype> sorted(order.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        sorted[i] = order[std::size_t(entries[i].index)];
    order.swap(sorted);
}

// Whether texts hold the search, each distinct text tested once: rows that repeat a text share
// its data (the list reader keeps one copy of each), so a few hundred tests stand for the rows.
class TextHits {
public:
    // A hash table keyed by the address of the text's data. The texts must stay alive and
    // unchanged, and an instance must be given the same test throughout, because a stored answer
    // is returned without running it again. Equal texts at different addresses are merely tested
    // twice.
    template <typename Test> bool of(const QString& text, Test test)
    {
        if (text.isEmpty())
            return test(text);
        const QChar* key = text.constData();
        // The slot count is a power of two, 1024 doubled on each growth, so a mask can stand in
        // for the remainder.
        std::size_t mask = _slots.size() - 1;
        // Addresses of allocated blocks tend to share their low bits, so the slot is taken from
        // higher bits of the multiplied hash.
        std::size_t at = std::hash<const QChar*>()(key) * 0x9E3779B97F4A7C15ULL >> 20 & mask;
        // A null key marks a free slot. The table is never more than half full, so the probe
        // always reaches one.
        for (; _slots[at].key; at = (at + 1) & mask) {
            if (_slots[at].key == key)
                return _slots[at].hit;
        }
        const bool hit = test(text);
        // Keeps the table at most half full: the 513th text in 1024 slots doubles it. The slot
        // found above belongs to the old size, so it is searched for again.
        if (2 * (_used + 1) > _slots.size()) {
            grow();
            mask = _slots.size() - 1;
            at = std::hash<const QChar*>()(key) * 0x9E3779B97F4A7C15ULL >> 20 & mask;
            while (_slots[at].key)
                at = (at + 1) & mask;
        }
        _slots[at] = { key, hit };
        ++_used;
        return hit;
    }

private:
    struct Slot {
        const QChar* key = nullptr;
        bool hit = false;
    };
    void grow()
    {
        std::vector<Slot> old(_slots.size() * 2);
        old.swap(_slots);
        const std::size_t mask = _slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.key)
                continue;
            std::size_t at
                = std::hash<const QChar*>()(slot.key) * 0x9E3779B97F4A7C15ULL >> 20 & mask;
            // The keys are known to be distinct, so only a free slot is looked for.
            while (_slots[at].key)
                at = (at + 1) & mask;
            _slots[at] = slot;
        }
    }
    std::vector<Slot> _slots = std::vector<Slot>(1024);
    std::size_t _used = 0;
};

// MarketplaceListPipeline::matchesSearch over a whole run, with the same answers.
class SearchMatch {
public:
    explicit SearchMatch(const QString& lowerQuery)
        : _query(lowerQuery)
        , _unknownCountry(QStringView(u"??").contains(lowerQuery))
        , _idsCanMatch(std::all_of(lowerQuery.begin(), lowerQuery.end(),
              [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; }))
    {
    }

    bool operator()(const MarketplaceServer& server)
    {
        const auto contains = [this](const QString& text) { return text.contains(_query); };
        if (_gpu.of(server.gpuNameLower(), contains) || _cpu.of(server.cpuNameLower(), contains))
            return true;
        // An id's text holds only digits and a sign.
        if (_idsCanMatch && DecimalText(server.id()).view().contains(_query))
            return true;
        const QString& country = server.country();
        if (country.isEmpty())
            return _unknownCountry;
        // The country keeps its original case, unlike the GPU and CPU names, so the comparison has
        // to ignore case.
        return _country.of(country,
            [this](const QString& text) { return text.contains(_query, Qt::CaseInsensitive); });
    }

private:
    // Held by reference: the string must outlive this object.
    const QString& _query;
    const bool _unknownCountry;
    const bool _idsCanMatch;
    // Answers are stored per address, so the country, which has a different test, needs a table of
    // its own.
    TextHits _gpu, _cpu, _country;
};

} // namespace

// Leaves the sort order, the user id and the id sets alone. Available-only goes back to on, not
// off.
void MarketplaceListInput::resetAllFilters()
{
    searchQuery.clear();
    filters = MarketplaceFilterValues::defaults();
    payCoinFilter = PayCoinFilter::any;
    activePreset.reset();
    availableOnly = true;
    favoritesOnly = false;
    hideBlacklisted = false;
}

double MarketplaceListPipeline::displaySortPrice(
    const MarketplaceServer& server, const MarketplacePrices& prices)
{
    return perGpuDisplayPrice(server, prices.perGpu(), prices.universalUsdPerDay(server));
}

double MarketplaceListPipeline::sortPricePerGpu(
    const MarketplaceServer& server, const MarketplacePrices& prices)
{
    // Divides by the GPU count whatever the per-GPU switch says, unlike displaySortPrice, which
    // follows it.
    return prices.universalUsdPerDay(server) / effectiveGpuCount(server);
}

bool MarketplaceListPipeline::passesPreset(const MarketplaceServer& server, const QString& preset,
    const MarketplacePrices& prices, double mexalUsd)
{
    const QString& name = server.gpuNameLower();
    // Names are matched by substring and the memory limit is exclusive: "rtx 4090" with 24 passes,
    // as 24 > 23.
    if (preset == u"training")
        return nameHasAny(name, { u"a100", u"h100", u"a6000", u"4090", u"3090", u"l40" })
            && server.gpuRam() > 23;
    // A server without a reliability value counts as 0 and fails this preset.
    if (preset == u"inference")
        return nameHasAny(name, { u"4090", u"4080", u"3090", u"a100", u"l4", u"t4" })
            && server.reliability().value_or(0) >= 0.9;
    if (preset == u"budget")
        return MarketplacePrices::safe(prices.feePrice(server, CoinKey::mexal) * mexalUsd) < 5;
    if (preset == u"multi_gpu")
        return server.gpuCount() >= 2;
    if (preset == u"high_vram")
        return server.gpuRam() > 47;
    if (preset == u"fast_net")
        return server.netDown() >= 500;
    // An unknown preset restricts nothing.
    return true;
}

bool MarketplaceListPipeline::matchesSearch(
    const MarketplaceServer& server, const QString& lowerQuery)
{
    // Expects the query in lower case already, as the names are. An id matches on any part of its
    // digits, so "234" finds 12345. SearchMatch and the cache repeat these rules and must keep
    // giving the same answers.
    if (server.gpuNameLower().contains(lowerQuery) || server.cpuNameLower().contains(lowerQuery)
        || DecimalText(server.id()).view().contains(lowerQuery))
        return true;
    const QString& country = server.country();
    return country.isEmpty() ? QStringView(u"??").contains(lowerQuery)
                             : country.contains(lowerQuery, Qt::CaseInsensitive);
}

// Reorders the positions in `order`, which may be only part of the list. An unknown `sortBy`
// leaves them as they came.
void MarketplaceListPipeline::sort(std::vector<qsizetype>& order,
    const std::vector<MarketplaceServer>& servers, const QString& sortBy,
    const MarketplacePrices& prices)
{
    auto at = [&](qsizetype index) -> const MarketplaceServer& {
        return servers[static_cast<std::size_t>(index)];
    };
    // `value` reads the number from a server and `toKey` sets the direction, so each sort below is
    // a pair of the two.
    auto key = [&](auto toKey, auto value) {
        sortByKey(order, [&](qsizetype i) { return toKey(value(at(i))); });
    };
    auto displayPrice = [&](const MarketplaceServer& s) { return displaySortPrice(s, prices); };
    auto gpuPrice = [&](const MarketplaceServer& s) { return sortPricePerGpu(s, prices); };

    if (sortBy == u"price_asc") {
        key(ascendingKey, displayPrice);
    } else if (sortBy == u"price_desc") {
        key(descendingKey, displayPrice);
    } else if (sortBy == u"gpu_price_asc") {
        key(ascendingKey, gpuPrice);
    } else if (sortBy == u"gpu_price_desc") {
        key(descendingKey, gpuPrice);
    } else if (sortBy == u"rating") {
        // Cheaper first among equal ratings.
        sortByKeys(
            order,
            [&](qsizetype i) { return descendingKey(finiteOrZero(at(i).ratingAvg().value_or(0))); },
            [&](qsizetype i) { return ascendingKey(prices.universalUsdPerDay(at(i))); });
    } else if (sortBy == u"gpu_count") {
        key(descendingKey, [](const MarketplaceServer& s) { return double(s.gpuCount()); });
    } else if (sortBy == u"ram") {
        key(descendingKey, [](const MarketplaceServer& s) { return finiteOrZero(s.ramGb()); });
    } else if (sortBy == u"reliability") {
        key(descendingKey,
            [](const MarketplaceServer& s) { return finiteOrZero(s.reliability().value_or(0)); });
    }
}

void MarketplaceListPipeline::pinnedFirst(std::vector<qsizetype>& order,
    const std::vector<MarketplaceServer>& servers, const QSet<qint64>& pinnedIds)
{
    if (pinnedIds.isEmpty())
        return;
    // Stable, so both groups keep the sorted order: 4, 1, 3 with only 3 pinned becomes 3, 4, 1.
    // Has to run after the sort, which would scatter the pinned servers again.
    std::stable_partition(order.begin(), order.end(), [&](qsizetype index) {
        return pinnedIds.contains(servers[static_cast<std::size_t>(index)].id());
    });
}

std::vector<qsizetype> MarketplaceListPipeline::run(const std::vector<MarketplaceServer>& servers,
    const MarketplaceListInput& input, const MarketplacePrices& prices)
{
    std::vector<qsizetype> order;
    const MarketplaceFilterValues& filters = input.filters;

    // An id lookup overrides everything else: toggles, coin, preset, search, other filters and
    // sort are not consulted. The whole id must match, so 12 does not find 123.
    if (filters.hasServerIdLookup()) {
        const QString lookup = filters.serverIdLookup();
        for (std::size_t i = 0; i < servers.size(); ++i) {
            if (DecimalText(servers[i].id()).view() == lookup)
                order.push_back(static_cast<qsizetype>(i));
        }
        pinnedFirst(order, servers, orEmpty(input.pinnedIds));
        return order;
    }

    const QSet<qint64>& favorites = orEmpty(input.favoriteIds);
    const QSet<qint64>& blacklist = orEmpty(input.blacklistedIds);
    const bool filtering = filters.activeCount() > 0;
    const ServerPriceFunction nativePerDay
        = [&prices](const MarketplaceServer& s) { return prices.nativePerDay(s); };
    const double mexalUsd = prices.mexalUsd();
    const QString lowerQuery = input.searchQuery.toLower();
    // Built only when there is a search. It refers to lowerQuery, which is declared before it and
    // so outlives it.
    std::optional<SearchMatch> search;
    if (!lowerQuery.isEmpty())
        search.emplace(lowerQuery);

    order.reserve(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const MarketplaceServer& s = servers[i];
        if (input.availableOnly && s.rented())
            continue;
        if (input.favoritesOnly && !favorites.contains(s.id()))
            continue;
        if (input.hideBlacklisted && blacklist.contains(s.id()))
            continue;
        if (!acceptsCoin(s, input.payCoinFilter))
            continue;
        // The tests are independent, so the cheaper ones go first.
        if (input.activePreset && !passesPreset(s, *input.activePreset, prices, mexalUsd))
            continue;
        if (search && !(*search)(s))
            continue;
        if (filtering && !filters.matches(s, nativePerDay, input.userId))
            continue;
        order.push_back(static_cast<qsizetype>(i));
    }
    // The loop left the positions in list order, which is therefore the order of ties.
    sort(order, servers, input.sortBy, prices);
    pinnedFirst(order, servers, orEmpty(input.pinnedIds));
    return order;
}

void MarketplacePaging::reset(qsizetype filteredCount)
{
    // With 45 servers and pages of 20, this shows 20 and reports more; loadMore then shows 40, and
    // finally 45 with nothing left.
    _currentPage = 0;
    _visibleCount = std::min(MarketplaceListPipeline::pageSize, filteredCount);
    _hasMore = MarketplaceListPipeline::pageSize < filteredCount;
}

bool MarketplacePaging::loadMore(qsizetype filteredCount)
{
    if (!_hasMore)
        return false;
    const int next = _currentPage + 1;
    const qsizetype start = next * MarketplaceListPipeline::pageSize;
    const qsizetype end = std::min(start + MarketplaceListPipeline::pageSize, filteredCount);
    // Fails only when the filtered count has shrunk since the last reset. Then nothing is
    // appended, and _hasMore is cleared so the caller stops asking.
    if (start < filteredCount) {
        _visibleCount = end;
        _currentPage = next;
        _hasMore = end < filteredCount;
        return true;
    }
    _hasMore = false;
    return false;
}

// ---- MarketplaceListCache ----

namespace {

bool isSortKey(const QString& key)
{
    // Has to name the same keys as MarketplaceListPipeline::sort. A key known only there would
    // leave the cached run in list order.
    for (const char16_t* known : { u"price_asc", u"price_desc", u"gpu_price_asc", u"gpu_price_desc",
             u"rating", u"gpu_count", u"ram", u"reliability" }) {
        if (key == QStringView(known))
            return true;
    }
    return false;
}

// Distinct texts by their data: the list reader shares one text between the rows that repeat it,
// so a few hundred entries stand for thousands of rows (equal texts with separate data only cost
// an entry more).
class TextTable {
public:
    quint32 add(const QString& text)
    {
        const auto [it, added] = _ids.try_emplace(text.constData(), quint32(texts.size()));
        // The number given out is the text's position in `texts`. The stored copy shares the
        // text's data and keeps it alive, so its address cannot be reused for another text while
        // it serves as a key.
        if (added)
            texts.push_back(text);
        return it->second;
    }
    std::vector<QString> texts;

private:
    std::unordered_map<const QChar*, quint32> _ids;
};

} // namespace

// What filtering needs from each server, laid out as parallel vectors with one entry per list
// position. It is built once per list, so toggling or typing does not have to walk the server
// objects for these tests.
struct MarketplaceListCache::Index {
    // One bit each, so a single byte answers the rented and coin tests.
    enum Flag : quint8 { rented = 1, btc = 2, mexal = 4, usd = 8 };
    struct IdText {
        // Holds the longest 64-bit id, 19 digits and a minus sign. There is no terminator, so
        // `size` must go along with it.
        char text[20];
        quint8 size;
    };

    std::vector<quint8> flags;
    std::vector<quint32> gpu; // lower-case GPU names
    std::vector<quint32> cpu; // lower-case CPU names
    std::vector<quint32> country;
    std::vector<IdText> idTexts;
    std::vector<std::pair<qint64, quint32>> byId; // sorted, for the id sets
    TextTable gpuTexts, cpuTexts, countryTexts;

    explicit Index(const std::vector<MarketplaceServer>& servers)
    {
        const std::size_t n = servers.size();
        flags.resize(n);
        gpu.resize(n);
        cpu.resize(n);
        country.resize(n);
        idTexts.resize(n);
        byId.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const MarketplaceServer& s = servers[i];
            flags[i] = quint8((s.rented() ? rented : 0) | (s.acceptsBtc() ? btc : 0)
                | (s.acceptsMexal() ? mexal : 0) | (s.acceptsUsd() ? usd : 0));
            gpu[i] = gpuTexts.add(s.gpuNameLower());
            cpu[i] = cpuTexts.add(s.cpuNameLower());
            country[i] = countryTexts.add(s.country());
            const DecimalText decimal(s.id());
            const QStringView id = decimal.view();
            idTexts[i].size = quint8(std::min<qsizetype>(id.size(), 20));
            for (quint8 c = 0; c < idTexts[i].size; ++c)
                idTexts[i].text[c] = char(id[c].unicode());
            byId[i] = { s.id(), quint32(i) };
        }
        std::sort(byId.begin(), byId.end());
    }

    // One byte per server: whether its id is in `ids`.
    std::vector<quint8> marks(const QSet<qint64>& ids) const
    {
        std::vector<quint8> marked(flags.size(), 0);
        for (const qint64 id : ids) {
            // Starting from position 0 finds the first entry with this id, and the loop marks any
            // others that share it. An id that is not in the list marks nothing.
            auto it = std::lower_bound(byId.begin(), byId.end(), std::pair<qint64, quint32>(id, 0));
            for (; it != byId.end() && it->first == id; ++it)
                marked[it->second] = 1;
        }
        return marked;
    }
};

// Defined here and not in the header, because destroying the owned Index needs its complete type.
MarketplaceListCache::MarketplaceListCache() = default;
MarketplaceListCache::~MarketplaceListCache() = default;

void MarketplaceListCache::_sync(
    const std::shared_ptr<const std::vector<MarketplaceServer>>& servers)
{
    // Compares ownership, not addresses: a freed list's address could come back for a new one,
    // while the control block cannot be reused as long as _list refers to it.
    const bool same = _index && !_list.owner_before(servers) && !servers.owner_before(_list);
    if (same)
        return;
    _list = servers;
    _index = std::make_unique<Index>(*servers);
    // The sort order and the verdicts are tied to positions in the old list, so both are dropped.
    // Without prices, _narrowingFor treats its verdicts as stale.
    _sortedWith.reset();
    _sorted.clear();
    _narrowing.prices.reset();
}

std::vector<quint8>& MarketplaceListCache::_narrowingFor(
    const MarketplaceListInput& input, const MarketplacePrices& prices, std::size_t count)
{
    Narrowing& kept = _narrowing;
    // Compares everything a verdict depends on. The search, the coin and the toggles are not among
    // it, so changing those reuses the verdicts already found.
    const bool same = kept.prices && kept.prices->filtersLike(prices)
        && kept.preset == input.activePreset && kept.filters == input.filters
        && kept.userId == input.userId && kept.verdicts.size() == count;
    if (!same) {
        kept.filters = input.filters;
        kept.preset = input.activePreset;
        kept.userId = input.userId;
        kept.prices = prices;
        // 0 means not tested yet, 1 passed and 2 failed.
        kept.verdicts.assign(count, 0);
    }
    return kept.verdicts;
}

const std::vector<qsizetype>& MarketplaceListCache::_sortedAll(
    const std::vector<MarketplaceServer>& servers, const QString& sortBy,
    const MarketplacePrices& prices)
{
    // The whole list is sorted, not just the servers that pass, so a change of filter alone can
    // reuse the order.
    if (_sortedWith && _sortedBy == sortBy && _sortedWith->sortsLike(prices))
        return _sorted;
    _sorted.resize(servers.size());
    // Starts again from list order, so ties do not inherit the order of the previous sort.
    for (std::size_t i = 0; i < _sorted.size(); ++i)
        _sorted[i] = static_cast<qsizetype>(i);
    MarketplaceListPipeline::sort(_sorted, servers, sortBy, prices);
    _sortedBy = sortBy;
    _sortedWith = prices;
    return _sorted;
}

std::vector<qsizetype> MarketplaceListCache::run(
    const std::shared_ptr<const std::vector<MarketplaceServer>>& list,
    const MarketplaceListInput& input, const MarketplacePrices& prices)
{
    const std::vector<MarketplaceServer>& servers = *list;
    const MarketplaceFilterValues& filters = input.filters;
    // A lookup needs no index and leaves the cached state as it is.
    if (filters.hasServerIdLookup())
        return MarketplaceListPipeline::run(servers, input, prices);
    _sync(list);
    const Index& index = *_index;
    const std::size_t n = servers.size();

    // The marks stay empty while their toggle is off; the loop checks the toggle before indexing
    // them.
    const std::vector<quint8> favorites
        = input.favoritesOnly ? index.marks(orEmpty(input.favoriteIds)) : std::vector<quint8>();
    const std::vector<quint8> blacklisted = input.hideBlacklisted
        ? index.marks(orEmpty(input.blacklistedIds))
        : std::vector<quint8>();
    // 0 stands for any coin and switches the test off.
    quint8 coin = 0;
    switch (input.payCoinFilter) {
    case PayCoinFilter::btc:
        coin = Index::btc;
        break;
    case PayCoinFilter::mexal:
        coin = Index::mexal;
        break;
    case PayCoinFilter::usd:
        coin = Index::usd;
        break;
    case PayCoinFilter::any:
        break;
    }

    // The search tests each distinct text once; an id holds only digits and a sign.
    const QString lowerQuery = input.searchQuery.toLower();
    const bool searching = !lowerQuery.isEmpty();
    std::vector<quint8> gpuHit, cpuHit, countryHit;
    std::string idQuery;
    bool idsCanMatch = searching;
    if (searching) {
        auto hits = [](const TextTable& table, auto test) {
            // One answer per distinct text, in the order of the table, so a server's text number
            // indexes it directly.
            std::vector<quint8> hit(table.texts.size());
            for (std::size_t t = 0; t < hit.size(); ++t)
                hit[t] = test(table.texts[t]) ? 1 : 0;
            return hit;
        };
        const auto contains = [&](const QString& text) { return text.contains(lowerQuery); };
        gpuHit = hits(index.gpuTexts, contains);
        cpuHit = hits(index.cpuTexts, contains);
        countryHit = hits(index.countryTexts, [&](const QString& country) {
            return country.isEmpty() ? QStringView(u"??").contains(lowerQuery)
                                     : country.contains(lowerQuery, Qt::CaseInsensitive);
        });
        // "4090" may be part of an id, "rtx" cannot, and then the id texts are not searched at
        // all.
        for (const QChar c : lowerQuery) {
            if ((c < u'0' || c > u'9') && c != u'-') {
                idsCanMatch = false;
                break;
            }
        }
        if (idsCanMatch)
            idQuery = lowerQuery.toStdString();
    }

    const bool filtering = filters.activeCount() > 0;
    const ServerPriceFunction nativePerDay
        = [&prices](const MarketplaceServer& s) { return prices.nativePerDay(s); };
    const double mexalUsd = prices.mexalUsd();
    const bool narrowing = input.activePreset || filtering;
    std::vector<quint8>* verdicts = narrowing ? &_narrowingFor(input, prices, n) : nullptr;

    std::vector<quint8> passes(n, 0);
    qsizetype passing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const quint8 f = index.flags[i];
        if (input.availableOnly && (f & Index::rented))
            continue;
        if (input.favoritesOnly && !favorites[i])
            continue;
        if (input.hideBlacklisted && blacklisted[i])
            continue;
        if (coin && !(f & coin))
            continue;
        // The id is the last resort, tried only when neither name nor the country matched.
        if (searching && !gpuHit[index.gpu[i]] && !cpuHit[index.cpu[i]]
            && !countryHit[index.country[i]]) {
            const Index::IdText& id = index.idTexts[i];
            if (!idsCanMatch
                || std::string_view(id.text, id.size).find(idQuery) == std::string_view::npos)
                continue;
        }
        if (verdicts) {
            quint8& verdict = (*verdicts)[i];
            // Tested only when a server first gets this far. Those stopped by an earlier check
            // stay at 0 and are tested in a later run that reaches them.
            if (verdict == 0) {
                const bool passed = (!input.activePreset
                                        || MarketplaceListPipeline::passesPreset(
                                            servers[i], *input.activePreset, prices, mexalUsd))
                    && (!filtering || filters.matches(servers[i], nativePerDay, input.userId));
                verdict = passed ? 1 : 2;
            }
            if (verdict != 1)
                continue;
        }
        passes[i] = 1;
        ++passing;
    }

    std::vector<qsizetype> order;
    order.reserve(static_cast<std::size_t>(passing));
    if (isSortKey(input.sortBy)) {
        // Picking the passing servers from the sorted whole gives the same order as sorting them
        // alone, because the sort is stable and starts from list order. With 3, 0, 2, 1 sorted and
        // only 0 and 1 passing, the result is 0, 1.
        for (const qsizetype i : _sortedAll(servers, input.sortBy, prices)) {
            if (passes[static_cast<std::size_t>(i)])
                order.push_back(i);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (passes[i])
                order.push_back(static_cast<qsizetype>(i));
        }
    }
    const QSet<qint64>& pinnedIds = orEmpty(input.pinnedIds);
    if (!pinnedIds.isEmpty()) {
        // Marked once by position, so the partition reads a byte per server and does no set
        // lookups.
        const std::vector<quint8> pinned = index.marks(pinnedIds);
        std::stable_partition(order.begin(), order.end(),
            [&](qsizetype i) { return pinned[static_cast<std::size_t>(i)] != 0; });
    }
    return order;
}
