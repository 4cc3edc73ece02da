#include "infrastructure/repositories/messages_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/preferences_store.h"

#include <algorithm>
#include <limits>

namespace {

QString messagesUrl(const char* call)
{
    return webapi::url(QString(QStringLiteral("/webapi/messages/") + QLatin1String(call)));
}

json::Value tokenBody(const std::optional<QString>& token)
{
    json::Object body;
    if (token)
        body["token"] = json::fromQString(*token);
    else
        body["token"] = nullptr;
    return body;
}

} // namespace

MessagesRepository::MessagesRepository(
    std::shared_ptr<DioClient> dio, std::shared_ptr<TokenStorageRepository> tokens)
    : _dio(std::move(dio))
    , _tokens(tokens ? std::move(tokens)
                     : std::make_shared<TokenStorageRepositoryImpl>(PreferencesStore::shared()))
{
}

QCoro::Task<qint64> MessagesRepository::fetchUnreadCount()
{
    auto tokens = _tokens;
    const std::optional<QString> token = co_await tokens->getToken();
    auto dio = _dio;
    try {
        const HttpResponse response
            = co_await dio->dio().post(messagesUrl("unread_count"), tokenBody(token));
        if (webapi::okObject(response))
            co_return parseUnreadCountResponse(response.data);
    } catch (...) {
        // Any failure of the count leads to the conversation list.
    }
    try {
        const QList<Conversation> conversations = co_await _fetchConversations(token);
        co_return sumConversationUnread(conversations);
    } catch (...) {
        co_return 0;
    }
}

QCoro::Task<QList<Conversation>> MessagesRepository::_fetchConversations(
    std::optional<QString> token)
{
    auto dio = _dio;
    const HttpResponse response
        = co_await dio->dio().post(messagesUrl("conversations"), tokenBody(token));
    const json::Object& reply = webapi::requireOk(
        webapi::replyObject(response), QStringLiteral("Failed to load conversations"));
    QList<Conversation> conversations;
    const json::Value* listed = reply.if_contains("conversations");
    if (!listed || listed->is_null())
        co_return conversations;
    const json::Array* entries = listed->if_array();
    if (!entries)
        throw MessageReadException("\"conversations\" is not a list");
    for (const json::Value& entry : *entries) {
        if (const json::Object* object = entry.if_object())
            conversations.append(Conversation::fromJson(*object));
    }
    co_return conversations;
}

qint64 sumConversationUnread(const QList<Conversation>& conversations)
{
    // Saturates: counts near the limit from the service must not wrap round to negative.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 sum = 0;
    for (const Conversation& conversation : conversations) {
        const qint64 count = std::max<qint64>(conversation.unreadCount, 0);
        sum = count > most - sum ? most : sum + count;
    }
    return sum;
}

qint64 parseUnreadCountResponse(const std::optional<json::Value>& reply)
{
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    return std::max<qint64>(message_json::readInt(*object, "unread_count"), 0);
}
