// The server-list reply, read as the marketplace repository reads it: the fast reader decodes the
// body, the envelope is judged on the copy the HTTP client keeps, then the rows are taken and
// outlive the reply.
#include "fuzz_support.h"
#include "server_reading.h"

#include "domain/entities/marketplace_server_list.h"
#include "infrastructure/core/webapi_reply.h"

#include <optional>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::received(data, size);
    std::optional<MarketplaceServerReply> reply;
    try {
        reply.emplace(MarketplaceServerReply::parse(body));
    } catch (const json::ParseError&) {
        return 0;
    }
    const std::optional<json::Value> decoded(
        json::Value(reply->document(), json::bj::storage_ptr()));
    const json::Object* envelope = webapi::replyObject(decoded);
    if (!envelope)
        return 0;
    if (!webapi::isOk(envelope)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(envelope);
        return 0;
    }
    const json::Value* list = envelope->if_contains("all_servers");
    if (!list || !list->is_array())
        return 0;
    MarketplaceServerRows rows = reply->takeServers();
    if (rows.rejectedCount > 0) [[maybe_unused]]
        const QString line = malformedRowsMessage(rows.rejectedCount);
    std::vector<MarketplaceServer> servers = std::move(rows.servers);
    reply.reset();
    for (const MarketplaceServer& server : servers)
        fuzz::readServer(server);
    return 0;
}
