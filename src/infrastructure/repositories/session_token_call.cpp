/*
 * Sends web-API posts that carry the stored session token in their JSON body, and gives callers
 * the helpers that go with them. post asks the token store anew on each call, so no token is held
 * here between calls. Its reply object can then go to limitOf, while a failure it raises can go to
 * endedSession, which tells a finished session from other errors.
 */
#include "infrastructure/repositories/session_token_call.h"

#include "domain/repositories/token_storage_repository.h"
#include "infrastructure/core/session_expiry_interceptor.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

#include <algorithm>
#include <climits>

namespace session_call {

MissingTokenException::MissingTokenException()
    : AppException(QStringLiteral("no session token"))
{
}

QCoro::Task<json::Object> post(std::shared_ptr<WebApiDioClient> client,
    std::shared_ptr<TokenStorageRepository> tokens, QString path, json::Object body)
{
    const std::optional<QString> token = co_await tokens->getToken();
    if (!token || token->isEmpty())
        throw MissingTokenException();
    // The token goes in first and the fields of body are assigned after it, so a "token" field in
    // body would replace the stored one.
    json::Object sent;
    sent["token"] = json::fromQString(*token);
    for (const auto& field : body)
        sent[field.key()] = field.value();
    const HttpResponse response = co_await client->dio().post(path, json::Value(std::move(sent)));
    co_return webapi::requireObject(response);
}

std::shared_ptr<WebApiDioClient> defaultClient()
{
    if (auto client = ServiceRegistry::instance().find<WebApiDioClient>())
        return client;
    return std::make_shared<WebApiDioClient>();
}

std::shared_ptr<TokenStorageRepository> defaultTokens()
{
    auto prefs = ServiceRegistry::instance().find<PreferencesStore>();
    return std::make_shared<TokenStorageRepositoryImpl>(
        prefs ? std::move(prefs) : PreferencesStore::shared());
}

int limitOf(const json::Object& reply, qsizetype count)
{
    const json::Value* limit = json::find(reply, "limit");
    if (!limit || limit->is_null())
        return int(std::min<qsizetype>(count, INT_MAX));
    const std::optional<qint64> value = json::truncatedNumber(*limit);
    if (!value)
        throw webapi::MalformedReplyException(QStringLiteral("\"limit\" is not a number"));
    // Clamping comes before the cast because a larger number does not fit an int: 5000000000
    // becomes 2147483647.
    return int(std::clamp<qint64>(*value, INT_MIN, INT_MAX));
}

bool endedSession(std::exception_ptr error)
{
    // Rethrowing is how the type held by an exception_ptr is found; error must hold an exception,
    // never null.
    try {
        std::rethrow_exception(error);
    } catch (const MissingTokenException&) {
        return true;
    } catch (const HttpError& failure) {
        // A reply that ended the session reaches the caller as this failure.
        return failure.error() == sessionExpiredError;
    } catch (...) {
        return false;
    }
}

} // namespace session_call
