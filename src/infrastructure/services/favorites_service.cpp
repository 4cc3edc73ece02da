#include "infrastructure/services/favorites_service.h"

#include "platform/preferences_store.h"

FavoritesService::FavoritesService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QCoro::Task<void> FavoritesService::clear()
{
    _prefs->remove(QStringLiteral("favorite_servers"));
    _prefs->remove(QStringLiteral("favorite_price_history"));
    co_return;
}
