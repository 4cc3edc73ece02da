/*
 * Holds two settings in memory, backed by the secure store, and moves values still lying in the
 * plain preferences over to it. Loading passes each key through _migrateSecureValue; saving and
 * clearing finish by purging the plain copies. Load and save change the members only after their
 * store calls succeed, whereas clearing resets them even when a removal fails.
 */
#include "infrastructure/services/settings_service.h"

#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"

#include <QStringList>

namespace {
const QString hiveKeyName = QStringLiteral("hiveKey");
const QString farmIdName = QStringLiteral("farmId");
const QString userAuthKeyName = QStringLiteral("userAuthKey");
} // namespace

// Without a secure store the shared one is used; prefs has no such fallback and must not be null.
SettingsService::SettingsService(
    std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure)
    : _prefs(std::move(prefs))
    , _secure(secure ? std::move(secure) : SecureStore::shared())
{
}

QCoro::Task<void> SettingsService::init() { co_await loadSettings(); }

QCoro::Task<void> SettingsService::loadSettings()
{
    auto hiveKey = co_await _migrateSecureValue(hiveKeyName);
    // The obsolete credential is only moved out of the plain store, never kept in memory.
    co_await _migrateSecureValue(userAuthKeyName);
    auto farmId = co_await _migrateSecureValue(farmIdName);
    // Assigned after the last await, so a failed migration leaves the earlier pair in memory.
    _hiveKey = std::move(hiveKey);
    _farmId = std::move(farmId);
}

QCoro::Task<void> SettingsService::saveSettings(QString farmId, QString hiveKey)
{
    std::exception_ptr failure;
    try {
        co_await _save(farmId, hiveKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw SettingsSaveException(
            "Error saving settings: " + describeException(failure).toStdString());
}

// The writes are not rolled back: if the farmId write throws, the new hiveKey is already stored
// while both members keep their old values.
QCoro::Task<void> SettingsService::_save(QString farmId, QString hiveKey)
{
    auto secure = _secure;
    co_await secure->write(userAuthKeyName, QString());
    co_await secure->write(hiveKeyName, hiveKey);
    co_await secure->write(farmIdName, farmId);
    // Comes after the writes, since a plain copy may be the only one until they succeed.
    _purgeAllLegacy();
    _hiveKey = hiveKey;
    _farmId = farmId;
}

QCoro::Task<void> SettingsService::clearSavedSettings()
{
    auto secure = _secure;
    // Every value is tried and the local copies go even when the keyring keeps one; the first
    // failure is passed on afterwards.
    const QStringList keys { userAuthKeyName, hiveKeyName, farmIdName };
    std::exception_ptr failure;
    for (const QString& key : keys) {
        try {
            co_await secure->remove(key);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // A plain copy left behind would be moved back into the secure store by the next load.
    _purgeAllLegacy();
    _hiveKey.reset();
    _farmId.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> SettingsService::_migrateSecureValue(QString key)
{
    auto secure = _secure;
    const auto stored = co_await secure->read(key);
    // A secure value wins over a plain one, which is then purged unread. An empty string counts as
    // missing, so the blank userAuthKey written by _save reads as none.
    if (stored && !stored->isEmpty()) {
        _purgeLegacy(key);
        co_return stored;
    }
    const auto plain = _prefs->getString(key);
    if (plain && !plain->isEmpty()) {
        // Written before the purge: if this throws, the plain value stays and the next load tries
        // again.
        co_await secure->write(key, *plain);
        _purgeLegacy(key);
        co_return plain;
    }
    co_return std::nullopt;
}

void SettingsService::_purgeLegacy(const QString& key)
{
    // Overwritten first, so the plain value is gone from the file even if the removal fails.
    if (_prefs->contains(key)) {
        _prefs->setString(key, QString());
        _prefs->remove(key);
    }
}

void SettingsService::_purgeAllLegacy()
{
    _purgeLegacy(hiveKeyName);
    _purgeLegacy(userAuthKeyName);
    _purgeLegacy(farmIdName);
}
