#pragma once

#include "platform/json.h"

#include <QString>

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
};

namespace message_json {
// Absent or null gives `fallback`; a number is truncated toward zero; anything else throws
// MessageReadException.
qint64 readInt(const json::Object& object, const char* key, qint64 fallback = 0);
} // namespace message_json
