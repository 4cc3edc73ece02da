/*
 * Signs a user in over the web API and turns replies and failures alike into a Result. Both calls
 * follow one path: serialise a JSON body, post it, require an object in reply, then branch on
 * whether it is ok. Refusals become user text through _mapErrorMessage, while an exception caught
 * on the way goes through ErrorHandler. No login state is kept here, so the two-factor step takes
 * its login token from the caller.
 */
#include "infrastructure/repositories/auth_repository_impl.h"

#include "data/data_sources/remote/error_handler.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/json.h"
#include "platform/service_text.h"

namespace {

QByteArray encode(json::Object body) { return json::serialize(json::Value(std::move(body))); }

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<WebApiDioClient> client)
    : _client(std::move(client))
{
}

QString AuthRepositoryImpl::_mapErrorMessage(const QString& code)
{
    static const QHash<QString, QString> texts {
        { u"invalid_credentials"_qs, u"Invalid email or password"_qs },
        { u"recaptcha_invalid"_qs, u"reCAPTCHA verification failed. Please try again."_qs },
        { u"recaptcha_error"_qs, u"reCAPTCHA verification failed. Please try again."_qs },
        { u"recaptcha_error2"_qs, u"reCAPTCHA verification failed. Please try again."_qs },
        { u"not_verified_email"_qs, u"Email not verified. Check your inbox."_qs },
        { u"invalid-authenticator"_qs, u"Invalid 2FA code. Please try again."_qs },
        { u"database_error"_qs, u"Server error. Please try again later."_qs },
        { u"database_error2"_qs, u"Server error. Please try again later."_qs },
        { u"incomplete_data"_qs, u"Missing required fields"_qs },
    };
    // A code outside the table is still shown, after generic words: "rate_limited" becomes "An
    // error occurred: rate_limited".
    return texts.value(code, u"An error occurred: "_qs + code);
}

QCoro::Task<Result<AuthEntity>> AuthRepositoryImpl::signInWithEmailAndPassword(
    QString email, QString password, QString recaptchaToken)
{
    using R = Result<AuthEntity>;
    // The client outlives the call even if the repository goes first.
    std::shared_ptr<WebApiDioClient> client = _client;
    // Declared outside the try block so that the caught exception can be handed to ErrorHandler
    // after the block has ended.
    std::exception_ptr failure;
    try {
        const QByteArray body = encode(json::Object {
            { "email", json::fromQString(email) },
            { "pass", json::fromQString(password) },
            { "rtoken", json::fromQString(recaptchaToken) },
        });
        const HttpResponse response
            = co_await client->dio().post(QStringLiteral("/login"), QString::fromUtf8(body));
        // A reply of the wrong shape is a fault of the reply, not of the transport: it maps to
        // the generic text rather than to the reply's own body.
        const json::Object& reply = webapi::requireObject(response);
        if (webapi::isOk(reply)) {
            // A token cut for its length is a wrong token: no token at all.
            const QString token = json::exactTextForm(reply, "token").value_or(QString());
            // An ok status alone does not sign the user in. A missing or empty token ends as "An
            // error occurred: invalid_response", since the table has no entry for that code.
            if (token.isEmpty())
                co_return R::left(Failure { _mapErrorMessage(u"invalid_response"_qs) });
            // Only a JSON true asks for the second step; a missing field, null, 1 or the string
            // "true" reads as false.
            const json::Value* mfa = json::find(reply, "mfa_required");
            const bool mfaRequired = mfa && mfa->is_bool() && mfa->get_bool();
            co_return R::right(AuthEntity { token, mfaRequired });
        }
        // A non-empty ban reason wins over the error code and is shown in the service's own words,
        // past the table. An empty one falls through to the code.
        const std::optional<QString> banReason = webapi::textField(reply, "ban_reason");
        if (banReason && !banReason->isEmpty())
            co_return R::left(Failure { *banReason });
        co_return R::left(
            Failure { _mapErrorMessage(webapi::errorCode(reply).value_or(u"unknown_error"_qs)) });
    } catch (...) {
        failure = std::current_exception();
    }
    co_return R::left(ErrorHandler::handle(failure).failure);
}

QCoro::Task<Result<bool>> AuthRepositoryImpl::verifyTwoFactorCode(QString loginToken, QString code)
{
    using R = Result<bool>;
    // This copy holds the client across the await, as in the sign-in.
    std::shared_ptr<WebApiDioClient> client = _client;
    std::exception_ptr failure;
    try {
        const QByteArray body = encode(json::Object {
            { "login_token", json::fromQString(loginToken) },
            { "activation_code", json::fromQString(code) },
        });
        const HttpResponse response = co_await client->dio().post(
            QStringLiteral("/submit_login_2fa"), QString::fromUtf8(body));
        const json::Object& reply = webapi::requireObject(response);
        // Success carries true and a refusal comes as a Failure, so a caller does not get false.
        if (webapi::isOk(reply))
            co_return R::right(true);
        co_return R::left(
            Failure { _mapErrorMessage(webapi::errorCode(reply).value_or(u"unknown_error"_qs)) });
    } catch (...) {
        failure = std::current_exception();
    }
    co_return R::left(ErrorHandler::handle(failure).failure);
}
