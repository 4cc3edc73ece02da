// One server's detail reply, merged into a listed server as the hosting repository does.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/host_server_config_entity.h"

#include <array>

// Builds a listed server with fixed values, completes the reply's info object with two top-level
// keys and merges it into that server. A refused reply yields only its error text, and an accepted
// one without info only a plain copy.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::replyObject(reply);
    if (!webapi::isOk(object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return 0;
    }
    HostServerConfig listed;
    listed.id = 31507;
    listed.name = QStringLiteral("rig-alpha");
    const json::Object* info = json::getObject(*object, "info");
    if (!info) {
        [[maybe_unused]] const HostServerConfig same = listed.copyWith();
        return 0;
    }
    // A copy, because the reply is const and keys are written into the detail below.
    json::Object detail = *info;
    // The reply's top-level keys the repository moves into the detail.
    constexpr std::array<json::bj::string_view, 2> topLevel { "pending_internet_benchmark",
        "grafana" };
    for (const json::bj::string_view key : topLevel) {
        const json::Value* top = object->if_contains(key);
        // A missing key is written as null, which also replaces a value of that name inside info:
        // a grafana found only in info becomes null.
        detail[key] = top ? *top : json::Value(nullptr);
    }
    const HostServerConfig merged = listed.withDetail(detail);
    [[maybe_unused]] const QString name = merged.displayName();
    return 0;
}
