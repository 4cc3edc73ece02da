#include "infrastructure/services/group_list_service.h"

#include "platform/preferences_store.h"

GroupListService::GroupListService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QCoro::Task<void> GroupListService::clear()
{
    _prefs->remove(QStringLiteral("watchlist"));
    _prefs->remove(QStringLiteral("blacklist"));
    _prefs->remove(QStringLiteral("marketplace_blacklist"));
    co_return;
}
