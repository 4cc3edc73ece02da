#include "infrastructure/repositories/ssh_keys_repository_impl.h"

#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/session_token_call.h"
#include "platform/service_text.h"

#include <QHash>

SshKeysRepositoryImpl::SshKeysRepositoryImpl(
    std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens)
    : _client(client ? std::move(client) : session_call::defaultClient())
    , _tokens(tokens ? std::move(tokens) : session_call::defaultTokens())
{
}

QString SshKeysRepositoryImpl::_mapError(const std::optional<QString>& code)
{
    static const QHash<QString, QString> texts {
        { u"key-too-long"_qs, u"SSH key is too long."_qs },
        { u"reached_key_limit"_qs, u"Maximum number of SSH keys reached."_qs },
        { u"key_already_saved"_qs, u"This SSH key is already saved."_qs },
        { u"key_dont_exist"_qs, u"This SSH key no longer exists."_qs },
        { u"incomplete_data"_qs, u"Missing required information."_qs },
        { u"token_expired"_qs, session_call::sessionExpiredMessage },
        { u"invalid_token"_qs, session_call::sessionExpiredMessage },
        { u"parsing_error"_qs, session_call::sessionExpiredMessage },
    };
    return texts.value(code.value_or(QString()), u"Something went wrong, please try again."_qs);
}

QCoro::Task<SshKeysResult> SshKeysRepositoryImpl::fetchKeys()
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/ssh-keys"_qs, json::Object {});
        if (!webapi::isOk(reply))
            throw SshKeyException(_mapError(webapi::errorText(&reply)));
        SshKeysResult result;
        const json::Value* listed = json::find(reply, "keys");
        if (listed && !listed->is_null()) {
            const json::Array* lines = listed->if_array();
            if (!lines)
                throw webapi::MalformedReplyException(u"\"keys\" is not a list"_qs);
            for (const json::Value& line : *lines) {
                // A key cut for its length could not be removed again: it is left out.
                if (line.is_string() && json::isCut(line.get_string()))
                    continue;
                SshKey key = SshKey::fromRaw(json::textForm(line));
                if (!key.raw.isEmpty())
                    result.keys.append(std::move(key));
            }
        }
        result.limit = session_call::limitOf(reply, result.keys.size());
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    session_call::rethrowAs<SshKeyException>(
        error, u"Failed to load SSH keys, please try again."_qs);
}

QCoro::Task<void> SshKeysRepositoryImpl::addKey(QString key)
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        json::Object body;
        body["key"] = json::fromQString(key);
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/add_pubkey"_qs, std::move(body));
        if (!webapi::isOk(reply))
            throw SshKeyException(_mapError(webapi::errorText(&reply)));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    session_call::rethrowAs<SshKeyException>(error, u"Failed to add SSH key, please try again."_qs);
}

QCoro::Task<void> SshKeysRepositoryImpl::removeKey(QString key)
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr error;
    try {
        json::Object body;
        body["key"] = json::fromQString(key);
        const json::Object reply
            = co_await session_call::post(client, tokens, u"/rm_pubkey"_qs, std::move(body));
        const json::Value* status = json::find(reply, "status");
        const QString statusText = status ? json::textForm(*status) : u"null"_qs;
        if (statusText == u"ok"_qs)
            co_return;
        const std::optional<QString> code = webapi::errorText(&reply);
        throw SshKeyException(_mapError(code && !code->isEmpty() ? code : statusText));
    } catch (...) {
        error = std::current_exception();
    }
    session_call::rethrowAs<SshKeyException>(
        error, u"Failed to remove SSH key, please try again."_qs);
}
