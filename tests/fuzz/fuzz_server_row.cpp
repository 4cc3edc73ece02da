// One row of the server list, read both ways the client reads rows: on its own
// (MarketplaceServer::fromJson) and through the list builder the fast list reader feeds.
#include "fuzz_support.h"
#include "server_reading.h"

#include "domain/entities/marketplace_server_list.h"

#include <memory>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> row = json::tryParse(fuzz::bytes(data, size));
    if (!row || !row->is_object())
        return 0;
    if (const std::optional<MarketplaceServer> server
        = MarketplaceServer::fromJson(row->get_object()))
        fuzz::readServer(*server);

    auto arena = std::make_shared<json::bj::monotonic_resource>();
    MarketplaceServerRows rows;
    {
        MarketplaceServer::ListBuilder builder(arena);
        json::Object copy(row->get_object(), json::bj::storage_ptr(arena.get()));
        // The list reader tells the builder whether the row held an infinite number.
        builder.add(std::move(copy), !json::allNumbersFinite(*row));
        rows = builder.finish();
    }
    arena.reset();
    for (const MarketplaceServer& server : rows.servers)
        fuzz::readServer(server);
    return 0;
}
