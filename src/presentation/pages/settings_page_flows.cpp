// The settings page's flows: two-factor sign-in, the passcode lock, sign-out and reset.
#include "presentation/pages/settings_page.h"

#include "core/utils/safe_launch.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/my_app.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/styles/tavrino_colors.h"

#include <QRegularExpression>
#include <QScopeGuard>

using namespace settings_detail;

namespace {

// Shown when a request throws. A reply that arrives but reports a failure goes through
// _map2faError instead.
const QString networkError = QStringLiteral("Network error. Try again.");

// An empty code asks the service to begin setup, and a typed one is sent to be checked.
// _showEnable2faDialog and _submit2faCode post both kinds to the same path.
json::Value activationBody(const QString& code)
{
    return json::Object { { "activation_code", json::fromQString(code) } };
}

// The logger is built on first use, so it does not depend on the order in which static objects of
// other files are set up.
const Logger& settingsLog()
{
    static const Logger logger(QStringLiteral("Settings"));
    return logger;
}

} // namespace

// Turns a service error code into a sentence for the user. A missing or empty code gives the
// general "Request failed."
QString SettingsPage::_map2faError(std::optional<QString> code)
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
    // The second argument is the fallback: a code that is not in the table, say "too_many", is
    // shown as it came, so a new service code still tells the user something.
    return sentences.value(*code, *code);
}

// Takes the key out of the setup link. The class holds the Base32 alphabet, so the match stops at
// the next "&": "secret=ABCD2345&issuer=X" gives "ABCD2345". Without a match the result is an
// empty string.
QString SettingsPage::_extractSecretFromOtpauth(const QString& otpauth)
{
    static const QRegularExpression pattern(
        QStringLiteral("secret=([A-Z2-7]+)"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(otpauth).captured(1);
}

// Asks the service whether 2FA is on and redraws the page before and after. An exception or a
// reply that is not ok leaves _mfaActive as it was; an ok reply without a true "mfa_active" counts
// as off.
QCoro::Task<void> SettingsPage::_fetch2faStatus()
{
    auto dio = _services.dio;
    if (!dio)
        co_return;
    // The page can be destroyed while the request is pending. This local lives in the coroutine's
    // own frame, so it can still be tested afterwards, when reading a member would touch freed
    // memory.
    QPointer<SettingsPage> self(this);
    _loading2fa = true;
    render();
    std::optional<bool> active;
    try {
        const HttpResponse response = co_await dio->dio().post(webapi::url(u"/webapi/2fa/status"));
        if (const json::Object* reply = webapi::okObject(response))
            active = json::getBool(*reply, "mfa_active") == true;
    } catch (...) {
        // The row keeps what it showed.
    }
    // Must come before the first member access after the wait, and render() is one too.
    if (!self)
        co_return;
    if (active)
        _mfaActive = *active;
    _loading2fa = false;
    render();
}

// Entry to the 2FA flow: learns the status if needed, then waits for the dialog that fits it.
// _twoFactorFlow stays true for the whole time, including the wait for the user.
QCoro::Task<void> SettingsPage::_open2faModal()
{
    QPointer<SettingsPage> self(this);
    _twoFactorFlow = true;
    // Clears the flag on every way out, early returns and exceptions included. It goes through the
    // guarded pointer because the page may be gone by the time the coroutine ends.
    const auto flowEnded = qScopeGuard([self] {
        if (self)
            self->_twoFactorFlow = false;
    });
    if (!_mfaActive)
        co_await _fetch2faStatus();
    if (!self)
        co_return;
    // If the status could not be fetched, the enable path is taken. That is harmless when 2FA is
    // in fact on, since the setup request then answers "ok" and _showEnable2faDialog reports it as
    // already enabled.
    if (_mfaActive == true)
        co_await _showDisable2faDialog();
    else
        co_await _showEnable2faDialog();
}

// Enabling takes two requests. This one, with an empty code, fetches the key to show; the second
// is sent by _submit2faCode from the open dialog with the code the user typed.
QCoro::Task<void> SettingsPage::_showEnable2faDialog()
{
    auto dio = _services.dio;
    if (!dio)
        co_return;
    QPointer<SettingsPage> self(this);
    // The reply is reduced to one of these inside the try block and acted on after it. The page is
    // then checked once before any widget is used, and an exception from a later dialog is not
    // mistaken for a network error.
    enum class Next { dialog, alreadyActive, verifyEmail, message } next = Next::message;
    QString secret;
    QString message = networkError;
    try {
        const HttpResponse response = co_await dio->dio().post(
            webapi::url(u"/webapi/enable_2fa"), activationBody(QString()));
        const json::Object* reply = webapi::replyObject(response);
        const std::optional<QString> status = webapi::status(reply);
        // The reply can be null, and the field can be absent or of another type; the condition
        // below tests for all three before reading the string.
        const json::Value* link = reply ? reply->if_contains("new_2fa") : nullptr;
        if (status == QStringLiteral("setup-ready") && link && link->is_string()) {
            next = Next::dialog;
            secret = _extractSecretFromOtpauth(json::toQString(link->get_string()));
        } else if (status == QStringLiteral("ok")) {
            next = Next::alreadyActive;
        } else if (webapi::errorText(reply) == QStringLiteral("email_not_verified")) {
            next = Next::verifyEmail;
        } else {
            message = _map2faError(webapi::errorText(reply));
        }
    } catch (...) {
        message = networkError;
    }
    if (!self)
        co_return;
    switch (next) {
    case Next::alreadyActive:
        _showSnackBar(QStringLiteral("2FA already enabled"), TavrinoColors::success());
        // The page evidently held an outdated status, so it is read again to bring the row in line
        // with the service.
        co_await _fetch2faStatus();
        co_return;
    case Next::verifyEmail:
        _showSnackBar(
            QStringLiteral("Verify your email on the website first."), TavrinoColors::warning());
        co_await _openSecurityWeb();
        co_return;
    case Next::message:
        _showSnackBar(message, TavrinoColors::error());
        co_return;
    case Next::dialog:
        break;
    }

    auto* form = new FormDialog(QStringLiteral("Enable Two-Factor Authentication"),
        QStringLiteral("Add this key to your authenticator app (Google Authenticator, Authy, "
                       "1Password), then enter the 6-digit code below."),
        { { QStringLiteral("6-digit code"), 6, false } }, QStringLiteral("Enable"), false);
    form->showSecret(secret);
    OverlayDialog* dialog = OverlayDialog::open(this, form);
    // The submit coroutine runs detached and can outlast the dialog, so the handlers pass guarded
    // pointers instead of raw ones.
    QPointer<FormDialog> formHandle(form);
    QPointer<OverlayDialog> dialogHandle(dialog);
    connect(form, &FormDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
    connect(form, &FormDialog::copyRequested, this, [this, formHandle] {
        if (formHandle)
            _copySecretToClipboard(formHandle->secretText());
    });
    connect(form, &FormDialog::submitRequested, this, [this, formHandle, dialogHandle] {
        runDetached(_submit2faCode(formHandle, dialogHandle, true));
    });
    // Suspends until the dialog closes. The result is not read, because _submit2faCode has already
    // done the work and shown its message by its own path.
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
    if (!self)
        co_return;
    _cancelClipboardClear();
}

// Needs no request before the dialog, unlike enabling: the code is checked when _submit2faCode
// posts it. Nothing after the wait touches the page, so no check for its survival is needed.
QCoro::Task<void> SettingsPage::_showDisable2faDialog()
{
    auto* form = new FormDialog(QStringLiteral("Disable Two-Factor Authentication"),
        QStringLiteral(
            "Enter the current 6-digit code from your authenticator app to disable 2FA."),
        { { QStringLiteral("6-digit code"), 6, false } }, QStringLiteral("Disable"), true);
    OverlayDialog* dialog = OverlayDialog::open(this, form);
    QPointer<FormDialog> formHandle(form);
    QPointer<OverlayDialog> dialogHandle(dialog);
    connect(form, &FormDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
    connect(form, &FormDialog::submitRequested, this, [this, formHandle, dialogHandle] {
        runDetached(_submit2faCode(formHandle, dialogHandle, false));
    });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

// Serves both 2FA dialogs; enabling picks the path and the closing message. A refused code leaves
// the dialog open with the error shown, ready for another try.
QCoro::Task<void> SettingsPage::_submit2faCode(
    QPointer<FormDialog> form, QPointer<OverlayDialog> dialog, bool enabling)
{
    auto dio = _services.dio;
    // Enter and the button both raise submitRequested, so a second submit can arrive while the
    // first is waiting. The busy flag turns it away.
    if (!form || form->isBusy() || !dio)
        co_return;
    const QString code = form->fieldText(0).trimmed();
    // Tests the length alone, as the field's validator already keeps out anything but digits.
    // "12345" is refused here without a request.
    if (code.size() != 6) {
        form->setError(QStringLiteral("Code must be 6 digits."));
        co_return;
    }
    // Set before the first wait; a later place would let a second submit slip past the check
    // above.
    form->setBusy(true);
    form->setError(std::nullopt);
    QPointer<SettingsPage> self(this);
    bool accepted = false;
    QString error = networkError;
    try {
        const HttpResponse response = co_await dio->dio().post(
            webapi::url(enabling ? u"/webapi/enable_2fa" : u"/webapi/disable_2fa"),
            activationBody(code));
        const json::Object* reply = webapi::replyObject(response);
        if (webapi::isOk(reply))
            accepted = true;
        else
            error = _map2faError(webapi::errorText(reply));
    } catch (...) {
        error = networkError;
    }
    // The user may have dismissed the dialog during the request. The service has changed its state
    // all the same, so the message and the new status fetch do not depend on the dialog.
    if (accepted) {
        if (dialog && !dialog->isClosing())
            dialog->closeWith(true);
        if (!self)
            co_return;
        if (enabling)
            _showSnackBar(QStringLiteral("2FA enabled"), TavrinoColors::success());
        else
            _showSnackBar(QStringLiteral("2FA disabled"), TavrinoColors::warning());
        co_await _fetch2faStatus();
        co_return;
    }
    // With the form gone there is nowhere to show the error, and it is dropped.
    if (!form)
        co_return;
    form->setBusy(false);
    form->setError(error);
}

QCoro::Task<void> SettingsPage::_openSecurityWeb()
{
    co_await safeLaunchUrl(ServiceHosts::webUrl(QStringLiteral("/2fa")).toString());
}

void SettingsPage::_copySecretToClipboard(const QString& secret)
{
    _clipboard->copy(secret);
    _showSnackBar(
        QStringLiteral("Copied to clipboard, will clear in 30s"), TavrinoColors::success());
}

void SettingsPage::_clearClipboardIfPending() { _clipboard->clearIfPending(); }

void SettingsPage::_cancelClipboardClear() { _clipboard->cancel(); }

// Opens the matching dialog and leaves _appLockEnabled alone. The submit coroutines change it once
// the lock service has agreed, so a cancelled dialog leaves the setting as it was.
QCoro::Task<void> SettingsPage::_onAppLockToggle(bool enabled)
{
    if (!_services.appLock)
        co_return;
    if (enabled)
        co_await _showSetPasscodeDialog();
    else
        co_await _showDisableAppLockDialog();
}

QCoro::Task<void> SettingsPage::_showSetPasscodeDialog()
{
    auto* form = new FormDialog(QStringLiteral("Set App Passcode"),
        QStringLiteral(
            "Choose a 4-digit passcode. You will need it to unlock the app after inactivity."),
        { { QStringLiteral("Passcode"), 4, true },
            { QStringLiteral("Confirm passcode"), 4, true } },
        QStringLiteral("Enable"), false);
    OverlayDialogOptions options;
    // A stray click outside must not throw away a half-typed passcode; Cancel still closes the
    // dialog.
    options.barrierDismissible = false;
    OverlayDialog* dialog = OverlayDialog::open(this, form, options);
    QPointer<FormDialog> formHandle(form);
    QPointer<OverlayDialog> dialogHandle(dialog);
    connect(form, &FormDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
    connect(form, &FormDialog::submitRequested, this, [this, formHandle, dialogHandle] {
        runDetached(_submitSetPasscode(formHandle, dialogHandle));
    });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

// Checks the two entries against each other, stores the passcode and only then marks the lock as
// enabled on the page.
QCoro::Task<void> SettingsPage::_submitSetPasscode(
    QPointer<FormDialog> form, QPointer<OverlayDialog> dialog)
{
    auto lock = _services.appLock;
    if (!form || form->isBusy() || !lock)
        co_return;
    const QString passcode = form->fieldText(0).trimmed();
    const QString confirmation = form->fieldText(1).trimmed();
    // Only the lower bound is tested, since the field accepts at most 4 characters. "123" stops
    // here, while "1234" with "1243" passes and fails the comparison below.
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
    QPointer<SettingsPage> self(this);
    // Stays false both when the service declines and when it throws, so the two cases end in the
    // same message to the user.
    bool stored = false;
    try {
        stored = co_await lock->setPasscode(passcode);
    } catch (...) {
        // A locked keyring: say so, and leave the dialog usable.
        settingsLog().warning(
            QStringLiteral("Could not set passcode"), describeException(std::current_exception()));
    }
    if (stored) {
        if (dialog && !dialog->isClosing())
            dialog->closeWith(true);
        if (!self)
            co_return;
        // Reached even if the dialog was closed in the meantime: the passcode is stored by now,
        // and the page has to show that.
        _appLockEnabled = true;
        render();
        _showSnackBar(QStringLiteral("App lock enabled"), TavrinoColors::success());
        co_return;
    }
    if (!form)
        co_return;
    form->setBusy(false);
    form->setError(QStringLiteral("Could not set passcode."));
}

QCoro::Task<void> SettingsPage::_showDisableAppLockDialog()
{
    auto* form = new FormDialog(QStringLiteral("Disable App Lock"),
        QStringLiteral("Enter your current passcode to turn off the app lock."),
        { { QStringLiteral("Current passcode"), 4, true } }, QStringLiteral("Disable"), true);
    OverlayDialog* dialog = OverlayDialog::open(this, form);
    QPointer<FormDialog> formHandle(form);
    QPointer<OverlayDialog> dialogHandle(dialog);
    connect(form, &FormDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
    connect(form, &FormDialog::submitRequested, this, [this, formHandle, dialogHandle] {
        runDetached(_submitDisableAppLock(formHandle, dialogHandle));
    });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

// Turns the lock off if the service accepts the passcode. Only an empty entry is refused here; a
// short one is left for disableLock to judge.
QCoro::Task<void> SettingsPage::_submitDisableAppLock(
    QPointer<FormDialog> form, QPointer<OverlayDialog> dialog)
{
    auto lock = _services.appLock;
    if (!form || form->isBusy() || !lock)
        co_return;
    const QString passcode = form->fieldText(0).trimmed();
    if (passcode.isEmpty()) {
        form->setError(QStringLiteral("Enter your passcode."));
        co_return;
    }
    form->setBusy(true);
    form->setError(std::nullopt);
    QPointer<SettingsPage> self(this);
    // Has three states: true when the lock is off, false when the passcode was wrong, and empty
    // when the call threw. The last two get different messages at the end.
    std::optional<bool> matched;
    try {
        matched = co_await lock->disableLock(passcode);
    } catch (...) {
        settingsLog().warning(QStringLiteral("Could not disable passcode"),
            describeException(std::current_exception()));
    }
    if (matched == true) {
        if (dialog && !dialog->isClosing())
            dialog->closeWith(true);
        if (!self)
            co_return;
        _appLockEnabled = false;
        render();
        _showSnackBar(QStringLiteral("App lock disabled"), TavrinoColors::white40());
        co_return;
    }
    if (!form)
        co_return;
    form->setBusy(false);
    form->setError(matched ? QStringLiteral("Wrong passcode.")
                           : QStringLiteral("Could not disable passcode."));
}

// A _signOut callback, when set, takes the place of the app's own sign-out. Otherwise a Logout
// event goes to the bloc, and if the app or the bloc cannot be found nothing happens.
void SettingsPage::_logout()
{
    if (_signOut) {
        runDetached(_signOut());
        return;
    }
    // The root view provides the sign-in state holder; it is looked up each time, never kept.
    if (MyApp* app = MyApp::of(this)) {
        if (AuthScreenBloc* bloc = app->authBloc())
            bloc->add(Logout {});
    }
}

// Asks for confirmation, clears the saved worker credentials, then the saved settings, and signs
// out last.
QCoro::Task<void> SettingsPage::_resetAllSettings()
{
    QPointer<SettingsPage> self(this);
    auto* body = new MessageDialog(QStringLiteral("Reset all settings?"),
        QStringLiteral("This will clear all API keys and log you out."), QStringLiteral("Cancel"),
        QStringLiteral("Reset"), TavrinoColors::error());
    OverlayDialog* dialog = OverlayDialog::open(this, body);
    connect(body, &MessageDialog::cancelRequested, dialog, [dialog] { dialog->closeWith(false); });
    connect(body, &MessageDialog::actionRequested, dialog, [dialog] { dialog->closeWith(true); });
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // Anything but an explicit true means no. The type is tested first because QVariant::toBool
    // converts other types as well: a string such as "yes" would count as consent.
    if (!self || !answer || answer->metaType() != QMetaType::fromType<bool>() || !answer->toBool())
        co_return;

    // A clear that fails is logged and must not keep the user signed in: the sign-out that
    // follows wipes the same secrets again.
    auto workers = _services.workers;
    // Both handles are taken before the first wait, so the second clear can run even if the page
    // is destroyed during the first.
    auto settings = _services.settings;
    try {
        if (workers)
            co_await workers->clearSavedCredentials();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
    // Has a try block of its own, so that a failure in the first clear does not skip this one.
    try {
        if (settings)
            co_await settings->clearSavedSettings();
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
    // Checked only here because the clears do not use the page; _logout does.
    if (!self)
        co_return;
    _logout();
}
