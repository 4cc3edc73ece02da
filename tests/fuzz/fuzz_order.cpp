// One order of the orders reply, read on its own.
#include "fuzz_support.h"

#include "domain/entities/order.h"
#include "platform/json.h"

// Reads one JSON object as an order and adds two of its numbers with an overflow check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> row = json::tryParse(fuzz::bytes(data, size));
    if (!row || !row->is_object())
        return 0;
    try {
        const Order order = Order::fromJson(row->get_object());
        qint64 end = 0;
        // The builtin returns true on overflow, where a plain signed addition would be undefined
        // behaviour.
        [[maybe_unused]] const bool overflows = __builtin_add_overflow(order.ct, order.mrl, &end);
    } catch (const OrderFormatException&) {
    }
    return 0;
}
