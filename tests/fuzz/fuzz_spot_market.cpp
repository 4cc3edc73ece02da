// The spot-market reply of one server, read as the marketplace repository reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/json_reading.h"
#include "domain/entities/spot_market.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!object)
        return 0;
    if (!webapi::isOk(object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    const json::Value* market = object->if_contains("data");
    if (!market || !market->is_object())
        return 0;
    try {
        const SpotMarket spot = SpotMarket::fromJson(market->get_object());
        [[maybe_unused]] const std::optional<SpotBid> mine = spot.myBid();
    } catch (const jsonread::ReadError&) {
        // An "mrl" that cannot become an integer refuses the reply.
    }
    return 0;
}
