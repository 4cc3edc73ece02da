/*
 * Keeps the list of favourite servers with their prices, order and price drops. A load syncs the
 * favourite ids, fetches the marketplace list and the prices together, keeps the servers whose ids
 * are favourites, and notes their earlier prices before recording the current ones. Removal takes
 * the card away first and then tells the service, putting it back if the service refuses. As the
 * page can close or a newer load can start during a request, the code checks for both before it
 * touches its state again.
 */
#include "presentation/controllers/favorites_controller.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/marketplace_markers.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The repository may be null, which a load reports as an error once it needs the list; the
// favourites service has to be registered.
FavoritesController::Services FavoritesController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    Services services;
    services.repository = registry.find<MarketplaceRepository>();
    services.favorites = registry.get<FavoritesService>();
    return services;
}

FavoritesController::FavoritesController(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
}

FavoritesController::~FavoritesController() = default;

QCoro::Task<void> FavoritesController::_loadFavorites()
{
    const QPointer<FavoritesController> self(this);
    // Starting a load supersedes the one before it: the older one finds a different number after
    // its next co_await and ends without touching the state, leaving the loading flag to the newer
    // one.
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT changed();

    // The services outlive this page while their requests run.
    const Services services = _services;
    co_await services.favorites->syncFromServer();
    if (!self || generation != _loadGeneration)
        co_return;
    const QSet<qint64> ids = services.favorites->getFavoriteIds();
    // Without favourites the marketplace is not asked at all, and the empty list counts as a
    // finished load.
    if (ids.isEmpty()) {
        _servers.clear();
        _isLoading = false;
        Q_EMIT changed();
        Q_EMIT loaded();
        co_return;
    }
    try {
        // Thrown inside the try so that a missing service ends in the same handler as a failed
        // request, which sets the error and clears the loading flag.
        if (!services.repository)
            throw std::runtime_error("no marketplace service");
        // Both requests run at once; each runs to its end before either result is used.
        auto serversTask = services.repository->fetchMarketplaceServers();
        auto pricesTask = services.repository->fetchPricesUsd();
        // Errors are stored rather than thrown at once, because leaving here would skip the wait
        // for the prices request.
        std::exception_ptr serversError;
        std::vector<MarketplaceServer> all;
        try {
            all = co_await std::move(serversTask);
        } catch (...) {
            serversError = std::current_exception();
        }
        UsdPriceMap prices;
        std::exception_ptr pricesError;
        try {
            prices = co_await std::move(pricesTask);
        } catch (...) {
            pricesError = std::current_exception();
        }
        if (!self || generation != _loadGeneration)
            co_return;
        // When both fail, the list's failure is the one told, as on the Market tab.
        if (serversError)
            std::rethrow_exception(serversError);
        if (pricesError)
            std::rethrow_exception(pricesError);

        QCoro::Task<void> showing = _showLoaded(std::move(all), std::move(prices));
        co_await std::move(showing);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || generation != _loadGeneration)
            co_return;
        _error = marketplaceErrorText(failure);
        _isLoading = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> FavoritesController::_showLoaded(
    std::vector<MarketplaceServer> all, UsdPriceMap prices)
{
    const Services services = _services;
    // Read again rather than passed in: a favourite removed while the requests ran must not come
    // back with this list.
    const QSet<qint64> ids = services.favorites->getFavoriteIds();
    _usdPrices = std::move(prices);
    std::vector<MarketplaceServer> listed;
    for (MarketplaceServer& server : all) {
        if (ids.contains(server.id()))
            listed.push_back(std::move(server));
    }
    _servers = std::move(listed);
    // The prices as they stood before this load, then the current ones in one write.
    _recordedPrices.clear();
    QList<std::pair<qint64, double>> current;
    current.reserve(qsizetype(_servers.size()));
    for (const MarketplaceServer& server : _servers) {
        // Has to be read before recordPrices runs below. Afterwards the stored price would be the
        // current one, and priceDrop would find no drop.
        if (const std::optional<double> last = services.favorites->getLastPrice(server.id()))
            _recordedPrices.insert(server.id(), *last);
        current.append({ server.id(), server.onDemandMexal() });
    }
    _applySorting();
    _isLoading = false;
    Q_EMIT changed();
    Q_EMIT loaded();
    // Comes after the signals, so the list is shown without waiting for the write. The local copy
    // of the services keeps the favourites service alive until it is done, and no member is used
    // after it.
    QCoro::Task<void> recording = services.favorites->recordPrices(std::move(current));
    co_await std::move(recording);
}

// Sorts in place and stably, so servers that tie keep the order they had: sorting by "vram" and
// then by "price_asc" leaves equally priced servers in order of memory. An unknown key sorts by
// GPU name.
void FavoritesController::_applySorting()
{
    const auto byName = [](const MarketplaceServer& a, const MarketplaceServer& b) {
        return QString::compare(a.gpuName(), b.gpuName(), Qt::CaseSensitive) < 0;
    };
    if (_sortBy == u"price_asc") {
        std::stable_sort(_servers.begin(), _servers.end(),
            [](const auto& a, const auto& b) { return a.onDemandMexal() < b.onDemandMexal(); });
    } else if (_sortBy == u"price_desc") {
        std::stable_sort(_servers.begin(), _servers.end(),
            [](const auto& a, const auto& b) { return a.onDemandMexal() > b.onDemandMexal(); });
    } else if (_sortBy == u"vram") {
        std::stable_sort(_servers.begin(), _servers.end(),
            [](const auto& a, const auto& b) { return a.gpuRam() > b.gpuRam(); });
    } else if (_sortBy == u"reliability") {
        std::stable_sort(_servers.begin(), _servers.end(), [](const auto& a, const auto& b) {
            // A server without a reliability value counts as 0 and so sorts behind those with a
            // positive one.
            return a.reliability().value_or(0) > b.reliability().value_or(0);
        });
    } else {
        std::stable_sort(_servers.begin(), _servers.end(), byName);
    }
}

void FavoritesController::setSortBy(const QString& key)
{
    // The key is kept, so the next load sorts its new list the same way.
    _sortBy = key;
    _applySorting();
    Q_EMIT changed();
}

// Removes the card at once and settles with the service afterwards. Success leaves it removed, a
// refusal puts it back, a write with unknown outcome reloads the list, and an unreachable server
// leaves the local removal in place. An id that is not listed does nothing, which also covers a
// second tap.
QCoro::Task<void> FavoritesController::_removeFavorite(qint64 serverId)
{
    const QPointer<FavoritesController> self(this);
    // Uses this, so after the co_await it may be called only once self has been checked.
    const auto listed = [this, serverId] {
        return std::any_of(_servers.begin(), _servers.end(),
            [serverId](const MarketplaceServer& s) { return s.id() == serverId; });
    };
    const auto found = std::find_if(_servers.begin(), _servers.end(),
        [serverId](const MarketplaceServer& s) { return s.id() == serverId; });
    if (found == _servers.end())
        co_return;
    // The copy and the index are taken before the erase, which invalidates the iterator; both are
    // needed to put the card back.
    const MarketplaceServer removed = *found;
    const qsizetype index = found - _servers.begin();
    std::erase_if(_servers, [serverId](const MarketplaceServer& s) { return s.id() == serverId; });
    Q_EMIT changed();
    // Removed elsewhere meanwhile: a toggle now would make it a favourite again.
    if (!_services.favorites->isFavorite(serverId))
        co_return;

    // Held locally so that the service outlives the page while the toggle runs.
    const std::shared_ptr<FavoritesService> favorites = _services.favorites;
    std::exception_ptr failure;
    try {
        co_await favorites->toggleFavorite(serverId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        Q_EMIT snack({ QStringLiteral("Removed from favorites"), SnackBarKind::Info,
            SnackBarDuration::OneSecond });
        co_return;
    }
    const std::optional<QString> refusal
        = MarketplaceMarkers::listRefusalMessage(failure, MarketplaceMarkers::ListKind::favorites);
    // No refusal text means the service did not turn the change down, so what remains is either a
    // write whose outcome is unknown or a server that could not be reached.
    if (!refusal) {
        if (const std::optional<QString> lost = lostWriteText(failure)) {
            // The service may or may not hold the favourite: the list is read from it again.
            Q_EMIT snack({ *lost, SnackBarKind::Warning, SnackBarDuration::FourSeconds });
            co_await _loadFavorites();
            co_return;
        }
        // The local removal stands (the next load's sync settles it), so the card stays away.
        Q_EMIT snack({ QStringLiteral("Saved locally — could not reach server"),
            SnackBarKind::Warning, SnackBarDuration::TwoSeconds });
        co_return;
    }
    // The service refused and the favourite was restored locally: show it again.
    if (!listed()) {
        // The list may have shrunk meanwhile: with an old index of 4 and two servers left, the
        // card goes in at 2, the end.
        const qsizetype at = std::clamp<qsizetype>(index, 0, qsizetype(_servers.size()));
        _servers.insert(_servers.begin() + at, removed);
        Q_EMIT changed();
    }
    Q_EMIT snack({ *refusal, SnackBarKind::Error, SnackBarDuration::TwoSeconds });
}

void FavoritesController::_onForeground()
{
    // A running load is left to finish; starting another would supersede it and repeat its
    // requests.
    if (!_isLoading)
        runDetached(_loadFavorites());
}

int FavoritesController::availableCount() const
{
    return int(
        std::count_if(_servers.begin(), _servers.end(), [](const auto& s) { return !s.rented(); }));
}

int FavoritesController::priceDropCount() const
{
    return int(std::count_if(_servers.begin(), _servers.end(),
        [this](const auto& s) { return priceDrop(s).has_value(); }));
}

// Compares with the price recorded before this load: 12 then and 9.5 now give 2.5. An equal or
// higher price, a server without a recorded price and a value that is not finite give none.
std::optional<double> FavoritesController::priceDrop(const MarketplaceServer& server) const
{
    const auto recorded = _recordedPrices.constFind(server.id());
    if (recorded == _recordedPrices.constEnd())
        return std::nullopt;
    const double before = *recorded;
    const double now = server.onDemandMexal();
    if (!std::isfinite(before) || !std::isfinite(now) || now >= before)
        return std::nullopt;
    return before - now;
}
