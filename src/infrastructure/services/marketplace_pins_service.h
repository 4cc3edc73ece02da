#pragma once

#include "infrastructure/services/stored_id_list.h"

#include <QCoroTask>
#include <QSet>

#include <memory>

class MarketplaceRepository;
class PreferencesStore;

// The pinned servers, floated to the top of the marketplace. Local first; a refusal by the web
// API undoes the change of its own server only.
class MarketplacePinsService {
public:
    explicit MarketplacePinsService(std::shared_ptr<PreferencesStore> prefs);

    // Answer at once from the parsed stored set, so a list may ask for every row.
    bool isPinned(qint64 serverId) const;
    QSet<qint64> getPinnedIds() const;

    // The new state, true = now pinned. A MarketplaceApiException undoes the change and reaches
    // the caller; any other failure reaches it with the change standing. Requests of one server
    // go out one at a time, in call order.
    QCoro::Task<bool> togglePin(qint64 serverId);
    // Replaces the local set with the service's, in its order; false after any failure, never
    // throws.
    QCoro::Task<bool> syncFromServer();
    QCoro::Task<void> clear();

private:
    static void _write(PreferencesStore& prefs, const QList<qint64>& ids);
    static std::shared_ptr<MarketplaceRepository> _repo();

    std::shared_ptr<PreferencesStore> _prefs;
    StoredIdList _ids;
};
