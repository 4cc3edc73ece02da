#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;

// The favourite servers and their last recorded prices.
class FavoritesService {
public:
    explicit FavoritesService(std::shared_ptr<PreferencesStore> prefs);

    QCoro::Task<void> clear();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
