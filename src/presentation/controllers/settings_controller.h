#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppLockService;
class DioClient;
class NotificationPreferencesService;
class RentRepository;
class SettingsService;
class WorkersRepository;

// The tone of a settings snack bar; the page maps each to its colour.
enum class SettingsSnackTone { success, warning, error, neutral };

struct SettingsSnack {
    QString text;
    SettingsSnackTone tone = SettingsSnackTone::neutral;

    friend bool operator==(const SettingsSnack&, const SettingsSnack&) = default;
};

// An open dialog's form as a submit sees it. Once the dialog is gone the form reads as gone and
// ignores what it is told.
class SettingsForm {
public:
    virtual ~SettingsForm() = default;
    virtual bool isGone() const = 0;
    virtual QString fieldText(int index) const = 0;
    virtual bool isBusy() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setError(std::optional<QString> error) = 0;
    // Closes the dialog as done, unless it is already closing.
    virtual void close() = 0;
};

// Everything the Settings tab loads, asks the service and stores, apart from drawing it. The page
// renders from the getters on `changed`, shows `snack`, and opens the dialogs through the
// hand-offs; dialogs hand their forms back to the submits.
class SettingsController : public QObject {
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

    // The page's dialogs and the session's end; a hand-off that is not set does nothing.
    struct Handoffs {
        // Each opens its dialog and resolves once it has closed, however it closed.
        std::function<QCoro::Task<void>(QString secret)> enable2faDialog;
        std::function<QCoro::Task<void>()> disable2faDialog;
        std::function<QCoro::Task<void>()> setPasscodeDialog;
        std::function<QCoro::Task<void>()> disableAppLockDialog;
        // The reset confirmation: true only when the user chose "Reset".
        std::function<QCoro::Task<bool>()> confirmReset;
        // Ends the session.
        std::function<void()> signOut;
    };

    explicit SettingsController(Services services, QObject* parent = nullptr);

    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }
    const Services& services() const { return _services; }

    // Reads the lock flag and starts the page's loads without waiting for them.
    void initState();

    bool isAppLockEnabled() const { return _appLockEnabled; }
    std::optional<QString> userId() const { return _userId; }
    std::optional<double> btcBalance() const { return _btcBalance; }
    std::optional<double> mexalBalance() const { return _mexalBalance; }
    std::optional<double> usdBalance() const { return _usdBalance; }
    bool isLoadingAccount() const { return _loadingAccount; }
    std::optional<bool> mfaActive() const { return _mfaActive; }
    bool isLoading2fa() const { return _loading2fa; }
    // A two-factor flow is under way: a second tap would open a second dialog.
    bool isTwoFactorFlowRunning() const { return _twoFactorFlow; }
    qint64 unreadMessages() const { return _unreadMessages; }
    // A notification switch's position; on without the preferences service.
    bool isNotificationEnabled(const QString& key) const;

    // The sentence for a two-factor error code.
    static QString _map2faError(std::optional<QString> code);
    // The first run of base32 symbols after "secret=" (any case); empty without one.
    static QString _extractSecretFromOtpauth(const QString& otpauth);

    // Loads and plain actions.
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _fetchAccountInfo();
    QCoro::Task<void> _fetchUnreadMessageCount();
    QCoro::Task<void> _saveSettings(QString farmId, QString hiveKey);
    QCoro::Task<void> _setNotification(QString key, bool enabled);
    QCoro::Task<void> _setAllNotifications(bool enabled);

    // Two-factor sign-in.
    QCoro::Task<void> _fetch2faStatus();
    QCoro::Task<void> _open2faModal();
    QCoro::Task<void> _showEnable2faDialog();
    QCoro::Task<void> _submit2faCode(std::shared_ptr<SettingsForm> form, bool enabling);
    QCoro::Task<void> _openSecurityWeb();

    // Passcode lock.
    QCoro::Task<void> _onAppLockToggle(bool enabled);
    QCoro::Task<void> _submitSetPasscode(std::shared_ptr<SettingsForm> form);
    QCoro::Task<void> _submitDisableAppLock(std::shared_ptr<SettingsForm> form);

    // Sign-out and reset.
    void _logout();
    QCoro::Task<void> _resetAllSettings();

Q_SIGNALS:
    void changed();
    // The stored HiveOS key and farm id were read; the page fills its fields.
    void settingsLoaded(const QString& hiveKey, const QString& farmId);
    void snack(const SettingsSnack& message);

private:
    Services _services;
    Handoffs _handoffs;

    bool _appLockEnabled = false;
    std::optional<QString> _userId;
    std::optional<double> _btcBalance;
    std::optional<double> _mexalBalance;
    std::optional<double> _usdBalance;
    bool _loadingAccount = false;
    // Only the newest account read writes: a later show or refresh may overtake an earlier one.
    quint64 _accountLoads = 0;
    std::optional<bool> _mfaActive;
    bool _loading2fa = false;
    bool _twoFactorFlow = false;
    qint64 _unreadMessages = 0;
};
