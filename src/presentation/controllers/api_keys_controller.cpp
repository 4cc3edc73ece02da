/*
 * Drives an API-key list through create, copy and revoke, with messages for the user sent out as
 * snack signals. Creating holds the busy flag from the request through the reload and the secret's
 * dialog, while revoking hands a request and a success step to the inherited change routine. Both
 * reach the service through one repository, built on first use.
 */
#include "presentation/controllers/api_keys_controller.h"

#include "infrastructure/repositories/api_keys_repository_impl.h"

#include <QPointer>

ApiKeysController::ApiKeysController(std::shared_ptr<ApiKeysRepositoryImpl> repository,
    std::shared_ptr<ClipboardSecretGuard> clipboard, QObject* parent)
    : KeyListControllerOf<ApiKey>(parent)
    , _repository(std::move(repository))
    , _clipboard(clipboard ? std::move(clipboard) : applicationClipboardGuard())
{
}

ApiKeysController::~ApiKeysController() = default;

std::shared_ptr<ClipboardSecretGuard> ApiKeysController::applicationClipboardGuard()
{
    return ClipboardSecretGuard::application();
}

std::shared_ptr<ApiKeysRepositoryImpl> ApiKeysController::repository()
{
    if (!_repository)
        _repository = std::make_shared<ApiKeysRepositoryImpl>();
    return _repository;
}

QCoro::Task<ApiKeysController::Listed> ApiKeysController::fetchKeys()
{
    // The local pointer keeps the repository alive while the request is pending, even if the
    // controller goes.
    auto source = repository();
    ApiKeysResult result = co_await source->fetchKeys();
    co_return Listed { std::move(result.apiKeys), result.limit };
}

QCoro::Task<void> ApiKeysController::_createKey()
{
    if (_isBusy)
        co_return;
    QPointer<ApiKeysController> self(this);
    setBusy(true);
    auto source = repository();
    // The outcomes are carried out of the try block because a catch handler may not co_await, and
    // because the controller must be checked before it is touched again.
    std::optional<QString> created;
    std::optional<QString> failure;
    std::optional<QString> unknown;
    try {
        created = co_await source->createKey();
    } catch (const OutcomeUnknownException& lost) {
        unknown = lost.text();
    } catch (const ApiKeyException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
        setBusy(false);
        co_return;
    }
    if (unknown)
        Q_EMIT snack(*unknown, SnackBarKind::Warning);
    // The list shows the new key masked before its full text is shown; after a lost reply it
    // shows any key the service made without its text reaching us.
    co_await _loadKeys();
    if (!self)
        co_return;
    if (created && _showSecret) {
        // A copy, so that the function outlives the controller or a replacement set while the
        // dialog is open.
        const ShowSecret show = _showSecret;
        co_await show(*created);
        if (!self)
            co_return;
    }
    setBusy(false);
}

void ApiKeysController::_copySecret(const QString& key)
{
    _clipboard->copy(key);
    Q_EMIT snack(QStringLiteral("API key copied. Clipboard clears in 30s."), SnackBarKind::Success);
}

void ApiKeysController::_clearClipboardIfPending() { _clipboard->clearIfPending(); }

QCoro::Task<void> ApiKeysController::_removeKey(ApiKey key)
{
    // Captures the repository and the key by value, so the request itself needs nothing from the
    // controller.
    const Change revoke
        = [source = repository(), key] { return source->removeKey(key.key, key.rs); };
    const Done done
        = [this] { Q_EMIT snack(QStringLiteral("API key revoked."), SnackBarKind::Success); };
    return _applyChange(revoke, done);
}
