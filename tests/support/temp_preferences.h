/*
 * Swaps the process-wide preferences and secure store for throwaway ones while a TempStores lives,
 * and sets both to null afterwards.
 */
#pragma once

#include "platform/preferences_store.h"
#include "platform/secure_store.h"

#include <QTemporaryDir>

#include <memory>

// A fresh preferences file and in-memory secure store, installed as the process-wide ones.
struct TempStores {
    // Declared first: prefs takes its path from it, and reverse destruction releases prefs before
    // the folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> prefs;
    std::shared_ptr<MemorySecureStore> secure;

    TempStores()
        : prefs(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json"))))
        , secure(std::make_shared<MemorySecureStore>())
    {
        PreferencesStore::setShared(prefs);
        SecureStore::setShared(secure);
    }
    ~TempStores()
    {
        PreferencesStore::setShared(nullptr);
        SecureStore::setShared(nullptr);
    }
};
