#include "infrastructure/repositories/api_keys_repository_impl.h"

#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/session_token_call.h"
#include "platform/http_client.h"
#include "platform/service_text.h"

#include <QHash>

namespace {

// Whether a failed call may have been carried out: its reply was lost once it was under way.
bool mayHaveBeenCarriedOut(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        return !failure.response() && failure.mayHaveReachedService();
    } catch (...) {
        return false;
    }
}

} // namespace

ApiKeysRepositoryImpl::ApiKeysRepositoryImpl(
    std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens)
    : _client(client ? std::move(client) : session_call::defaultClient())
    , _tokens(tokens ? std::move(tokens) : session_call::defaultTokens())
{
}

QString ApiKeysRepositoryImpl::_mapError(const std::optional<QString>& code)
{
    static const QHash<QString, QString> texts {
        { u"reached_limit"_qs, u"Maximum number of API keys reached."_qs },
        { u"no_key_matched"_qs, u"This API key no longer exists."_qs },
        { u"incomplete_data"_qs, u"Missing required information."_qs },
        { u"token_expired"_qs, session_call::sessionExpiredMessage },
        { u"invalid_token"_qs, session_call::sessionExpiredMessage },
        { u"parsing_error"_qs, session_call::sessionExpiredMessage },
    };
    return texts.value(code.value_or(QString()), u"Something went wrong, please try again."_qs);
}

QCoro::Task<ApiKeysResult> ApiKeysRepositoryImpl::fetchKeys()
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/api-keys"_qs, json::Object {});
        if (!webapi::isOk(reply))
            throw ApiKeyException(_mapError(webapi::errorText(&reply)));
        ApiKeysResult result;
        const json::Value* listed = json::find(reply, "api_keys");
        if (listed && !listed->is_null()) {
            const json::Array* items = listed->if_array();
            if (!items)
                throw webapi::MalformedReplyException(u"\"api_keys\" is not a list"_qs);
            for (const json::Value& item : *items) {
                const json::Object* object = item.if_object();
                if (!object)
                    throw webapi::MalformedReplyException(u"an API key is not an object"_qs);
                result.apiKeys.append(ApiKey::fromJson(*object));
            }
        }
        result.limit = session_call::limitOf(reply, result.apiKeys.size());
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    session_call::rethrowAs<ApiKeyException>(
        error, u"Failed to load API keys, please try again."_qs);
}

QCoro::Task<QString> ApiKeysRepositoryImpl::createKey()
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/create_api_key"_qs, json::Object {});
        const QString key = json::exactTextForm(reply, "new_api_key").value_or(QString());
        if (webapi::isOk(reply) && !key.isEmpty())
            co_return key;
        throw ApiKeyException(_mapError(webapi::errorText(&reply)));
    } catch (...) {
        error = std::current_exception();
    }
    const QString failure = u"Failed to create API key, please try again."_qs;
    if (mayHaveBeenCarriedOut(error))
        throw ApiKeyOutcomeUnknown(failure);
    session_call::rethrowAs<ApiKeyException>(error, failure);
}

QCoro::Task<void> ApiKeysRepositoryImpl::removeKey(QString key, QString rs)
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        json::Object body;
        body["key"] = json::fromQString(key);
        body["rs"] = json::fromQString(rs);
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/rm_api_key"_qs, std::move(body));
        if (webapi::isOk(reply))
            co_return;
        throw ApiKeyException(_mapError(webapi::errorText(&reply)));
    } catch (...) {
        error = std::current_exception();
    }
    session_call::rethrowAs<ApiKeyException>(
        error, u"Failed to revoke API key, please try again."_qs);
}
