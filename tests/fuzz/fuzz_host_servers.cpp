// The host's server list, read by the reader both host pages share, and each machine's name.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/json_reading.h"
#include "infrastructure/repositories/host_server_rows.h"
#include "infrastructure/repositories/servers_repository_impl.h"

namespace {

// A row the entity cannot read fails the whole list, as it does on the page.
ServerConfigsRead readList(const json::Object& reply)
{
    try {
        return host_servers::read<ServerConfigsRead>(reply);
    } catch (const jsonread::ReadError&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::readOkReply(fuzz::bytes(data, size), &readList, [](const ServerConfigsRead& read) {
        for (const HostServerConfig& server : read.servers) {
            [[maybe_unused]] const QString name = server.displayName();
        }
    });
    return 0;
}
