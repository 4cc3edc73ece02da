#pragma once

#include "domain/entities/ssh_key.h"
#include "presentation/kit/snack_bar.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class SshKeysRepositoryImpl;

// The SSH-key page's state and steps: load, add, copy and remove. It opens no dialog itself; the
// page answers the removal question through a hand-off.
class SshKeysController : public QObject {
    Q_OBJECT

public:
    // Answers true when the user confirmed removing the key.
    using ConfirmRemove = std::function<QCoro::Task<bool>(SshKey)>;

    // Null means a repository over the registry's client, built on first use.
    explicit SshKeysController(
        std::shared_ptr<SshKeysRepositoryImpl> repository = nullptr, QObject* parent = nullptr);
    ~SshKeysController() override;

    void setConfirmRemove(ConfirmRemove confirm) { _confirmRemove = std::move(confirm); }

    const QList<SshKey>& keys() const { return _keys; }
    int limit() const { return _limit; }
    bool isLoading() const { return _isLoading; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& error() const { return _error; }
    bool canAddMore() const { return _keys.size() < _limit; }

    QCoro::Task<void> _loadKeys();
    // Checks `input`, sends it trimmed, and on success asks the page to clear its input.
    QCoro::Task<void> _addKey(QString input);
    void _copyKey(const SshKey& key);
    QCoro::Task<void> _confirmRemoveKey(SshKey key);
    QCoro::Task<void> _removeKey(SshKey key);

Q_SIGNALS:
    void changed();
    void snack(const QString& text, SnackBarKind kind);
    void inputCleared();

private:
    std::shared_ptr<SshKeysRepositoryImpl> repository();
    void setBusy(bool busy);

    std::shared_ptr<SshKeysRepositoryImpl> _repository;
    ConfirmRemove _confirmRemove;
    QList<SshKey> _keys;
    int _limit = 3;
    bool _isLoading = true;
    bool _isBusy = false;
    std::optional<QString> _error;
    // Only the newest load may change the state.
    quint64 _loadGeneration = 0;
};
