#pragma once

#include "presentation/controllers/marketplace_controller.h"
#include "support/fake_service.h"
#include "support/temp_preferences.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <memory>

class MarketplaceRepository;

// {"status":"ok","all_servers":[rows]}
QByteArray marketplaceServersReply(const QByteArrayList& rows);

// The Market tab's service over the fake service: a session token stored, registerTestServices'
// services registered with this repository in place of theirs, the server list, the four user
// lists, the USD prices and every list write answering with success. Tests change single routes
// afterwards.
struct MarketplaceEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<MarketplaceRepository> repository;

    explicit MarketplaceEnv(const QByteArrayList& serverRows = {});
    ~MarketplaceEnv();
    MarketplaceEnv(const MarketplaceEnv&) = delete;
    MarketplaceEnv& operator=(const MarketplaceEnv&) = delete;

    void serveServers(const QByteArrayList& rows);
    // The seeded sample market of `count` rows, with the USD prices it was priced with.
    void serveSampleMarket(int count);
    // One of "favourites", "blacklist", "pinned" with its reply key.
    void serveIdList(const char* path, const char* key, const QList<int>& ids);
    // Fresh services over the store.
    MarketplaceController::Services services() const;
    // A controller whose price retries do not wait.
    std::unique_ptr<MarketplaceController> makeController() const;
    // Waits that return at once.
    static MarketplaceController::Delay noDelay();
};
