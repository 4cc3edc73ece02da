/*
 * Supplies the SSH-specific steps to the generic key list: how keys are fetched, and which
 * repository call and message belong to adding or removing one. Both changes are packed as a
 * request and a completion step and handed to _applyChange, while copying touches only the
 * clipboard.
 */
#include "presentation/controllers/ssh_keys_controller.h"

#include "core/utils/display_text.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"

#include <QClipboard>
#include <QGuiApplication>

SshKeysController::SshKeysController(
    std::shared_ptr<SshKeysRepositoryImpl> repository, QObject* parent)
    : KeyListControllerOf<SshKey>(parent)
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

QCoro::Task<SshKeysController::Listed> SshKeysController::fetchKeys()
{
    // The local pointer keeps the repository alive while the request is suspended.
    auto source = repository();
    SshKeysResult result = co_await source->fetchKeys();
    co_return Listed { std::move(result.keys), result.limit };
}

QCoro::Task<void> SshKeysController::_addKey(QString input)
{
    if (_isBusy)
        co_return;
    if (const std::optional<QString> problem = validateSshPublicKey(input)) {
        Q_EMIT snack(*problem, SnackBarKind::Error);
        co_return;
    }
    // The check ran on the text as typed, but the trimmed key is sent. The request owns its copy
    // of the key and a share of the repository, so it depends on neither the caller's string nor
    // _repository.
    const Change add
        = [source = repository(), key = input.trimmed()] { return source->addKey(key); };
    const Done done = [this] {
        Q_EMIT inputCleared();
        Q_EMIT snack(QStringLiteral("SSH key added."), SnackBarKind::Success);
    };
    co_await _applyChange(add, done);
}

void SshKeysController::_copyKey(const SshKey& key)
{
    // A public key is no secret: it stays on the clipboard.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->clipboard()->setText(display_text::copyable(key.raw));
    Q_EMIT snack(QStringLiteral("Key copied to clipboard."), SnackBarKind::Success);
}

QCoro::Task<void> SshKeysController::_removeKey(SshKey key)
{
    const Change remove = [source = repository(), raw = key.raw] { return source->removeKey(raw); };
    const Done done
        = [this] { Q_EMIT snack(QStringLiteral("SSH key removed."), SnackBarKind::Success); };
    return _applyChange(remove, done);
}
