#pragma once

#include "core/utils/clipboard_secret_guard.h"
#include "domain/entities/api_key.h"
#include "presentation/controllers/key_list_controller.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

class ApiKeysRepositoryImpl;

// The API-key page's state and steps: load, create, copy the new key and revoke. A new key's
// full text is held only by the create step while its dialog is open, by the clipboard and by
// the clipboard guard; never by this state. The page opens the dialogs through hand-offs.
class ApiKeysController : public KeyListControllerOf<ApiKey> {
    Q_OBJECT

public:
    // Shows the new key and finishes when its dialog is closed.
    using ShowSecret = std::function<QCoro::Task<void>(QString)>;

    // Null arguments mean a repository over the registry's client, built on first use, and the
    // application's clipboard guard.
    explicit ApiKeysController(std::shared_ptr<ApiKeysRepositoryImpl> repository = nullptr,
        std::shared_ptr<ClipboardSecretGuard> clipboard = nullptr, QObject* parent = nullptr);
    ~ApiKeysController() override;

    // The guard that takes a copied key off the clipboard again; it lives as long as the
    // application, so the clearing still happens after the page has closed.
    static std::shared_ptr<ClipboardSecretGuard> applicationClipboardGuard();

    // Revoking is how this list removes a key.
    void setConfirmRevoke(ConfirmRemove confirm) { setConfirmRemove(std::move(confirm)); }
    void setShowSecret(ShowSecret show) { _showSecret = std::move(show); }

    const ClipboardSecretGuard& clipboardGuard() const { return *_clipboard; }

    QCoro::Task<void> _createKey();
    // Puts the new key on the clipboard and (re)starts the 30-second clearing.
    void _copySecret(const QString& key);
    void _clearClipboardIfPending();
    QCoro::Task<void> _confirmRevokeKey(ApiKey key) { return _confirmRemoveKey(std::move(key)); }
    QCoro::Task<void> _revokeKey(ApiKey key) { return _removeKey(std::move(key)); }
    QCoro::Task<void> _removeKey(ApiKey key) override;

protected:
    QCoro::Task<Listed> fetchKeys() override;

private:
    std::shared_ptr<ApiKeysRepositoryImpl> repository();

    std::shared_ptr<ApiKeysRepositoryImpl> _repository;
    std::shared_ptr<ClipboardSecretGuard> _clipboard;
    ShowSecret _showSecret;
};
