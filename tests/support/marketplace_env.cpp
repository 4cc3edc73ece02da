/*
 * Sets up a scripted marketplace backend together with the objects that talk to it. The
 * constructor points the service hosts at the fake, stores a token, builds the repository, fills
 * the service registry and then scripts the default routes. The serve functions script single
 * paths again later, and makeController() builds controllers over the shared repository and
 * preferences.
 */
#include "support/marketplace_env.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/json_text.h"
#include "support/page_services.h"
#include "support/task_runner.h"

namespace {
// Finishes without suspending, so a coroutine that awaits it carries on at once.
QCoro::Task<void> noWait() { co_return; }
} // namespace

QByteArray marketplaceServersReply(const QByteArrayList& rows)
{
    // Rows are joined as they are and must already be valid JSON; only the opening part goes
    // through js(). No rows give an empty array.
    return js("{'status':'ok','all_servers':[") + rows.join(',') + "]}";
}

MarketplaceController::Delay MarketplaceEnv::noDelay()
{
    return [](std::chrono::milliseconds) { return noWait(); };
}

MarketplaceEnv::MarketplaceEnv(const QByteArrayList& serverRows)
{
    fake.pointServiceHostsHere();
    runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
    repository = std::make_shared<MarketplaceRepository>(std::make_shared<DioClient>(), noDelay());
    ServiceRegistry::instance().clear();
    registerTestServices(stores.prefs);
    // Must follow registerTestServices, which registers a repository of its own without the
    // no-wait delay; in the reverse order pages would get that one.
    ServiceRegistry::instance().registerInstance<MarketplaceRepository>(repository);

    serveServers(serverRows);
    serveIdList("favourites", "favourited_servers", {});
    serveIdList("blacklist", "blacklisted_servers", {});
    serveIdList("pinned", "pinned_servers", {});
    fake.on("POST", "/webapi/marketplace/notes")
        .replyRaw(200, js("{'status':'ok','notes':{'server':{},'host':{}}}"), "application/json");
    fake.on("POST", "/webapi/coins/usd/prices")
        .replyRaw(200,
            js("{'status':'ok','coin_prices_in_usd':{'bitcoin':60000,'MEXAL-Blockchain':0.5}}"),
            "application/json");
    // These replies are fixed and leave the lists served above as they are: after a "pin_server"
    // call, "pinned" still answers with an empty list.
    for (const char* write : { "favourite_server", "unfavourite_server", "blacklist_server",
             "unblacklist_server", "pin_server", "unpin_server", "set_note", "delete_note" })
        fake.on("POST", u"/webapi/marketplace/"_qs + QString::fromLatin1(write))
            .replyRaw(200, js("{'status':'ok'}"), "application/json");
}

// The registry is a process-wide singleton and would otherwise carry these services into whatever
// runs next.
MarketplaceEnv::~MarketplaceEnv() { ServiceRegistry::instance().clear(); }

void MarketplaceEnv::serveServers(const QByteArrayList& rows)
{
    fake.on("GET", "/webapi/marketplace/servers")
        .replyRaw(200, marketplaceServersReply(rows), "application/json");
}

void MarketplaceEnv::serveSampleMarket(int count)
{
    const auto sample = sample_data::marketplaceServerRows({ .count = count, .seed = 11 });
    fake.on("GET", "/webapi/marketplace/servers")
        .replyRaw(200, sample_data::marketplaceServersReply(sample.rowsJson), "application/json");
    // The prices must be those of the sample data, not the 60000 and 0.5 scripted by the
    // constructor, or the rows and their USD values would not belong together.
    const QByteArray prices = QByteArrayLiteral("{\"status\":\"ok\",\"coin_prices_in_usd\":{")
        + "\"bitcoin\":" + QByteArray::number(sample_data::sampleBtcUsd)
        + ",\"MEXAL-Blockchain\":" + QByteArray::number(sample_data::sampleMexalUsd) + "}}";
    fake.on("POST", "/webapi/coins/usd/prices").replyRaw(200, prices, "application/json");
}

void MarketplaceEnv::serveIdList(const char* path, const char* key, const QList<int>& ids)
{
    QByteArrayList texts;
    for (int id : ids)
        texts.append(QByteArray::number(id));
    // With "pinned", "pinned_servers" and the ids 3 and 7 the body is
    // {"status":"ok","pinned_servers":[3,7]}.
    fake.on("POST", u"/webapi/marketplace/"_qs + QString::fromLatin1(path))
        .replyRaw(200, js("{'status':'ok','%k':[").replace("%k", key) + texts.join(',') + "]}",
            "application/json");
}

MarketplaceController::Services MarketplaceEnv::services() const
{
    // Calls share the repository and the preferences store. The other services are new objects,
    // also distinct from those in the registry, so controllers meet only through what is stored.
    MarketplaceController::Services services;
    services.repository = repository;
    services.prefs = stores.prefs;
    services.searchHistory = std::make_shared<SearchHistoryService>(stores.prefs);
    services.favorites = std::make_shared<FavoritesService>(stores.prefs);
    services.groupLists = std::make_shared<GroupListService>(stores.prefs);
    services.pins = std::make_shared<MarketplacePinsService>(stores.prefs);
    services.notes = std::make_shared<MarketplaceNotesService>(stores.prefs);
    return services;
}

std::unique_ptr<MarketplaceController> MarketplaceEnv::makeController() const
{
    return std::make_unique<MarketplaceController>(services(), noDelay());
}
