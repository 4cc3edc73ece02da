#pragma once

#include "domain/entities/message_entity.h"

#include "platform/app_exception.h"

#include <QCoroTask>
#include <QList>
#include <QMap>

#include <array>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DioClient;
struct HttpResponse;
class TokenStorageRepository;

// A refused send: `error` is the service's code, or "send_failed" when the reply names none.
class SendMessageException : public AppException {
public:
    explicit SendMessageException(QString error);

    QString error;
};

// The service's messaging calls. Each user builds its own over the shared client; every call
// reads the stored token afresh and sends it in the body, unless the calls share one read.
class MessagesRepository {
public:
    // `tokens` defaults to the token storage over the process-wide stores.
    explicit MessagesRepository(
        std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    // Never fails because of the service: a bad reply falls back to the conversations' unread
    // counts, and a failure there gives 0. Only an unreadable token store fails it.
    QCoro::Task<qint64> fetchUnreadCount();

    // The conversations, then the orders that can be messaged, merged by order id and sorted.
    QCoro::Task<QList<Conversation>> fetchInbox();
    // `known`: the messages held from the last read; those that read the same are kept as they
    // are rather than read again.
    QCoro::Task<MessageThread> fetchThread(qint64 orderId, QList<ChatMessage> known = {});
    // The thread of an "ok" reply; a field of the wrong type fails the read.
    static MessageThread readThread(
        const json::Object& reply, const QList<ChatMessage>& known = {});
    // Categories sorted by name; a reply without a "templates" object gives none.
    QCoro::Task<QList<TemplateCategory>> fetchTemplates(qint64 orderId);
    // The categories of an "ok" templates reply, as `fetchTemplates` answers them.
    static QList<TemplateCategory> readTemplates(const json::Object& reply);
    QCoro::Task<void> markAsRead(qint64 orderId);
    // A refusal throws SendMessageException; a reply lost after the request went out throws
    // OutcomeUnknownException; other transport errors pass unchanged.
    QCoro::Task<void> sendMessage(
        qint64 orderId, QString templateId, QMap<QString, QString> placeholders);
    // Starts reading the stored token now, for the thread, templates and mark-read calls of one
    // load, which start together: while the answer is held they send what this one read of the
    // keyring gives (or fail as it failed). Calls after it is let go read afresh.
    std::shared_ptr<void> shareTokenRead();

private:
    struct SharedToken {
        bool done = false;
        std::optional<QString> token;
        std::exception_ptr failure;
        std::vector<std::coroutine_handle<>> waiters;
    };
    static QCoro::Task<void> _readShared(
        std::shared_ptr<TokenStorageRepository> tokens, std::shared_ptr<SharedToken> shared);
    QCoro::Task<std::optional<QString>> _token();

    QCoro::Task<QList<Conversation>> _fetchConversations(std::optional<QString> token);
    // A refusal gives an empty list.
    QCoro::Task<QList<Conversation>> _fetchMessageableOrders(std::optional<QString> token);
    // `decode`, when given, parses and reads the reply off the event loop's thread.
    // `watch`: as HttpRequestOptions::watchBody.
    QCoro::Task<HttpResponse> _post(const char* call, qint64 orderId,
        std::function<std::optional<json::Value>(const QByteArray&)> decode = {},
        std::function<void(const char*, qsizetype, qsizetype)> watch = {});

    // The last thread read and what its reply's bytes hashed to: a poll that brings the same
    // bytes again answers it without parsing the reply.
    struct ReadThread {
        qint64 orderId = 0;
        std::array<std::size_t, 3> fingerprint {};
        MessageThread thread;
    };

    std::shared_ptr<DioClient> _dio;
    std::shared_ptr<TokenStorageRepository> _tokens;
    std::shared_ptr<const ReadThread> _lastThread;
    std::weak_ptr<SharedToken> _sharedToken;
};

// Conversations by order id (a later one replaces an earlier), then orders whose id is new, in
// insertion order; then sorted conversations first, those with a last message first, newest
// first, larger order id first.
QList<Conversation> mergeInbox(
    const QList<Conversation>& conversations, const QList<Conversation>& orders);
void sortInbox(QList<Conversation>& entries);

// The sum of the unread counts above 0.
qint64 sumConversationUnread(const QList<Conversation>& conversations);
// 0 for a reply that is not an object or whose "status" is not "ok"; otherwise "unread_count"
// (absent or null 0, a number truncated, negative 0). Another type throws MessageReadException.
qint64 parseUnreadCountResponse(const std::optional<json::Value>& reply);
