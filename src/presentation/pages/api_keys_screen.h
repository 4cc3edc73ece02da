#pragma once

#include "core/utils/clipboard_secret_guard.h"
#include "presentation/kit/wrapping_text.h"
#include "presentation/pages/key_list_page.h"

#include <QCoroTask>

#include <memory>

class ApiKeysController;
class ApiKeysRepositoryImpl;
class QLabel;
class QPushButton;
struct ApiKey;
namespace account_keys {
class BusyButton;
} // namespace account_keys

// The body of the new-key dialog: the one time the full key is shown.
class NewApiKeyDialog : public QWidget {
    Q_OBJECT

public:
    explicit NewApiKeyDialog(const QString& key, QWidget* parent = nullptr);

    WrappingText* keyLabel() const { return _key; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* doneButton() const { return _done; }

Q_SIGNALS:
    void copyRequested(const QString& key);
    void doneRequested();

private:
    WrappingText* _key;
    QPushButton* _copy;
    QPushButton* _done;
};

// The account's API keys: listed masked, created (the new key shown once), revoked. Pushed by the
// settings page.
class ApiKeysScreen : public KeyListPage {
    Q_OBJECT

public:
    explicit ApiKeysScreen(QWidget* parent = nullptr);
    // For tests: the repository and clipboard guard to use in place of the application's.
    ApiKeysScreen(std::shared_ptr<ApiKeysRepositoryImpl> repository,
        std::shared_ptr<ClipboardSecretGuard> clipboard, QWidget* parent = nullptr);
    ~ApiKeysScreen() override;

    ApiKeysController* controller() const { return _controller; }
    account_keys::BusyButton* createButton() const { return _createButton; }

protected:
    void renderCards(bool busy) override;
    void renderAddControls(bool canAdd, bool busy) override;

private:
    QCoro::Task<bool> confirmRevoke(ApiKey key);
    QCoro::Task<void> showSecretDialog(QString key);

    ApiKeysController* _controller;
    account_keys::BusyButton* _createButton;
};
