/*
 * Asks the service for wallet balances and coin prices and posts withdrawals. The balances and the
 * prices take one path: post, demand an accepted object, convert it, and wrap a failure with the
 * name of the call. A balances read also stores the user id in the preferences, where getUserId
 * finds it later without a request. The token info comes from the same balances document but turns
 * a refusal into an empty result, and a withdrawal hands a refusal back as data.
 */
#include "infrastructure/repositories/rent_repository_impl.h"

#include "core/utils/money_amount.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/failure_text.h"
#include "platform/preferences_store.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Adds up the wallets that carry `name`: two bitcoin entries of 0.5 and 0.25 give 0.75, and no
// match gives 0. A single null balance makes the whole total NaN, whatever the other entries hold.
double walletSum(const json::Array& wallets, boost::json::string_view name)
{
    double sum = 0;
    for (const json::Value& entry : wallets) {
        const json::Object* wallet = entry.if_object();
        if (!wallet)
            continue;
        const json::Value* walletName = wallet->if_contains("name");
        if (!walletName || !walletName->is_string() || walletName->get_string() != name)
            continue;
        // A balance sent as null is one the service could not give: no figure, not 0.
        const json::Value* sent = wallet->if_contains("balance");
        if (sent && sent->is_null())
            return std::numeric_limits<double>::quiet_NaN();
        const auto balance = json::getNumber(*wallet, "balance");
        if (!balance)
            continue;
        // A balance that is no amount fails the read: left out, it would make the sum a lie.
        if (!money::isAmount(*balance))
            throw json::ParseError("a balance of " + std::string(name) + " is not an amount");
        sum += *balance;
    }
    // Balances that pass one by one can still add up to a value outside the accepted range, so the
    // sum is checked again.
    if (!money::isAmount(sum))
        throw json::ParseError("the balances of " + std::string(name) + " add up to no amount");
    return sum;
}

// The id as text; nullopt for a missing, null or structured value. Unlike the text form, a whole
// double is written as the integer id it stands for.
std::optional<QString> userIdText(const json::Object& reply)
{
    const json::Value* value = reply.if_contains("user_id");
    if (!value || !(value->is_string() || value->is_number()))
        return std::nullopt;
    if (value->is_double()) {
        const double number = value->get_double();
        // Below 1e15 a whole double converts to qint64 exactly, since doubles hold each integer up
        // to 2^53, about 9e15. An id sent as 42.0 becomes "42".
        if (std::trunc(number) == number && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        // Seventeen significant digits are enough to tell any two doubles apart.
        return QString::number(number, 'g', 17);
    }
    return json::textForm(*value);
}

} // namespace

RentRepository::RentRepository(
    std::shared_ptr<DioClient> dio, std::shared_ptr<PreferencesStore> prefs)
    : _dio(std::move(dio))
    , _prefs(std::move(prefs))
{
}

QCoro::Task<Balances> RentRepository::fetchBalances()
{
    // Set in the handler and used after it. The success path leaves through co_return, so the
    // throw at the end is reached only with a failure in hand.
    std::exception_ptr failure;
    try {
        auto dio = _dio;
        const HttpResponse response = co_await dio->dio().post(webapi::url(u"/webapi/balances"));
        const json::Object& reply = webapi::requireOk(
            webapi::requireObject(response), QStringLiteral("Balances request failed."));
        json::Array empty;
        // Stands in for a missing or null list, which makes all three sums 0. `empty` is declared
        // outside the `if` because `wallets` may still point to it below.
        const json::Array* wallets = &empty;
        if (const json::Value* listed = reply.if_contains("wallets");
            listed && !listed->is_null()) {
            wallets = listed->if_array();
            if (!wallets)
                throw json::ParseError("\"wallets\" is not a list");
        }
        // The order is positional: swapping two calls would compile and mix up the coins. The sums
        // are done before the id is stored, so a balance that fails the read leaves the stored id
        // untouched.
        const Balances balances { walletSum(*wallets, "bitcoin"),
            walletSum(*wallets, "MEXAL-Blockchain"), walletSum(*wallets, "USD-Blockchain") };
        // A reply without an id keeps the one stored before. The id is a convenience: a store
        // that cannot be written does not fail the balances.
        if (const auto userId = userIdText(reply)) {
            // `_prefs` is reached through the repository after the await, so the repository has to
            // live until the task ends.
            try {
                _prefs->setString(QString::fromLatin1(userIdKey), *userId);
            } catch (const PreferencesException&) {
            }
        }
        co_return balances;
    } catch (...) {
        failure = std::current_exception();
    }
    throwWrapping(RentRepositoryException(
                      wrappedMessage(QStringLiteral("Failed to fetch balances: "), failure)),
        failure);
}

QCoro::Task<Prices> RentRepository::fetchPrices()
{
    std::exception_ptr failure;
    try {
        auto dio = _dio;
        const HttpResponse response
            = co_await dio->dio().post(webapi::url(u"/webapi/coins/usd/prices"));
        const json::Object& reply = webapi::requireOk(
            webapi::requireObject(response), QStringLiteral("Prices request failed."));
        const json::Object* prices = json::getObject(reply, "coin_prices_in_usd");
        // A reply without the price object fails the call; no prices are made up for it.
        if (!prices)
            throw json::ParseError("\"coin_prices_in_usd\" is not an object");
        co_return Prices::fromJson(*prices);
    } catch (...) {
        failure = std::current_exception();
    }
    throwWrapping(RentRepositoryException(
                      wrappedMessage(QStringLiteral("Failed to fetch prices: "), failure)),
        failure);
}

// Reads the preferences, not the service: the key is the one fetchBalances writes.
std::optional<QString> RentRepository::getUserId() const
{
    return _prefs->getString(QString::fromLatin1(userIdKey));
}

QCoro::Task<MexalTokenInfo> RentRepository::fetchMexalToken()
{
    auto dio = _dio;
    const HttpResponse response = co_await dio->dio().post(webapi::url(u"/webapi/balances"));
    const json::Object* reply = webapi::okObject(response);
    // A refused reply and one without the object both end in a default MexalTokenInfo, so the
    // caller cannot tell them apart.
    const json::Object* token = reply ? json::getObject(*reply, "mexal_token") : nullptr;
    co_return token ? MexalTokenInfo::fromJson(*token) : MexalTokenInfo {};
}

QCoro::Task<WithdrawReply> RentRepository::withdraw(WithdrawRequest request)
{
    auto dio = _dio;
    // The amount is sent as a JSON string, so its digits arrive as written, without rounding
    // through a double.
    json::Object body { { "coin", json::fromQString(request.coin) },
        { "amount", json::fromQString(request.amount) },
        { "address", json::fromQString(request.address) },
        { "mfa_code", json::fromQString(request.mfaCode) } };
    if (request.evmNetworkId)
        body["evm_network_id"] = *request.evmNetworkId;
    if (request.asset)
        body["asset"] = json::fromQString(*request.asset);
    const HttpResponse response
        = co_await dio->dio().post(webapi::url(u"/webapi/withdraw"), json::Value(std::move(body)));
    const json::Object* reply = webapi::replyObject(response);
    WithdrawReply answer;
    answer.ok = webapi::isOk(reply);
    // On success `errorCode` and `details` stay empty. On a refusal `details` carries the whole
    // reply, so the caller can read fields that belong to one error code.
    if (!answer.ok) {
        answer.errorCode = webapi::errorText(reply).value_or(QStringLiteral("unknown_error"));
        if (reply)
            answer.details = *reply;
    }
    co_return answer;
}
