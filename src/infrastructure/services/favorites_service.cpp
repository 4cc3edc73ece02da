#include "infrastructure/services/favorites_service.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/request_line.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

#include <cmath>

namespace {

const QString idsKey = QStringLiteral("favorite_servers");
const QString historyKey = QStringLiteral("favorite_price_history");

std::string idKey(qint64 id) { return std::to_string(id); }

} // namespace

FavoritesService::FavoritesService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
    , _ids(_prefs, idsKey)
{
}

bool FavoritesService::isFavorite(qint64 serverId) const { return _ids.contains(serverId); }

QSet<qint64> FavoritesService::getFavoriteIds() const { return _ids.set(); }

std::optional<double> FavoritesService::getLastPrice(qint64 serverId) const
{
    const json::Value* price = _cachedPriceHistory().if_contains(idKey(serverId));
    if (!price)
        return std::nullopt;
    return json::number(*price);
}

QCoro::Task<bool> FavoritesService::toggleFavorite(qint64 serverId)
{
    // Read, change and write without a wait in between, so that quick toggles of different
    // servers all start from one another's result. Nothing after the wait touches the service
    // itself, only the store held here.
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    const bool favourite = !_ids.contains(serverId);
    const QList<qint64> next = StoredIdList::with(_ids.ordered(), serverId, favourite);
    std::optional<json::Value> price;
    if (!favourite) {
        if (const json::Value* known = _cachedPriceHistory().if_contains(idKey(serverId)))
            price = *known;
        _removePriceHistory(*prefs, serverId);
    }
    _writeFavoriteIds(*prefs, next);

    const std::shared_ptr<MarketplaceRepository> repo = _repo();
    const RequestLine line(prefs.get(), idsKey, serverId);
    co_await line.turn();
    try {
        if (favourite)
            co_await repo->favouriteServer(serverId);
        else
            co_await repo->unfavouriteServer(serverId);
        line.answered();
    } catch (const MarketplaceApiException&) {
        line.answered();
        // A later toggle of this server still on its way decides the state instead.
        if (line.isLast()) {
            _writeFavoriteIds(*prefs,
                StoredIdList::with(StoredIdList::read(*prefs, idsKey), serverId, !favourite));
            if (price) {
                json::Object history = _getPriceHistory(*prefs);
                history[idKey(serverId)] = *price;
                _writePriceHistory(*prefs, history);
            }
        }
        throw;
    }
    co_return favourite;
}

QCoro::Task<void> FavoritesService::recordPrice(qint64 serverId, double price)
{
    if (!std::isfinite(price))
        co_return;
    json::Object history = _getPriceHistory(*_prefs);
    const std::string key = idKey(serverId);
    if (const json::Value* known = history.if_contains(key); known && json::number(*known) == price)
        co_return; // unchanged: spare the file write that each load would cost
    history[key] = price;
    _writePriceHistory(*_prefs, history);
}

QCoro::Task<bool> FavoritesService::syncFromServer()
{
    // Nothing after the wait touches the service itself: only the store, held here.
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    try {
        const std::shared_ptr<MarketplaceRepository> repo = _repo();
        const RequestLine::Watch changes(prefs.get(), idsKey);
        QList<qint64> ids = co_await repo->fetchFavourites();
        // A toggle made while the list was on its way is newer than the list.
        ids = changes.merged(std::move(ids), StoredIdList::read(*prefs, idsKey));
        _writeFavoriteIds(*prefs, ids);
        _pruneOrphanPriceHistory(*prefs, QSet<qint64>(ids.begin(), ids.end()));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> FavoritesService::clear()
{
    _prefs->remove(idsKey);
    _prefs->remove(historyKey);
    co_return;
}

void FavoritesService::_writeFavoriteIds(PreferencesStore& prefs, const QList<qint64>& ids)
{
    StoredIdList::write(prefs, idsKey, ids);
}

void FavoritesService::_removePriceHistory(PreferencesStore& prefs, qint64 serverId)
{
    json::Object history = _getPriceHistory(prefs);
    history.erase(idKey(serverId));
    _writePriceHistory(prefs, history);
}

void FavoritesService::_pruneOrphanPriceHistory(PreferencesStore& prefs, const QSet<qint64>& keep)
{
    const json::Object history = _getPriceHistory(prefs);
    json::Object kept;
    for (const auto& entry : history) {
        const std::optional<qint64> id
            = json::parseDecimalInteger(std::string_view(entry.key().data(), entry.key().size()));
        if (id && keep.contains(*id))
            kept.emplace(entry.key(), entry.value());
    }
    _writePriceHistory(prefs, kept);
}

json::Object FavoritesService::_getPriceHistory(const PreferencesStore& prefs)
{
    const std::optional<QString> text = prefs.getString(historyKey);
    if (!text)
        return {};
    // Read exactly: a price must come back as the double that was written, or an unchanged
    // price would read as a drop.
    std::optional<json::Value> parsed = json::tryParseExact(text->toUtf8());
    if (!parsed || !parsed->is_object())
        return {};
    for (const auto& entry : parsed->get_object()) {
        // 1e400 parses as infinity, which could not be written back as JSON.
        const std::optional<double> price = json::number(entry.value());
        if (!price || !std::isfinite(*price))
            return {};
    }
    return std::move(parsed->get_object());
}

void FavoritesService::_writePriceHistory(PreferencesStore& prefs, const json::Object& history)
{
    // Prices in their plain form ("0", "1.5"): Boost writes doubles as "0E0".
    QByteArray text("{");
    for (const auto& entry : history) {
        if (text.size() > 1)
            text += ',';
        text += json::serialize(json::Value(entry.key()));
        text += ':';
        text += json::numberText(json::number(entry.value()).value_or(0));
    }
    text += '}';
    prefs.setString(historyKey, QString::fromUtf8(text));
}

const json::Object& FavoritesService::_cachedPriceHistory() const
{
    const quint64 revision = _prefs->revision();
    if (_historyRevision != revision) {
        _history = _getPriceHistory(*_prefs);
        _historyRevision = revision;
    }
    return _history;
}

std::shared_ptr<MarketplaceRepository> FavoritesService::_repo()
{
    return ServiceRegistry::instance().get<MarketplaceRepository>();
}

QCoro::Task<void> FavoritesService::recordPrices(QList<std::pair<qint64, double>> prices)
{
    json::Object history = _getPriceHistory(*_prefs);
    bool changed = false;
    for (const auto& [serverId, price] : prices) {
        if (!std::isfinite(price))
            continue;
        json::Value& entry = history[idKey(serverId)];
        if (json::number(entry) == price)
            continue;
        entry = price;
        changed = true;
    }
    if (changed)
        _writePriceHistory(*_prefs, history);
    co_return;
}
