/*
 * Reads and changes the account's two-factor sign-in through POST calls. Enabling takes two calls
 * to the same path: startEnable sends an empty code to obtain the link, then enable sends a real
 * one. enable and disable share _sendCode, which handles a failed request as a write that may
 * still have taken effect.
 */
#include "infrastructure/repositories/two_factor_repository.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/service_text.h"
#include "platform/write_outcome.h"

#include <exception>

namespace {

json::Value activationBody(const QString& code)
{
    return json::Object { { "activation_code", json::fromQString(code) } };
}

} // namespace

TwoFactorRepository::TwoFactorRepository(std::shared_ptr<DioClient> dio)
    : _dio(std::move(dio))
{
}

QCoro::Task<std::optional<bool>> TwoFactorRepository::fetchStatus()
{
    auto dio = _dio;
    const HttpResponse response = co_await dio->dio().post(webapi::url(u"/webapi/2fa/status"));
    // An ok reply without "mfa_active" reads as off, because an empty optional does not equal
    // true. Only a reply that is not ok gives none.
    if (const json::Object* reply = webapi::okObject(response))
        co_return json::getBool(*reply, "mfa_active") == true;
    co_return std::nullopt;
}

QCoro::Task<TwoFactorSetup> TwoFactorRepository::startEnable()
{
    auto dio = _dio;
    const HttpResponse response
        = co_await dio->dio().post(webapi::url(u"/webapi/enable_2fa"), activationBody(QString()));
    const json::Object* reply = webapi::replyObject(response);
    const std::optional<QString> status = webapi::status(reply);
    const std::optional<QString> link
        = reply ? json::getExactString(*reply, "new_2fa") : std::nullopt;
    TwoFactorSetup setup;
    // "setup-ready" without a link string matches neither branch and ends as refused, the default
    // kind.
    if (status == QStringLiteral("setup-ready") && link) {
        setup.kind = TwoFactorSetup::Kind::setupReady;
        setup.link = *link;
    } else if (status == QStringLiteral("ok")) {
        setup.kind = TwoFactorSetup::Kind::alreadyActive;
    } else {
        setup.error = webapi::errorText(reply);
    }
    co_return setup;
}

QCoro::Task<TwoFactorAnswer> TwoFactorRepository::enable(QString code)
{
    // Not a coroutine itself: it hands over the task of _sendCode. The path view stays valid
    // because it points at a string literal.
    return _sendCode(u"/webapi/enable_2fa", std::move(code),
        u"2FA may have been turned on. Check its status before trying again."_qs);
}

QCoro::Task<TwoFactorAnswer> TwoFactorRepository::disable(QString code)
{
    return _sendCode(u"/webapi/disable_2fa", std::move(code),
        u"2FA may have been turned off. Check its status before trying again."_qs);
}

QCoro::Task<TwoFactorAnswer> TwoFactorRepository::_sendCode(
    QStringView path, QString code, QString lost)
{
    auto dio = _dio;
    // The address is built before the first suspension, so `path` is not needed after it.
    const QString address = webapi::url(path);
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    try {
        response = co_await dio->dio().post(address, activationBody(code));
    } catch (...) {
        error = std::current_exception();
    }
    // This call has to leave by throwing, since `response` is empty here and is dereferenced just
    // below.
    if (error)
        rethrowWriteFailure(error, lost);
    const json::Object* reply = webapi::replyObject(*response);
    TwoFactorAnswer answer;
    answer.accepted = webapi::isOk(reply);
    if (!answer.accepted)
        answer.error = webapi::errorText(reply);
    co_return answer;
}
