// The body the bridge page posts to the loopback server.
#include "fuzz_support.h"

#include "infrastructure/services/loopback_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<BridgePost> post = parseBridgePost(fuzz::bytes(data, size));
    if (post && post->nonce) [[maybe_unused]]
        const bool sameLength = post->nonce->size() == 32;
    return 0;
}
