/*
 * Loads the wallet balances and requests deposit addresses, each with one POST. The two treat
 * refusals differently: fetchBalances throws WalletLoadException, while generateDepositAddress
 * returns an answer with `ok` false and keeps exceptions for a failed call or a reply that is not
 * JSON. Only the deposit call puts the token in its body.
 */
#include "infrastructure/repositories/wallet_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

namespace {

json::Object depositBody(const std::optional<QString>& token, const QString& coin)
{
    json::Object body;
    if (token)
        body["token"] = json::fromQString(*token);
    else
        body["token"] = nullptr;
    body["coin"] = json::fromQString(coin);
    return body;
}

} // namespace

WalletLoadException::WalletLoadException(const QString& message)
    : AppException(QStringLiteral("Exception: ") + message)
{
}

WalletRepository::WalletRepository(
    std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens)
    : _dio(std::move(dio))
    , _tokens(std::move(tokens))
{
}

QCoro::Task<BalancesBundle> WalletRepository::fetchBalances()
{
    std::shared_ptr<DioClient> dio = _dio;
    const HttpResponse response = co_await dio->dio().post(webapi::url(u"/webapi/balances"));
    const json::Object* reply = webapi::replyObject(response);
    if (!webapi::isOk(reply)) {
        // A missing or null "error", or a reply that is no object, falls through to the fixed
        // message. Other values are shown in text form, so a number works too.
        const json::Value* error = reply ? reply->if_contains("error") : nullptr;
        if (error && !error->is_null())
            throw WalletLoadException(json::textForm(*error));
        throw WalletLoadException(QStringLiteral("Failed to fetch wallets"));
    }
    co_return BalancesBundle::fromJson(*response.data);
}

QCoro::Task<DepositAddressReply> WalletRepository::generateDepositAddress(QString coin)
{
    std::shared_ptr<DioClient> dio = _dio;
    // The fallback goes into a local, so `_tokens` stays null and the next call opens the stores
    // again.
    std::shared_ptr<TokenStorageRepository> tokens = _tokens;
    if (!tokens)
        tokens = std::make_shared<TokenStorageRepositoryImpl>(PreferencesStore::shared());
    const std::optional<QString> token = co_await tokens->getToken();
    json::Value body = depositBody(token, coin);
    const HttpResponse response
        = co_await dio->dio().post(webapi::url(u"/webapi/get_deposit_address"), std::move(body));
    // Only a reply without decoded data throws here. A JSON array passes, gives no object below
    // and comes back as not ok.
    if (!response.data)
        throw webapi::MalformedReplyException(QStringLiteral("the reply is not JSON"));
    const json::Object* reply = webapi::replyObject(response);
    DepositAddressReply answer;
    const json::Value* address = reply ? reply->if_contains("address") : nullptr;
    // Status "ok" with a null address still counts as a failure. The address itself is not handed
    // back, only that there is one.
    answer.ok = webapi::isOk(reply) && address && !address->is_null();
    if (!answer.ok)
        answer.error = webapi::errorText(reply);
    co_return answer;
}
