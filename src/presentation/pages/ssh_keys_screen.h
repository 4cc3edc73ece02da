#pragma once

#include "presentation/pages/key_list_page.h"

#include <QCoroTask>

#include <memory>

class QPlainTextEdit;
class SshKeysController;
class SshKeysRepositoryImpl;
struct SshKey;
namespace account_keys {
class BusyButton;
} // namespace account_keys

// The account's SSH public keys: listed, added after a check on the device, copied and removed.
// Pushed by the settings page; the keys are read afresh on every visit.
class SshKeysScreen : public KeyListPage {
    Q_OBJECT

public:
    explicit SshKeysScreen(QWidget* parent = nullptr);
    // For tests: the repository to use in place of one over the registry's client.
    explicit SshKeysScreen(
        std::shared_ptr<SshKeysRepositoryImpl> repository, QWidget* parent = nullptr);
    ~SshKeysScreen() override;

    SshKeysController* controller() const { return _controller; }
    QPlainTextEdit* keyInput() const { return _keyController; }
    account_keys::BusyButton* addButton() const { return _addButton; }
    QWidget* addSection() const { return _addSection; }

protected:
    void renderCards(bool busy) override;
    void renderAddControls(bool canAdd, bool busy) override;

private:
    QCoro::Task<bool> confirmRemove(SshKey key);

    SshKeysController* _controller;
    QWidget* _addSection;
    QPlainTextEdit* _keyController;
    account_keys::BusyButton* _addButton;
};
