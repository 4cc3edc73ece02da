#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;
class SettingsController;

// The settings dialogs: two-factor sign-in, the passcode lock and the reset question. Each opens
// over `host`, hands its form to the controller's submit and resolves once it has closed; none
// needs the page that asked for it.
namespace settings_detail {

// `copySecret` puts the secret on the clipboard when asked; `closed` runs once the dialog has
// closed, unless `host` is gone by then.
QCoro::Task<void> openEnable2faDialog(QWidget* host, SettingsController* controller, QString secret,
    std::function<void(const QString&)> copySecret, std::function<void()> closed);
QCoro::Task<void> openDisable2faDialog(QWidget* host, SettingsController* controller);
QCoro::Task<void> openSetPasscodeDialog(QWidget* host, SettingsController* controller);
QCoro::Task<void> openDisableAppLockDialog(QWidget* host, SettingsController* controller);
// True only when the user chose "Reset".
QCoro::Task<bool> askToResetSettings(QWidget* host);

} // namespace settings_detail
