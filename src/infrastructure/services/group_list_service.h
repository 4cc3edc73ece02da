#pragma once

#include "infrastructure/services/stored_id_list.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <memory>
#include <optional>

class MarketplaceRepository;
class PreferencesStore;

// One item of the watch list or the local block list, its two members as stored (either may be
// missing; a stored "rigId" may be a number).
struct GroupListItem {
    std::optional<boost::json::value> rigId;
    std::optional<boost::json::value> reason;
};

// Decodes the stored form of a watch or block list: each text that is a JSON object becomes an
// item; texts that are not JSON, and JSON values that are not objects, are skipped.
QList<GroupListItem> decodeAndMapGroupList(const QStringList& stored);

// The watch list and the local block list (local only), and the marketplace block list (local
// first, synced with the web API). Not a registered service: each user builds its own instance,
// and all instances over one store agree at every moment.
class GroupListService {
public:
    explicit GroupListService(std::shared_ptr<PreferencesStore> prefs);

    QList<GroupListItem> getWatchlist() const;
    // False, and nothing written, when the rig id is listed already.
    QCoro::Task<bool> addToWatchlist(QString rigId, QString reason);
    QCoro::Task<void> removeFromWatchlist(QString rigId);
    bool isInWatchlist(const QString& rigId) const;

    QList<GroupListItem> getBlacklist() const;
    QCoro::Task<bool> addToBlacklist(QString rigId, QString reason);
    QCoro::Task<void> removeFromBlacklist(QString rigId);
    bool isInBlacklist(const QString& rigId) const;

    // Answer at once from the parsed stored set, so a list may ask for every row.
    QSet<qint64> getMarketplaceBlacklist() const;
    bool isServerBlacklisted(qint64 serverId) const;
    // The new state, true = now blocked. Every failure reaches the caller; a
    // MarketplaceApiException undoes the change of this server, any other failure leaves it
    // standing. Requests of one server go out one at a time, in call order.
    QCoro::Task<bool> toggleServerBlacklist(qint64 serverId);
    // Replaces the local set with the service's, in its order; false after any failure, never
    // throws.
    QCoro::Task<bool> syncMarketplaceBlacklistFromServer();

    QCoro::Task<void> clear();

private:
    QList<GroupListItem> _items(const QString& key) const;
    bool _contains(const QString& key, const QString& rigId) const;
    bool _add(const QString& key, const QString& rigId, const QString& reason);
    void _remove(const QString& key, const QString& rigId);
    void _writeItems(const QString& key, const QList<GroupListItem>& items);
    static void _writeMarketplaceBlacklist(PreferencesStore& prefs, const QList<qint64>& ids);
    static std::shared_ptr<MarketplaceRepository> _repo();

    std::shared_ptr<PreferencesStore> _prefs;
    StoredIdList _marketplaceBlacklist;
};
