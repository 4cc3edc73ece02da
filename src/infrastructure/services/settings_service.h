#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class PreferencesStore;
class SecureStore;

// A failed save; the message is "Error saving settings: " followed by the cause.
class SettingsSaveException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HiveOS key and farm id, kept in the secure store. Plain copies that older versions left in
// the preferences are moved into the secure store on load and destroyed.
class SettingsService {
public:
    // `secure` defaults to the process-wide secure store.
    explicit SettingsService(
        std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure = nullptr);

    QCoro::Task<void> init();
    // Fills both fields together: a failed load leaves them as they were.
    QCoro::Task<void> loadSettings();
    QCoro::Task<void> saveSettings(QString farmId, QString hiveKey);
    // Tries every value and forgets the loaded ones; then passes on the first failure.
    QCoro::Task<void> clearSavedSettings();

    const std::optional<QString>& hiveKey() const { return _hiveKey; }
    const std::optional<QString>& farmId() const { return _farmId; }

private:
    QCoro::Task<std::optional<QString>> _migrateSecureValue(QString key);
    void _purgeLegacy(const QString& key);
    void _purgeAllLegacy();
    QCoro::Task<void> _save(QString farmId, QString hiveKey);

    std::shared_ptr<PreferencesStore> _prefs;
    std::shared_ptr<SecureStore> _secure;
    std::optional<QString> _hiveKey;
    std::optional<QString> _farmId;
};
