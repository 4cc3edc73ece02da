#pragma once

#include "core/utils/clipboard_secret_guard.h"
#include "domain/entities/api_key.h"
#include "presentation/kit/snack_bar.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiKeysRepositoryImpl;

// The API-key page's state and steps: load, create, copy the new key and revoke. A new key's
// full text is held only by the create step while its dialog is open, by the clipboard and by
// the clipboard guard; never by this state. The page opens the dialogs through hand-offs.
class ApiKeysController : public QObject {
    Q_OBJECT

public:
    // Answers true when the user confirmed revoking the key.
    using ConfirmRevoke = std::function<QCoro::Task<bool>(ApiKey)>;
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

    void setConfirmRevoke(ConfirmRevoke confirm) { _confirmRevoke = std::move(confirm); }
    void setShowSecret(ShowSecret show) { _showSecret = std::move(show); }

    const QList<ApiKey>& keys() const { return _keys; }
    int limit() const { return _limit; }
    bool isLoading() const { return _isLoading; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& error() const { return _error; }
    bool canAddMore() const { return _keys.size() < _limit; }
    const ClipboardSecretGuard& clipboardGuard() const { return *_clipboard; }

    QCoro::Task<void> _loadKeys();
    QCoro::Task<void> _createKey();
    // Puts the new key on the clipboard and (re)starts the 30-second clearing.
    void _copySecret(const QString& key);
    void _clearClipboardIfPending();
    QCoro::Task<void> _confirmRevokeKey(ApiKey key);
    QCoro::Task<void> _revokeKey(ApiKey key);

Q_SIGNALS:
    void changed();
    void snack(const QString& text, SnackBarKind kind);

private:
    std::shared_ptr<ApiKeysRepositoryImpl> repository();
    void setBusy(bool busy);

    std::shared_ptr<ApiKeysRepositoryImpl> _repository;
    std::shared_ptr<ClipboardSecretGuard> _clipboard;
    ConfirmRevoke _confirmRevoke;
    ShowSecret _showSecret;
    QList<ApiKey> _keys;
    int _limit = 3;
    bool _isLoading = true;
    bool _isBusy = false;
    std::optional<QString> _error;
    quint64 _loadGeneration = 0;
};
