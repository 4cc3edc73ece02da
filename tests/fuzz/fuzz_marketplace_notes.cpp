// The notes on servers and hosts: the service's reply, and the same bytes as the stored copy the
// notes service reads back from the preferences.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/marketplace_notes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    if (!reply)
        return 0;
    [[maybe_unused]] const MarketplaceNotes stored = MarketplaceNotes::fromJson(*reply);
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object))
        return 0;
    if (const json::Value* notes = object->if_contains("notes")) [[maybe_unused]]
        const MarketplaceNotes served = MarketplaceNotes::fromJson(*notes);
    return 0;
}
