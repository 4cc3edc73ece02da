// The account's API keys reply, read as the keys repository reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/api_key.h"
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
    ApiKeysResult result;
    const json::Value* listed = json::find(*object, "api_keys");
    if (listed && listed->is_array()) {
        for (const json::Value& item : listed->get_array()) {
            const json::Object* key = item.if_object();
            if (!key)
                return 0;
            result.apiKeys.append(ApiKey::fromJson(*key));
        }
    }
    try {
        result.limit = session_call::limitOf(*object, result.apiKeys.size());
    } catch (const webapi::MalformedReplyException&) {
        return 0;
    }
    for (const ApiKey& key : result.apiKeys) {
        [[maybe_unused]] const QString shown = key.masked();
    }
    return 0;
}
