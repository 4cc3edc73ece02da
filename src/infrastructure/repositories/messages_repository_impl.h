#pragma once

#include "domain/entities/message_entity.h"

#include <QCoroTask>
#include <QList>

#include <memory>

class DioClient;
class TokenStorageRepository;

// The service's messaging calls. Each user builds its own over the shared client; every call
// reads the stored token afresh and sends it in the body.
class MessagesRepository {
public:
    // `tokens` defaults to the token storage over the process-wide stores.
    explicit MessagesRepository(
        std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    // Never fails because of the service: a bad reply falls back to the conversations' unread
    // counts, and a failure there gives 0. Only an unreadable token store fails it.
    QCoro::Task<qint64> fetchUnreadCount();

private:
    QCoro::Task<QList<Conversation>> _fetchConversations(std::optional<QString> token);

    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<TokenStorageRepository> _tokens;
};

// The sum of the unread counts above 0.
qint64 sumConversationUnread(const QList<Conversation>& conversations);
// 0 for a reply that is not an object or whose "status" is not "ok"; otherwise "unread_count"
// (absent or null 0, a number truncated, negative 0). Another type throws MessageReadException.
qint64 parseUnreadCountResponse(const std::optional<json::Value>& reply);
