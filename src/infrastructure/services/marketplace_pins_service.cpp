#include "infrastructure/services/marketplace_pins_service.h"

#include "platform/preferences_store.h"

MarketplacePinsService::MarketplacePinsService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QCoro::Task<void> MarketplacePinsService::clear()
{
    _prefs->remove(QStringLiteral("marketplace_pins"));
    co_return;
}
