/*
 * Stores one boolean per notification kind under a prefixed key and answers from the stored
 * choice, then the table's default, then true.
 */
#include "infrastructure/services/notification_preferences_service.h"

#include "platform/preferences_store.h"

NotificationPreferencesService::NotificationPreferencesService(
    std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QString NotificationPreferencesService::storageKey(const QString& key)
{
    return QStringLiteral("notif_pref_") + key;
}

// With nothing stored, "general_info" gives false from the table, while a key the table lacks
// gives true.
bool NotificationPreferencesService::isEnabled(const QString& key) const
{
    if (const auto stored = _prefs->getBool(storageKey(key)))
        return *stored;
    for (const auto& type : notificationPreferenceTypes) {
        if (key == QLatin1String(type.key))
            return type.defaultVal;
    }
    return true;
}

QCoro::Task<void> NotificationPreferencesService::setEnabled(QString key, bool enabled)
{
    _prefs->setBool(storageKey(key), enabled);
    co_return;
}

QCoro::Task<void> NotificationPreferencesService::enableAll()
{
    for (const auto& type : notificationPreferenceTypes)
        co_await setEnabled(QString::fromLatin1(type.key), true);
}

QCoro::Task<void> NotificationPreferencesService::disableAll()
{
    // Covers the table's kinds only, so a key outside it keeps its stored value or the fallback of
    // true.
    for (const auto& type : notificationPreferenceTypes)
        co_await setEnabled(QString::fromLatin1(type.key), false);
}
