#pragma once

#include "presentation/widgets/pending_page.h"

#include <QCoroTask>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ProgressRing;
class SshKeysController;
class SshKeysRepositoryImpl;
struct SshKey;
namespace account_keys {
class BusyButton;
class KeyCard;
class KeyListErrorState;
class KeyListHeading;
} // namespace account_keys

// The account's SSH public keys: listed, added after a check on the device, copied and removed.
// Pushed by the settings page; the keys are read afresh on every visit.
class SshKeysScreen : public PendingPage {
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
    QLabel* limitNotice() const { return _limitNotice; }
    QWidget* addSection() const { return _addSection; }
    QList<account_keys::KeyCard*> cards() const;
    account_keys::KeyListErrorState* errorState() const { return _errorState; }
    QStackedWidget* body() const { return _body; }

private:
    void render();
    QCoro::Task<bool> confirmRemove(SshKey key);

    SshKeysController* _controller;
    QStackedWidget* _body;
    ProgressRing* _ring;
    account_keys::KeyListErrorState* _errorState;
    QScrollArea* _scroll;
    account_keys::KeyListHeading* _heading;
    QVBoxLayout* _cardColumn;
    QWidget* _addSection;
    QPlainTextEdit* _keyController;
    account_keys::BusyButton* _addButton;
    QLabel* _limitNotice;
};
