/*
 * Lists, creates and revokes API keys through one shared runner, _calls. Each operation hands it a
 * path and a failure text for the user; the two that change something add a text for a lost
 * outcome. Replies with content go through readKeys or readNewKey, and one refusal table serves
 * both the runner and _mapError.
 */
#include "infrastructure/repositories/api_keys_repository_impl.h"

#include "platform/service_text.h"

namespace {

const key_list::RefusalTexts& apiKeyRefusals()
{
    // Built on the first call, so the table is ready whenever a repository is constructed.
    static const key_list::RefusalTexts texts {
        { u"reached_limit"_qs, u"Maximum number of API keys reached."_qs },
        { u"no_key_matched"_qs, u"This API key no longer exists."_qs },
    };
    return texts;
}

std::optional<ApiKey> readItem(const json::Value& item)
{
    const json::Object* object = item.if_object();
    // An item of the wrong type throws instead of being passed over as nullopt.
    if (!object)
        throw webapi::MalformedReplyException(u"an API key is not an object"_qs);
    return ApiKey::fromJson(*object);
}

// An "ok" reply without the new key is refused all the same.
QString readNewKey(const json::Object& reply)
{
    // A missing key becomes an empty text, so both cases take the same throw, with the message
    // chosen from the reply's "error".
    const QString key = json::exactTextForm(reply, "new_api_key").value_or(QString());
    if (key.isEmpty())
        throw ApiKeyException(ApiKeysRepositoryImpl::_mapError(webapi::errorText(&reply)));
    return key;
}

} // namespace

ApiKeysRepositoryImpl::ApiKeysRepositoryImpl(
    std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens)
    : _calls(std::move(client), std::move(tokens), apiKeyRefusals())
{
}

QString ApiKeysRepositoryImpl::_mapError(const std::optional<QString>& code)
{
    return key_list::refusalText(apiKeyRefusals(), code);
}

ApiKeysResult ApiKeysRepositoryImpl::readKeys(const json::Object& reply)
{
    key_list::Listed<ApiKey> listed = key_list::readListed(reply, "api_keys", readItem);
    return { std::move(listed.keys), listed.limit };
}

QCoro::Task<ApiKeysResult> ApiKeysRepositoryImpl::fetchKeys()
{
    // Listing changes nothing on the service, so unlike the other two calls it gives no lost text.
    return _calls.run<ApiKeysResult>(
        { .path = u"/api-keys"_qs, .failure = u"Failed to load API keys, please try again."_qs },
        readKeys);
}

QCoro::Task<QString> ApiKeysRepositoryImpl::createKey()
{
    // If the outcome is lost, a key may exist that was never shown, hence the advice to revoke
    // uncopied keys.
    return _calls.run<QString>({ .path = u"/create_api_key"_qs,
                                   .failure = u"Failed to create API key, please try again."_qs,
                                   .lost = u"The API key may have been created. Revoke any key "
                                           u"you did not copy."_qs },
        readNewKey);
}

QCoro::Task<void> ApiKeysRepositoryImpl::removeKey(QString key, QString rs)
{
    // Both texts are converted into the body, which is moved into the call, so the task does not
    // depend on these parameters after the return.
    json::Object body;
    body["key"] = json::fromQString(key);
    body["rs"] = json::fromQString(rs);
    return _calls.run({ .path = u"/rm_api_key"_qs,
        .body = std::move(body),
        .failure = u"Failed to revoke API key, please try again."_qs,
        .lost = u"The API key may have been revoked. Check the list before trying again."_qs });
}
