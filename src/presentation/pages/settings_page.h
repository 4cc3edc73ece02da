#pragma once

#include "core/utils/clipboard_secret_guard.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppLockService;
class DioClient;
class NotificationPreferencesService;
class OverlayDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class RentRepository;
class SettingsService;
class ToggleSwitch;
class WorkersRepository;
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
// the home view and kept alive while hidden; every late result is dropped once it is gone.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<SettingsService> settings;
        std::shared_ptr<WorkersRepository> workers;
        std::shared_ptr<RentRepository> rent;
        std::shared_ptr<AppLockService> appLock;
        std::shared_ptr<NotificationPreferencesService> notificationPrefs;
        std::shared_ptr<DioClient> dio;

        // The registered services. A page built without them (the shell's own views in tests)
        // leaves the parts that need a missing one empty.
        static Services fromRegistry();
    };
    // Ends the session through the sign-in state holder.
    using SignOut = std::function<QCoro::Task<void>()>;

    static const QString versionLabel;

    explicit SettingsPage(QWidget* parent = nullptr);
    explicit SettingsPage(Services services,
        ClipboardSecretGuard::TimerFactory clipboardTimers = {}, QWidget* parent = nullptr);
    ~SettingsPage() override;

    void setSignOut(SignOut signOut) { _signOut = std::move(signOut); }

    // The page's state as last rendered.
    bool isAppLockEnabled() const { return _appLockEnabled; }
    std::optional<bool> mfaActive() const { return _mfaActive; }
    bool isLoading2fa() const { return _loading2fa; }
    bool isLoadingAccount() const { return _loadingAccount; }
    std::optional<QString> userId() const { return _userId; }
    qint64 unreadMessages() const { return _unreadMessages; }
    const ClipboardSecretGuard& clipboardGuard() const { return *_clipboard; }
    // Whether the cards stand in two columns.
    bool showsTwoColumns() const;

    // The sentence for a two-factor error code.
    static QString _map2faError(std::optional<QString> code);
    // The first run of base32 symbols after "secret=" (any case); empty without one.
    static QString _extractSecretFromOtpauth(const QString& otpauth);
    // The glyph for a notification table's icon name.
    static QString _getNotifIcon(const QString& iconName);
    // `value` with exactly `decimals` digits after the point.
    static QString formatAmount(double value, int decimals);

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

    // Loads and plain actions.
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _fetchAccountInfo();
    QCoro::Task<void> _fetchUnreadMessageCount();
    QCoro::Task<void> _saveSettings();
    QCoro::Task<void> _openChangePasswordDialog();
    QCoro::Task<void> _setNotification(QString key, bool enabled);
    QCoro::Task<void> _setAllNotifications(bool enabled);
    void _showSnackBar(const QString& message, const QColor& color);
    void _openMessages();
    void _openAbout();

    // Two-factor sign-in.
    QCoro::Task<void> _fetch2faStatus();
    QCoro::Task<void> _open2faModal();
    QCoro::Task<void> _showEnable2faDialog();
    QCoro::Task<void> _showDisable2faDialog();
    QCoro::Task<void> _submit2faCode(
        QPointer<settings_detail::FormDialog> form, QPointer<OverlayDialog> dialog, bool enabling);
    QCoro::Task<void> _openSecurityWeb();
    void _copySecretToClipboard(const QString& secret);
    void _clearClipboardIfPending();
    void _cancelClipboardClear();

    // Passcode lock.
    QCoro::Task<void> _onAppLockToggle(bool enabled);
    QCoro::Task<void> _showSetPasscodeDialog();
    QCoro::Task<void> _showDisableAppLockDialog();
    QCoro::Task<void> _submitSetPasscode(
        QPointer<settings_detail::FormDialog> form, QPointer<OverlayDialog> dialog);
    QCoro::Task<void> _submitDisableAppLock(
        QPointer<settings_detail::FormDialog> form, QPointer<OverlayDialog> dialog);

    // Sign-out and reset.
    void _logout();
    QCoro::Task<void> _resetAllSettings();

    Services _services;
    SignOut _signOut;
    std::unique_ptr<ClipboardSecretGuard> _clipboard;

    bool _appLockEnabled = false;
    std::optional<QString> _userId;
    std::optional<double> _btcBalance;
    std::optional<double> _mexalBalance;
    std::optional<double> _usdBalance;
    bool _loadingAccount = false;
    std::optional<bool> _mfaActive;
    bool _loading2fa = false;
    // A two-factor flow is under way: a second tap would open a second dialog.
    bool _twoFactorFlow = false;
    qint64 _unreadMessages = 0;

    QScrollArea* _scroll = nullptr;
    QWidget* _cardBlock = nullptr;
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
