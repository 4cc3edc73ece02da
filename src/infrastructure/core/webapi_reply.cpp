/*
 * Reads the web API's reply envelope in layers: replyObject reduces a body to an object or null,
 * and the status and text readers accept that null, so they can be chained without a check between
 * them. The pointers and references returned point into the reply passed in, which must outlive
 * them.
 */
#include "infrastructure/core/webapi_reply.h"

#include "platform/http_client.h"
#include "platform/service_hosts.h"

namespace webapi {

QString url(QStringView path) { return ServiceHosts::webUrl(path.toString()).toString(); }

const json::Object* replyObject(const std::optional<json::Value>& data)
{
    return data ? data->if_object() : nullptr;
}

const json::Object* replyObject(const HttpResponse& response) { return replyObject(response.data); }

const json::Object& requireObject(const HttpResponse& response)
{
    const json::Object* reply = replyObject(response);
    if (!reply)
        throw MalformedReplyException(QStringLiteral("the reply is not a JSON object"));
    return *reply;
}

std::optional<QString> status(const json::Object* reply)
{
    return reply ? json::getString(*reply, "status") : std::nullopt;
}

// A missing status is nullopt, which never equals a text, so it counts as not ok.
bool isOk(const json::Object* reply) { return status(reply) == QStringLiteral("ok"); }

const json::Object* okObject(const std::optional<json::Value>& data)
{
    const json::Object* reply = replyObject(data);
    return isOk(reply) ? reply : nullptr;
}

const json::Object* okObject(const HttpResponse& response) { return okObject(response.data); }

std::optional<QString> textField(const json::Object* reply, json::bj::string_view key)
{
    // A null reply and a missing key both end as a null pointer here, so one test below covers
    // them.
    const json::Value* value = reply ? reply->if_contains(key) : nullptr;
    if (!value || value->is_null())
        return std::nullopt;
    return json::textForm(*value);
}

std::optional<QString> errorText(const json::Object* reply) { return textField(reply, "error"); }

std::optional<QString> errorCode(const json::Object& reply)
{
    const json::Value* value = reply.if_contains("error");
    if (!value || value->is_null())
        return std::nullopt;
    // An "error" of 42 throws here, while errorText would return its text form.
    if (!value->is_string())
        throw MalformedReplyException(QStringLiteral("the reply's \"error\" is not a text"));
    return json::toQString(value->get_string());
}

} // namespace webapi
