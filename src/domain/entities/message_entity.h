#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A field of a messaging reply of the wrong JSON type; fails the call that was reading.
class MessageReadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class MessageRole { hoster, renter };

// The last message of a conversation.
struct MessagePreview {
    QString text;
    MessageRole senderRole = MessageRole::renter;
    // Milliseconds since the epoch; 0 or less means no time to show.
    qint64 createdAt = 0;

    static MessagePreview fromJson(const json::Object& object);
};

// One conversation of the inbox.
struct Conversation {
    qint64 orderId = 0;
    std::optional<qint64> serverId;
    std::optional<MessagePreview> lastMessage;
    qint64 unreadCount = 0;
    bool isEnded = false;
    bool hasConversation = true;

    static Conversation fromJson(const json::Object& object);
    // An order that can be messaged but has no conversation yet.
    static Conversation fromMessageableOrder(const json::Object& object);
};

// One message of a thread.
struct ChatMessage {
    QString text;
    MessageRole senderRole = MessageRole::renter;
    qint64 createdAt = 0;
    bool isMine = false;

    static ChatMessage fromJson(const json::Object& object);
    // Whether `object` reads as `known`: a poll then keeps the message it already holds.
    static bool reads(const json::Object& object, const ChatMessage& known);
};

// The state of the order a thread belongs to.
struct ThreadOrderInfo {
    bool isEnded = false;
    bool messagingEnabled = false;
    std::optional<qint64> messagingDisabledAt;

    // "order_id" and "server_id" are not kept, but one that is not a number fails the read.
    static ThreadOrderInfo fromJson(const json::Object& object);
};

struct MessageThread {
    ThreadOrderInfo order;
    QList<ChatMessage> messages;
};

// A message the user may send; placeholders are asked for before sending.
struct MessageTemplate {
    QString id;
    QString text;
    QStringList placeholders;

    static MessageTemplate fromJson(const json::Object& object);
};

// A named, non-empty group of templates.
struct TemplateCategory {
    QString name;
    QList<MessageTemplate> templates;
};

namespace message_json {
// Absent or null gives `fallback`; a number is truncated toward zero; anything else throws
// MessageReadException.
qint64 readInt(const json::Object& object, const char* key, qint64 fallback = 0);
} // namespace message_json
