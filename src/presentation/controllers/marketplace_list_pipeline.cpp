#include "presentation/controllers/marketplace_list_pipeline.h"

#include "core/utils/decimal_text.h"
#include "domain/entities/coin_vocabulary.h"

#include <algorithm>
#include <cmath>

namespace {

const QSet<qint64>& orEmpty(const QSet<qint64>* set)
{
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
    case PayCoinFilter::any:
        break;
    }
    return true;
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

struct SortKey {
    double primary;
    double secondary;
    qsizetype index;
};

template <typename KeyOf, typename Less>
void sortByKey(std::vector<qsizetype>& order, KeyOf keyOf, Less less)
{
    std::vector<SortKey> keys;
    keys.reserve(order.size());
    for (qsizetype index : order)
        keys.push_back(keyOf(index));
    std::stable_sort(keys.begin(), keys.end(), less);
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
}

bool ascending(const SortKey& a, const SortKey& b) { return a.primary < b.primary; }
bool descending(const SortKey& a, const SortKey& b) { return a.primary > b.primary; }

} // namespace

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
    return prices.universalUsdPerDay(server) / effectiveGpuCount(server);
}

bool MarketplaceListPipeline::passesPreset(const MarketplaceServer& server, const QString& preset,
    const MarketplacePrices& prices, double mexalUsd)
{
    const QString& name = server.gpuNameLower();
    if (preset == u"training")
        return nameHasAny(name, { u"a100", u"h100", u"a6000", u"4090", u"3090", u"l40" })
            && server.gpuRam() > 23;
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
    return true;
}

bool MarketplaceListPipeline::matchesSearch(
    const MarketplaceServer& server, const QString& lowerQuery)
{
    if (server.gpuNameLower().contains(lowerQuery) || server.cpuNameLower().contains(lowerQuery)
        || DecimalText(server.id()).view().contains(lowerQuery))
        return true;
    const QString& country = server.country();
    return country.isEmpty() ? QStringView(u"??").contains(lowerQuery)
                             : country.contains(lowerQuery, Qt::CaseInsensitive);
}

void MarketplaceListPipeline::sort(std::vector<qsizetype>& order,
    const std::vector<MarketplaceServer>& servers, const QString& sortBy,
    const MarketplacePrices& prices)
{
    auto at = [&](qsizetype index) -> const MarketplaceServer& {
        return servers[static_cast<std::size_t>(index)];
    };
    auto byValue = [&](auto value) {
        return [&, value](qsizetype i) { return SortKey { value(at(i)), 0, i }; };
    };
    auto displayPrice = [&](const MarketplaceServer& s) { return displaySortPrice(s, prices); };
    auto gpuPrice = [&](const MarketplaceServer& s) { return sortPricePerGpu(s, prices); };

    if (sortBy == u"price_asc") {
        sortByKey(order, byValue(displayPrice), ascending);
    } else if (sortBy == u"price_desc") {
        sortByKey(order, byValue(displayPrice), descending);
    } else if (sortBy == u"gpu_price_asc") {
        sortByKey(order, byValue(gpuPrice), ascending);
    } else if (sortBy == u"gpu_price_desc") {
        sortByKey(order, byValue(gpuPrice), descending);
    } else if (sortBy == u"rating") {
        sortByKey(
            order,
            [&](qsizetype i) {
                return SortKey { finiteOrZero(at(i).ratingAvg().value_or(0)),
                    prices.universalUsdPerDay(at(i)), i };
            },
            [](const SortKey& a, const SortKey& b) {
                if (a.primary != b.primary)
                    return a.primary > b.primary;
                return a.secondary < b.secondary;
            });
    } else if (sortBy == u"gpu_count") {
        sortByKey(order, byValue([](const MarketplaceServer& s) { return double(s.gpuCount()); }),
            descending);
    } else if (sortBy == u"ram") {
        sortByKey(order,
            byValue([](const MarketplaceServer& s) { return finiteOrZero(s.ramGb()); }),
            descending);
    } else if (sortBy == u"reliability") {
        sortByKey(order, byValue([](const MarketplaceServer& s) {
            return finiteOrZero(s.reliability().value_or(0));
        }),
            descending);
    }
}

void MarketplaceListPipeline::pinnedFirst(std::vector<qsizetype>& order,
    const std::vector<MarketplaceServer>& servers, const QSet<qint64>& pinnedIds)
{
    if (pinnedIds.isEmpty())
        return;
    std::stable_partition(order.begin(), order.end(), [&](qsizetype index) {
        return pinnedIds.contains(servers[static_cast<std::size_t>(index)].id());
    });
}

std::vector<qsizetype> MarketplaceListPipeline::run(const std::vector<MarketplaceServer>& servers,
    const MarketplaceListInput& input, const MarketplacePrices& prices)
{
    std::vector<qsizetype> order;
    const MarketplaceFilterValues& filters = input.filters;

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
        if (!lowerQuery.isEmpty() && !matchesSearch(s, lowerQuery))
            continue;
        if (filtering && !filters.matches(s, nativePerDay, input.userId))
            continue;
        order.push_back(static_cast<qsizetype>(i));
    }
    sort(order, servers, input.sortBy, prices);
    pinnedFirst(order, servers, orEmpty(input.pinnedIds));
    return order;
}

void MarketplacePaging::reset(qsizetype filteredCount)
{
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
    if (start < filteredCount) {
        _visibleCount = end;
        _currentPage = next;
        _hasMore = end < filteredCount;
        return true;
    }
    _hasMore = false;
    return false;
}
