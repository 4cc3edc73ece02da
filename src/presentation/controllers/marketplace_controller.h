#pragma once

#include "domain/entities/marketplace_filter_values.h"
#include "domain/entities/marketplace_server.h"
#include "presentation/controllers/marketplace_list_pipeline.h"
#include "presentation/controllers/marketplace_markers.h"
#include "presentation/controllers/marketplace_prices.h"
#include "presentation/controllers/marketplace_selections.h"

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FavoritesService;
class GroupListService;
class MarketplaceNotesService;
class MarketplacePinsService;
class MarketplaceRepository;
class PreferencesStore;
class SearchHistoryService;

// The tone of a marketplace snack bar; the page maps each to its colour.
enum class MarketplaceSnackTone { success, warning, error, accent, neutral };

struct MarketplaceSnack {
    QString text;
    MarketplaceSnackTone tone = MarketplaceSnackTone::neutral;
    int durationMs = 1000;

    friend bool operator==(const MarketplaceSnack&, const MarketplaceSnack&) = default;
};

// Everything the Market tab shows and does, apart from drawing it. The page renders from the
// getters and the change signals; pages of other areas are reached through the hand-offs. The
// markers and the modes with their selections are members of their own; their operations are
// reached through the controller.
class MarketplaceController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<MarketplaceRepository> repository;
        std::shared_ptr<SearchHistoryService> searchHistory;
        std::shared_ptr<FavoritesService> favorites;
        std::shared_ptr<GroupListService> groupLists;
        std::shared_ptr<MarketplacePinsService> pins;
        std::shared_ptr<MarketplaceNotesService> notes;
        std::shared_ptr<PreferencesStore> prefs;

        // The registry's services and a block list of the page's own.
        static Services fromRegistry();
    };

    // The page's views of other areas; a hand-off that is not set does nothing.
    struct Handoffs {
        // The private-note editor: the new text, the empty text to delete, none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString currentNote, qint64 serverId)>
            noteDialog;
        // The detail page; `rent` is empty for a rented server. Resolves when the page closes.
        std::function<QCoro::Task<void>(
            MarketplaceServer server, std::function<void()> rent, std::function<void()> changed)>
            serverDetail;
        std::function<void(std::vector<MarketplaceServer> servers, double mexalUsd)> comparison;
        // Quick deploy on demand; true when an order was placed.
        std::function<QCoro::Task<bool>(MarketplaceServer server, double mexalUsd, double btcUsd)>
            quickDeploy;
        // Mass rent; the number of servers rented, none when closed without a result.
        std::function<QCoro::Task<std::optional<int>>(std::vector<MarketplaceServer> servers)>
            massRent;
    };

    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // `priceRetryDelay` is the wait before each price retry (a timer unless a test gives one).
    explicit MarketplaceController(
        Services services, Delay priceRetryDelay = {}, QObject* parent = nullptr);
    ~MarketplaceController() override;

    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }
    const Services& services() const { return _services; }

    // Reads the stored density, columns and user id, then starts the first load.
    void start();

    // --- Loading and prices
    QCoro::Task<void> _loadData();
    QCoro::Task<void> _loadDensity();
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    const std::vector<MarketplaceServer>& allServers() const { return *_allServers; }
    // Rows of the last list that could not be read and are missing from allServers.
    int skippedServers() const { return _skippedServers; }
    // Changes whenever a load replaces the list.
    quint64 listGeneration() const { return _listGeneration; }
    const MarketplacePrices& prices() const { return _prices; }
    const std::optional<QString>& userId() const { return _userId; }

    // --- The filtered list and its shown page
    qsizetype filteredCount() const { return static_cast<qsizetype>(_filtered.size()); }
    const MarketplaceServer& filteredAt(qsizetype i) const;
    qsizetype visibleCount() const { return _paging.visibleCount(); }
    const MarketplaceServer& visibleAt(qsizetype i) const { return filteredAt(i); }
    bool hasMore() const { return _paging.hasMore(); }
    int currentPage() const { return _paging.currentPage(); }
    bool isLoadingMore() const { return _isLoadingMore; }

    void _applyFilters();
    void _loadMoreItems();
    // The list's scroll check: loads more within 200 px of the end.
    void _onScroll(int pixels, int maxScrollExtent);

    // --- View choices and filters
    const MarketplaceListInput& listInput() const { return _input; }
    const MarketplaceFilterValues& filters() const { return _input.filters; }
    const QString& searchQuery() const { return _input.searchQuery; }
    bool showSearchHistory() const { return _showSearchHistory; }
    MarketplaceDensity density() const { return _density; }
    const QStringList& visibleColumns() const { return _visibleColumns; }

    void setDisplayCurrency(DisplayCurrency currency);
    void setPriceUnit(PriceUnit unit);
    void toggleUsdEquivalent();
    void togglePerGpu();
    void setPayCoinFilter(PayCoinFilter coin);
    void toggleAvailableOnly();
    void toggleFavoritesOnly();
    void toggleHideBlacklisted();
    void setSortBy(const QString& sortBy);
    void togglePreset(const QString& preset);
    void _updateFilters(const MarketplaceFilterValues& filters);
    void _resetAllFilters();
    // The search field: each edit and a submit.
    void setSearchText(const QString& text);
    // `remember` false when the field has already added the search to the history.
    void _submitSearch(const QString& query, bool remember = true);
    QCoro::Task<void> _setDensity(MarketplaceDensity density);
    // Stores the table's optional columns in the order given; repeats and unknown keys dropped.
    void setVisibleColumns(const QStringList& columns);
    // What the filters sheet offers, from every loaded server.
    FilterFieldBounds filterBounds() const;

    // --- Markers (held by MarketplaceMarkers)
    bool isFavorite(qint64 id) const { return _markers.isFavorite(id); }
    bool isBlacklisted(qint64 id) const { return _markers.isBlacklisted(id); }
    bool isPinned(qint64 id) const { return _markers.isPinned(id); }
    bool hasNote(qint64 id) const { return _markers.hasNote(id); }
    const PendingWrites& pendingFavoriteWrites() const { return _markers.pendingFavoriteWrites(); }
    const PendingWrites& pendingBlacklistWrites() const
    {
        return _markers.pendingBlacklistWrites();
    }

    // --- Server actions
    QCoro::Task<void> _toggleFavorite(qint64 id) { return _markers.toggleFavorite(id); }
    QCoro::Task<void> _toggleBlacklist(qint64 id) { return _markers.toggleBlacklist(id); }
    QCoro::Task<void> _togglePin(qint64 id) { return _markers.togglePin(id); }
    QCoro::Task<void> _editNote(qint64 id) { return _markers.editNote(id, _handoffs.noteDialog); }
    QCoro::Task<void> _openServerDetail(MarketplaceServer server);
    QCoro::Task<void> _rentServer(MarketplaceServer server);
    // Settles favourite and blacklist changes the service could not be reached for, for the lists
    // whose sync succeeded in this load. One runs at a time; a call meanwhile waits for it.
    QCoro::Task<void> _reconcilePendingWrites(bool favoritesSynced, bool blacklistSynced)
    {
        return _markers.reconcilePendingWrites(favoritesSynced, blacklistSynced);
    }
    void _recordFavoritePrices() { _markers.recordFavoritePrices(*_allServers); }

    static QString _pinErrorMessage(std::exception_ptr error)
    {
        return MarketplaceMarkers::pinErrorMessage(std::move(error));
    }
    static QString _noteErrorMessage(std::exception_ptr error)
    {
        return MarketplaceMarkers::noteErrorMessage(std::move(error));
    }
    static bool _isSoftPinFailure(const QString& text)
    {
        return MarketplaceMarkers::isSoftPinFailure(text);
    }

    // --- Modes and selections (held by MarketplaceSelections)
    bool selectionMode() const { return _selections.selectionMode(); }
    bool comparisonMode() const { return _selections.comparisonMode(); }
    const QList<qint64>& selectedForRent() const { return _selections.selectedForRent(); }
    const QList<qint64>& comparisonIds() const { return _selections.comparisonIds(); }
    bool isSelectedForRent(qint64 id) const { return _selections.isSelectedForRent(id); }
    bool isInComparison(qint64 id) const { return _selections.isInComparison(id); }
    // Whether the shown page is not empty and every server on it is chosen for rent.
    bool allVisibleSelected() const { return _selections.allVisibleSelected(); }

    void _toggleComparisonMode() { _selections.toggleComparisonMode(); }
    void _toggleSelectionMode() { _selections.toggleSelectionMode(); }
    void cancelComparison() { _selections.cancelComparison(); }
    void _toggleComparisonSelection(qint64 id) { _selections.toggleComparisonSelection(id); }
    void _toggleRentSelection(qint64 id) { _selections.toggleRentSelection(id); }
    void _toggleSelectAllForRent() { _selections.toggleSelectAllForRent(); }
    void _openComparison() { _selections.openComparison(_handoffs.comparison); }
    QCoro::Task<void> _openMassRent() { return _selections.openMassRent(_handoffs.massRent); }
    // A tap on a server: selection, comparison or the detail page, by mode.
    void activateServer(const MarketplaceServer& server);

Q_SIGNALS:
    // The filtered list was replaced and the shown page starts again at its first 20.
    void listChanged();
    // Servers [first, last] were appended to the shown page.
    void visibleAppended(qsizetype first, qsizetype last);
    void loadingChanged();
    // Price texts changed: currency, unit, per GPU, USD equivalent, rates or fees.
    void pricesChanged();
    // A marker of a server (favourite, block list, pin, note) may have changed.
    void markersChanged();
    void selectionChanged();
    void modesChanged();
    void densityChanged();
    void columnsChanged();
    // Filter values, toggles, sort, preset, pay coin or search text changed.
    void viewOptionsChanged();
    void searchPanelChanged();
    // A load succeeded: the list fades in.
    void fadeIn();
    void snack(const MarketplaceSnack& message);

private:
    QCoro::Task<void> _retryPrices(quint64 generation);
    void _runPipeline();

    Services _services;
    Handoffs _handoffs;
    Delay _delay;

    std::shared_ptr<const std::vector<MarketplaceServer>> _allServers;
    int _skippedServers = 0;
    quint64 _listGeneration = 0;
    // The list the filtered positions point into: the servers of the last pipeline run.
    std::shared_ptr<const std::vector<MarketplaceServer>> _pipelineServers;
    std::vector<qsizetype> _filtered;
    MarketplacePaging _paging;
    MarketplaceListCache _listCache;

    MarketplacePrices _prices;
    MarketplaceListInput _input;
    QSet<qint64> _favoriteIdsScratch;
    QSet<qint64> _blacklistScratch;
    QSet<qint64> _pinnedScratch;

    bool _isLoading = true;
    bool _isLoadingMore = false;
    std::optional<QString> _error;
    quint64 _loadGeneration = 0;
    bool _showSearchHistory = false;
    MarketplaceDensity _density = MarketplaceDensity::table;
    QStringList _visibleColumns;
    std::optional<QString> _userId;

    MarketplaceMarkers _markers { *this };
    MarketplaceSelections _selections { *this };
};
