/*
 * Backs a settings screen: it reads stored settings, balances, the 2FA status and the unread
 * count, and carries out changes to settings, notifications, 2FA and app lock, up to a full reset.
 * The work runs as coroutines that set fields and report through changed() and snack(), while
 * dialogs open through the callbacks in _handoffs. The submit coroutines take a SettingsForm,
 * check its input, call the service, then close the form or show an error in it. The controller
 * may be destroyed while a coroutine waits, so a QPointer to it is tested before its members are
 * touched again.
 */
#include "presentation/controllers/settings_controller.h"

#include "core/utils/safe_launch.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/repositories/two_factor_repository.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/service_text.h"
#include "platform/write_outcome.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

const QString networkError = QStringLiteral("Network error. Try again.");

// Built on first call, so the logger does not depend on the order in which globals of other source
// files are initialised.
const Logger& settingsLog()
{
    static const Logger logger(QStringLiteral("Settings"));
    return logger;
}

} // namespace

SettingsController::Services SettingsController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    Services services;
    // The service type is read off the slot itself: decltype gives a reference, decay_t strips it,
    // and element_type names what the pointer holds. A new service needs a slot and one more
    // take() line. Slots can be empty, which is why the methods test theirs before use.
    const auto take = [&registry](auto& slot) {
        slot = registry.find<typename std::decay_t<decltype(slot)>::element_type>();
    };
    take(services.settings);
    take(services.workers);
    take(services.rent);
    take(services.appLock);
    take(services.notificationPrefs);
    take(services.dio);
    return services;
}

SettingsController::SettingsController(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
}

// The lock state is set before the first changed(), so the first repaint already has it. The four
// reads are detached and do not wait for one another; a slow or failed one leaves the others
// alone, and each emits its own changed().
void SettingsController::initState()
{
    if (_services.appLock)
        _appLockEnabled = _services.appLock->isLockEnabled();
    Q_EMIT changed();
    runDetached(_loadSettings());
    runDetached(_fetchAccountInfo());
    runDetached(_fetch2faStatus());
    runDetached(_fetchUnreadMessageCount());
}

// Without a preferences service every key counts as enabled.
bool SettingsController::isNotificationEnabled(const QString& key) const
{
    return !_services.notificationPrefs || _services.notificationPrefs->isEnabled(key);
}

QCoro::Task<void> SettingsController::_loadSettings()
{
    // The local copy shares ownership, so the service outlives the wait even if the controller
    // does not. The other coroutines here copy their service for the same reason.
    auto settings = _services.settings;
    if (!settings)
        co_return;
    QPointer<SettingsController> self(this);
    // The stored values are read only after init() has finished.
    co_await settings->init();
    if (!self)
        co_return;
    // A value that was never stored goes out as an empty string.
    Q_EMIT settingsLoaded(
        settings->hiveKey().value_or(QString()), settings->farmId().value_or(QString()));
    // A slot connected to the signal may delete the controller, so it is tested again after an
    // emit as well as after a wait.
    if (!self)
        co_return;
    if (_services.rent)
        _userId = _services.rent->getUserId();
    Q_EMIT changed();
}

// Loads may overlap, and only the newest may write its result. A failed load leaves the balances
// as they were but still ends the loading state.
QCoro::Task<void> SettingsController::_fetchAccountInfo()
{
    auto rent = _services.rent;
    if (!rent)
        co_return;
    QPointer<SettingsController> self(this);
    // Numbers this load. If load 1 is still waiting when load 2 starts, the counter is 2, so load
    // 1 stops at the test below and leaves both the balances and _loadingAccount to load 2.
    const quint64 load = ++_accountLoads;
    _loadingAccount = true;
    Q_EMIT changed();
    std::optional<Balances> balances;
    try {
        balances = co_await rent->fetchBalances();
    } catch (...) {
        // The card keeps what it showed; "Balance not loaded" when it never had balances.
    }
    if (!self || load != _accountLoads)
        co_return;
    if (balances) {
        _btcBalance = balances->btc;
        _mexalBalance = balances->mexal;
        _usdBalance = balances->usd;
        _userId = rent->getUserId();
    }
    _loadingAccount = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::_fetchUnreadMessageCount()
{
    auto dio = _services.dio;
    if (!dio)
        co_return;
    QPointer<SettingsController> self(this);
    qint64 count = 0;
    try {
        MessagesRepository repository(dio);
        count = co_await repository.fetchUnreadCount();
    } catch (...) {
        // A failed read keeps the last count and emits nothing.
        co_return;
    }
    if (!self)
        co_return;
    _unreadMessages = count;
    Q_EMIT changed();
}

// The texts are taken by value because the coroutine may still need them after the caller's own
// strings are gone.
QCoro::Task<void> SettingsController::_saveSettings(QString farmId, QString hiveKey)
{
    auto settings = _services.settings;
    if (!settings)
        co_return;
    QPointer<SettingsController> self(this);
    // Empty means the save went through. The outcome is kept here so that a single test of the
    // controller covers both messages.
    std::optional<QString> failure;
    try {
        co_await settings->saveSettings(farmId, hiveKey);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT snack({ QStringLiteral("Saving error: ") + *failure, SettingsSnackTone::error });
    else
        Q_EMIT snack({ QStringLiteral("Settings saved!"), SettingsSnackTone::success });
}

QCoro::Task<void> SettingsController::_setNotification(QString key, bool enabled)
{
    auto prefs = _services.notificationPrefs;
    if (!prefs)
        co_return;
    QPointer<SettingsController> self(this);
    std::exception_ptr failure;
    try {
        co_await prefs->setEnabled(key, enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed write puts the switch back to what is stored.
    if (self)
        Q_EMIT changed();
    // Rethrown even when the controller is gone, so whoever awaits or runs this task still learns
    // of the failure; no snack is emitted here.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SettingsController::_setAllNotifications(bool enabled)
{
    auto prefs = _services.notificationPrefs;
    if (!prefs)
        co_return;
    QPointer<SettingsController> self(this);
    if (enabled)
        co_await prefs->enableAll();
    else
        co_await prefs->disableAll();
    if (!self)
        co_return;
    Q_EMIT changed();
    if (!self)
        co_return;
    if (enabled)
        Q_EMIT snack({ QStringLiteral("All notifications enabled"), SettingsSnackTone::success });
    else
        Q_EMIT snack({ QStringLiteral("All notifications muted"), SettingsSnackTone::neutral });
}

// Turns a service code into a sentence. A missing or empty code gives the general one, and a code
// not in the table is returned unchanged, so "some_new_code" would be shown as it is.
QString SettingsController::_map2faError(std::optional<QString> code)
{
    if (!code || code->isEmpty())
        return QStringLiteral("Request failed.");
    static const QHash<QString, QString> sentences {
        { QStringLiteral("email_not_verified"),
            QStringLiteral("Verify your email on the website before enabling 2FA.") },
        { QStringLiteral("no_secret_key"), QStringLiteral("No secret key generated. Try again.") },
        { QStringLiteral("not_valid"), QStringLiteral("Invalid code. Please try again.") },
        { QStringLiteral("invalid_2fa"), QStringLiteral("Invalid code. Please try again.") },
        { QStringLiteral("already_enabled"), QStringLiteral("2FA is already enabled.") },
        { QStringLiteral("2fa_is_not_active"),
            QStringLiteral("2FA is not active on this account.") },
        { QStringLiteral("invalid_code_format"), QStringLiteral("Code must be 6 digits.") },
        { QStringLiteral("incomplete_data"), QStringLiteral("Missing required fields.") },
    };
    return sentences.value(*code, *code);
}

// Takes the run of base32 signs after the first "secret=": "secret=ABC234&issuer=x" gives
// "ABC234", as "&" ends the match. Lower case is accepted and kept. Without a match the result is
// empty.
QString SettingsController::_extractSecretFromOtpauth(const QString& otpauth)
{
    static const QRegularExpression pattern(
        QStringLiteral("secret=([A-Z2-7]+)"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(otpauth).captured(1);
}

QCoro::Task<void> SettingsController::_fetch2faStatus()
{
    auto dio = _services.dio;
    if (!dio)
        co_return;
    QPointer<SettingsController> self(this);
    _loading2fa = true;
    Q_EMIT changed();
    std::optional<bool> active;
    try {
        TwoFactorRepository twoFactor(dio);
        active = co_await twoFactor.fetchStatus();
    } catch (...) {
        // The row keeps what it showed.
    }
    if (!self)
        co_return;
    if (active)
        _mfaActive = *active;
    _loading2fa = false;
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::_open2faModal()
{
    QPointer<SettingsController> self(this);
    // Marks the flow as running until the dialog's task ends. The guard clears it on every way
    // out, early returns and exceptions included, and does nothing once the controller is gone.
    _twoFactorFlow = true;
    const auto flowEnded = qScopeGuard([self] {
        if (self)
            self->_twoFactorFlow = false;
    });
    if (!_mfaActive)
        co_await _fetch2faStatus();
    if (!self)
        co_return;
    // If the status could not be read, the enable path is taken; should 2FA turn out to be on
    // already, the service's answer there says so and the status is read again.
    if (_mfaActive == true) {
        if (_handoffs.disable2faDialog)
            co_await _handoffs.disable2faDialog();
    } else {
        co_await _showEnable2faDialog();
    }
}

QCoro::Task<void> SettingsController::_showEnable2faDialog()
{
    auto dio = _services.dio;
    if (!dio)
        co_return;
    QPointer<SettingsController> self(this);
    // The try block only records what comes next; signals and further waits follow after it,
    // behind one test of the controller. The starting values stand for a failure, so a path that
    // sets nothing ends in the network message.
    enum class Next { dialog, alreadyActive, verifyEmail, message } next = Next::message;
    QString secret;
    QString message = networkError;
    try {
        TwoFactorRepository twoFactor(dio);
        const TwoFactorSetup setup = co_await twoFactor.startEnable();
        if (setup.kind == TwoFactorSetup::Kind::setupReady) {
            next = Next::dialog;
            secret = _extractSecretFromOtpauth(setup.link);
        } else if (setup.kind == TwoFactorSetup::Kind::alreadyActive) {
            next = Next::alreadyActive;
        } else if (setup.error == QStringLiteral("email_not_verified")) {
            next = Next::verifyEmail;
        } else {
            message = _map2faError(setup.error);
        }
    } catch (...) {
        message = networkError;
    }
    if (!self)
        co_return;
    switch (next) {
    case Next::alreadyActive:
        Q_EMIT snack({ QStringLiteral("2FA already enabled"), SettingsSnackTone::success });
        if (!self)
            co_return;
        co_await _fetch2faStatus();
        co_return;
    case Next::verifyEmail:
        Q_EMIT snack({ QStringLiteral("Verify your email on the website first."),
            SettingsSnackTone::warning });
        if (!self)
            co_return;
        co_await _openSecurityWeb();
        co_return;
    case Next::message:
        Q_EMIT snack({ message, SettingsSnackTone::error });
        co_return;
    case Next::dialog:
        break;
    }
    if (_handoffs.enable2faDialog)
        co_await _handoffs.enable2faDialog(secret);
}

QCoro::Task<void> SettingsController::_submit2faCode(
    std::shared_ptr<SettingsForm> form, bool enabling)
{
    auto dio = _services.dio;
    // A second submit stops here: nothing suspends between this test and setBusy(true), so two
    // requests cannot run from one form.
    if (form->isGone() || form->isBusy() || !dio)
        co_return;
    // Blanks around the code are dropped before the length test, so " 123456 " passes as six
    // signs.
    const QString code = form->fieldText(0).trimmed();
    if (code.size() != 6) {
        form->setError(QStringLiteral("Code must be 6 digits."));
        co_return;
    }
    form->setBusy(true);
    form->setError(std::nullopt);
    QPointer<SettingsController> self(this);
    bool accepted = false;
    QString error = networkError;
    // Set only when the reply was lost, which is neither acceptance nor refusal. The form must not
    // offer a retry then, since the change may already have taken effect.
    std::optional<QString> unknown;
    try {
        TwoFactorRepository twoFactor(dio);
        TwoFactorAnswer answer;
        if (enabling)
            answer = co_await twoFactor.enable(code);
        else
            answer = co_await twoFactor.disable(code);
        if (answer.accepted)
            accepted = true;
        else
            error = _map2faError(answer.error);
    } catch (const OutcomeUnknownException& lost) {
        unknown = lost.text();
    } catch (...) {
        error = networkError;
    }
    if (unknown) {
        // Only the status can tell what happened; the row takes no tap until it has been read.
        form->close();
        if (!self)
            co_return;
        Q_EMIT snack({ *unknown, SettingsSnackTone::warning });
        if (!self)
            co_return;
        co_await _fetch2faStatus();
        co_return;
    }
    if (accepted) {
        // The form is closed before the controller is tested, because the dialog must go away even
        // when the controller has.
        form->close();
        if (!self)
            co_return;
        if (enabling)
            Q_EMIT snack({ QStringLiteral("2FA enabled"), SettingsSnackTone::success });
        else
            Q_EMIT snack({ QStringLiteral("2FA disabled"), SettingsSnackTone::warning });
        if (!self)
            co_return;
        co_await _fetch2faStatus();
        co_return;
    }
    // Only the form is touched from here on, so it is the form that is tested. A refused code
    // leaves it open and usable again.
    if (form->isGone())
        co_return;
    form->setBusy(false);
    form->setError(error);
}

QCoro::Task<void> SettingsController::_openSecurityWeb()
{
    co_await safeLaunchUrl(ServiceHosts::webUrl(QStringLiteral("/2fa")).toString());
}

// Only opens the matching dialog. _appLockEnabled changes later, in the submit methods, once the
// service has confirmed; a dialog that is dismissed leaves it as it was.
QCoro::Task<void> SettingsController::_onAppLockToggle(bool enabled)
{
    if (!_services.appLock)
        co_return;
    if (enabled) {
        if (_handoffs.setPasscodeDialog)
            co_await _handoffs.setPasscodeDialog();
    } else {
        if (_handoffs.disableAppLockDialog)
            co_await _handoffs.disableAppLockDialog();
    }
}

QCoro::Task<void> SettingsController::_submitSetPasscode(std::shared_ptr<SettingsForm> form)
{
    auto lock = _services.appLock;
    if (form->isGone() || form->isBusy() || !lock)
        co_return;
    const QString passcode = form->fieldText(0).trimmed();
    const QString confirmation = form->fieldText(1).trimmed();
    if (passcode.size() < 4) {
        form->setError(QStringLiteral("Passcode must be 4 digits."));
        co_return;
    }
    if (passcode != confirmation) {
        form->setError(QStringLiteral("Passcodes do not match."));
        co_return;
    }
    form->setBusy(true);
    form->setError(std::nullopt);
    QPointer<SettingsController> self(this);
    // Stays false both when the service declines and when it throws, so both end in the same
    // message on the form.
    bool stored = false;
    try {
        stored = co_await lock->setPasscode(passcode);
    } catch (...) {
        // A locked keyring: say so, and leave the dialog usable.
        settingsLog().warning(
            QStringLiteral("Could not set passcode"), describeException(std::current_exception()));
    }
    if (stored) {
        form->close();
        if (!self)
            co_return;
        _appLockEnabled = true;
        Q_EMIT changed();
        if (!self)
            co_return;
        Q_EMIT snack({ QStringLiteral("App lock enabled"), SettingsSnackTone::success });
        co_return;
    }
    if (form->isGone())
        co_return;
    form->setBusy(false);
    form->setError(QStringLiteral("Could not set passcode."));
}

QCoro::Task<void> SettingsController::_submitDisableAppLock(std::shared_ptr<SettingsForm> form)
{
    auto lock = _services.appLock;
    if (form->isGone() || form->isBusy() || !lock)
        co_return;
    const QString passcode = form->fieldText(0).trimmed();
    if (passcode.isEmpty()) {
        form->setError(QStringLiteral("Enter your passcode."));
        co_return;
    }
    form->setBusy(true);
    form->setError(std::nullopt);
    QPointer<SettingsController> self(this);
    // Three outcomes: true when the lock was removed, false for a wrong passcode, empty when the
    // call threw. The last two keep the lock on and differ only in the message.
    std::optional<bool> matched;
    try {
        matched = co_await lock->disableLock(passcode);
    } catch (...) {
        settingsLog().warning(QStringLiteral("Could not disable passcode"),
            describeException(std::current_exception()));
    }
    if (matched == true) {
        form->close();
        if (!self)
            co_return;
        _appLockEnabled = false;
        Q_EMIT changed();
        if (!self)
            co_return;
        Q_EMIT snack({ QStringLiteral("App lock disabled"), SettingsSnackTone::neutral });
        co_return;
    }
    if (form->isGone())
        co_return;
    form->setBusy(false);
    form->setError(matched ? QStringLiteral("Wrong passcode.")
                           : QStringLiteral("Could not disable passcode."));
}

void SettingsController::_logout()
{
    if (_handoffs.signOut)
        _handoffs.signOut();
}

QCoro::Task<void> SettingsController::_resetAllSettings()
{
    // Without a way to ask the user, nothing is cleared.
    if (!_handoffs.confirmReset)
        co_return;
    QPointer<SettingsController> self(this);
    const bool confirmed = co_await _handoffs.confirmReset();
    if (!self || !confirmed)
        co_return;

    // A clear that fails is logged and must not keep the user signed in: the sign-out that
    // follows wipes the same secrets again.
    auto workers = _services.workers;
    auto settings = _services.settings;
    // Each clear has its own try block, so a failure in the first does not skip the second. The
    // controller is tested only after both, so a confirmed reset clears both stores even if the
    // screen closes meanwhile.
    try {
        if (workers)
            co_await workers->clearSavedCredentials();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
    try {
        if (settings)
            co_await settings->clearSavedSettings();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
    if (!self)
        co_return;
    _logout();
}
