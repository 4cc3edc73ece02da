#pragma once

#include "domain/entities/ssh_key.h"
#include "presentation/controllers/key_list_controller.h"

#include <QString>

#include <QCoroTask>

#include <memory>

class SshKeysRepositoryImpl;

// The SSH-key page's state and steps: load, add, copy and remove. It opens no dialog itself; the
// page answers the removal question through a hand-off.
class SshKeysController : public KeyListControllerOf<SshKey> {
    Q_OBJECT

public:
    // Null means a repository over the registry's client, built on first use.
    explicit SshKeysController(
        std::shared_ptr<SshKeysRepositoryImpl> repository = nullptr, QObject* parent = nullptr);
    ~SshKeysController() override;

    // Checks `input`, sends it trimmed, and on success asks the page to clear its input.
    QCoro::Task<void> _addKey(QString input);
    void _copyKey(const SshKey& key);
    QCoro::Task<void> _removeKey(SshKey key) override;

Q_SIGNALS:
    void inputCleared();

protected:
    QCoro::Task<Listed> fetchKeys() override;

private:
    std::shared_ptr<SshKeysRepositoryImpl> repository();

    std::shared_ptr<SshKeysRepositoryImpl> _repository;
};
