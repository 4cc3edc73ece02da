// The requests behind these dialogs are the controller's.
#include "presentation/pages/settings_dialogs.h"

#include "platform/async.h"
#include "presentation/controllers/settings_controller.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/styles/tavrino_colors.h"

#include <QPointer>

namespace settings_detail {

namespace {

    // A form dialog as the controller's submits see it; it forgets the widgets once they are gone.
    class DialogForm final : public SettingsForm {
    public:
        DialogForm(QPointer<FormDialog> form, QPointer<OverlayDialog> dialog)
            : _form(std::move(form))
            , _dialog(std::move(dialog))
        {
        }

        // The form's handle decides whether the dialog still exists. Once it is null, reads give
        // an empty string and "not busy" and the setters do nothing, so a submit that is still
        // waiting for its request can go on using this object after the dialog has been destroyed.
        bool isGone() const override { return !_form; }
        QString fieldText(int index) const override
        {
            return _form ? _form->fieldText(index) : QString();
        }
        bool isBusy() const override { return _form && _form->isBusy(); }
        void setBusy(bool busy) override
        {
            if (_form)
                _form->setBusy(busy);
        }
        void setError(std::optional<QString> error) override
        {
            if (_form)
                _form->setError(error);
        }
        void close() override
        {
            // A dialog the user has already dismissed is left alone, so a request that finishes
            // during the closing does not answer it a second time.
            if (_dialog && !_dialog->isClosing())
                _dialog->closeWith(true);
        }

    private:
        QPointer<FormDialog> _form;
        QPointer<OverlayDialog> _dialog;
    };

    // Each submit gets its own DialogForm. The shared pointer lets the detached coroutine keep it
    // across suspensions, while the widgets stay owned by the overlay and are only watched.
    std::shared_ptr<SettingsForm> formOf(QPointer<FormDialog> form, QPointer<OverlayDialog> dialog)
    {
        return std::make_shared<DialogForm>(std::move(form), std::move(dialog));
    }

    // Opens `form` over `host`; "Cancel" dismisses it and each submit goes to `submit` with the
    // form as the controller sees it.
    OverlayDialog* openForm(QWidget* host, FormDialog* form,
        std::function<void(std::shared_ptr<SettingsForm>)> submit,
        OverlayDialogOptions options = {})
    {
        OverlayDialog* dialog = OverlayDialog::open(host, form, options);
        // The submit handler captures these guarded handles instead of raw pointers, because the
        // DialogForm built from them may outlive both widgets.
        QPointer<FormDialog> formHandle(form);
        QPointer<OverlayDialog> dialogHandle(dialog);
        QObject::connect(
            form, &FormDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
        // `host` is the context object, so the connection ends with the page as well as with the
        // form. Submits capture a raw controller pointer, and this keeps them from being started
        // after the host is gone.
        QObject::connect(form, &FormDialog::submitRequested, host,
            [submit = std::move(submit), formHandle, dialogHandle] {
                submit(formOf(formHandle, dialogHandle));
            });
        return dialog;
    }

} // namespace

QCoro::Task<void> openEnable2faDialog(QWidget* host, SettingsController* controller, QString secret,
    std::function<void(const QString&)> copySecret, std::function<void()> closed)
{
    // `host` can be destroyed while the coroutine is suspended, and `closed` may refer to it, so
    // the guard is taken before the wait and tested after it.
    QPointer<QWidget> self(host);
    auto* form = new FormDialog(QStringLiteral("Enable Two-Factor Authentication"),
        QStringLiteral("Add this key to your authenticator app (Google Authenticator, Authy, "
                       "1Password), then enter the 6-digit code below."),
        { { QStringLiteral("6-digit code"), 6, false } }, QStringLiteral("Enable"), false);
    form->showSecret(secret);
    // The flag passed to _submit2faCode picks the direction: true here to enable, false in the
    // disable dialog.
    OverlayDialog* dialog = openForm(host, form, [controller](std::shared_ptr<SettingsForm> f) {
        runDetached(controller->_submit2faCode(std::move(f), true));
    });
    QPointer<FormDialog> formHandle(form);
    QObject::connect(form, &FormDialog::copyRequested, host, [copySecret, formHandle] {
        // The secret is read back from the form at the moment of the click, so a copy request does
        // nothing once the form is gone or when no copy function was given.
        if (formHandle && copySecret)
            copySecret(formHandle->secretText());
    });
    // The awaiter is a named local so that it lives in the coroutine frame until the dialog
    // closes. Its result is ignored: the submit does the work, and `closed` runs after a cancel
    // just as after a success.
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
    if (!self)
        co_return;
    if (closed)
        closed();
}

QCoro::Task<void> openDisable2faDialog(QWidget* host, SettingsController* controller)
{
    auto* form = new FormDialog(QStringLiteral("Disable Two-Factor Authentication"),
        QStringLiteral(
            "Enter the current 6-digit code from your authenticator app to disable 2FA."),
        { { QStringLiteral("6-digit code"), 6, false } }, QStringLiteral("Disable"), true);
    OverlayDialog* dialog = openForm(host, form, [controller](std::shared_ptr<SettingsForm> f) {
        runDetached(controller->_submit2faCode(std::move(f), false));
    });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

QCoro::Task<void> openSetPasscodeDialog(QWidget* host, SettingsController* controller)
{
    auto* form = new FormDialog(QStringLiteral("Set App Passcode"),
        QStringLiteral(
            "Choose a 4-digit passcode. You will need it to unlock the app after inactivity."),
        { { QStringLiteral("Passcode"), 4, true },
            { QStringLiteral("Confirm passcode"), 4, true } },
        QStringLiteral("Enable"), false);
    OverlayDialogOptions options;
    // A click on the barrier must not throw away a passcode that is half entered.
    options.barrierDismissible = false;
    OverlayDialog* dialog = openForm(
        host, form,
        [controller](std::shared_ptr<SettingsForm> f) {
            // Both entries go to the controller as fields 0 and 1; nothing here checks that they
            // match.
            runDetached(controller->_submitSetPasscode(std::move(f)));
        },
        options);
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

QCoro::Task<void> openDisableAppLockDialog(QWidget* host, SettingsController* controller)
{
    auto* form = new FormDialog(QStringLiteral("Disable App Lock"),
        QStringLiteral("Enter your current passcode to turn off the app lock."),
        { { QStringLiteral("Current passcode"), 4, true } }, QStringLiteral("Disable"), true);
    OverlayDialog* dialog = openForm(host, form, [controller](std::shared_ptr<SettingsForm> f) {
        runDetached(controller->_submitDisableAppLock(std::move(f)));
    });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}

QCoro::Task<bool> askToResetSettings(QWidget* host)
{
    return askToConfirm(host, QStringLiteral("Reset all settings?"),
        QStringLiteral("This will clear all API keys and log you out."), QStringLiteral("Reset"));
}

} // namespace settings_detail
