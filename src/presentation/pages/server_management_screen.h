#pragma once

#include "presentation/controllers/server_management_controller.h"
#include "presentation/pages/server_config_sheets.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class EmptyStateWidget;
class ErrorStateWidget;
class OverlayDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;

namespace server_page {

// The copy rows of the install panel.
using CardCopyRow = host_sheet::CopyField;

// One server's card; renders its controller and runs the chips' hand-offs.
class ServerConfigCard : public QWidget {
    Q_OBJECT

public:
    explicit ServerConfigCard(ServerCardController* card, QWidget* parent = nullptr);
    ServerCardController* controller() const { return _card; }
    // The chip with this label, or nullptr.
    QAbstractButton* chip(const QString& label) const;
    QString statusText() const;
    QString summaryText() const;

    QCoro::Task<void> runChip(QString label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _render();
    void _openProgress();
    void _closeProgress();
    QCoro::Task<void> _editVisibility();
    QCoro::Task<void> _editPricing();
    QCoro::Task<void> _editMrl();
    QCoro::Task<void> _editBackgroundJob();
    // The auto-pricing, overclock and balance-lock dialogs: each reads the detail, then answers
    // whether the card should reload.
    using HostDialog = QCoro::Task<std::optional<bool>> (*)(
        QWidget*, HostServerConfig, std::shared_ptr<ServerManagementRepository>);
    QCoro::Task<void> _editWithDialog(HostDialog dialog);
    QCoro::Task<void> _editExtras();
    QCoro::Task<void> _editActions();

    QPointer<ServerCardController> _card;
    QWidget* _body = nullptr;
    QHash<QString, QAbstractButton*> _chips;
    QLabel* _status = nullptr;
    QLabel* _summary = nullptr;
    QPointer<OverlayDialog> _progress;
};

} // namespace server_page

// The host's own machines, one card each, with the sheets that change them.
class ServerManagementScreen : public QWidget {
    Q_OBJECT

public:
    // Without a repository the page builds one over the shared client when first shown.
    explicit ServerManagementScreen(
        std::shared_ptr<ServerManagementRepository> repo = nullptr, QWidget* parent = nullptr);
    ~ServerManagementScreen() override;

    ServerManagementController* controller() const { return _controller; }
    QList<server_page::ServerConfigCard*> cards() const;
    QPushButton* refreshButton() const { return _refresh; }
    QPushButton* addServerButton() const { return _add; }
    QToolButton* backButton() const { return _back; }
    // Shown over the list when rows of the service's list could not be read.
    QWidget* partialBanner() const { return _banner; }
    // "loading", "error", "empty" or "list".
    QString shownState() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _render();
    void _renderCards();
    QCoro::Task<void> _addServer();

    std::shared_ptr<ServerManagementRepository> _repo;
    ServerManagementController* _controller = nullptr;
    bool _started = false;
    QToolButton* _back;
    QPushButton* _add;
    QPushButton* _refresh;
    QStackedWidget* _stack;
    QWidget* _spinnerPage;
    QWidget* _errorPage;
    ErrorStateWidget* _error = nullptr;
    EmptyStateWidget* _empty;
    QWidget* _listPage;
    QWidget* _banner;
    QVBoxLayout* _list;
    QHash<ServerCardController*, QPointer<server_page::ServerConfigCard>> _cards;
};
