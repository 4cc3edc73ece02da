#pragma once

#include "core/utils/clipboard_secret_guard.h"
#include "presentation/controllers/settings_controller.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class OverlayDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class ToggleSwitch;
class ProgressRing;

namespace settings_detail {
class ActionRow;
class FormDialog;
class GatedSwitch;
class InfoTile;
class MfaBadge;
class SettingsNavTile;
} // namespace settings_detail

// The Settings tab: account facts, HiveOS credentials, security (passcode lock, two-factor
// sign-in, password), account pages, notification switches, sign-out and reset. Built once with
// the home view and kept alive while hidden; every late result is dropped once it is gone. The
// loads, requests and stores are the controller's; the page draws its state and opens the dialogs.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    using Services = SettingsController::Services;
    // Ends the session through the sign-in state holder.
    using SignOut = std::function<QCoro::Task<void>()>;

    static const QString versionLabel;

    explicit SettingsPage(QWidget* parent = nullptr);
    explicit SettingsPage(Services services,
        ClipboardSecretGuard::TimerFactory clipboardTimers = {}, QWidget* parent = nullptr);
    ~SettingsPage() override;

    void setSignOut(SignOut signOut) { _signOut = std::move(signOut); }

    SettingsController* controller() const { return _controller; }

    // The page's state as last rendered.
    bool isAppLockEnabled() const { return _controller->isAppLockEnabled(); }
    std::optional<bool> mfaActive() const { return _controller->mfaActive(); }
    bool isLoading2fa() const { return _controller->isLoading2fa(); }
    bool isLoadingAccount() const { return _controller->isLoadingAccount(); }
    std::optional<QString> userId() const { return _controller->userId(); }
    qint64 unreadMessages() const { return _controller->unreadMessages(); }
    const ClipboardSecretGuard& clipboardGuard() const { return *_clipboard; }
    // Whether the cards stand in two columns.
    bool showsTwoColumns() const;

    static QString _map2faError(std::optional<QString> code)
    {
        return SettingsController::_map2faError(std::move(code));
    }
    static QString _extractSecretFromOtpauth(const QString& otpauth)
    {
        return SettingsController::_extractSecretFromOtpauth(otpauth);
    }
    // The glyph for a notification table's icon name.
    static QString _getNotifIcon(const QString& iconName);
    // A balance with exactly `decimals` digits after the point, cut toward zero.
    static QString formatAmount(double value, int decimals);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Building.
    QWidget* buildHeader();
    QWidget* buildAccountCard();
    QWidget* buildHiveCard();
    QWidget* buildSecurityCard();
    QWidget* buildAccessCard();
    QWidget* buildNotificationCard();
    QWidget* buildFooter();
    void initState();
    void render();
    void push(QWidget* page);

    // Plain actions.
    QCoro::Task<void> _openChangePasswordDialog();
    void _showSnackBar(const QString& message, const QColor& color);
    void showSnack(const SettingsSnack& message);
    void _openMessages();
    void _openAbout();

    // The two-factor secret on the clipboard, cleared after a while.
    void _copySecretToClipboard(const QString& secret);
    void _clearClipboardIfPending();
    void _cancelClipboardClear();
    // Ends the session through the seam, or the sign-in state holder of the root view.
    void endSession();

    SettingsController* _controller;
    SignOut _signOut;
    std::unique_ptr<ClipboardSecretGuard> _clipboard;

    QScrollArea* _scroll = nullptr;
    QWidget* _cardBlock = nullptr;
    bool _shownBefore = false;
    // Account card.
    settings_detail::InfoTile* _userIdTile = nullptr;
    ProgressRing* _accountRing = nullptr;
    settings_detail::InfoTile* _btcTile = nullptr;
    settings_detail::InfoTile* _mexalTile = nullptr;
    settings_detail::InfoTile* _usdTile = nullptr;
    QWidget* _balanceNotLoaded = nullptr;
    // HiveOS card.
    QLineEdit* _hiveKeyController = nullptr;
    QLineEdit* _farmIdController = nullptr;
    // Security card.
    settings_detail::GatedSwitch* _appLockSwitch = nullptr;
    QWidget* _appLockNote = nullptr;
    settings_detail::ActionRow* _twoFactorRow = nullptr;
    ProgressRing* _twoFactorRing = nullptr;
    settings_detail::MfaBadge* _mfaBadge = nullptr;
    // Account & Access card.
    settings_detail::SettingsNavTile* _messagesTile = nullptr;
    // Notification card: one switch and its glyph and label per table row.
    struct NotificationRow {
        QString key;
        QString icon;
        QLabel* glyph;
        QLabel* label;
        ToggleSwitch* toggle;
    };
    QList<NotificationRow> _notificationRows;
};
