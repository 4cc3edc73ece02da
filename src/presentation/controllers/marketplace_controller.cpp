/*
 * Loads the marketplace and turns it into the list the page shows. A load gathers servers, fees,
 * prices and synced markers; _runPipeline then reduces them to positions in the server list, and
 * paging reveals those step by step. Changes to filters, toggles or the sort are written into
 * _input or _prices, announced by their own signal and followed by _applyFilters, which ends in
 * listChanged. Coroutines hold a QPointer to the controller, and those that load also compare the
 * load generation after a suspension, because the page may have closed or a newer load may have
 * begun.
 */
#include "presentation/controllers/marketplace_controller.h"

#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/async.h"
#include "platform/large_blocks.h"
#include "platform/launch_trace.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"
#include "presentation/controllers/marketplace_column.h"

#include <QPointer>
#include <QTimer>

#include <QCoroTimer>

namespace {

// The first two keys are read in _loadDensity and written by the setters below, so a changed
// spelling would lose the stored choices. The user id is only read here.
const QString densityPrefKey = QStringLiteral("marketplace_density");
const QString columnsPrefKey = QStringLiteral("marketplace_table_columns");
const QString userIdPrefKey = QStringLiteral("user_id");
constexpr int loadMoreThresholdPx = 200;

QCoro::Task<void> timerDelay(std::chrono::milliseconds wait)
{
    // The timer lives in the coroutine frame, so it survives the suspension and goes away with the
    // task.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}

// The USD prices, or none when they could not be had (a later retry asks again).
QCoro::Task<std::optional<UsdPriceMap>> pricesOrNone(
    std::shared_ptr<MarketplaceRepository> repository)
{
    std::optional<UsdPriceMap> prices;
    // _loadData awaits this task last. An exception let through would land in its handler and fail
    // a load whose server list arrived intact, so a failure becomes an empty optional instead.
    try {
        prices = co_await repository->fetchPricesUsd();
    } catch (...) {
    }
    co_return prices;
}

} // namespace

// ---- construction ----

MarketplaceController::Services MarketplaceController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    Services services;
    // find() rather than get(): the repository may be absent, and start() then skips the load.
    services.repository = registry.find<MarketplaceRepository>();
    // The page shares the store and the local lists with the rest of the app: one missing is a
    // wiring fault, which get() reports.
    services.prefs = registry.get<PreferencesStore>();
    services.searchHistory = registry.get<SearchHistoryService>();
    services.favorites = registry.get<FavoritesService>();
    services.pins = registry.get<MarketplacePinsService>();
    services.notes = registry.get<MarketplaceNotesService>();
    // Built on the preferences store, so it has to come after that lookup.
    services.groupLists = std::make_shared<GroupListService>(services.prefs);
    return services;
}

// The list starts as an empty vector, not a null pointer, so allServers() and filterBounds() can
// dereference it before the first load. _pipelineServers copies _allServers and relies on being
// declared after it in the class.
MarketplaceController::MarketplaceController(
    Services services, Delay priceRetryDelay, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _delay(priceRetryDelay ? std::move(priceRetryDelay) : Delay(timerDelay))
    , _allServers(std::make_shared<const std::vector<MarketplaceServer>>())
    , _pipelineServers(_allServers)
    , _visibleColumns(MarketplaceColumn::defaultVisibleColumns())
{
}

MarketplaceController::~MarketplaceController() = default;

void MarketplaceController::start()
{
    // This task has no suspension point, so the stored density, columns and user id are in place
    // before the load begins.
    runDetached(_loadDensity());
    // Without the web gateway (a view built outside the application) there is nothing to load.
    if (_services.repository)
        runDetached(_loadData());
}

// ---- loading ----

QCoro::Task<void> MarketplaceController::_loadDensity()
{
    try {
        // Density and columns are both read before either is applied, so a store that throws on
        // one of them leaves both at their defaults.
        const PreferencesStore& prefs = *_services.prefs;
        const std::optional<QString> density = prefs.getString(densityPrefKey);
        const std::optional<QStringList> columns = prefs.getStringList(columnsPrefKey);
        _userId = prefs.getString(userIdPrefKey);
        if (density) {
            // A stored key that names no density leaves the default and emits nothing.
            if (const std::optional<MarketplaceDensity> parsed = densityFromKey(*density)) {
                _density = *parsed;
                Q_EMIT densityChanged();
            }
        }
        // A stored but empty list counts as a choice: only the always-visible columns show. The
        // defaults stay only when nothing is stored.
        if (columns) {
            _visibleColumns = MarketplaceColumn::cleanChoice(*columns);
            Q_EMIT columnsChanged();
        }
    } catch (...) {
        // Unreadable preferences: the defaults stay.
    }
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

// Runs on start, after an order was placed and when the detail page reports a change, so loads can
// overlap. Each call takes a new generation, and an older one returns at its next check without
// touching the state, _isLoading included, which by then belongs to the newer load.
QCoro::Task<void> MarketplaceController::_loadData()
{
    const QPointer<MarketplaceController> self(this);
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT loadingChanged();

    // The services outlive this page's frame while their requests run.
    const Services services = _services;
    try {
        // Tasks start when created, so the seven requests run at once.
        LaunchTrace::mark("market-load-started");
        auto serversTask = services.repository->fetchMarketplaceServerRows();
        auto pricesTask = pricesOrNone(services.repository);
        auto feesTask = services.repository->fetchRenterFees();
        auto favoritesTask = services.favorites->syncFromServer();
        auto blacklistTask = services.groupLists->syncMarketplaceBlacklistFromServer();
        auto pinsTask = services.pins->syncFromServer();
        auto notesTask = services.notes->syncFromServer();
        // Every request runs to its end before anything is applied, also when one fails.
        std::exception_ptr serversError;
        MarketplaceServerRows servers;
        try {
            servers = co_await std::move(serversTask);
            LaunchTrace::mark("market-list-read");
        } catch (...) {
            serversError = std::current_exception();
        }
        RenterFees fees = co_await std::move(feesTask);
        const bool favoritesSynced = co_await std::move(favoritesTask);
        const bool blacklistSynced = co_await std::move(blacklistTask);
        co_await std::move(pinsTask);
        co_await std::move(notesTask);
        // First point after the requests where members are touched, so both checks come before it.
        if (!self || generation != _loadGeneration)
            co_return;
        if (serversError)
            std::rethrow_exception(serversError);

        // A new vector replaces the old one instead of changing it. _pipelineServers still holds
        // the previous list, so filteredAt() keeps working with the old positions while the awaits
        // below are pending.
        _allServers
            = std::make_shared<const std::vector<MarketplaceServer>>(std::move(servers.servers));
        _skippedServers = servers.rejectedCount;
        ++_listGeneration;
        _prices.setRenterFees(std::move(fees));
        // This can suspend, so the checks are repeated after it. It runs before the filtering
        // below, so the list is built from the settled marks.
        co_await _reconcilePendingWrites(favoritesSynced, blacklistSynced);
        if (!self || generation != _loadGeneration)
            co_return;

        const std::optional<UsdPriceMap> prices = co_await std::move(pricesTask);
        if (!self || generation != _loadGeneration)
            co_return;
        // Prices that could not be had keep the ones from an earlier load. Only when there are
        // none at all do both coins get 0, and either way _retryPrices is started below.
        if (prices) {
            _prices.setPricesUsd(*prices);
        } else if (_prices.pricesUsd().isEmpty()) {
            _prices.setPricesUsd(
                { { QStringLiteral("btc"), 0.0 }, { QStringLiteral("mexal"), 0.0 } });
        }
        LaunchTrace::mark("market-prices-read");
        _recordFavoritePrices();
        // Cleared before the signals, so a slot that asks isLoading() already sees the finished
        // state.
        _isLoading = false;
        Q_EMIT pricesChanged();
        Q_EMIT markersChanged();
        // Filtered before the end of the load is told: told first, the page showed the empty
        // view for the still empty visible list, then laid itself out again for the rows.
        _applyFilters();
        Q_EMIT loadingChanged();
        Q_EMIT fadeIn();
        // The list before this one and the read's own leftovers are gone now.
        returnFreedPagesSoon();
        if (!prices)
            runDetached(_retryPrices(generation));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || generation != _loadGeneration)
            co_return;
        // When the server request was what failed, _allServers has not been replaced, so the
        // previous list stays behind the error text.
        _error = marketplaceErrorText(failure);
        _isLoading = false;
        Q_EMIT loadingChanged();
    }
}

// Asks for the prices up to three more times, waiting 1, 2 and then 3 seconds before the attempts.
// When all three fail, the prices set by the load stay.
QCoro::Task<void> MarketplaceController::_retryPrices(quint64 generation)
{
    const QPointer<MarketplaceController> self(this);
    // The delay and the repository are copied into the frame, because the controller can be
    // destroyed while either is being awaited.
    const Delay delay = _delay;
    const std::shared_ptr<MarketplaceRepository> repository = _services.repository;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        co_await delay(std::chrono::seconds(attempt));
        // A newer load fetches prices of its own.
        if (!self || generation != _loadGeneration)
            co_return;
        std::optional<UsdPriceMap> prices;
        try {
            prices = co_await repository->fetchPricesUsd();
        } catch (...) {
        }
        if (!self || generation != _loadGeneration)
            co_return;
        if (prices) {
            _prices.setPricesUsd(*prices);
            Q_EMIT pricesChanged();
            _recordFavoritePrices();
            // Prices feed both sorting and filtering, so the list is rebuilt; this also sends
            // paging back to the first page.
            _applyFilters();
            co_return;
        }
    }
}

// ---- the pipeline ----

const MarketplaceServer& MarketplaceController::filteredAt(qsizetype i) const
{
    // `i` must lie in [0, filteredCount()). Reads _pipelineServers, not _allServers: between a
    // load replacing the list and the next pipeline run, the positions still belong to the old
    // one.
    return (*_pipelineServers)[static_cast<std::size_t>(_filtered[static_cast<std::size_t>(i)])];
}

void MarketplaceController::_runPipeline()
{
    // The id sets are read once per run.
    _favoriteIdsScratch
        = _input.favoritesOnly ? _services.favorites->getFavoriteIds() : QSet<qint64>();
    // A set is fetched only while its toggle is on, since the pipeline does not look at it
    // otherwise. Pins have no toggle and are fetched on every run.
    _blacklistScratch
        = _input.hideBlacklisted ? _services.groupLists->getMarketplaceBlacklist() : QSet<qint64>();
    _pinnedScratch = _services.pins->getPinnedIds();
    // Read on every run: a sign-in or sign-out while the page lives changes it.
    try {
        _userId = _services.prefs->getString(userIdPrefKey);
    } catch (...) {
    }
    _input.userId = _userId;
    // _input keeps plain pointers, so the sets are members that live as long as it does; locals
    // would leave listInput() with dangling pointers after this call.
    _input.favoriteIds = &_favoriteIdsScratch;
    _input.blacklistedIds = &_blacklistScratch;
    _input.pinnedIds = &_pinnedScratch;
    _filtered = _listCache.run(_allServers, _input, _prices);
    // Must change together with _filtered, whose positions are valid only in this list.
    _pipelineServers = _allServers;
}

// Paging and the rent selection are brought in line with the new list before listChanged, so slots
// never see counts from the previous one. Each call returns the page to its first batch.
void MarketplaceController::_applyFilters()
{
    _runPipeline();
    _paging.reset(filteredCount());
    _selections.pruneRentSelection();
    Q_EMIT listChanged();
}

void MarketplaceController::_loadMoreItems()
{
    if (!_paging.hasMore() || _isLoadingMore)
        return;
    _isLoadingMore = true;
    // The old count is also the index of the first new row. With 45 servers and 20 shown, the
    // signal carries 20 and 39, and the next time 40 and 44.
    const qsizetype before = _paging.visibleCount();
    const bool appended = _paging.loadMore(filteredCount());
    _isLoadingMore = false;
    if (appended)
        Q_EMIT visibleAppended(before, _paging.visibleCount() - 1);
    else
        Q_EMIT listChanged();
}

void MarketplaceController::_onScroll(int pixels, int maxScrollExtent)
{
    // With an extent of 3000 this loads from 2800 on. Content that scrolls less than the threshold
    // gives a limit below zero, so the next batch loads even at the top.
    if (pixels >= maxScrollExtent - loadMoreThresholdPx && _paging.hasMore() && !_isLoadingMore)
        _loadMoreItems();
}

// ---- view choices ----

void MarketplaceController::setDisplayCurrency(DisplayCurrency currency)
{
    if (currency == _prices.displayCurrency())
        return;
    _prices.setDisplayCurrency(currency);
    // In USD the equivalent is forced on, and toggleUsdEquivalent refuses to change it while that
    // currency is shown.
    if (currency == DisplayCurrency::usd)
        _prices.setShowUsdEquivalent(true);
    MarketplaceFilterValues::Changes changes;
    // The price range does not carry over to the new currency; copyWith keeps the other filter
    // values.
    changes.clearPriceRange = true;
    _input.filters = _input.filters.copyWith(changes);
    Q_EMIT pricesChanged();
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::setPriceUnit(PriceUnit unit)
{
    if (unit == _prices.priceUnit())
        return;
    // Only the price texts change with the unit, so the list is not rebuilt and the user keeps the
    // scroll position and page.
    _prices.setPriceUnit(unit);
    Q_EMIT pricesChanged();
}

void MarketplaceController::toggleUsdEquivalent()
{
    if (_prices.displayCurrency() == DisplayCurrency::usd)
        return;
    _prices.setShowUsdEquivalent(!_prices.showUsdEquivalent());
    Q_EMIT pricesChanged();
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::togglePerGpu()
{
    _prices.setPerGpu(!_prices.perGpu());
    Q_EMIT pricesChanged();
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::setPayCoinFilter(PayCoinFilter coin)
{
    _input.payCoinFilter = coin;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::toggleAvailableOnly()
{
    _input.availableOnly = !_input.availableOnly;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::toggleFavoritesOnly()
{
    _input.favoritesOnly = !_input.favoritesOnly;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::toggleHideBlacklisted()
{
    _input.hideBlacklisted = !_input.hideBlacklisted;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::setSortBy(const QString& sortBy)
{
    // Any text is accepted. One that is not a known sort key leaves the servers in the order they
    // were loaded.
    _input.sortBy = sortBy;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::togglePreset(const QString& preset)
{
    // At most one preset is active: choosing another replaces it, choosing the same one again
    // clears it.
    if (_input.activePreset == preset)
        _input.activePreset.reset();
    else
        _input.activePreset = preset;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::_updateFilters(const MarketplaceFilterValues& filters)
{
    _input.filters = filters;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::_resetAllFilters()
{
    // The sort order survives a reset, and the available-only toggle returns to on.
    _input.resetAllFilters();
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::setSearchText(const QString& text)
{
    _input.searchQuery = text;
    _showSearchHistory = true;
    Q_EMIT searchPanelChanged();
    _applyFilters();
}

void MarketplaceController::_submitSearch(const QString& query, bool remember)
{
    _input.searchQuery = query;
    const QString trimmed = query.trimmed();
    // The history gets the trimmed text and skips blank searches, while the filter uses the query
    // as typed.
    if (remember && !trimmed.isEmpty())
        runDetached(_services.searchHistory->addQuery(trimmed));
    _showSearchHistory = false;
    Q_EMIT searchPanelChanged();
    _applyFilters();
}

QCoro::Task<void> MarketplaceController::_setDensity(MarketplaceDensity density)
{
    // The view changes first and the write follows, so a failing store cannot hold back the
    // switch.
    _density = density;
    Q_EMIT densityChanged();
    try {
        _services.prefs->setString(densityPrefKey, densityKey(density));
    } catch (...) {
        // The view keeps the choice while the page lives.
    }
    co_return;
}

void MarketplaceController::setVisibleColumns(const QStringList& columns)
{
    _visibleColumns = MarketplaceColumn::cleanChoice(columns);
    Q_EMIT columnsChanged();
    try {
        _services.prefs->setStringList(columnsPrefKey, _visibleColumns);
    } catch (...) {
    }
}

FilterFieldBounds MarketplaceController::filterBounds() const
{
    // Uses the same daily price that the pipeline hands to the filters, so the offered bounds and
    // the filter test agree.
    return FilterFieldBounds::fromServers(
        *_allServers, [this](const MarketplaceServer& s) { return _prices.nativePerDay(s); });
}

// ---- server actions ----

QCoro::Task<void> MarketplaceController::_openServerDetail(MarketplaceServer server)
{
    if (!_handoffs.serverDetail)
        co_return;
    const QPointer<MarketplaceController> self(this);
    std::function<void()> rent;
    if (!server.rented()) {
        rent = [self, server] {
            if (self)
                runDetached(self->_rentServer(server));
        };
    }
    std::function<void()> changed = [self] {
        if (self)
            runDetached(self->_loadData());
    };
    // A copy in the frame keeps the function alive while its task runs, even if the controller
    // goes away or gets new hand-offs.
    const auto detail = _handoffs.serverDetail;
    co_await detail(server, std::move(rent), std::move(changed));
    // Rebuilt once the page closes, so marks changed in the meantime take effect in the list.
    if (self)
        _applyFilters();
}

QCoro::Task<void> MarketplaceController::_rentServer(MarketplaceServer server)
{
    if (server.rented() || !_handoffs.quickDeploy)
        co_return;
    const QPointer<MarketplaceController> self(this);
    const auto deploy = _handoffs.quickDeploy;
    const bool placed = co_await deploy(server, _prices.mexalUsd(), _prices.btcUsd());
    // Reloads only after an order was placed, so the list reflects it; a cancelled dialog leaves
    // everything as it was.
    if (placed && self)
        co_await _loadData();
}

void MarketplaceController::activateServer(const MarketplaceServer& server)
{
    // Selection mode is asked first and so wins over comparison mode.
    if (_selections.selectionMode())
        _selections.toggleRentSelection(server.id());
    else if (_selections.comparisonMode())
        _selections.toggleComparisonSelection(server.id());
    else
        runDetached(_openServerDetail(server));
}
