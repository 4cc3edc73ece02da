#pragma once

#include "infrastructure/services/stored_id_list.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

#include <boost/json.hpp>

#include <memory>
#include <optional>

class MarketplaceRepository;
class PreferencesStore;

// The favourite servers and their last recorded prices. Local first: the preferences store holds
// what every page reads; a change is written there, then forwarded to the web API.
class FavoritesService {
public:
    explicit FavoritesService(std::shared_ptr<PreferencesStore> prefs);

    // Answer at once from the parsed stored set, so a list may ask for every row.
    bool isFavorite(qint64 serverId) const;
    QSet<qint64> getFavoriteIds() const;
    std::optional<double> getLastPrice(qint64 serverId) const;

    // The new state, true = now a favourite. Every failure reaches the caller; a
    // MarketplaceApiException undoes the change of this server, any other failure leaves it
    // standing. Requests of one server go out one at a time, in call order.
    QCoro::Task<bool> toggleFavorite(qint64 serverId);
    // A price that is not finite is not recorded: it would make the stored history unreadable.
    QCoro::Task<void> recordPrice(qint64 serverId, double price);
    // Records each price in turn, as recordPrice does, with one write of the history.
    QCoro::Task<void> recordPrices(QList<std::pair<qint64, double>> prices);
    // Replaces the local set with the service's, in its order; false after any failure, never
    // throws.
    QCoro::Task<bool> syncFromServer();
    QCoro::Task<void> clear();

private:
    static void _writeFavoriteIds(PreferencesStore& prefs, const QList<qint64>& ids);
    static void _removePriceHistory(PreferencesStore& prefs, qint64 serverId);
    static void _pruneOrphanPriceHistory(PreferencesStore& prefs, const QSet<qint64>& keep);
    static boost::json::object _getPriceHistory(const PreferencesStore& prefs);
    static void _writePriceHistory(PreferencesStore& prefs, const boost::json::object& history);
    const boost::json::object& _cachedPriceHistory() const;
    static std::shared_ptr<MarketplaceRepository> _repo();

    std::shared_ptr<PreferencesStore> _prefs;
    StoredIdList _ids;
    mutable std::optional<quint64> _historyRevision;
    mutable boost::json::object _history;
};
