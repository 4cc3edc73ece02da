/*
 * Reads a saved deploy template from the service's JSON and builds the outcome values of an order
 * attempt. The reader checks the kind of each container and of the name before it converts any of
 * them, so a malformed entry yields nullopt and no half-filled template.
 */
#include "domain/entities/deploy_template_data.h"

#include "platform/json.h"

namespace bj = boost::json;

namespace {

// Goes through the object in its stored order, which Boost.JSON keeps as insertion order, so
// {"80":"tcp","53":"udp"} gives (80, tcp) and then (53, udp).
TextPairs textPairs(const bj::object& object)
{
    TextPairs pairs;
    pairs.reserve(static_cast<qsizetype>(object.size()));
    for (const auto& entry : object)
        pairs.append({ json::toQString(entry.key()), json::textForm(entry.value()) });
    return pairs;
}

} // namespace

std::optional<DeployTemplateData> DeployTemplateData::fromUserTemplate(const bj::object& entry)
{
    // Stands in for a missing "template", so the lookups below run unchanged and leave image,
    // command, ports and env empty.
    static const bj::object none;
    const bj::value* templateValue = json::present(entry, "template");
    if (templateValue && !templateValue->is_object())
        return std::nullopt;
    const bj::object& body = templateValue ? templateValue->get_object() : none;
    const bj::value* ports = json::present(body, "ports");
    const bj::value* env = json::present(body, "env");
    const bj::value* name = json::present(entry, "name");
    if ((ports && !ports->is_object()) || (env && !env->is_object())
        || (name && !name->is_string()))
        return std::nullopt;

    // Trimming comes before the emptiness test, so a name of blanks becomes "Untitled" just as a
    // missing one does.
    const QString trimmedName = name ? json::toQString(name->get_string()).trimmed() : QString();
    return DeployTemplateData {
        .name = trimmedName.isEmpty() ? QStringLiteral("Untitled") : trimmedName,
        .image = json::textFormOrEmpty(body, "image"),
        .ports = ports ? textPairs(ports->get_object()) : TextPairs(),
        .env = env ? textPairs(env->get_object()) : TextPairs(),
        .command = json::textFormOrEmpty(body, "command"),
    };
}

// One shared constant serves each call, so the reference stays valid until program exit; failure
// and unknown build new values because their messages differ.
const MassRentOutcome& MassRentOutcome::success()
{
    static const MassRentOutcome outcome { MassRentStatus::success, std::nullopt };
    return outcome;
}

const MassRentOutcome& MassRentOutcome::pending()
{
    static const MassRentOutcome outcome { MassRentStatus::pending, std::nullopt };
    return outcome;
}

MassRentOutcome MassRentOutcome::failure(QString message)
{
    return MassRentOutcome { MassRentStatus::failure, std::move(message) };
}

MassRentOutcome MassRentOutcome::unknown(QString message)
{
    return MassRentOutcome { MassRentStatus::unknown, std::move(message) };
}
