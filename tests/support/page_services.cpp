/*
 * Fills the process-wide service registry with objects that share two dependencies: one new HTTP
 * client and the caller's preferences store. The registry keeps them until it is cleared or they
 * are replaced.
 */
#include "support/page_services.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

void registerTestServices(const std::shared_ptr<PreferencesStore>& prefs)
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    // The same client is registered and given to the repository, so both routes to the network use
    // one object.
    auto dio = std::make_shared<DioClient>();
    registry.registerInstance<DioClient>(dio);
    registry.registerInstance<MarketplaceRepository>(std::make_shared<MarketplaceRepository>(dio));
    // The services below get this same store, so what a test writes to `prefs` and what they save
    // end up in one place.
    registry.registerInstance<PreferencesStore>(prefs);
    registry.registerInstance<SearchHistoryService>(std::make_shared<SearchHistoryService>(prefs));
    registry.registerInstance<FavoritesService>(std::make_shared<FavoritesService>(prefs));
    registry.registerInstance<MarketplacePinsService>(
        std::make_shared<MarketplacePinsService>(prefs));
    registry.registerInstance<MarketplaceNotesService>(
        std::make_shared<MarketplaceNotesService>(prefs));
}
