// One order of the orders reply, read on its own.
#include "fuzz_support.h"

#include "domain/entities/order.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> row = json::tryParse(fuzz::bytes(data, size));
    if (!row || !row->is_object())
        return 0;
    try {
        const Order order = Order::fromJson(row->get_object());
        [[maybe_unused]] const bool ends = order.ct + order.mrl > 0;
    } catch (const OrderFormatException&) {
    }
    return 0;
}
