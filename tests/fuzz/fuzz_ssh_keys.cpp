// The account's SSH keys reply, read as the keys repository reads it, and each key as its row
// shows it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/ssh_key.h"
#include "infrastructure/repositories/session_token_call.h"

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
    const json::Value* listed = json::find(*object, "keys");
    if (listed && listed->is_array()) {
        for (const json::Value& line : listed->get_array()) {
            SshKey key = SshKey::fromRaw(json::textForm(line));
            if (!key.raw.isEmpty())
                result.keys.append(std::move(key));
        }
    }
    try {
        result.limit = session_call::limitOf(*object, result.keys.size());
    } catch (const webapi::MalformedReplyException&) {
        return 0;
    }
    for (const SshKey& key : result.keys) {
        [[maybe_unused]] const QString algorithm = key.algorithm();
        [[maybe_unused]] const QString preview = key.fingerprintPreview();
    }
    return 0;
}
