// The coin prices in USD, read as the marketplace repository reads them for the market, the
// orders and the wallet.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"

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
    try {
        [[maybe_unused]] const UsdPriceMap prices = MarketplaceRepository::readPricesUsd(*object);
    } catch (const MarketplaceException&) {
    }
    return 0;
}
