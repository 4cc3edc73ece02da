#pragma once

#include "domain/entities/marketplace_server.h"
#include "platform/json.h"

#include <cstddef>

namespace fuzz {

// Keeps the reads below from being dropped as unused.
inline volatile std::size_t sink = 0;

// Walks everything a server keeps from its row, so memory that went away with the reply (the
// rows live in its arena) is read and reported.
inline void readServer(const MarketplaceServer& server)
{
    std::size_t seen = boost::json::serialize(server.specs()).size()
        + boost::json::serialize(server.price()).size();
    if (server.gpuArray())
        seen += boost::json::serialize(*server.gpuArray()).size();
    seen += static_cast<std::size_t>(server.gpuNameDisplay().size() + server.gpuModels().size()
        + server.cpuName().size() + server.disk().size() + server.country().size()
        + server.maxRentalFormatted().size() + server.allowedCoins().size());
    if (server.cudaVersion())
        seen += static_cast<std::size_t>(server.cudaVersion()->size());
    if (server.autoprice())
        seen += static_cast<std::size_t>(server.autoprice()->size());
    if (server.marketType())
        seen += static_cast<std::size_t>(server.marketType()->size());
    sink = seen;
}

} // namespace fuzz
