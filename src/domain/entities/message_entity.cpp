/*
 * Builds the messaging values (previews, conversations, messages, order state and templates) from
 * JSON objects. Texts, roles and flags are read leniently and fall back to a default, while
 * integers go through readInt, which throws on a value of the wrong type. One such integer
 * therefore fails the whole object, and with it any object that contains it. ChatMessage::reads
 * repeats the rules of ChatMessage::fromJson without building a message, so the two must change
 * together.
 */
#include "domain/entities/message_entity.h"

#include <cmath>
#include <limits>

namespace {
// An absent, null or unknown role reads as renter.
MessageRole _parseRole(const json::Value* value)
{
    // Only a text can read "hoster": other values' text forms are numbers, true, false or null.
    if (value && value->is_string() && value->get_string() == "hoster")
        return MessageRole::hoster;
    return MessageRole::renter;
}

// Null is tested first because its text form would be the word "null". Numbers and booleans are
// accepted as their text.
QString readText(const json::Object& object, const char* key)
{
    const json::Value* value = object.if_contains(key);
    return value && !value->is_null() ? json::textForm(*value) : QString();
}
} // namespace

namespace message_json {

qint64 readInt(const json::Object& object, const char* key, qint64 fallback)
{
    const json::Value* value = object.if_contains(key);
    if (!value || value->is_null())
        return fallback;
    // Integers are taken as they are, before the double branch: a double can't hold every integer
    // above 2^53.
    if (value->is_int64())
        return value->get_int64();
    // Values above the signed maximum are held at it instead of wrapping to negative.
    if (value->is_uint64())
        return qint64(std::min<std::uint64_t>(
            value->get_uint64(), std::uint64_t(std::numeric_limits<qint64>::max())));
    if (value->is_double()) {
        const double number = std::trunc(value->get_double());
        // The JSON reader turns a zero with a huge exponent ("0e400") into NaN.
        if (std::isnan(number))
            throw MessageReadException(std::string("\"") + key + "\" is not a number");
        // Converting a double outside the qint64 range is undefined. 9.2e18 lies just below 2^63
        // (about 9.223e18), so anything from there on, infinity included, becomes the limit.
        if (number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(number);
    }
    // Texts and booleans end here, even a text such as "5".
    throw MessageReadException(std::string("\"") + key + "\" is not a number");
}

} // namespace message_json

MessagePreview MessagePreview::fromJson(const json::Object& object)
{
    MessagePreview preview;
    preview.text = readText(object, "text");
    preview.senderRole = _parseRole(object.if_contains("sender_role"));
    preview.createdAt = message_json::readInt(object, "created_at");
    return preview;
}

Conversation Conversation::fromJson(const json::Object& object)
{
    Conversation conversation;
    conversation.orderId = message_json::readInt(object, "order_id");
    // Tested before reading, because readInt would turn an absent id into 0 and the optional would
    // look set.
    if (const json::Value* server = object.if_contains("server_id"); server && !server->is_null())
        conversation.serverId = message_json::readInt(object, "server_id");
    if (const json::Object* last = json::getObject(object, "last_message"))
        conversation.lastMessage = MessagePreview::fromJson(*last);
    conversation.unreadCount = message_json::readInt(object, "unread_count");
    conversation.isEnded = readText(object, "order_status") == QStringLiteral("ended");
    conversation.hasConversation = true;
    return conversation;
}

// The status key is "status" here, not "order_status". Unread count and last message keep their
// defaults, 0 and none.
Conversation Conversation::fromMessageableOrder(const json::Object& object)
{
    Conversation order;
    order.orderId = message_json::readInt(object, "order_id");
    if (const json::Value* server = object.if_contains("server_id"); server && !server->is_null())
        order.serverId = message_json::readInt(object, "server_id");
    order.isEnded = readText(object, "status") == QStringLiteral("ended");
    // Has to be set, as the member defaults to true.
    order.hasConversation = false;
    return order;
}

ChatMessage ChatMessage::fromJson(const json::Object& object)
{
    ChatMessage message;
    message.text = readText(object, "text");
    message.senderRole = _parseRole(object.if_contains("sender_role"));
    message.createdAt = message_json::readInt(object, "created_at");
    const json::Value* mine = object.if_contains("is_mine");
    // Only a JSON true counts; 1 or "true" gives false.
    message.isMine = mine && mine->is_bool() && mine->get_bool();
    return message;
}

bool ChatMessage::reads(const json::Object& object, const ChatMessage& known)
{
    // Only the common form is compared: a text given as a text. Anything else is read afresh.
    const json::Value* text = object.if_contains("text");
    if (!text || !text->is_string())
        return false;
    const boost::json::string& utf8 = text->get_string();
    const json::Value* mine = object.if_contains("is_mine");
    const bool isMine = mine && mine->is_bool() && mine->get_bool();
    // The tests run from cheap to costly, and the text is compared as UTF-8 without building a
    // QString. A "created_at" of the wrong type throws only if owner and role already match.
    return isMine == known.isMine
        && _parseRole(object.if_contains("sender_role")) == known.senderRole
        && message_json::readInt(object, "created_at") == known.createdAt
        && QAnyStringView::equal(known.text, QUtf8StringView(utf8.data(), qsizetype(utf8.size())));
}

ThreadOrderInfo ThreadOrderInfo::fromJson(const json::Object& object)
{
    // Called only for the exception: the results are dropped, and an absent or null id passes.
    message_json::readInt(object, "order_id");
    message_json::readInt(object, "server_id");
    ThreadOrderInfo order;
    order.isEnded = readText(object, "status") == QStringLiteral("ended");
    const json::Value* enabled = object.if_contains("messaging_enabled");
    order.messagingEnabled = enabled && enabled->is_bool() && enabled->get_bool();
    // Absent must stay unset; the fallback 0 would read as a real time, the epoch.
    if (const json::Value* until = object.if_contains("messaging_disabled_at");
        until && !until->is_null())
        order.messagingDisabledAt = message_json::readInt(object, "messaging_disabled_at");
    return order;
}

MessageTemplate MessageTemplate::fromJson(const json::Object& object)
{
    MessageTemplate message;
    message.id = readText(object, "id");
    message.text = readText(object, "text");
    if (const json::Array* names = json::getArray(object, "placeholders")) {
        for (const json::Value& name : *names) {
            const QString text = name.is_null() ? QString() : json::textForm(name);
            // Null and empty names are dropped; the rest keep their order and any duplicates.
            if (!text.isEmpty())
                message.placeholders.append(text);
        }
    }
    return message;
}
