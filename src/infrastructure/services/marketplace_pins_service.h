#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;

// The pinned servers.
class MarketplacePinsService {
public:
    explicit MarketplacePinsService(std::shared_ptr<PreferencesStore> prefs);

    QCoro::Task<void> clear();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
