// The coin prices in USD, read as the rent repository reads them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/rent_entity.h"

// Narrows the decoded bytes step by step to the coin_prices_in_usd object and leaves at the first
// step that fails, so the price reader only gets an object from an accepted reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    // The object can be null here, and the dereference below relies on isOk refusing null.
    if (!webapi::isOk(object))
        return 0;
    const json::Object* prices = json::getObject(*object, "coin_prices_in_usd");
    if (!prices)
        return 0;
    try {
        [[maybe_unused]] const Prices read = Prices::fromJson(*prices);
    } catch (const json::ParseError&) {
    }
    return 0;
}
