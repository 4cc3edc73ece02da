#pragma once

#include "platform/app_exception.h"
#include "platform/json.h"

#include <QString>
#include <QStringView>

#include <optional>

struct HttpResponse;

// The web API's reply envelope: an object whose "status" is "ok" on success and whose "error"
// carries the service's code otherwise. Every repository reads replies through these.
namespace webapi {

// A reply that is not an object, or whose "error" is not a text where a code is required.
class MalformedReplyException : public AppException {
public:
    using AppException::AppException;
};

// A reply whose "status" is not "ok", carrying the call's own text.
class RefusedReplyException : public AppException {
public:
    using AppException::AppException;
};

// The absolute URL of a call on the web host, e.g. url(u"/webapi/balances").
QString url(QStringView path);

// The reply when it is an object; nullptr otherwise.
const json::Object* replyObject(const std::optional<json::Value>& data);
const json::Object* replyObject(const HttpResponse& response);
// Like replyObject; throws MalformedReplyException "the reply is not a JSON object" instead.
const json::Object& requireObject(const HttpResponse& response);

// "status" when it is a text.
std::optional<QString> status(const json::Object* reply);
// "status" is the text "ok"; false for no reply.
bool isOk(const json::Object* reply);
inline bool isOk(const json::Object& reply) { return isOk(&reply); }
// The reply when it is an object whose "status" is "ok"; nullptr otherwise.
const json::Object* okObject(const std::optional<json::Value>& data);
const json::Object* okObject(const HttpResponse& response);
// The reply when its "status" is "ok"; otherwise throws Failure(failure), the call's own refusal.
template <typename Failure = RefusedReplyException>
const json::Object& requireOk(const json::Object* reply, const QString& failure)
{
    if (!isOk(reply))
        throw Failure(failure);
    return *reply;
}
template <typename Failure = RefusedReplyException>
const json::Object& requireOk(const json::Object& reply, const QString& failure)
{
    return requireOk<Failure>(&reply, failure);
}

// A field in its text form; missing, null or no reply gives nullopt.
std::optional<QString> textField(const json::Object* reply, json::bj::string_view key);
inline std::optional<QString> textField(const json::Object& reply, json::bj::string_view key)
{
    return textField(&reply, key);
}
// Two readings of "error", both with null counting as absent. errorText takes any value in its
// text form (the marketplace and settings calls); errorCode requires a text and throws
// MalformedReplyException for any other value (the sign-in calls).
std::optional<QString> errorText(const json::Object* reply);
std::optional<QString> errorCode(const json::Object& reply);

} // namespace webapi
