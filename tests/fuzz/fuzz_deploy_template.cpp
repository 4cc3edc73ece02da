// One entry of the account's template list, read as quick deploy reads it and checked before it
// may be sent.
#include "fuzz_support.h"

#include "domain/entities/deploy_template.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> entry = json::tryParse(fuzz::bytes(data, size));
    if (!entry || !entry->is_object())
        return 0;
    try {
        const DeployTemplate read
            = DeployTemplate::fromUserTemplate(entry->get_object(), QStringLiteral("0"));
        [[maybe_unused]] const std::optional<QString> broken = read.validate();
    } catch (const TemplateTypeError&) {
    }
    return 0;
}
