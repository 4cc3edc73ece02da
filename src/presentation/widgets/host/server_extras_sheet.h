#pragma once

#include "domain/entities/host_server_config_entity.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class ButtonSpinner;
class QLabel;
class QPushButton;
class QStackedWidget;
class ServerManagementRepository;
class ToggleSwitch;

QString extrasError(const std::exception_ptr& failure);

// One framed switch row; a spinner stands in for the switch while busy.
class ExtrasToggleTile : public QWidget {
    Q_OBJECT

public:
    ExtrasToggleTile(const QString& icon, const QString& title, const QString& subtitle,
        QWidget* parent = nullptr);

    ToggleSwitch* toggle() const { return _switch; }
    void setState(bool value, bool busy);

Q_SIGNALS:
    void changeRequested(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToggleSwitch* _switch;
    QStackedWidget* _end;
};

// VPN and partner switches, sent at once, and the internet speed benchmark of one machine.
class ServerExtrasSheet : public QWidget {
    Q_OBJECT

public:
    ServerExtrasSheet(HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo,
        QWidget* parent = nullptr);

    ExtrasToggleTile* vpnTile() const { return _vpnTile; }
    ExtrasToggleTile* partnerTile() const { return _partnerTile; }
    QPushButton* benchmarkButton() const { return _benchmark; }
    QPushButton* doneButton() const { return _done; }
    bool vpnEnabled() const { return _vpnEnabled; }
    bool partnerEnabled() const { return _partnerEnabled; }
    bool changedAnything() const { return _changed; }

    QCoro::Task<void> toggleVpn(bool value);
    QCoro::Task<void> togglePartner(bool value);
    QCoro::Task<void> runBenchmark();

Q_SIGNALS:
    // A reply was lost and the detail is being read again: the card's copy may be out of date.
    void rereading();

private:
    // After a lost reply: the detail read again, then what may have happened.
    QCoro::Task<void> _rereadAfter(QString mayHave);
    void _render();
    void _showError(const std::exception_ptr& failure);

    HostServerConfig _server;
    std::shared_ptr<ServerManagementRepository> _repo;
    bool _vpnEnabled;
    bool _partnerEnabled;
    bool _benchmarkPending;
    bool _vpnBusy = false;
    bool _partnerBusy = false;
    bool _benchmarkRunning = false;
    bool _changed = false;
    // Detail reads after lost replies under way.
    int _rereads = 0;
    ExtrasToggleTile* _vpnTile;
    ExtrasToggleTile* _partnerTile;
    QLabel* _benchmarkText;
    QPushButton* _benchmark;
    ButtonSpinner* _benchmarkSpinner;
    QPushButton* _done;
};

// `_changed` when left with "Done"; nothing when closed otherwise, unless a lost reply made the
// sheet read the service again (true).
QCoro::Task<std::optional<bool>> showServerExtrasSheet(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo);
