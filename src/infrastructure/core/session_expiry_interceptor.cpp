#include "infrastructure/core/session_expiry_interceptor.h"

#include "domain/repositories/token_storage_repository.h"
#include "platform/logging.h"

#include <QPointer>

namespace {
qint64& sessionEpoch()
{
    static qint64 epoch = 0;
    return epoch;
}

bool isExpiryCode(const json::Value& value)
{
    if (!value.is_string())
        return false;
    const auto& code = value.get_string();
    return code == "token_expired" || code == "invalid_token" || code == "parsing_error";
}

bool _isWebapiPath(const HttpRequestOptions& options)
{
    const QString path = options.uri().path(QUrl::FullyDecoded);
    return path.startsWith(QStringLiteral("/webapi/"))
        && !sessionExpiryExemptPaths().contains(path);
}

bool _isSessionExpiredResponse(const HttpResponse& response)
{
    if (!response.data || !response.data->is_object())
        return false;
    const json::Value* error = json::find(response.data->get_object(), "error");
    return error && isExpiryCode(*error);
}

qint64 _epochOf(const HttpRequestOptions& options)
{
    const QVariant value = options.extras.value(sessionEpochExtra);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return currentSessionEpoch();
    }
}

QCoro::Task<void> _maybeFireExpiry(qint64 requestEpoch,
    std::shared_ptr<TokenStorageRepository> tokenStorage,
    QPointer<SessionExpiredController> controller)
{
    if (requestEpoch < currentSessionEpoch())
        co_return;
    // Raised before any wait: every other flagged reply of this generation now finds its epoch
    // stale, so one generation ends once.
    bumpSessionEpoch();
    std::exception_ptr failure;
    try {
        co_await tokenStorage->deleteToken();
    } catch (...) {
        failure = std::current_exception();
    }
    // The session is over either way: the event still comes, and the wipe that follows tries the
    // token again and tells the user if the keyring keeps it.
    if (failure)
        Logger(QStringLiteral("SessionExpiry"))
            .warning(QStringLiteral("Token deletion failed"), describeException(failure));
    if (controller && !controller->isClosed())
        controller->add();
}

// A failed token deletion must not keep the reply from its caller.
QCoro::Task<void> fireExpirySafely(qint64 requestEpoch,
    std::shared_ptr<TokenStorageRepository> tokenStorage,
    QPointer<SessionExpiredController> controller)
{
    try {
        co_await _maybeFireExpiry(requestEpoch, std::move(tokenStorage), std::move(controller));
    } catch (...) {
        // Nothing of the expiry may keep the reply from its caller.
    }
}

QCoro::Task<HttpResponse> onResponse(std::shared_ptr<TokenStorageRepository> tokenStorage,
    QPointer<SessionExpiredController> controller, HttpResponse response)
{
    if (!_isSessionExpiredResponse(response) || !_isWebapiPath(response.requestOptions))
        co_return response;
    co_await fireExpirySafely(
        _epochOf(response.requestOptions), std::move(tokenStorage), std::move(controller));
    HttpRequestOptions request = response.requestOptions;
    throw HttpError(HttpError::Kind::badResponse, std::move(request), std::move(response),
        QStringLiteral("Session expired"), sessionExpiredError);
}

QCoro::Task<HttpError> onError(std::shared_ptr<TokenStorageRepository> tokenStorage,
    QPointer<SessionExpiredController> controller, HttpError error)
{
    if (error.response() && _isWebapiPath(error.requestOptions())
        && _isSessionExpiredResponse(*error.response()))
        co_await fireExpirySafely(
            _epochOf(error.requestOptions()), std::move(tokenStorage), std::move(controller));
    co_return error;
}
} // namespace

qint64 currentSessionEpoch() { return sessionEpoch(); }

void bumpSessionEpoch() { ++sessionEpoch(); }

QStringList sessionExpiryExemptPaths()
{
    return {
        QStringLiteral("/webapi/login"),
        QStringLiteral("/webapi/submit_login_2fa"),
        QStringLiteral("/webapi/reg"),
        QStringLiteral("/webapi/psw_reset"),
        QStringLiteral("/webapi/psw_reset_confirm"),
        QStringLiteral("/webapi/google/oauth/login"),
        QStringLiteral("/webapi/github/oauth/login"),
        QStringLiteral("/webapi/huggingface/oauth/login"),
    };
}

void SessionExpiredController::add()
{
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT sessionExpired(); }, Qt::QueuedConnection);
}

HttpInterceptor buildSessionExpiryInterceptor(
    std::shared_ptr<TokenStorageRepository> tokenStorage, SessionExpiredController* controller)
{
    QPointer<SessionExpiredController> guarded(controller);
    HttpInterceptor interceptor;
    interceptor.name = QStringLiteral("session-expiry");
    // At entry, not in a request step: a step before this one may wait (the token read), and a
    // request that entered before a new sign-in must keep the old epoch.
    interceptor.onEnter = [](HttpRequestOptions& options) {
        options.extras.insert(sessionEpochExtra, currentSessionEpoch());
    };
    interceptor.onResponse = [tokenStorage, guarded](HttpResponse response) {
        return onResponse(tokenStorage, guarded, std::move(response));
    };
    interceptor.onError = [tokenStorage, guarded](HttpError error) {
        return onError(tokenStorage, guarded, std::move(error));
    };
    return interceptor;
}
