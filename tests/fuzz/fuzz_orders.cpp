// The orders reply, read as the orders repository reads it, then split into the Orders tab's two
// lists.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_repository_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object))
        return 0;
    try {
        const OrderLists lists = splitNewestFirst(HttpOrdersRepository::readOrders(*object));
        [[maybe_unused]] const qsizetype shown = lists.active.size() + lists.closed.size();
    } catch (const OrdersException&) {
    } catch (const OrderFormatException&) {
    }
    return 0;
}
