// The overclock profiles an order's server offers, read as the orders repository reads them, and
// each one's settings sent back as the client sends a chosen profile.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "infrastructure/repositories/orders_repository_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!object)
        return 0;
    try {
        const QList<OcProfileOption> options = HttpOrdersRepository::readOcProfiles(*object);
        for (const OcProfileOption& option : options) {
            [[maybe_unused]] const QByteArray sent = json::serialize(json::Value(option.settings));
        }
    } catch (const OrdersException&) {
    }
    return 0;
}
