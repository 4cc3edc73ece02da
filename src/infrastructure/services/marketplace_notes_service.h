#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;

// The cached private notes.
class MarketplaceNotesService {
public:
    explicit MarketplaceNotesService(std::shared_ptr<PreferencesStore> prefs);

    QCoro::Task<void> clear();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
