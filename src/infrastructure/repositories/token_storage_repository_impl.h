#pragma once

#include "domain/repositories/token_storage_repository.h"

#include <QStringList>

#include <memory>

class PreferencesStore;
class SecureStore;

// The token in the secure store under "auth_token"; a plain copy left by older versions under a
// legacy preferences key is moved there and destroyed.
class TokenStorageRepositoryImpl final : public TokenStorageRepository {
public:
    static constexpr const char* secureKey = "auth_token";
    static QStringList legacyKeys();

    // `secure` defaults to the process-wide secure store.
    explicit TokenStorageRepositoryImpl(
        std::shared_ptr<PreferencesStore> prefs, std::shared_ptr<SecureStore> secure = nullptr);

    QCoro::Task<std::optional<QString>> getToken() override;
    QCoro::Task<void> saveToken(QString token) override;
    QCoro::Task<void> deleteToken() override;

    // Start-up: move a legacy plain token into the secure store (a secure token wins), then purge.
    QCoro::Task<void> migrateAndClearLegacy();

private:
    std::optional<QString> _readLegacy() const;
    QCoro::Task<void> _purgeAllLegacy();

    std::shared_ptr<PreferencesStore> _prefs;
    std::shared_ptr<SecureStore> _secure;
};

// The same operations over the process-wide stores, opened afresh on every call.
class DeferredTokenStorage final : public TokenStorageRepository {
public:
    QCoro::Task<std::optional<QString>> getToken() override;
    QCoro::Task<void> saveToken(QString token) override;
    QCoro::Task<void> deleteToken() override;
};
