#include "presentation/controllers/api_keys_controller.h"

#include "infrastructure/repositories/api_keys_repository_impl.h"

#include <QPointer>

ApiKeysController::ApiKeysController(std::shared_ptr<ApiKeysRepositoryImpl> repository,
    std::shared_ptr<ClipboardSecretGuard> clipboard, QObject* parent)
    : QObject(parent)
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

void ApiKeysController::setBusy(bool busy)
{
    _isBusy = busy;
    Q_EMIT changed();
}

QCoro::Task<void> ApiKeysController::_loadKeys()
{
    QPointer<ApiKeysController> self(this);
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT changed();
    auto source = repository();
    try {
        const ApiKeysResult result = co_await source->fetchKeys();
        if (!self || generation != _loadGeneration)
            co_return;
        _keys = result.apiKeys;
        _limit = result.limit;
    } catch (const ApiKeyException& failure) {
        if (!self || generation != _loadGeneration)
            co_return;
        _error = failure.message();
    }
    _isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<void> ApiKeysController::_createKey()
{
    if (_isBusy)
        co_return;
    QPointer<ApiKeysController> self(this);
    setBusy(true);
    auto source = repository();
    std::optional<QString> created;
    std::optional<QString> failure;
    bool mayExist = false;
    try {
        created = co_await source->createKey();
    } catch (const ApiKeyOutcomeUnknown& unknown) {
        failure = unknown.message();
        mayExist = true;
    } catch (const ApiKeyException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
        // The key may have been made without its text reaching us: at least list it.
        if (mayExist) {
            co_await _loadKeys();
            if (!self)
                co_return;
        }
        setBusy(false);
        co_return;
    }
    // The list shows the new key masked before its full text is shown.
    co_await _loadKeys();
    if (!self)
        co_return;
    if (_showSecret) {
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

QCoro::Task<void> ApiKeysController::_confirmRevokeKey(ApiKey key)
{
    if (_isBusy || !_confirmRevoke)
        co_return;
    QPointer<ApiKeysController> self(this);
    const ConfirmRevoke confirm = _confirmRevoke;
    const bool confirmed = co_await confirm(key);
    if (!self || !confirmed)
        co_return;
    co_await _revokeKey(std::move(key));
}

QCoro::Task<void> ApiKeysController::_revokeKey(ApiKey key)
{
    if (_isBusy)
        co_return;
    QPointer<ApiKeysController> self(this);
    setBusy(true);
    auto source = repository();
    std::optional<QString> failure;
    try {
        co_await source->removeKey(key.key, key.rs);
    } catch (const ApiKeyException& refused) {
        failure = refused.message();
    }
    if (!self)
        co_return;
    if (failure) {
        Q_EMIT snack(*failure, SnackBarKind::Error);
    } else {
        Q_EMIT snack(QStringLiteral("API key revoked."), SnackBarKind::Success);
        co_await _loadKeys();
        if (!self)
            co_return;
    }
    setBusy(false);
}
