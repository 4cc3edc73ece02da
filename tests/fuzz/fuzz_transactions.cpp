// One page of the transaction history, read as the transactions repository reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/transaction_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    try {
        [[maybe_unused]] const TransactionsPage page = TransactionsPage::fromReply(*object);
    } catch (const json::ParseError&) {
    }
    return 0;
}
