/*
 * Carries a change to a keyed list from the busy flag through the service call to the reload. The
 * outcome is kept in locals until the controller is known to exist.
 */
#include "presentation/controllers/key_list_controller.h"

KeyListController::KeyListController(QObject* parent)
    : QObject(parent)
{
}

void KeyListController::setBusy(bool busy)
{
    _isBusy = busy;
    Q_EMIT changed();
}

QCoro::Task<void> KeyListController::_applyChange(Change change, Done done)
{
    if (_isBusy)
        co_return;
    QPointer<KeyListController> self(this);
    setBusy(true);
    std::optional<QString> failure;
    std::optional<QString> unknown;
    try {
        co_await change();
    } catch (const OutcomeUnknownException& lost) {
        unknown = lost.text();
    } catch (const KeyListException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    // A refused change skips the reload, so the held list stays as it is.
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
        setBusy(false);
        co_return;
    }
    if (unknown)
        Q_EMIT snack(*unknown, SnackBarKind::Warning);
    else
        done();
    // Also after a lost reply: the list shows what the service holds before the next press.
    co_await _loadKeys();
    // The reload is another await during which the controller may be destroyed.
    if (!self)
        co_return;
    setBusy(false);
}
