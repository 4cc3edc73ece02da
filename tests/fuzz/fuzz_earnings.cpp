// The earnings replies as the earnings repository walks them (the host's servers, revenue rows,
// the forecast) and the marketplace configuration as the HiveOS onboarding page reads its limits.
#include "fuzz_support.h"

#include "domain/entities/hiveos_onboarding_entity.h"
#include "domain/entities/host_earning_entity.h"
#include "platform/json.h"

// Runs one JSON object through its readers in turn: servers at the top level, the forecast and
// revenue rows under data, then the limits from the top level again. The parts do not depend on
// each other's results, so one input can reach all of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = json::tryParse(fuzz::bytes(data, size));
    const json::Object* object = reply ? reply->if_object() : nullptr;
    if (!object)
        return 0;
    if (const json::Value* listed = object->if_contains("servers")) {
        if (const json::Array* rows = listed->if_array()) {
            for (const json::Value& entry : *rows) {
                if (const json::Object* row = entry.if_object()) {
                    [[maybe_unused]] const HostServer server = HostServer::fromJson(*row);
                }
            }
        }
    }
    if (const json::Object* body = json::getObject(*object, "data")) {
        // The forecast reads the same data object that holds the revenue rows, so it runs even
        // when revenue is absent.
        [[maybe_unused]] const RevenueForecast forecast = RevenueForecast::fromJson(*body);
        if (const json::Array* rows = json::getArray(*body, "revenue")) {
            for (const json::Value& entry : *rows) {
                if (const json::Object* row = entry.if_object()) {
                    [[maybe_unused]] const RevenuePeriod period = RevenuePeriod::fromJson(*row);
                }
            }
        }
    }
    // Only this reader has a catch; an exception from the server, forecast or revenue readers
    // would leave the function and stop the fuzzer.
    try {
        [[maybe_unused]] const HiveosOnboardingLimits limits
            = HiveosOnboardingLimits::fromConfig(*object);
    } catch (const json::ParseError&) {
    }
    return 0;
}
