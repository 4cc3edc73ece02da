// A request to the bridge's loopback server: the head up to its blank line (within the server's
// limit) read as the server reads it, then what follows as the posted body.
#include "fuzz_support.h"

#include "infrastructure/services/loopback_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray request
        = fuzz::bytes(data, size)
              .left(BridgeAttempt::maxHeaderBytes + 4 + BridgeAttempt::maxBodyBytes);
    const qsizetype end = request.left(BridgeAttempt::maxHeaderBytes + 4).indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const std::optional<BridgeRequestHead> head = parseBridgeRequestHead(request.left(end));
    if (!head || head->method != "POST")
        return 0;
    [[maybe_unused]] const std::optional<BridgePost> post = parseBridgePost(request.mid(end + 4));
    return 0;
}
