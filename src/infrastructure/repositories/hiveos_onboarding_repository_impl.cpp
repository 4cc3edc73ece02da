/*
 * Loads what the HiveOS onboarding page needs, under two failure policies. The authorisation is
 * essential, so fetchOnboardingAuth ends in either a non-empty text or a HiveosOnboardingException
 * with a sentence to show. The limits and the price are helpful extras, so fetchLimits swallows
 * errors and falls back to defaults, asking for the price after the configuration has been read.
 */
#include "infrastructure/repositories/hiveos_onboarding_repository_impl.h"

#include "domain/repositories/token_storage_repository.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/session_token_call.h"
#include "platform/service_text.h"

#include <cmath>

namespace {

const QString genericFailure = QStringLiteral("Failed to load onboarding auth, please try again.");

} // namespace

HiveosOnboardingException::HiveosOnboardingException(QString message)
    : AppException(std::move(message))
{
}

HiveosOnboardingRepositoryImpl::HiveosOnboardingRepositoryImpl(
    std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens)
    : _client(client ? std::move(client) : session_call::defaultClient())
    , _tokens(tokens ? std::move(tokens) : session_call::defaultTokens())
{
}

// An absent code equals neither text, so it gets the generic sentence just as an unlisted code
// does.
QString HiveosOnboardingRepositoryImpl::_mapError(const std::optional<QString>& code)
{
    if (code == u"incomplete_data")
        return QStringLiteral("Missing required information.");
    if (code == u"database_error")
        return QStringLiteral("Server error, please try again later.");
    return genericFailure;
}

QCoro::Task<QString> HiveosOnboardingRepositoryImpl::_token(
    std::shared_ptr<TokenStorageRepository> tokens)
{
    const std::optional<QString> token = co_await tokens->getToken();
    // An empty stored token counts as no session, so the request is not sent without a usable
    // token.
    if (!token || token->isEmpty())
        throw HiveosOnboardingException(session_call::sessionExpiredMessage);
    co_return *token;
}

QCoro::Task<QString> HiveosOnboardingRepositoryImpl::fetchOnboardingAuth()
{
    auto client = _client;
    auto tokens = _tokens;
    std::exception_ptr failure;
    try {
        const QString token = co_await _token(tokens);
        json::Object body { { "token", json::fromQString(token) } };
        const HttpResponse response = co_await client->dio().post(
            QStringLiteral("/user_mass_onboarding_auth"), json::Value(std::move(body)));
        const json::Object* reply = webapi::replyObject(response);
        if (!reply)
            throw HiveosOnboardingException(genericFailure);
        // The authorisation wins whatever "status" says.
        const std::optional<QString> auth = json::getExactString(*reply, "mass_onboarding_auth");
        // Without an authorisation even an ok reply is a failure; if it names no error either, the
        // user sees the generic sentence.
        if (auth && !auth->isEmpty())
            co_return *auth;
        throw HiveosOnboardingException(_mapError(webapi::errorText(reply)));
    } catch (...) {
        failure = std::current_exception();
    }
    // The caught exception is thrown again to sort it by type. Sentences made above, such as the
    // expired session, pass unchanged; others, from the token store, the client or the parsing,
    // are replaced by the generic one so that no technical text reaches the page.
    try {
        std::rethrow_exception(failure);
    } catch (const HiveosOnboardingException&) {
        throw;
    } catch (...) {
        throw HiveosOnboardingException(genericFailure);
    }
}

QCoro::Task<double> HiveosOnboardingRepositoryImpl::_fetchMexalPerUsd(
    std::shared_ptr<WebApiDioClient> client)
{
    try {
        const HttpResponse response
            = co_await client->dio().post(QStringLiteral("/coins/usd/prices"));
        const json::Object* reply = webapi::replyObject(response);
        const json::Object* prices
            = reply ? json::getObject(*reply, "coin_prices_in_usd") : nullptr;
        const json::Value* mexal = prices ? prices->if_contains("MEXAL-Blockchain") : nullptr;
        if (mexal) {
            const std::optional<double> price = json::number(*mexal);
            // An infinite or NaN price would spoil later arithmetic, so it gives 0 like a missing
            // one.
            if (price && std::isfinite(*price))
                co_return *price;
        }
    } catch (...) {
        // The hint is optional; without a price the page shows none.
    }
    co_return 0.0;
}

QCoro::Task<HiveosOnboardingLimits> HiveosOnboardingRepositoryImpl::fetchLimits()
{
    auto client = _client;
    HiveosOnboardingLimits limits;
    bool read = false;
    try {
        const HttpResponse response
            = co_await client->dio().get(QStringLiteral("/marketplace_config"));
        if (const json::Object* reply = webapi::replyObject(response)) {
            limits = HiveosOnboardingLimits::fromConfig(*reply);
            // Set after the configuration has been parsed, so an exception from fromConfig leaves
            // it false and the defaults stand.
            read = true;
        }
    } catch (...) {
        limits = HiveosOnboardingLimits {};
    }
    // With default limits the price is not requested. This await needs no try block, as
    // _fetchMexalPerUsd turns its own failures into 0.
    if (read)
        limits.mexalUsdPrice = co_await _fetchMexalPerUsd(client);
    co_return limits;
}
