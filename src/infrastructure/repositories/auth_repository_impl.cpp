#include "infrastructure/repositories/auth_repository_impl.h"

#include "data/data_sources/remote/error_handler.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "platform/json.h"

#include <stdexcept>

namespace {

// A reply of the wrong shape is a fault of the reply, not of the transport: it maps to the
// generic text rather than to the reply's own body.
class MalformedReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const json::Object& replyObject(const HttpResponse& response)
{
    if (!response.data || !response.data->is_object())
        throw MalformedReply("sign-in reply is not a JSON object");
    return response.data->get_object();
}

bool isOk(const json::Object& reply) { return json::getString(reply, "status") == u"ok"_qs; }

// Absent and null count as missing; any other value is used in its text form.
std::optional<QString> textField(const json::Object& reply, json::bj::string_view key)
{
    const json::Value* value = json::find(reply, key);
    if (!value || value->is_null())
        return std::nullopt;
    return json::textForm(*value);
}

// The code in "error"; a value that is not text is a malformed reply.
QString errorCode(const json::Object& reply)
{
    const json::Value* value = json::find(reply, "error");
    if (!value || value->is_null())
        return QStringLiteral("unknown_error");
    if (!value->is_string())
        throw MalformedReply("sign-in reply has a non-text error");
    return json::toQString(value->get_string());
}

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
    return texts.value(code, u"An error occurred: "_qs + code);
}

QCoro::Task<Result<AuthEntity>> AuthRepositoryImpl::signInWithEmailAndPassword(
    QString email, QString password, QString recaptchaToken)
{
    using R = Result<AuthEntity>;
    // The client outlives the call even if the repository goes first.
    std::shared_ptr<WebApiDioClient> client = _client;
    std::exception_ptr failure;
    try {
        const QByteArray body = encode(json::Object {
            { "email", json::fromQString(email) },
            { "pass", json::fromQString(password) },
            { "rtoken", json::fromQString(recaptchaToken) },
        });
        const HttpResponse response
            = co_await client->dio().post(QStringLiteral("/login"), QString::fromUtf8(body));
        const json::Object& reply = replyObject(response);
        if (isOk(reply)) {
            const QString token = textField(reply, "token").value_or(QString());
            if (token.isEmpty())
                co_return R::left(Failure { _mapErrorMessage(u"invalid_response"_qs) });
            const json::Value* mfa = json::find(reply, "mfa_required");
            const bool mfaRequired = mfa && mfa->is_bool() && mfa->get_bool();
            co_return R::right(AuthEntity { token, mfaRequired });
        }
        const std::optional<QString> banReason = textField(reply, "ban_reason");
        if (banReason && !banReason->isEmpty())
            co_return R::left(Failure { *banReason });
        co_return R::left(Failure { _mapErrorMessage(errorCode(reply)) });
    } catch (...) {
        failure = std::current_exception();
    }
    co_return R::left(ErrorHandler::handle(failure).failure);
}

QCoro::Task<Result<bool>> AuthRepositoryImpl::verifyTwoFactorCode(QString loginToken, QString code)
{
    using R = Result<bool>;
    std::shared_ptr<WebApiDioClient> client = _client;
    std::exception_ptr failure;
    try {
        const QByteArray body = encode(json::Object {
            { "login_token", json::fromQString(loginToken) },
            { "activation_code", json::fromQString(code) },
        });
        const HttpResponse response = co_await client->dio().post(
            QStringLiteral("/submit_login_2fa"), QString::fromUtf8(body));
        const json::Object& reply = replyObject(response);
        if (isOk(reply))
            co_return R::right(true);
        co_return R::left(Failure { _mapErrorMessage(errorCode(reply)) });
    } catch (...) {
        failure = std::current_exception();
    }
    co_return R::left(ErrorHandler::handle(failure).failure);
}
