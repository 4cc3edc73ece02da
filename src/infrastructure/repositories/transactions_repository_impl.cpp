/*
 * Fetches one page of the transaction history with a single POST. The token is read first, joined
 * with the filters and offset into the body, and the checked reply moves into a
 * TransactionsReplyReader. fetchTransactions is the same call with the whole page built from that
 * reader at once.
 */
#include "infrastructure/repositories/transactions_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/arriving_reply.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

TransactionsException::TransactionsException()
    : AppException(QStringLiteral("Failed to fetch transactions."))
{
}

HttpTransactionsRepository::HttpTransactionsRepository(
    std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens)
    : _dio(std::move(dio))
    , _tokens(std::move(tokens))
{
}

json::Object HttpTransactionsRepository::requestBody(
    const std::optional<QString>& token, const TransactionFilters& filters, qint64 offset)
{
    json::Object body;
    if (token)
        body["token"] = json::fromQString(*token);
    else
        body["token"] = nullptr;
    // Members are assigned by key after the token, so a filter member called "token" would replace
    // it.
    for (const auto& member : filters.toRequestBody(offset))
        body[member.key()] = member.value();
    return body;
}

QCoro::Task<TransactionsPage> HttpTransactionsRepository::fetchTransactions(
    TransactionFilters filters, qint64 offset)
{
    TransactionsReplyReader reader = co_await fetchTransactionRows(std::move(filters), offset);
    co_return TransactionsPage::fromReader(reader);
}

QCoro::Task<TransactionsReplyReader> HttpTransactionsRepository::fetchTransactionRows(
    TransactionFilters filters, qint64 offset)
{
    // Local copies keep both objects alive across the awaits, and nothing below touches `this`
    // again.
    std::shared_ptr<DioClient> dio = _dio;
    std::shared_ptr<TokenStorageRepository> tokens = _tokens;
    if (!tokens)
        tokens = std::make_shared<TokenStorageRepositoryImpl>(PreferencesStore::shared());
    // The token read is inside the block as well, so a failing token store also surfaces as
    // TransactionsException.
    try {
        const std::optional<QString> token = co_await tokens->getToken();
        json::Value body = requestBody(token, filters, offset);
        HttpRequestOptions options;
        options.method = "POST";
        options.path = webapi::url(u"/webapi/transactions");
        options.body = std::move(body);
        // A long history is read as it arrives, so its first rows need not wait for all of it.
        ArrivingReply::readWhileArriving(options);
        HttpResponse response = co_await dio->dio().request(std::move(options));
        // The status is checked before the move below takes the data out of `response`.
        webapi::requireOk(
            &webapi::requireObject(response), QStringLiteral("Failed to fetch transactions."));
        // The reader keeps the decoded reply; its rows are read later, slice by slice.
        co_return TransactionsReplyReader(std::move(*response.data));
    } catch (...) {
        // Replaces whatever was caught, including the message given to requireOk, so callers have
        // one type to handle.
        throw TransactionsException();
    }
}
