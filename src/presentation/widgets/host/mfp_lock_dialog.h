#pragma once

#include "domain/entities/host_server_config_entity.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ServerManagementRepository;

class ButtonSpinner;

// One machine's balance lock: its state as the detail gave it, locking a whole amount, unlocking
// all and finishing the unlock of the remainder. Closes with true after a success; when a reply
// was lost it says what may have happened and shows the detail read again.
class MfpLockSheet : public QWidget {
    Q_OBJECT

public:
    MfpLockSheet(HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo,
        QWidget* parent = nullptr);

    QLineEdit* amountField() const { return _amountCtrl; }
    QPushButton* lockButton() const { return _lock; }
    QPushButton* unlockAllButton() const { return _unlockAll; }
    // Nullptr when there is no unlocked balance.
    QPushButton* unlockRemainderButton() const
    {
        return _server.mfpLock.unlockedBalance > 0 ? _unlockRemainder : nullptr;
    }
    QString errorText() const { return _error.value_or(QString()); }
    QWidget* errorBanner() const { return _banner; }
    bool busy() const { return _busy; }
    // The state card's rows as "label: value", and those shown in the accent colour or dimmed.
    QStringList stateRows() const;
    QStringList accentRows() const;
    QStringList dimmedRows() const;
    // The pending unlocks as "amount | date"; empty when the card is absent.
    QStringList candidateRows() const;

    // As tall as the whole column, so the sheet grows to it before it scrolls.
    QSize sizeHint() const override;

    QCoro::Task<void> lockAmount();
    QCoro::Task<void> unlockAll();
    QCoro::Task<void> unlockRemainder();

Q_SIGNALS:
    // A reply was lost and the detail is being read again: the card's copy may be out of date.
    void rereading();

private:
    QCoro::Task<void> _rereadAfter(QString mayHave);
    void _buildState();
    QCoro::Task<void> _run(std::function<QCoro::Task<void>(ServerManagementRepository&)> call);
    bool _shown() const;
    void _render();

    HostServerConfig _server;
    std::shared_ptr<ServerManagementRepository> _repo;
    bool _busy = false;
    std::optional<QString> _error;
    // The banner's text is a may-have notice rather than a failure.
    bool _errorIsNotice = false;
    QColor _bannerTone;
    QList<std::pair<QLabel*, QLabel*>> _rows;
    QStringList _accent;
    QStringList _dimmed;
    QStringList _candidates;
    QLineEdit* _amountCtrl;
    QPushButton* _lock;
    ButtonSpinner* _lockSpinner;
    QPushButton* _unlockAll;
    QPushButton* _unlockRemainder;
    QWidget* _remainderNote = nullptr;
    QWidget* _stateArea = nullptr;
    QVBoxLayout* _stateLayout = nullptr;
    QWidget* _body;
    QWidget* _banner;
    QLabel* _bannerIcon;
    QLabel* _bannerText;
};

// True after a lock or unlock succeeded; nothing when dismissed.
QCoro::Task<std::optional<bool>> showMfpLockDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo);
