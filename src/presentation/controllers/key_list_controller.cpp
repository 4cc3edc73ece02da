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
    try {
        co_await change();
    } catch (const KeyListException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
    } else {
        done();
        co_await _loadKeys();
        if (!self)
            co_return;
    }
    setBusy(false);
}
