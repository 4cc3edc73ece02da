/*
 * Stores three lists in the preferences store, each under its own key. The watch list and the
 * local block list hold one JSON text per item; a query decodes the whole list and a change writes
 * the whole list back, with no copy kept in the instance. The marketplace block list is a list of
 * server ids behind StoredIdList: a toggle writes it first and then waits for its turn to tell the
 * web API, while a sync fetches the service's list and merges in toggles made meanwhile. Code that
 * runs after a wait uses local copies of the shared pointers, since the instance may be gone.
 */
#include "infrastructure/services/group_list_service.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/request_line.h"
#include "platform/json.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

#include <algorithm>

namespace {

const QString watchlistKey = QStringLiteral("watchlist");
const QString blacklistKey = QStringLiteral("blacklist");
// Names both the stored entry and the request line, so the toggle and the sync must pass this same
// key to see each other's changes.
const QString marketplaceBlacklistKey = QStringLiteral("marketplace_blacklist");

// A stored number never equals a text.
bool hasRigId(const GroupListItem& item, const QString& rigId)
{
    // A missing id matches nothing, and the kind is checked first because get_string() requires a
    // string.
    return item.rigId && item.rigId->is_string()
        && json::toQString(item.rigId->get_string()) == rigId;
}

QString encodeItem(const GroupListItem& item)
{
    // A missing member is written as null, so after one rewrite it reads back as present with a
    // null value.
    const json::Object object { { "rigId", item.rigId.value_or(nullptr) },
        { "reason", item.reason.value_or(nullptr) } };
    return QString::fromUtf8(json::serialize(object));
}

} // namespace

QList<GroupListItem> decodeAndMapGroupList(const QStringList& stored)
{
    QList<GroupListItem> items;
    for (const QString& text : stored) {
        json::Value value;
        try {
            value = json::parse(text.toUtf8());
        } catch (const json::ParseError&) {
            continue;
        }
        const json::Object* object = value.if_object();
        if (!object)
            continue;
        GroupListItem item;
        if (const json::Value* rigId = object->if_contains("rigId"))
            item.rigId = *rigId;
        if (const json::Value* reason = object->if_contains("reason"))
            item.reason = *reason;
        // Members are kept as raw JSON values, so a numeric "rigId" is still a number when the
        // list is written again.
        items.append(std::move(item));
    }
    return items;
}

GroupListService::GroupListService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
    , _marketplaceBlacklist(_prefs, marketplaceBlacklistKey)
{
}

QList<GroupListItem> GroupListService::getWatchlist() const { return _items(watchlistKey); }

QCoro::Task<bool> GroupListService::addToWatchlist(QString rigId, QString reason)
{
    // There is no wait in the body, so the list is already written when the caller receives the
    // task.
    co_return _add(watchlistKey, rigId, reason);
}

QCoro::Task<void> GroupListService::removeFromWatchlist(QString rigId)
{
    _remove(watchlistKey, rigId);
    co_return;
}

bool GroupListService::isInWatchlist(const QString& rigId) const
{
    return _contains(watchlistKey, rigId);
}

QList<GroupListItem> GroupListService::getBlacklist() const { return _items(blacklistKey); }

QCoro::Task<bool> GroupListService::addToBlacklist(QString rigId, QString reason)
{
    co_return _add(blacklistKey, rigId, reason);
}

QCoro::Task<void> GroupListService::removeFromBlacklist(QString rigId)
{
    _remove(blacklistKey, rigId);
    co_return;
}

bool GroupListService::isInBlacklist(const QString& rigId) const
{
    return _contains(blacklistKey, rigId);
}

QSet<qint64> GroupListService::getMarketplaceBlacklist() const
{
    return _marketplaceBlacklist.set();
}

bool GroupListService::isServerBlacklisted(qint64 serverId) const
{
    return _marketplaceBlacklist.contains(serverId);
}

QCoro::Task<bool> GroupListService::toggleServerBlacklist(qint64 serverId)
{
    // Read, change and write without a wait in between, so that quick toggles of different
    // servers all start from one another's result.
    const bool blocked = !_marketplaceBlacklist.contains(serverId);
    _writeMarketplaceBlacklist(
        *_prefs, StoredIdList::with(_marketplaceBlacklist.ordered(), serverId, blocked));

    // The owner may drop this instance while the call runs: nothing after it touches `this`.
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    // Example: server 7 is not listed, so blocked is true, 7 is stored and blacklistServer(7) is
    // sent. If that throws a MarketplaceApiException and no later toggle of 7 is pending, the list
    // is read afresh and 7 is set back to not blocked, which keeps changes made to other servers
    // during the call.
    const std::shared_ptr<MarketplaceRepository> repo = _repo();
    const RequestLine line(prefs.get(), marketplaceBlacklistKey, serverId);
    co_await line.turn();
    try {
        if (blocked)
            co_await repo->blacklistServer(serverId);
        else
            co_await repo->unblacklistServer(serverId);
        line.answered();
    } catch (const MarketplaceApiException&) {
        // A refusal by the service counts as an answer too; other exceptions skip this call and
        // the undo.
        line.answered();
        // A later toggle of this server still on its way decides the state instead.
        if (line.isLast())
            _writeMarketplaceBlacklist(*prefs,
                StoredIdList::with(
                    StoredIdList::read(*prefs, marketplaceBlacklistKey), serverId, !blocked));
        throw;
    }
    co_return blocked;
}

QCoro::Task<bool> GroupListService::syncMarketplaceBlacklistFromServer()
{
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    try {
        const std::shared_ptr<MarketplaceRepository> repo = _repo();
        // Must exist before the fetch starts, or a toggle made during the fetch would go unnoticed
        // and be overwritten.
        const RequestLine::Watch changes(prefs.get(), marketplaceBlacklistKey);
        QList<qint64> ids = co_await repo->fetchBlacklist();
        // A toggle made while the list was on its way is newer than the list.
        ids = changes.merged(std::move(ids), StoredIdList::read(*prefs, marketplaceBlacklistKey));
        // Reached only after a successful fetch, so a failed one leaves the local list as it was.
        _writeMarketplaceBlacklist(*prefs, ids);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> GroupListService::clear()
{
    // Clears the local copies only; the web API is not told.
    _prefs->remove(watchlistKey);
    _prefs->remove(blacklistKey);
    _prefs->remove(marketplaceBlacklistKey);
    co_return;
}

QList<GroupListItem> GroupListService::_items(const QString& key) const
{
    return decodeAndMapGroupList(_prefs->getStringList(key).value_or(QStringList()));
}

bool GroupListService::_contains(const QString& key, const QString& rigId) const
{
    const QList<GroupListItem> items = _items(key);
    return std::any_of(items.begin(), items.end(),
        [&rigId](const GroupListItem& item) { return hasRigId(item, rigId); });
}

bool GroupListService::_add(const QString& key, const QString& rigId, const QString& reason)
{
    QList<GroupListItem> items = _items(key);
    // Only text ids count as duplicates: with a stored {"rigId":12}, adding "12" appends a second
    // item. An item already listed keeps its old reason.
    if (std::any_of(items.begin(), items.end(),
            [&rigId](const GroupListItem& item) { return hasRigId(item, rigId); }))
        return false;
    items.append(GroupListItem {
        json::Value(json::fromQString(rigId)), json::Value(json::fromQString(reason)) });
    _writeItems(key, items);
    return true;
}

void GroupListService::_remove(const QString& key, const QString& rigId)
{
    QList<GroupListItem> items = _items(key);
    // Removes every item with this text id, and writes the list back even when none matched. Texts
    // that could not be decoded are not among the items, so the rewrite drops them.
    items.removeIf([&rigId](const GroupListItem& item) { return hasRigId(item, rigId); });
    _writeItems(key, items);
}

void GroupListService::_writeItems(const QString& key, const QList<GroupListItem>& items)
{
    QStringList stored;
    stored.reserve(items.size());
    for (const GroupListItem& item : items)
        stored.append(encodeItem(item));
    _prefs->setStringList(key, stored);
}

void GroupListService::_writeMarketplaceBlacklist(PreferencesStore& prefs, const QList<qint64>& ids)
{
    StoredIdList::write(prefs, marketplaceBlacklistKey, ids);
}

std::shared_ptr<MarketplaceRepository> GroupListService::_repo()
{
    return ServiceRegistry::instance().get<MarketplaceRepository>();
}
