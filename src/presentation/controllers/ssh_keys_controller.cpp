#include "presentation/controllers/ssh_keys_controller.h"

#include "core/utils/display_text.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

SshKeysController::SshKeysController(
    std::shared_ptr<SshKeysRepositoryImpl> repository, QObject* parent)
    : QObject(parent)
    , _repository(std::move(repository))
{
}

SshKeysController::~SshKeysController() = default;

std::shared_ptr<SshKeysRepositoryImpl> SshKeysController::repository()
{
    if (!_repository)
        _repository = std::make_shared<SshKeysRepositoryImpl>();
    return _repository;
}

void SshKeysController::setBusy(bool busy)
{
    _isBusy = busy;
    Q_EMIT changed();
}

QCoro::Task<void> SshKeysController::_loadKeys()
{
    QPointer<SshKeysController> self(this);
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT changed();
    auto source = repository();
    try {
        const SshKeysResult result = co_await source->fetchKeys();
        if (!self || generation != _loadGeneration)
            co_return;
        _keys = result.keys;
        _limit = result.limit;
    } catch (const SshKeyException& failure) {
        if (!self || generation != _loadGeneration)
            co_return;
        _error = failure.message();
    }
    _isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> SshKeysController::_addKey(QString input)
{
    if (_isBusy)
        co_return;
    if (const std::optional<QString> problem = validateSshPublicKey(input)) {
        Q_EMIT snack(*problem, SnackBarKind::Error);
        co_return;
    }
    QPointer<SshKeysController> self(this);
    setBusy(true);
    auto source = repository();
    std::optional<QString> failure;
    try {
        co_await source->addKey(input.trimmed());
    } catch (const SshKeyException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
    } else {
        Q_EMIT inputCleared();
        Q_EMIT snack(QStringLiteral("SSH key added."), SnackBarKind::Success);
        co_await _loadKeys();
        if (!self)
            co_return;
    }
    setBusy(false);
}

void SshKeysController::_copyKey(const SshKey& key)
{
    // A public key is no secret: it stays on the clipboard.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->clipboard()->setText(display_text::copyable(key.raw));
    Q_EMIT snack(QStringLiteral("Key copied to clipboard."), SnackBarKind::Success);
}

QCoro::Task<void> SshKeysController::_confirmRemoveKey(SshKey key)
{
    if (_isBusy || !_confirmRemove)
        co_return;
    QPointer<SshKeysController> self(this);
    const ConfirmRemove confirm = _confirmRemove;
    const bool confirmed = co_await confirm(key);
    if (!self || !confirmed)
        co_return;
    co_await _removeKey(std::move(key));
}

QCoro::Task<void> SshKeysController::_removeKey(SshKey key)
{
    if (_isBusy)
        co_return;
    QPointer<SshKeysController> self(this);
    setBusy(true);
    auto source = repository();
    std::optional<QString> failure;
    try {
        co_await source->removeKey(key.raw);
    } catch (const SshKeyException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
    } else {
        Q_EMIT snack(QStringLiteral("SSH key removed."), SnackBarKind::Success);
        co_await _loadKeys();
        if (!self)
            co_return;
    }
    setBusy(false);
}
