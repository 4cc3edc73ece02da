#pragma once

#include "domain/entities/transaction_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>

#include <memory>

class DioClient;
class TokenStorageRepository;

// Any failure of the history call; the cause is not passed on.
class TransactionsException : public AppException {
public:
    TransactionsException();
};

// The history gateway, one page per call; keeps nothing between calls.
class HttpTransactionsRepository {
public:
    // `tokens` defaults to a token storage over the process-wide stores, opened per call.
    explicit HttpTransactionsRepository(
        std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    // Throws TransactionsException "Failed to fetch transactions.".
    QCoro::Task<TransactionsPage> fetchTransactions(TransactionFilters filters, qint64 offset = 0);
    // The same page, its rows left to read a slice at a time; the same failures.
    QCoro::Task<TransactionsReplyReader> fetchTransactionRows(
        TransactionFilters filters, qint64 offset = 0);

    // "token" (null when none) first, then the filters' keys.
    static json::Object requestBody(
        const std::optional<QString>& token, const TransactionFilters& filters, qint64 offset);

private:
    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<TokenStorageRepository> _tokens;
};
