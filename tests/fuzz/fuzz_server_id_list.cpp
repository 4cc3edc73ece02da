// The favourite, block and pin lists, read as the marketplace repository reads them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/server_id_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object))
        return 0;
    for (const char* key : { "favourited_servers", "blacklisted_servers", "pinned_servers" })
        [[maybe_unused]] const QList<qint64> ids = readServerIdList(object->if_contains(key));
    return 0;
}
