#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;

// The watch list, the local block list and the synced marketplace block list.
class GroupListService {
public:
    explicit GroupListService(std::shared_ptr<PreferencesStore> prefs);

    QCoro::Task<void> clear();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
