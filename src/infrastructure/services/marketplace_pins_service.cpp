#include "infrastructure/services/marketplace_pins_service.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/request_line.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

namespace {

const QString pinsKey = QStringLiteral("marketplace_pins");

} // namespace

MarketplacePinsService::MarketplacePinsService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
    , _ids(_prefs, pinsKey)
{
}

bool MarketplacePinsService::isPinned(qint64 serverId) const { return _ids.contains(serverId); }

QSet<qint64> MarketplacePinsService::getPinnedIds() const { return _ids.set(); }

QCoro::Task<bool> MarketplacePinsService::togglePin(qint64 serverId)
{
    // Read, change and write without a wait in between; nothing after the wait touches the
    // service itself, only the store held here.
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    const bool pinned = !_ids.contains(serverId);
    _write(*prefs, StoredIdList::with(_ids.ordered(), serverId, pinned));

    const std::shared_ptr<MarketplaceRepository> repo = _repo();
    const RequestLine line(prefs.get(), pinsKey, serverId);
    co_await line.turn();
    try {
        if (pinned)
            co_await repo->pinServer(serverId);
        else
            co_await repo->unpinServer(serverId);
        line.answered();
    } catch (const MarketplaceApiException&) {
        line.answered();
        // Only this server goes back, and only when no later toggle of it is on its way;
        // changes of other servers made meanwhile stay.
        if (line.isLast())
            _write(
                *prefs, StoredIdList::with(StoredIdList::read(*prefs, pinsKey), serverId, !pinned));
        throw;
    }
    co_return pinned;
}

QCoro::Task<bool> MarketplacePinsService::syncFromServer()
{
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    try {
        const std::shared_ptr<MarketplaceRepository> repo = _repo();
        const RequestLine::Watch changes(prefs.get(), pinsKey);
        QList<qint64> ids = co_await repo->fetchPinned();
        // A toggle made while the list was on its way is newer than the list.
        ids = changes.merged(std::move(ids), StoredIdList::read(*prefs, pinsKey));
        _write(*prefs, ids);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> MarketplacePinsService::clear()
{
    _prefs->remove(pinsKey);
    co_return;
}

void MarketplacePinsService::_write(PreferencesStore& prefs, const QList<qint64>& ids)
{
    StoredIdList::write(prefs, pinsKey, ids);
}

std::shared_ptr<MarketplaceRepository> MarketplacePinsService::_repo()
{
    return ServiceRegistry::instance().get<MarketplaceRepository>();
}
