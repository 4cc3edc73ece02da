#include "dev_service.h"

#include "platform/json.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QList>
#include <QMap>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The demo account is the renter of every order here; the host answers.
struct DemoThread {
    std::optional<qint64> serverId;
    bool ended = false;
    bool messagingEnabled = true;
    std::optional<qint64> disabledAt;
    bool hasConversation = false;
    qint64 unread = 0;
    json::Array messages;
};

struct MessagesState {
    QMap<qint64, DemoThread> threads;
    // Conversations in the order the service lists them, then the orders without one.
    QList<qint64> conversationOrder;
    QList<qint64> messageable;
};

// Template ids and values that the service refuses, so each refusal can be seen.
constexpr const char* rateLimitedTemplate = "status_update";
constexpr const char* expiredTemplate = "extend_rental";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

json::Object message(const char* text, bool mine, qint64 minutesAgo)
{
    return json::Object { { "text", text }, { "sender_role", mine ? "renter" : "hoster" },
        { "created_at", nowMs() - minutesAgo * 60000 }, { "is_mine", mine },
        { "template_id", "sample" } };
}

std::shared_ptr<MessagesState> sampleState(const MessagesRoutesOptions& options)
{
    auto state = std::make_shared<MessagesState>();
    DemoThread reboot;
    reboot.serverId = 31507;
    reboot.hasConversation = true;
    reboot.unread = 3;
    reboot.messages = json::Array { message("Hello! Thanks for renting my server.", false, 300),
        message("Everything is working fine.", true, 290),
        message("The server will reboot for a driver update in 10 minutes.", false, 14),
        message("The reboot is done, the server is back online.", false, 13),
        message("Please check that your container started again.", false, 12) };
    // A long thread: older messages of every length before the samples.
    if (options.longThread > int(reboot.messages.size())) {
        static const char* const older[] = { "Hello",
            "Could you check the GPU? The training job stopped after an hour with a driver error "
            "and restarting the container did not help.",
            "Thank you!", "Back in 15 minutes" };
        json::Array messages;
        const int count = options.longThread - int(reboot.messages.size());
        messages.reserve(std::size_t(options.longThread));
        for (int i = 0; i < count; ++i)
            messages.push_back(message(older[i % 4], i % 3 != 1, 300 + qint64(count - i)));
        for (json::Value& sample : reboot.messages)
            messages.push_back(std::move(sample));
        reboot.messages = std::move(messages);
    }
    state->threads.insert(90211, reboot);
    DemoThread ended;
    ended.serverId = 30988;
    ended.hasConversation = true;
    ended.ended = true;
    ended.disabledAt = nowMs() + 2 * 86400000LL;
    ended.messages = json::Array { message("Please restart the container.", true, 3000),
        message("Thanks, the container is running fine now.", true, 240) };
    state->threads.insert(90174, ended);
    DemoThread noServer;
    noServer.hasConversation = true;
    noServer.messages = json::Array { message(
        "Please check the disk speed, it looks lower than listed.", false, 12000) };
    state->threads.insert(89950, noServer);
    state->conversationOrder = { 90211, 90174, 89950 };
    // Orders of the orders tab (each card offers Message), and 90211 with a conversation.
    QList<qint64> ids;
    for (qint64 id = 5001; id <= 5013; ++id)
        ids.append(id);
    ids.append(90211);
    for (const qint64 id : ids) {
        if (!state->threads.contains(id)) {
            DemoThread fresh;
            fresh.serverId = 2000 + id % 100;
            state->threads.insert(id, fresh);
        }
        state->messageable.append(id);
    }
    return state;
}

json::Value templates()
{
    const auto entry = [](const char* id, const char* text, json::Array placeholders = {}) {
        json::Object made { { "id", id }, { "text", text } };
        if (!placeholders.empty())
            made["placeholders"] = std::move(placeholders);
        return made;
    };
    return json::Object {
        { "general",
            json::Array { entry("greeting", "Hello! Thanks for renting my server."),
                entry("all_good", "Everything is working fine."),
                // An ampersand, which a button would take for a mnemonic.
                entry("qa_session", "Q&A session at 5"),
                entry(rateLimitedTemplate, "Any update on the status?"),
                entry("back_in", "I will be back in {minutes} minutes.",
                    json::Array { "minutes" }) } },
        { "technical",
            json::Array { entry("restart", "Please restart the container."),
                entry("port_check", "Port {port} does not answer; please open {port}.",
                    json::Array { "port", "port" }),
                entry("contact", "You can reach me at {contact} after {time}.",
                    json::Array { "contact", "time" }) } },
        { "billing", json::Array { entry(expiredTemplate, "Can I extend the rental?") } },
    };
}

// The template's text with each "{name}" replaced by its value.
QString filled(const json::Object& entry, const json::Object* values)
{
    QString text = json::getString(entry, "text").value_or(QString());
    if (!values)
        return text;
    for (const auto& value : *values) {
        const QString name = json::toQString(value.key());
        text.replace(u'{' + name + u'}', json::textForm(value.value()));
    }
    return text;
}

const json::Object* findTemplate(const QString& id)
{
    static const json::Value all = templates();
    for (const auto& group : all.get_object()) {
        for (const json::Value& entry : group.value().get_array()) {
            if (json::getString(entry.get_object(), "id") == id)
                return &entry.get_object();
        }
    }
    return nullptr;
}

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

json::Object ok(json::Object fields = {})
{
    json::Object reply { { "status", "ok" } };
    for (auto& field : fields)
        reply[field.key()] = std::move(field.value());
    return reply;
}

json::Object refusal(const char* code) { return { { "status", "error" }, { "error", code } }; }

json::Object conversation(qint64 id, const DemoThread& thread)
{
    json::Object entry { { "order_id", id }, { "my_role", "renter" },
        { "order_status", thread.ended ? "ended" : "active" }, { "unread_count", thread.unread } };
    if (thread.serverId)
        entry["server_id"] = *thread.serverId;
    if (!thread.messages.empty()) {
        const json::Object& last = thread.messages.back().get_object();
        entry["last_message"] = json::Object { { "text", last.at("text") },
            { "sender_role", last.at("sender_role") }, { "created_at", last.at("created_at") } };
    }
    return entry;
}

json::Value send(MessagesState& state, qint64 id, const json::Object& body)
{
    auto found = state.threads.find(id);
    if (found == state.threads.end())
        return refusal("order_not_found");
    const QString templateId = json::getString(body, "template_id").value_or(QString());
    const json::Object* entry = findTemplate(templateId);
    if (!entry)
        return refusal("invalid_template");
    if (templateId == QLatin1String(rateLimitedTemplate))
        return refusal("rate_limit_hour");
    if (templateId == QLatin1String(expiredTemplate) || !found->messagingEnabled)
        return refusal("messaging_window_expired");
    const json::Object* values = json::getObject(body, "placeholders");
    if (const json::Array* names = json::getArray(*entry, "placeholders")) {
        for (const json::Value& name : *names) {
            const json::Value* value = values ? values->if_contains(name.get_string()) : nullptr;
            if (!value || !value->is_string())
                return refusal("missing_placeholder");
            if (name.get_string() == "minutes" && !allDigits(json::textForm(*value)))
                return refusal("invalid_placeholder");
        }
    }
    json::Object sent = message("", true, 0);
    sent["text"] = json::fromQString(filled(*entry, values));
    sent["template_id"] = json::fromQString(templateId);
    found->messages.push_back(std::move(sent));
    if (!found->hasConversation) {
        found->hasConversation = true;
        state.conversationOrder.prepend(id);
    }
    return ok();
}

} // namespace

void registerMessagesRoutes(QHttpServer& server,
    std::function<bool(const QString& token)> tokenValid, MessagesRoutesOptions options)
{
    auto state = sampleState(options);
    auto valid = std::make_shared<std::function<bool(const QString&)>>(std::move(tokenValid));
    const auto post = QHttpServerRequest::Method::Post;
    const auto guarded = [valid](std::function<json::Value(const json::Object&)> handler) {
        return [valid, handler](const QHttpServerRequest& request) {
            json::Object body;
            if (auto parsed = json::tryParse(request.body()); parsed && parsed->is_object())
                body = parsed->get_object();
            QString token = QString::fromUtf8(request.value(QByteArrayLiteral("auth")));
            if (token.isEmpty())
                token = json::getString(body, "token").value_or(QString());
            const json::Value reply
                = (*valid)(token) ? handler(body) : json::Value(refusal("invalid_token"));
            return QHttpServerResponse(QByteArrayLiteral("application/json"),
                json::serialize(reply), QHttpServerResponse::StatusCode::Ok);
        };
    };
    const auto orderId
        = [](const json::Object& body) { return json::getInt(body, "order_id").value_or(0); };

    server.route(QStringLiteral("/webapi/messages/unread_count"), post,
        guarded([state](const json::Object&) -> json::Value {
            qint64 unread = 0;
            for (const DemoThread& thread : state->threads)
                unread += thread.hasConversation ? thread.unread : 0;
            return ok({ { "unread_count", unread } });
        }));
    server.route(QStringLiteral("/webapi/messages/conversations"), post,
        guarded([state](const json::Object&) -> json::Value {
            json::Array list;
            for (const qint64 id : state->conversationOrder)
                list.push_back(conversation(id, state->threads.value(id)));
            return ok({ { "conversations", std::move(list) } });
        }));
    server.route(QStringLiteral("/webapi/messages/messageable_orders"), post,
        guarded([state](const json::Object&) -> json::Value {
            json::Array list;
            for (const qint64 id : state->messageable) {
                const DemoThread thread = state->threads.value(id);
                json::Object order { { "order_id", id }, { "my_role", "renter" },
                    { "status", thread.ended ? "ended" : "active" } };
                if (thread.serverId)
                    order["server_id"] = *thread.serverId;
                list.push_back(std::move(order));
            }
            return ok({ { "orders", std::move(list) } });
        }));
    server.route(QStringLiteral("/webapi/messages/thread"), post,
        guarded([state, orderId](const json::Object& body) -> json::Value {
            const qint64 id = orderId(body);
            if (!state->threads.contains(id))
                return refusal("order_not_found");
            const DemoThread& thread = state->threads[id];
            json::Object order { { "order_id", id },
                { "status", thread.ended ? "ended" : "active" },
                { "messaging_enabled", thread.messagingEnabled } };
            if (thread.serverId)
                order["server_id"] = *thread.serverId;
            if (thread.disabledAt)
                order["messaging_disabled_at"] = *thread.disabledAt;
            return ok({ { "my_role", "renter" }, { "order", std::move(order) },
                { "messages", thread.messages } });
        }));
    server.route(QStringLiteral("/webapi/messages/templates"), post,
        guarded([state, orderId](const json::Object& body) -> json::Value {
            if (!state->threads.contains(orderId(body)))
                return refusal("order_not_found");
            return ok({ { "my_role", "renter" }, { "templates", templates() } });
        }));
    server.route(QStringLiteral("/webapi/messages/read"), post,
        guarded([state, orderId](const json::Object& body) -> json::Value {
            auto found = state->threads.find(orderId(body));
            if (found == state->threads.end())
                return refusal("order_not_found");
            found->unread = 0;
            return ok();
        }));
    server.route(QStringLiteral("/webapi/messages/send"), post,
        guarded([state, orderId](const json::Object& body) -> json::Value {
            const qint64 id = orderId(body);
            json::Value reply = send(*state, id, body);
            if (json::getString(reply.get_object(), "status") != QStringLiteral("ok"))
                return reply;
            // The host answers a little later, so the thread's poll brings it in.
            QTimer::singleShot(20000, [state, id] {
                auto found = state->threads.find(id);
                if (found == state->threads.end())
                    return;
                found->messages.push_back(message("Thanks for the message, I am on it.", false, 0));
                ++found->unread;
            });
            return reply;
        }));
}

void addMessagesRoutes(DevService& service, MessagesRoutesOptions options)
{
    DevService* dev = &service;
    registerMessagesRoutes(
        service.httpServer(), [dev](const QString& token) { return dev->isSession(token); },
        options);
    QTextStream(stdout) << "Messages: \"Any update on the status?\" answers rate_limit_hour, "
                           "\"Can I extend the rental?\" messaging_window_expired, and minutes "
                           "that are not digits invalid_placeholder.\n";
}
