#pragma once

#include "domain/entities/host_server_config_entity.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

class ButtonSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class ServerManagementRepository;
class ToggleSwitch;

namespace autoprice {

inline constexpr double onDemandMin = 1.2;
inline constexpr double spotMin = 1.05;
inline constexpr double multiplierMax = 200;

// Whole numbers without decimals, others with two, trailing zeros cut.
QString fmt(double value);
// The server's multiplier when above 0, else the minimum.
QString initialText(double multiplier, double minimum);
// The multiplier, or the message naming `label`.
std::variant<double, QString> parseMultiplier(
    const QString& text, const QString& label, double minimum);
QString friendlyError(const std::exception_ptr& failure);

} // namespace autoprice

// Switches the service's automated pricing of one machine and sets its two multipliers.
class AutoPriceSheet : public QWidget {
    Q_OBJECT

public:
    AutoPriceSheet(HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo,
        QWidget* parent = nullptr);

    ToggleSwitch* enabledSwitch() const { return _switch; }
    QLineEdit* onDemandField() const { return _onDemand; }
    QLineEdit* spotField() const { return _spot; }
    QPushButton* saveButton() const { return _save; }
    // The shown error; empty when none.
    QString errorText() const;

    QCoro::Task<void> submit();

Q_SIGNALS:
    // A reply was lost and the detail is being read again: the card's copy may be out of date.
    void rereading();

private:
    // After a lost reply: the settings read again, then what may have happened.
    QCoro::Task<void> _rereadAfter(QString mayHave);
    void _render();

    HostServerConfig _server;
    std::shared_ptr<ServerManagementRepository> _repo;
    bool _enabled;
    bool _saving = false;
    std::optional<QString> _error;
    ToggleSwitch* _switch;
    QLabel* _switchState;
    QWidget* _fields;
    QLineEdit* _onDemand;
    QLineEdit* _spot;
    QLabel* _errorLabel;
    QPushButton* _save;
    ButtonSpinner* _saveSpinner;
};

// True when saved, or once a lost reply made the sheet read the service again; nothing when
// closed otherwise.
QCoro::Task<std::optional<bool>> showAutoPriceDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo);
