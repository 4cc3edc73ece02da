/*
 * Lists, adds and removes the account's SSH public keys by describing each request to the shared
 * runner _calls. A request names its path, its body where it has one, and the sentences for its
 * failures. The refusal table is handed to the runner once, in the constructor, and the list reply
 * is read through readKeys, which takes it line by line with readLine.
 */
#include "infrastructure/repositories/ssh_keys_repository_impl.h"

#include "platform/service_text.h"

namespace {

// The codes must keep the service's exact spelling, which mixes hyphens and underscores. The
// constructor and _mapError use this one table, so both give the same sentence for a code.
const key_list::RefusalTexts& sshKeyRefusals()
{
    static const key_list::RefusalTexts texts {
        { u"key-too-long"_qs, u"SSH key is too long."_qs },
        { u"reached_key_limit"_qs, u"Maximum number of SSH keys reached."_qs },
        { u"key_already_saved"_qs, u"This SSH key is already saved."_qs },
        { u"key_dont_exist"_qs, u"This SSH key no longer exists."_qs },
    };
    return texts;
}

std::optional<SshKey> readLine(const json::Value& line)
{
    // A key cut for its length could not be removed again: it is left out.
    if (line.is_string() && json::isCut(line.get_string()))
        return std::nullopt;
    SshKey key = SshKey::fromRaw(json::textForm(line));
    if (key.raw.isEmpty())
        return std::nullopt;
    return key;
}

// A removal may carry its code in "status" rather than in "error".
std::optional<QString> removalCode(const json::Object& reply)
{
    const std::optional<QString> code = webapi::errorText(&reply);
    // An empty "error" counts as none: with "error" "" and "status" "key_dont_exist" the answer is
    // "key_dont_exist", which has its own sentence in the table.
    return code && !code->isEmpty() ? code : webapi::textField(&reply, "status");
}

json::Object keyBody(const QString& key)
{
    json::Object body;
    body["key"] = json::fromQString(key);
    return body;
}

} // namespace

SshKeysRepositoryImpl::SshKeysRepositoryImpl(
    std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens)
    : _calls(std::move(client), std::move(tokens), sshKeyRefusals())
{
}

QString SshKeysRepositoryImpl::_mapError(const std::optional<QString>& code)
{
    return key_list::refusalText(sshKeyRefusals(), code);
}

SshKeysResult SshKeysRepositoryImpl::readKeys(const json::Object& reply)
{
    key_list::Listed<SshKey> listed = key_list::readListed(reply, "keys", readLine);
    return { std::move(listed.keys), listed.limit };
}

// No lost text is given, unlike in the two changes below: a listing leaves no change in doubt.
QCoro::Task<SshKeysResult> SshKeysRepositoryImpl::fetchKeys()
{
    return _calls.run<SshKeysResult>(
        { .path = u"/ssh-keys"_qs, .failure = u"Failed to load SSH keys, please try again."_qs },
        readKeys);
}

QCoro::Task<void> SshKeysRepositoryImpl::addKey(QString key)
{
    return _calls.run({ .path = u"/add_pubkey"_qs,
        .body = keyBody(key),
        .failure = u"Failed to add SSH key, please try again."_qs,
        .lost = u"The SSH key may have been added. Check the list before adding it again."_qs });
}

QCoro::Task<void> SshKeysRepositoryImpl::removeKey(QString key)
{
    return _calls.run({ .path = u"/rm_pubkey"_qs,
        .body = keyBody(key),
        .failure = u"Failed to remove SSH key, please try again."_qs,
        .refusalCode = removalCode,
        .lost = u"The SSH key may have been removed. Check the list before trying again."_qs });
}
