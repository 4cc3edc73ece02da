#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/oc_profile_entity.h"
#include "presentation/controllers/host_dialogs_logic.h"
#include "presentation/kit/snack_message.h"
#include "presentation/widgets/host/oc_profile_editor.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ServerManagementRepository;

namespace host_sheet {
class ButtonSpinner;
}

// One listed profile: title with the "Active" pill and a delete button, prices and GPU lines.
class OcProfileCard : public QFrame {
    Q_OBJECT

public:
    OcProfileCard(const OcProfile& profile, bool active, QWidget* parent = nullptr);

    bool isActive() const { return _active; }
    QToolButton* deleteButton() const { return _delete; }
    QString priceText() const;
    QStringList gpuTexts() const;

Q_SIGNALS:
    void opened();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _active;
    QLabel* _prices;
    QList<QLabel*> _gpuLines;
    QToolButton* _delete;
};

// A server's overclock profiles: list, add, edit, delete, stock overclock, and switching
// overclocking on.
class OcProfilesDialog : public QWidget {
    Q_OBJECT

public:
    OcProfilesDialog(HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo,
        QWidget* parent = nullptr);

    // "loading", "error", "disabled", "initializing" or "list".
    QString bodyState() const;
    QString headerText() const;
    QString errorText() const { return _error.value_or(QString()); }
    QString countText() const;
    QString driverText() const;
    bool busy() const { return _busy; }
    bool changed() const { return _changed; }
    QList<OcProfileCard*> profileCards() const;
    QPushButton* addButton() const { return _add; }
    QPushButton* stockButton() const { return _stock; }
    QToolButton* closeButton() const { return _close; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* enableButton() const { return _enable; }

    QCoro::Task<void> load();
    QCoro::Task<void> openEditor(bool editStock = false, std::optional<OcProfile> existing = {});
    QCoro::Task<void> deleteProfile(OcProfile profile);
    QCoro::Task<void> enableOc();

Q_SIGNALS:
    // A reply was lost and the dialog reads the service again: the card's copy may be out of
    // date.
    void rereading();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // After a lost reply: the list (and with `withDetail` the server's detail first) read again,
    // then what may have happened.
    QCoro::Task<void> _rereadAfter(QString mayHave, bool withDetail);
    bool _shown() const;
    void _render();
    void _renderProfiles();
    void _toast(const QString& text, SnackBarKind kind = SnackBarKind::Error);

    HostServerConfig _server;
    std::shared_ptr<ServerManagementRepository> _repo;
    bool _started = false;
    bool _loading = true;
    std::optional<QString> _error;
    bool _busy = false;
    bool _changed = false;
    QList<OcProfile> _profiles;
    QList<OcGpuRange> _ocGpus;
    std::optional<OcProfile> _stockOverride;

    class ElidedLabel* _headerTitle;
    QToolButton* _close;
    QStackedWidget* _body;
    QLabel* _errorMessage;
    QPushButton* _retry;
    QPushButton* _enable;
    QWidget* _disabledView;
    QWidget* _listView;
    QLabel* _driverStatus;
    QLabel* _driverDetail;
    QWidget* _driverBox;
    QLabel* _count;
    QVBoxLayout* _cards;
    QLabel* _empty;
    QPushButton* _add;
    QPushButton* _stock;
    QWidget* _listOverlay;
    QWidget* _enableOverlay;
};

// True or false from the close button (whether anything changed), true once overclocking was
// switched on, nothing when dismissed by a tap outside; true however it closes once a lost reply
// made it read the service again.
QCoro::Task<std::optional<bool>> showOcProfilesDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo);
