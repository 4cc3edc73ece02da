#include "presentation/controllers/marketplace_controller.h"

#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/async.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"
#include "presentation/widgets/marketplace_column.h"

#include <QPointer>
#include <QTimer>

#include <QCoroTimer>

#include <deque>

namespace {

const QString densityPrefKey = QStringLiteral("marketplace_density");
const QString columnsPrefKey = QStringLiteral("marketplace_table_columns");
const QString userIdPrefKey = QStringLiteral("user_id");
const QString softFailureText = QStringLiteral("Saved locally — could not reach server");
const QString sessionExpiredText = QStringLiteral("Session expired — please sign in again.");

constexpr int loadMoreThresholdPx = 200;
constexpr qsizetype maxComparison = 3;

std::optional<QString> apiRefusalCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MarketplaceApiException& e) {
        return e.error();
    } catch (...) {
        return std::nullopt;
    }
}

bool isSessionCode(const QString& code)
{
    return code == u"session_expired" || code == u"token_expired" || code == u"invalid_token";
}

// A favourite or block-list write the service refused: its own words, or the session text.
QString listRefusalText(const QString& code)
{
    return isSessionCode(code) ? sessionExpiredText : code;
}

QCoro::Task<void> timerDelay(std::chrono::milliseconds wait)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}

} // namespace

// ---- PendingWrites ----

std::optional<bool> PendingWrites::value(qint64 id) const
{
    for (const auto& [key, wanted] : _entries) {
        if (key == id)
            return wanted;
    }
    return std::nullopt;
}

void PendingWrites::set(qint64 id, bool wanted)
{
    for (auto& entry : _entries) {
        if (entry.first == id) {
            entry.second = wanted;
            return;
        }
    }
    _entries.emplace_back(id, wanted);
}

void PendingWrites::remove(qint64 id)
{
    std::erase_if(_entries, [id](const auto& entry) { return entry.first == id; });
}

// ---- construction ----

struct MarketplaceController::PriceQueue {
    std::deque<std::pair<qint64, double>> entries;
    bool running = false;
};

MarketplaceController::Services MarketplaceController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    Services services;
    services.repository = registry.find<MarketplaceRepository>();
    services.prefs = registry.find<PreferencesStore>();
    if (!services.prefs)
        services.prefs = PreferencesStore::shared();
    services.searchHistory = registry.find<SearchHistoryService>();
    services.favorites = registry.find<FavoritesService>();
    services.pins = registry.find<MarketplacePinsService>();
    services.notes = registry.find<MarketplaceNotesService>();
    // The local lists need only the store; their web calls look the repository up when made.
    if (!services.searchHistory)
        services.searchHistory = std::make_shared<SearchHistoryService>(services.prefs);
    if (!services.favorites)
        services.favorites = std::make_shared<FavoritesService>(services.prefs);
    if (!services.pins)
        services.pins = std::make_shared<MarketplacePinsService>(services.prefs);
    if (!services.notes)
        services.notes = std::make_shared<MarketplaceNotesService>(services.prefs);
    services.groupLists = std::make_shared<GroupListService>(services.prefs);
    return services;
}

MarketplaceController::MarketplaceController(
    Services services, Delay priceRetryDelay, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _delay(priceRetryDelay ? std::move(priceRetryDelay) : Delay(timerDelay))
    , _allServers(std::make_shared<const std::vector<MarketplaceServer>>())
    , _pipelineServers(_allServers)
    , _visibleColumns(MarketplaceColumn::defaultVisibleColumns())
    , _priceQueue(std::make_shared<PriceQueue>())
{
}

MarketplaceController::~MarketplaceController() = default;

void MarketplaceController::start()
{
    runDetached(_loadDensity());
    // Without the web gateway (a view built outside the application) there is nothing to load.
    if (_services.repository)
        runDetached(_loadData());
}

// ---- loading ----

QCoro::Task<void> MarketplaceController::_loadDensity()
{
    try {
        const PreferencesStore& prefs = *_services.prefs;
        const std::optional<QString> density = prefs.getString(densityPrefKey);
        const std::optional<QStringList> columns = prefs.getStringList(columnsPrefKey);
        _userId = prefs.getString(userIdPrefKey);
        if (density) {
            if (const std::optional<MarketplaceDensity> parsed = densityFromKey(*density)) {
                _density = *parsed;
                Q_EMIT densityChanged();
            }
        }
        if (columns) {
            _visibleColumns = MarketplaceColumn::cleanChoice(*columns);
            Q_EMIT columnsChanged();
        }
    } catch (...) {
        // Unreadable preferences: the defaults stay.
    }
    co_return;
}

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
        // Tasks start when created, so the six requests run at once.
        auto serversTask = services.repository->fetchMarketplaceServers();
        auto feesTask = services.repository->fetchRenterFees();
        auto favoritesTask = services.favorites->syncFromServer();
        auto blacklistTask = services.groupLists->syncMarketplaceBlacklistFromServer();
        auto pinsTask = services.pins->syncFromServer();
        auto notesTask = services.notes->syncFromServer();
        // Every request runs to its end before anything is applied, also when one fails.
        std::exception_ptr serversError;
        std::vector<MarketplaceServer> servers;
        try {
            servers = co_await std::move(serversTask);
        } catch (...) {
            serversError = std::current_exception();
        }
        RenterFees fees = co_await std::move(feesTask);
        const bool favoritesSynced = co_await std::move(favoritesTask);
        const bool blacklistSynced = co_await std::move(blacklistTask);
        co_await std::move(pinsTask);
        co_await std::move(notesTask);
        if (!self || generation != _loadGeneration)
            co_return;
        if (serversError)
            std::rethrow_exception(serversError);

        _allServers = std::make_shared<const std::vector<MarketplaceServer>>(std::move(servers));
        _prices.setRenterFees(std::move(fees));
        co_await _reconcilePendingWrites(favoritesSynced, blacklistSynced);
        if (!self || generation != _loadGeneration)
            co_return;

        std::optional<UsdPriceMap> prices;
        try {
            prices = co_await services.repository->fetchPricesUsd();
        } catch (...) {
        }
        if (!self || generation != _loadGeneration)
            co_return;
        if (prices) {
            _prices.setPricesUsd(*prices);
        } else if (_prices.pricesUsd().isEmpty()) {
            _prices.setPricesUsd(
                { { QStringLiteral("btc"), 0.0 }, { QStringLiteral("mexal"), 0.0 } });
        }
        _recordFavoritePrices();
        _isLoading = false;
        Q_EMIT loadingChanged();
        Q_EMIT pricesChanged();
        Q_EMIT markersChanged();
        _applyFilters();
        Q_EMIT fadeIn();
        if (!prices)
            runDetached(_retryPrices(generation));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || generation != _loadGeneration)
            co_return;
        _error = marketplaceErrorText(failure);
        _isLoading = false;
        Q_EMIT loadingChanged();
    }
}

QCoro::Task<void> MarketplaceController::_retryPrices(quint64 generation)
{
    const QPointer<MarketplaceController> self(this);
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
            _applyFilters();
            co_return;
        }
    }
}

// ---- the pipeline ----

const MarketplaceServer& MarketplaceController::filteredAt(qsizetype i) const
{
    return (*_pipelineServers)[static_cast<std::size_t>(_filtered[static_cast<std::size_t>(i)])];
}

void MarketplaceController::_runPipeline()
{
    // The id sets are read once per run.
    _favoriteIdsScratch
        = _input.favoritesOnly ? _services.favorites->getFavoriteIds() : QSet<qint64>();
    _blacklistScratch
        = _input.hideBlacklisted ? _services.groupLists->getMarketplaceBlacklist() : QSet<qint64>();
    _pinnedScratch = _services.pins->getPinnedIds();
    // Read on every run: a sign-in or sign-out while the page lives changes it.
    try {
        _userId = _services.prefs->getString(userIdPrefKey);
    } catch (...) {
    }
    _input.userId = _userId;
    _input.favoriteIds = &_favoriteIdsScratch;
    _input.blacklistedIds = &_blacklistScratch;
    _input.pinnedIds = &_pinnedScratch;
    _filtered = MarketplaceListPipeline::run(*_allServers, _input, _prices);
    _pipelineServers = _allServers;
}

void MarketplaceController::_applyFilters()
{
    _runPipeline();
    _paging.reset(filteredCount());
    _pruneRentSelection();
    Q_EMIT listChanged();
}

void MarketplaceController::_pruneRentSelection()
{
    const qsizetype before = _selectedForRent.size();
    if (!_selectedForRent.isEmpty()) {
        QSet<qint64> filteredIds;
        filteredIds.reserve(filteredCount());
        for (qsizetype i = 0; i < filteredCount(); ++i)
            filteredIds.insert(filteredAt(i).id());
        _selectedForRent.removeIf([&](qint64 id) { return !filteredIds.contains(id); });
    }
    bool modeLeft = false;
    if (_selectedForRent.isEmpty() && _selectionMode) {
        _selectionMode = false;
        modeLeft = true;
    }
    if (before != _selectedForRent.size())
        Q_EMIT selectionChanged();
    if (modeLeft)
        Q_EMIT modesChanged();
}

void MarketplaceController::_loadMoreItems()
{
    if (!_paging.hasMore() || _isLoadingMore)
        return;
    _isLoadingMore = true;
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
    if (pixels >= maxScrollExtent - loadMoreThresholdPx && _paging.hasMore() && !_isLoadingMore)
        _loadMoreItems();
}

// ---- view choices ----

void MarketplaceController::setDisplayCurrency(DisplayCurrency currency)
{
    if (currency == _prices.displayCurrency())
        return;
    _prices.setDisplayCurrency(currency);
    if (currency == DisplayCurrency::usd)
        _prices.setShowUsdEquivalent(true);
    MarketplaceFilterValues::Changes changes;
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
    _input.sortBy = sortBy;
    Q_EMIT viewOptionsChanged();
    _applyFilters();
}

void MarketplaceController::togglePreset(const QString& preset)
{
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
    if (remember && !trimmed.isEmpty())
        runDetached(_services.searchHistory->addQuery(trimmed));
    _showSearchHistory = false;
    Q_EMIT searchPanelChanged();
    _applyFilters();
}

void MarketplaceController::setSearchFocused(bool focused)
{
    if (_showSearchHistory == focused)
        return;
    _showSearchHistory = focused;
    Q_EMIT searchPanelChanged();
}

QCoro::Task<void> MarketplaceController::_setDensity(MarketplaceDensity density)
{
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
    return FilterFieldBounds::fromServers(
        *_allServers, [this](const MarketplaceServer& s) { return _prices.nativePerDay(s); });
}

// ---- markers ----

bool MarketplaceController::isFavorite(qint64 id) const
{
    return _services.favorites->isFavorite(id);
}

bool MarketplaceController::isBlacklisted(qint64 id) const
{
    return _services.groupLists->isServerBlacklisted(id);
}

bool MarketplaceController::isPinned(qint64 id) const { return _services.pins->isPinned(id); }

bool MarketplaceController::hasNote(qint64 id) const { return _services.notes->hasNote(id); }

// ---- server actions ----

QCoro::Task<void> MarketplaceController::_toggleFavorite(qint64 id)
{
    const QPointer<MarketplaceController> self(this);
    const std::shared_ptr<FavoritesService> favorites = _services.favorites;
    bool nowFavorite = false;
    std::exception_ptr failure;
    try {
        nowFavorite = co_await favorites->toggleFavorite(id);
    } catch (...) {
        failure = std::current_exception();
        nowFavorite = favorites->isFavorite(id);
    }
    if (!self)
        co_return;
    // A refusal is final and the service has undone it; only an unreachable service is retried.
    const std::optional<QString> refusal = failure ? apiRefusalCode(failure) : std::nullopt;
    if (!failure)
        _pendingFavoriteWrites.remove(id);
    else if (!refusal)
        _pendingFavoriteWrites.set(id, nowFavorite);
    Q_EMIT markersChanged();
    if (_input.favoritesOnly)
        _applyFilters();
    if (refusal)
        Q_EMIT snack({ listRefusalText(*refusal), MarketplaceSnackTone::error, 2000 });
    else if (failure)
        Q_EMIT snack({ softFailureText, MarketplaceSnackTone::warning, 1000 });
    else if (nowFavorite)
        Q_EMIT snack({ QStringLiteral("Added to favorites"), MarketplaceSnackTone::success, 1000 });
    else
        Q_EMIT snack(
            { QStringLiteral("Removed from favorites"), MarketplaceSnackTone::neutral, 1000 });
}

QCoro::Task<void> MarketplaceController::_toggleBlacklist(qint64 id)
{
    const QPointer<MarketplaceController> self(this);
    const std::shared_ptr<GroupListService> groupLists = _services.groupLists;
    bool nowBlacklisted = false;
    std::exception_ptr failure;
    try {
        nowBlacklisted = co_await groupLists->toggleServerBlacklist(id);
    } catch (...) {
        failure = std::current_exception();
        nowBlacklisted = groupLists->isServerBlacklisted(id);
    }
    if (!self)
        co_return;
    const std::optional<QString> refusal = failure ? apiRefusalCode(failure) : std::nullopt;
    if (!failure)
        _pendingBlacklistWrites.remove(id);
    else if (!refusal)
        _pendingBlacklistWrites.set(id, nowBlacklisted);
    Q_EMIT markersChanged();
    if (_input.hideBlacklisted)
        _applyFilters();
    if (refusal)
        Q_EMIT snack({ listRefusalText(*refusal), MarketplaceSnackTone::error, 2000 });
    else if (failure)
        Q_EMIT snack({ softFailureText, MarketplaceSnackTone::warning, 1000 });
    else if (nowBlacklisted)
        Q_EMIT snack({ QStringLiteral("Added to blacklist"), MarketplaceSnackTone::error, 1000 });
    else
        Q_EMIT snack(
            { QStringLiteral("Removed from blacklist"), MarketplaceSnackTone::neutral, 1000 });
}

QCoro::Task<void> MarketplaceController::_togglePin(qint64 id)
{
    const QPointer<MarketplaceController> self(this);
    const std::shared_ptr<MarketplacePinsService> pins = _services.pins;
    std::optional<QString> failure;
    bool nowPinned = false;
    try {
        nowPinned = co_await pins->togglePin(id);
    } catch (...) {
        failure = _pinErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    Q_EMIT markersChanged();
    _applyFilters();
    if (failure) {
        Q_EMIT snack({ *failure,
            _isSoftPinFailure(*failure) ? MarketplaceSnackTone::warning
                                        : MarketplaceSnackTone::error,
            2000 });
    } else {
        Q_EMIT snack({ nowPinned ? QStringLiteral("Pinned to top") : QStringLiteral("Unpinned"),
            MarketplaceSnackTone::accent, 2000 });
    }
}

QCoro::Task<void> MarketplaceController::_editNote(qint64 id)
{
    if (!_handoffs.noteDialog)
        co_return;
    const QPointer<MarketplaceController> self(this);
    const std::shared_ptr<MarketplaceNotesService> notes = _services.notes;
    const QString current = notes->noteFor(QStringLiteral("server"), id).value_or(QString());
    const auto dialog = _handoffs.noteDialog;
    const std::optional<QString> text = co_await dialog(current, id);
    if (!text || !self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await notes->setNote(id, *text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    Q_EMIT markersChanged();
    if (failure) {
        const bool refused = apiRefusalCode(failure).has_value();
        Q_EMIT snack({ _noteErrorMessage(failure),
            refused ? MarketplaceSnackTone::error : MarketplaceSnackTone::warning, 2000 });
    } else {
        Q_EMIT snack({ text->trimmed().isEmpty() ? QStringLiteral("Note removed")
                                                 : QStringLiteral("Note saved"),
            MarketplaceSnackTone::success, 1000 });
    }
}

QString MarketplaceController::_pinErrorMessage(std::exception_ptr error)
{
    const std::optional<QString> code = apiRefusalCode(error);
    if (!code)
        return softFailureText;
    if (*code == u"pin_limit_reached")
        return QStringLiteral("Pin limit reached (max 15).");
    if (isSessionCode(*code))
        return sessionExpiredText;
    return QStringLiteral("Could not pin server.");
}

QString MarketplaceController::_noteErrorMessage(std::exception_ptr error)
{
    const std::optional<QString> code = apiRefusalCode(error);
    if (!code)
        return softFailureText;
    if (*code == u"note_too_long")
        return QStringLiteral("Note is too long (max 500).");
    if (*code == u"note_limit_reached")
        return QStringLiteral("Note limit reached (1000).");
    if (isSessionCode(*code))
        return sessionExpiredText;
    return QStringLiteral("Could not save note.");
}

bool MarketplaceController::_isSoftPinFailure(const QString& text)
{
    return text == softFailureText;
}

QCoro::Task<void> MarketplaceController::_reconcilePendingWrites(
    bool favoritesSynced, bool blacklistSynced)
{
    // One at a time: a second load would find the first one's re-send not yet confirmed by its
    // sync and send it again. It waits for the running one instead.
    if (_reconcileRun && !_reconcileRun->isDone()) {
        const Completion running = *_reconcileRun;
        co_await running.wait();
        co_return;
    }
    if (_pendingFavoriteWrites.isEmpty() && _pendingBlacklistWrites.isEmpty())
        co_return;
    struct Finish {
        Completion run;
        ~Finish() { run.complete(); }
    };
    Finish finish;
    _reconcileRun = finish.run;
    const QPointer<MarketplaceController> self(this);
    const std::shared_ptr<FavoritesService> favorites = _services.favorites;
    const std::shared_ptr<GroupListService> groupLists = _services.groupLists;
    // A list whose sync failed still holds the local change, which says nothing about the
    // service: its entries wait for a load whose sync succeeds. A re-send the service refuses is
    // dropped (and undone by the service); one that cannot reach it waits for the next load.
    if (favoritesSynced) {
        const auto entries = _pendingFavoriteWrites.entries();
        for (const auto& [id, wanted] : entries) {
            bool settled = favorites->isFavorite(id) == wanted;
            if (!settled) {
                try {
                    co_await favorites->toggleFavorite(id);
                    settled = true;
                } catch (const MarketplaceApiException&) {
                    settled = true;
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            if (settled)
                _pendingFavoriteWrites.remove(id);
        }
    }
    if (blacklistSynced) {
        const auto entries = _pendingBlacklistWrites.entries();
        for (const auto& [id, wanted] : entries) {
            bool settled = groupLists->isServerBlacklisted(id) == wanted;
            if (!settled) {
                try {
                    co_await groupLists->toggleServerBlacklist(id);
                    settled = true;
                } catch (const MarketplaceApiException&) {
                    settled = true;
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            if (settled)
                _pendingBlacklistWrites.remove(id);
        }
    }
}

void MarketplaceController::_recordFavoritePrices()
{
    const QSet<qint64> favoriteIds = _services.favorites->getFavoriteIds();
    if (favoriteIds.isEmpty())
        return;
    for (const MarketplaceServer& server : *_allServers) {
        if (favoriteIds.contains(server.id()))
            _priceQueue->entries.emplace_back(server.id(), server.onDemandMexal());
    }
    if (!_priceQueue->running && !_priceQueue->entries.empty()) {
        _priceQueue->running = true;
        runDetached(_drainPriceQueue(_services.favorites, _priceQueue));
    }
}

QCoro::Task<void> MarketplaceController::_drainPriceQueue(
    std::shared_ptr<FavoritesService> favorites, std::shared_ptr<PriceQueue> queue)
{
    while (!queue->entries.empty()) {
        const auto [id, price] = queue->entries.front();
        queue->entries.pop_front();
        try {
            co_await favorites->recordPrice(id, price);
        } catch (...) {
            // A price that could not be stored is recorded again after the next load.
        }
    }
    queue->running = false;
}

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
    const auto detail = _handoffs.serverDetail;
    co_await detail(server, std::move(rent), std::move(changed));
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
    if (placed && self)
        co_await _loadData();
}

// ---- modes and selections ----

bool MarketplaceController::allVisibleSelected() const
{
    if (visibleCount() == 0)
        return false;
    for (qsizetype i = 0; i < visibleCount(); ++i) {
        if (!_selectedForRent.contains(visibleAt(i).id()))
            return false;
    }
    return true;
}

void MarketplaceController::_toggleComparisonMode()
{
    _comparisonMode = !_comparisonMode;
    if (_comparisonMode) {
        _selectionMode = false;
        _selectedForRent.clear();
    } else {
        _comparisonIds.clear();
    }
    Q_EMIT modesChanged();
    Q_EMIT selectionChanged();
}

void MarketplaceController::_toggleSelectionMode()
{
    _selectionMode = !_selectionMode;
    if (_selectionMode) {
        _comparisonMode = false;
        _comparisonIds.clear();
    } else {
        _selectedForRent.clear();
    }
    Q_EMIT modesChanged();
    Q_EMIT selectionChanged();
}

void MarketplaceController::cancelComparison()
{
    _comparisonMode = false;
    _comparisonIds.clear();
    Q_EMIT modesChanged();
    Q_EMIT selectionChanged();
}

void MarketplaceController::_toggleComparisonSelection(qint64 id)
{
    if (_comparisonIds.contains(id)) {
        _comparisonIds.removeAll(id);
    } else if (_comparisonIds.size() >= maxComparison) {
        Q_EMIT snack({ QStringLiteral("You can compare up to 3 servers"),
            MarketplaceSnackTone::warning, 1000 });
        return;
    } else {
        _comparisonIds.append(id);
    }
    Q_EMIT selectionChanged();
}

void MarketplaceController::_toggleRentSelection(qint64 id)
{
    if (_selectedForRent.contains(id))
        _selectedForRent.removeAll(id);
    else
        _selectedForRent.append(id);
    Q_EMIT selectionChanged();
}

void MarketplaceController::_toggleSelectAllForRent()
{
    if (allVisibleSelected()) {
        _selectedForRent.clear();
    } else {
        _selectedForRent.clear();
        for (qsizetype i = 0; i < visibleCount(); ++i)
            _selectedForRent.append(visibleAt(i).id());
    }
    Q_EMIT selectionChanged();
}

void MarketplaceController::_openComparison()
{
    // Chosen servers a reload removed do not count: a comparison of one is none.
    std::vector<MarketplaceServer> chosen;
    for (const MarketplaceServer& server : *_allServers) {
        if (_comparisonIds.contains(server.id()))
            chosen.push_back(server);
    }
    if (chosen.size() < 2) {
        Q_EMIT snack({ QStringLiteral("Select at least 2 servers to compare"),
            MarketplaceSnackTone::warning, 1000 });
        return;
    }
    if (_handoffs.comparison)
        _handoffs.comparison(std::move(chosen), _prices.mexalUsd());
}

QCoro::Task<void> MarketplaceController::_openMassRent()
{
    std::vector<MarketplaceServer> chosen;
    for (qsizetype i = 0; i < filteredCount(); ++i) {
        if (_selectedForRent.contains(filteredAt(i).id()))
            chosen.push_back(filteredAt(i));
    }
    if (chosen.empty() || !_handoffs.massRent)
        co_return;
    const QPointer<MarketplaceController> self(this);
    const auto massRent = _handoffs.massRent;
    const std::optional<int> rented = co_await massRent(std::move(chosen));
    if (!self || !rented)
        co_return;
    _selectionMode = false;
    _selectedForRent.clear();
    Q_EMIT modesChanged();
    Q_EMIT selectionChanged();
    if (*rented > 0)
        co_await _loadData();
}

void MarketplaceController::activateServer(const MarketplaceServer& server)
{
    if (_selectionMode)
        _toggleRentSelection(server.id());
    else if (_comparisonMode)
        _toggleComparisonSelection(server.id());
    else
        runDetached(_openServerDetail(server));
}
