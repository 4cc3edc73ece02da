#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ServerManagementRepository;

class ButtonSpinner;
namespace host_sheet {
class CopyField;
}

struct AddServerDialogOptions {
    // Between two tries of the token poll.
    int pollIntervalMs = 4000;
    // How long a copy field shows its check mark.
    int copiedMs = 1500;
};

// Registers a machine under its name, then waits for its init token by reading the server list
// and shows the install and init commands.
class AddServerDialog : public QWidget {
    Q_OBJECT

public:
    explicit AddServerDialog(std::shared_ptr<ServerManagementRepository> repo,
        AddServerDialogOptions options = {}, QWidget* parent = nullptr);
    ~AddServerDialog() override;

    QLineEdit* nameField() const { return _name; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* createButton() const { return _create; }
    QPushButton* doneButton() const { return _done; }
    QPushButton* retryButton() const { return _retry; }
    QString titleText() const;
    QString errorText() const { return _error.value_or(QString()); }
    bool submitting() const { return _submitting; }
    bool created() const { return _created; }
    bool polling() const { return _polling; }
    bool pollTimedOut() const { return _pollTimedOut; }
    int pollAttempts() const { return _pollAttempts; }
    bool pollTimerActive() const;
    const std::optional<QString>& initToken() const { return _initToken; }
    // The shown copy fields: install command, then init token and init command once known.
    QList<host_sheet::CopyField*> copyFields() const;
    // The shown line of the token area: the waiting text, the time-out text or the init note.
    QString tokenAreaText() const;

    QCoro::Task<void> submit();
    // Cancels the poll, counts from 0 again, tries at once and then on every tick.
    void startTokenPoll();
    // What one tick of the poll timer does.
    void pollTick();
    void stopPolling();

private:
    // After a lost reply: reads the list for `name`, then shows it created or the form again.
    QCoro::Task<void> _settleLostReply(QString mayHave, QString name);
    QCoro::Task<void> _pollForToken();
    bool _shown() const;
    void _close(bool result);
    void _render();
    void _renderToken();

    std::shared_ptr<ServerManagementRepository> _repo;
    AddServerDialogOptions _options;
    bool _submitting = false;
    bool _created = false;
    // A create whose reply was lost: "Cancel" answers true too.
    bool _mayHaveAdded = false;
    // What the created view says when the create's reply was lost.
    QString _createdNotice;
    std::optional<QString> _error;
    QString _createdName;
    std::optional<QString> _initToken;
    QTimer* _pollTimer;
    int _pollAttempts = 0;
    bool _polling = false;
    bool _pollTimedOut = false;

    QLabel* _title;
    QWidget* _form;
    QLineEdit* _name;
    QLabel* _errorLabel;
    QWidget* _success;
    QLabel* _createdLabel;
    host_sheet::CopyField* _install;
    QWidget* _tokenFields = nullptr;
    QWidget* _waiting;
    QWidget* _timedOut;
    QLabel* _initNote;
    QPushButton* _retry;
    QPushButton* _cancel;
    QPushButton* _create;
    ButtonSpinner* _createSpinner;
    QPushButton* _done;
};

// True when left with "Done", false with "Cancel" (true once a create's reply was lost); nothing
// when closed any other way.
QCoro::Task<std::optional<bool>> showAddServerDialog(QWidget* context,
    std::shared_ptr<ServerManagementRepository> repo, AddServerDialogOptions options = {});
