// The renter-fee reply, read as the marketplace repository reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/renter_fees.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object))
        return 0;
    // A reply that fromJson turns down as nullopt ends the run without a complaint. When fees come
    // back, the sizes of base() and extra() are added so both are read.
    if (const std::optional<RenterFees> fees = RenterFees::fromJson(*object)) [[maybe_unused]]
        const qsizetype coins = fees->base().size() + fees->extra().size();
    return 0;
}
