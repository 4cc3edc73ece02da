#include "infrastructure/services/marketplace_notes_service.h"

#include "platform/preferences_store.h"

MarketplaceNotesService::MarketplaceNotesService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QCoro::Task<void> MarketplaceNotesService::clear()
{
    _prefs->remove(QStringLiteral("marketplace_notes_cache"));
    co_return;
}
