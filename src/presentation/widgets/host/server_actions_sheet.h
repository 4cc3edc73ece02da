#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "presentation/controllers/server_management_controller.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class ServerManagementRepository;

namespace server_actions {

enum class RenameCheck { invalid, unchanged, send };
// The pattern first, so a name with a space is refused even when unchanged.
RenameCheck checkRename(const QString& text, const QString& currentName);
inline const QString renameMessage
    = QStringLiteral("Use letters, numbers, underscores and hyphens only (no spaces).");
// Not initialised, or hidden and not rented.
bool removable(const HostServerConfig& server);
QString mapError(const std::exception_ptr& failure);

} // namespace server_actions

// Rename, reboot and remove of one machine; closes with what happened.
class ServerActionsSheet : public QWidget {
    Q_OBJECT

public:
    ServerActionsSheet(HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo,
        QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _name; }
    QPushButton* saveNameButton() const { return _saveName; }
    QPushButton* rebootButton() const { return _reboot; }
    QPushButton* removeButton() const { return _remove; }
    QString nameError() const { return _nameError.value_or(QString()); }
    QString errorText() const { return _error.value_or(QString()); }
    bool busy() const { return _busy; }

    QCoro::Task<void> rename();
    QCoro::Task<void> reboot();
    QCoro::Task<void> remove();

private:
    using Request = std::function<QCoro::Task<void>(ServerManagementRepository&)>;
    QCoro::Task<void> _run(Request request, ServerActionOutcome outcome);
    void _close(ServerActionOutcome outcome);
    void _render();

    HostServerConfig _server;
    std::shared_ptr<ServerManagementRepository> _repo;
    bool _busy = false;
    std::optional<QString> _nameError;
    std::optional<QString> _error;
    QLineEdit* _name;
    QLabel* _nameErrorLabel;
    QPushButton* _saveName;
    QPushButton* _reboot;
    QPushButton* _remove;
    QLabel* _errorLabel;
    QList<QWidget*> _spinners;
};

// The outcome the sheet closed with; `none` when closed otherwise.
QCoro::Task<ServerActionEnd> showServerActionsSheet(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo);
