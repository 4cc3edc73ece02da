/*
 * Declares the table of notification kinds with their defaults, and the service that reads and
 * stores the user's choice for each. The table drives both the defaults and the bulk switches, so
 * a kind added there takes part in all of them.
 */
#pragma once

#include <QCoroTask>
#include <QString>

#include <array>
#include <memory>

class PreferencesStore;

struct NotificationPreferenceType {
    // Part of the storage key and matched against the keys the notification service asks for;
    // renaming one leaves the user's stored choice behind.
    const char* key;
    const char* label;
    const char* icon;
    // Applies only while the user has stored no choice.
    bool defaultVal;
};

inline constexpr std::array<NotificationPreferenceType, 7> notificationPreferenceTypes { {
    { "order_deployed", "Order Deployed", "check_circle", true },
    { "order_failed", "Order Failed", "error", true },
    { "order_completed", "Order Completed", "task_alt", true },
    { "order_paused", "Order Paused", "pause_circle", true },
    { "order_expiring", "Order Expiring Soon", "timer", true },
    { "server_online", "Server Online", "cloud_done", true },
    { "general_info", "General Info", "info", false },
} };

// Which kinds of order notes the user wants, one boolean per kind in the preferences store.
class NotificationPreferencesService {
public:
    explicit NotificationPreferencesService(std::shared_ptr<PreferencesStore> prefs);

    static QString storageKey(const QString& key);

    bool isEnabled(const QString& key) const;
    QCoro::Task<void> setEnabled(QString key, bool enabled);
    QCoro::Task<void> enableAll();
    QCoro::Task<void> disableAll();

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
