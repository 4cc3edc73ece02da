#pragma once

#include <QCoroTask>

#include <memory>

class PreferencesStore;
class SecureStore;

// The store of HiveOS worker credentials; the client only ever removes them.
class WorkersRepository {
public:
    explicit WorkersRepository(
        std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure = nullptr);

    QCoro::Task<void> clearSavedCredentials();

private:
    void _purgeLegacy();

    std::shared_ptr<PreferencesStore> _prefs;
    std::shared_ptr<SecureStore> _secure;
};
