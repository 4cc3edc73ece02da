// The bare-metal orders reply, read as the bare-metal repository reads it, and every field a card
// shows.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/bm_order_parser.h"

// Decodes the bytes and splits on the reply's status: a refused reply goes to the error text, an
// accepted one to the order parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    if (!reply)
        return 0;
    // Null for a reply that is not an object; it goes unchecked into isOk and, if that fails, into
    // errorText.
    const json::Object* object = reply->if_object();
    if (!webapi::isOk(object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    for (const json::Object& order : BmOrderParser::parseOrders(*reply)) {
        // Joining the fields into one string makes every getter here run for each order.
        [[maybe_unused]] const QString card = BmOrderParser::orderGpu(order)
            + QString::number(BmOrderParser::orderQuantity(order)) + BmOrderParser::displayId(order)
            + QString::number(BmOrderParser::orderDurationDays(order))
            + QString::number(BmOrderParser::orderPriceUsd(order), 'f', 2)
            + BmOrderParser::orderCurrency(order) + BmOrderParser::orderRegion(order);
    }
    return 0;
}
