#pragma once

#include "domain/entities/marketplace_filter_values.h"
#include "presentation/controllers/marketplace_prices.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What one run of the marketplace list pipeline reads besides the servers and the prices.
struct MarketplaceListInput {
    MarketplaceFilterValues filters;
    bool availableOnly = true;
    bool favoritesOnly = false;
    bool hideBlacklisted = true;
    PayCoinFilter payCoinFilter = PayCoinFilter::any;
    std::optional<QString> activePreset;
    QString searchQuery;
    QString sortBy = QStringLiteral("default");
    std::optional<QString> userId;
    // Read once per run by the caller; null counts as empty.
    const QSet<qint64>* favoriteIds = nullptr;
    const QSet<qint64>* blacklistedIds = nullptr;
    const QSet<qint64>* pinnedIds = nullptr;

    // "Reset Filters": search, filter values, pay coin, preset and the three toggles back, the
    // blacklist shown; the sort key stays.
    void resetAllFilters();
};

// Narrows, orders and pins the loaded servers. Works on positions in the loaded list, so no
// server is copied.
class MarketplaceListPipeline {
public:
    static constexpr qsizetype pageSize = 20;

    // Positions in `servers` of the filtered list, in display order.
    static std::vector<qsizetype> run(const std::vector<MarketplaceServer>& servers,
        const MarketplaceListInput& input, const MarketplacePrices& prices);

    static bool passesPreset(const MarketplaceServer& server, const QString& preset,
        const MarketplacePrices& prices, double mexalUsd);
    // `lowerQuery` already lower-cased and not trimmed.
    static bool matchesSearch(const MarketplaceServer& server, const QString& lowerQuery);
    // Sorts by one of the sort keys; other keys leave the order as it is.
    static void sort(std::vector<qsizetype>& order, const std::vector<MarketplaceServer>& servers,
        const QString& sortBy, const MarketplacePrices& prices);
    // Pinned servers first, each part keeping its order.
    static void pinnedFirst(std::vector<qsizetype>& order,
        const std::vector<MarketplaceServer>& servers, const QSet<qint64>& pinnedIds);

    // The price the price sorts use: USD per day, per GPU while the per-GPU switch is on.
    static double displaySortPrice(
        const MarketplaceServer& server, const MarketplacePrices& prices);
    static double sortPricePerGpu(const MarketplaceServer& server, const MarketplacePrices& prices);
};

// The pipeline as the page runs it on every keystroke, with the same result as
// MarketplaceListPipeline::run. What it reads of each server is kept in compact arrays built once
// per list, so that a run touches a few bytes per server rather than each server's data; the
// search tests each distinct text once; the sorted order of the whole list is kept and reused
// while the list, the sort key and the prices stay, and a run only picks the passing servers
// from it (a stable sort restricted to a subset is that subset's stable sort). Whether a server
// passes the preset and the filter values is kept once found, while they stay: a keystroke
// changes only the search.
class MarketplaceListCache {
public:
    MarketplaceListCache();
    ~MarketplaceListCache();
    MarketplaceListCache(const MarketplaceListCache&) = delete;
    MarketplaceListCache& operator=(const MarketplaceListCache&) = delete;

    std::vector<qsizetype> run(const std::shared_ptr<const std::vector<MarketplaceServer>>& servers,
        const MarketplaceListInput& input, const MarketplacePrices& prices);

private:
    struct Index;
    void _sync(const std::shared_ptr<const std::vector<MarketplaceServer>>& servers);
    const std::vector<qsizetype>& _sortedAll(const std::vector<MarketplaceServer>& servers,
        const QString& sortBy, const MarketplacePrices& prices);
    // The verdicts on the preset and the filter values of `input`, forgotten when they change.
    std::vector<quint8>& _narrowingFor(
        const MarketplaceListInput& input, const MarketplacePrices& prices, std::size_t count);

    // Held weakly: the list goes when the page drops it, and its identity cannot be reused.
    std::weak_ptr<const std::vector<MarketplaceServer>> _list;
    std::unique_ptr<Index> _index;
    QString _sortedBy;
    std::optional<MarketplacePrices> _sortedWith;
    std::vector<qsizetype> _sorted;
    struct Narrowing {
        MarketplaceFilterValues filters;
        std::optional<QString> preset;
        std::optional<QString> userId;
        std::optional<MarketplacePrices> prices;
        // Per server: 0 not judged yet, 1 passes, 2 fails.
        std::vector<quint8> verdicts;
    };
    Narrowing _narrowing;
};

// The shown page of the filtered list: its first (currentPage + 1) x 20 entries.
class MarketplacePaging {
public:
    void reset(qsizetype filteredCount);
    // Appends the next page; false when there was nothing more.
    bool loadMore(qsizetype filteredCount);

    int currentPage() const { return _currentPage; }
    qsizetype visibleCount() const { return _visibleCount; }
    bool hasMore() const { return _hasMore; }

private:
    int _currentPage = 0;
    qsizetype _visibleCount = 0;
    bool _hasMore = true;
};
