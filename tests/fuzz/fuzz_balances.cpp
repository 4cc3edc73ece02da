// The balances document, read as the wallet reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/wallet_entity.h"

// Decodes the bytes, builds the bundle and passes its network id on to the label.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    if (!reply)
        return 0;
    // Only a ParseError is an accepted refusal; any other exception leaves the function and stops
    // the fuzzer.
    try {
        const BalancesBundle bundle = BalancesBundle::fromJson(*reply);
        [[maybe_unused]] const QString label
            = networkLabelWithStandard(QStringLiteral("BNB Smart Chain"), bundle.mexalNetworkId);
    } catch (const json::ParseError&) {
    }
    return 0;
}
