#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;

// The marketplace search history.
class SearchHistoryService {
public:
    explicit SearchHistoryService(std::shared_ptr<PreferencesStore> prefs);

    QCoro::Task<void> clearHistory();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
