/*
 * Keeps the demo account's saved templates in memory and serves three POST routes that list, save
 * and remove them. Registration seeds one shared state with samples, and the route handlers keep
 * that state alive and work on the same list. A request passes the session check first, then its
 * handler, which finds entries by exact name and answers through ok() or an error reply. Nothing
 * is written to disk, so a restart brings the samples back.
 */
#include "dev_service.h"

#include <QRegularExpression>

#include <memory>

namespace bj = boost::json;

namespace {

// The account's templates in the order saved, at most ten.
struct TemplatesState {
    bj::array templates;
};

constexpr std::size_t templateLimit = 10;

DevReply ok(bj::object fields = {})
{
    fields["status"] = "ok";
    return DevReply::json(fields);
}

bj::array sampleTemplates()
{
    return bj::array {
        bj::object { { "name", "PyTorch notebook" },
            { "template",
                bj::object { { "image", "pytorch/pytorch:2.3.0-cuda12.1-cudnn8-runtime" },
                    { "dockerhub_auth", "" }, { "env", bj::object { { "JUPYTER_TOKEN", "" } } },
                    { "ports", bj::object { { "8888", "http" }, { "22", "tcp" } } },
                    { "command", "jupyter lab --ip=0.0.0.0 --allow-root" } } } },
        bj::object { { "name", "Ubuntu with SSH" },
            { "template",
                bj::object { { "image", "ubuntu:22.04" }, { "dockerhub_auth", "" },
                    { "env", bj::object {} }, { "ports", bj::object { { "22", "tcp" } } } } } },
        // Saved by an older client that kept the blanks; removed by this exact name.
        bj::object { { "name", " Render node " },
            { "template",
                bj::object { { "image", "nvidia/cuda:12.4.1-runtime-ubuntu22.04" },
                    { "dockerhub_auth", "" }, { "env", bj::object {} },
                    { "ports", bj::object { { "22", "tcp" } } } } } },
    };
}

std::optional<QString> validName(const DevRequest& request)
{
    // \A and \z bind the whole text; with ^ and $ a name ending in a line break would pass too. A
    // blank counts as an ordinary character, so a name may begin or end with one.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[a-zA-Z0-9 ]{1,63}\z)"));
    const std::optional<QString> name = request.field("name");
    if (!name || !pattern.match(*name).hasMatch())
        return std::nullopt;
    return name;
}

bj::array::iterator findNamed(bj::array& templates, const QString& name)
{
    const bj::string wanted = json::fromQString(name);
    return std::find_if(templates.begin(), templates.end(), [&wanted](const bj::value& entry) {
        const bj::value* entryName
            = entry.is_object() ? entry.get_object().if_contains("name") : nullptr;
        // An exact comparison without trimming or case folding: "Render node" does not find the
        // sample " Render node ".
        return entryName && entryName->is_string() && entryName->get_string() == wanted;
    });
}

DevReply saveTemplate(TemplatesState& state, const DevRequest& request)
{
    const json::Object* body = request.jsonObject();
    const std::optional<QString> name = validName(request);
    const json::Object* templateObject = body ? json::getObject(*body, "template") : nullptr;
    if (!body || !request.field("name"))
        return DevReply::error("incomplete_data");
    // A name that was sent but fails the pattern is answered here; one that was not sent was
    // answered above.
    if (!name || !templateObject || !json::getString(*templateObject, "image"))
        return DevReply::error("invalid_template");
    const bool overwrite = json::getBool(*body, "overwrite").value_or(false);
    bj::object entry { { "name", json::fromQString(*name) }, { "template", *templateObject } };
    const auto existing = findNamed(state.templates, *name);
    // Replacing keeps the entry's place and the list's size, so it comes before the limit check:
    // with ten templates saved an overwrite still works, while a new name is refused.
    if (existing != state.templates.end()) {
        if (!overwrite)
            return DevReply::error("name_in_use");
        *existing = std::move(entry);
        return ok();
    }
    if (state.templates.size() >= templateLimit)
        return DevReply::error("reached_limit");
    state.templates.push_back(std::move(entry));
    return ok();
}

DevReply removeTemplate(TemplatesState& state, const DevRequest& request)
{
    const std::optional<QString> name = request.field("name");
    if (!name)
        return DevReply::error("incomplete_data");
    const auto existing = findNamed(state.templates, *name);
    // An unknown name gets the same reply as a removed one, so repeating a removal changes
    // nothing.
    if (existing != state.templates.end())
        state.templates.erase(existing);
    return ok();
}

} // namespace

void addTemplatesRoutes(DevService& service)
{
    auto state = std::make_shared<TemplatesState>();
    state->templates = sampleTemplates();
    // The handlers keep this plain pointer, so the service must outlive its routes.
    const DevService* s = &service;
    const auto add = [&service, s, state](const char* path,
                         std::function<DevReply(TemplatesState&, const DevRequest&)> handler) {
        service.route("POST", QString::fromLatin1(path),
            [s, state, handler = std::move(handler)](const DevRequest& request) {
                if (auto refused = s->requireSession(request))
                    return *refused;
                return handler(*state, request);
            });
    };
    add("/webapi/pubkeys", [](TemplatesState& st, const DevRequest& request) {
        if (request.query.queryItemValue(QStringLiteral("get_templates")) != QStringLiteral("true"))
            return ok();
        // The fees mix number and text on purpose of the data shape: the USD fee goes out as a
        // string, the other two as numbers, so a client has to read both.
        return ok(bj::object { { "user_templates", st.templates },
            { "creation_fees",
                bj::object { { "spot",
                    bj::object { { "MEXAL-Blockchain", 0.5 }, { "bitcoin", 0.000005 },
                        { "USD-Blockchain", "0.25" } } } } } });
    });
    add("/webapi/save_template", saveTemplate);
    add("/webapi/rm_template", removeTemplate);
}
