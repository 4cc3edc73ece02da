// A server's overclock profiles and GPU ranges, read as the hosting repository reads them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/oc_profile_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    const json::Array* oc = object ? json::getArray(*object, "oc") : nullptr;
    if (!oc) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    OcProfilesResult result;
    for (const json::Value& entry : *oc) {
        if (const json::Object* profile = entry.if_object())
            result.profiles.append(OcProfile::fromJson(*profile));
    }
    result.ocGpus = parseOcGpus(object->if_contains("oc_gpus"));
    if (const json::Object* stock = json::getObject(*object, "stock_oc_override"))
        result.stockOcOverride = OcProfile::fromJson(*stock);
    // A saved profile goes back as it was read.
    for (const OcProfile& profile : result.profiles) {
        [[maybe_unused]] const json::Object sent = profile.toJson();
    }
    return 0;
}
