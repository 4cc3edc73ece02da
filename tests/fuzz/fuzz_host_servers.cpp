// The host's server list, read as the hosting repository reads it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/json_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    const json::Value* listed = object->if_contains("servers");
    if (!listed || !listed->is_array())
        return 0;
    QList<HostServerConfig> servers;
    try {
        for (const json::Value& entry : listed->get_array()) {
            const json::Object* row = entry.if_object();
            if (!row)
                continue;
            const json::Value* id = row->if_contains("id");
            const json::Value* removing = row->if_contains("removing");
            if (!id || id->is_null() || (removing && removing->is_bool() && removing->get_bool()))
                continue;
            servers.append(HostServerConfig::fromJson(*row));
        }
    } catch (const jsonread::ReadError&) {
        return 0;
    }
    for (const HostServerConfig& server : servers) {
        [[maybe_unused]] const QString name = server.displayName();
    }
    return 0;
}
