#pragma once

#include "platform/app_exception.h"
#include "platform/http_client.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

class TokenStorageRepository;
class WebApiDioClient;

// Calls that carry the session token in the JSON body of a web-API post (the account's keys,
// HiveOS onboarding).
namespace session_call {

inline const QString sessionExpiredMessage
    = QStringLiteral("Your session has expired, please sign in.");

// No token is stored: nothing was sent.
class MissingTokenException : public AppException {
public:
    MissingTokenException();
};

// Reads the token (none or empty raises MissingTokenException before anything is sent), adds it
// to `body` as "token" and posts to `path` under the client's base. Answers the reply object;
// anything else raises webapi::MalformedReplyException.
QCoro::Task<json::Object> post(std::shared_ptr<WebApiDioClient> client,
    std::shared_ptr<TokenStorageRepository> tokens, QString path, json::Object body);

// The registry's web-API client, and a token store over the registry's preferences store.
std::shared_ptr<WebApiDioClient> defaultClient();
std::shared_ptr<TokenStorageRepository> defaultTokens();

// "limit" truncated to an int; when absent or null, `count`. Any other value raises
// webapi::MalformedReplyException.
int limitOf(const json::Object& reply, qsizetype count);

// Whether `error` says the session is over: no token, or a reply that ended the session.
bool endedSession(std::exception_ptr error);

// Raises `error` when it is already an E, else an E with the session text when the session
// ended, else an E with `failure`.
template <typename E> [[noreturn]] void rethrowAs(std::exception_ptr error, const QString& failure)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        throw;
    } catch (...) {
        throw E(endedSession(error) ? sessionExpiredMessage : failure);
    }
}

} // namespace session_call
