// The account's SSH keys reply, read by the keys repository's reader, and each key as its row
// shows it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "infrastructure/repositories/ssh_keys_repository_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!object)
        return 0;
    if (!webapi::isOk(*object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    SshKeysResult result;
    try {
        result = SshKeysRepositoryImpl::readKeys(*object);
    } catch (const webapi::MalformedReplyException&) {
        return 0;
    }
    for (const SshKey& key : result.keys) {
        [[maybe_unused]] const QString algorithm = key.algorithm();
        [[maybe_unused]] const QString preview = key.fingerprintPreview();
    }
    return 0;
}
