// The message replies: the unread count and the conversation list, read as the messages
// repository reads them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/message_entity.h"
#include "infrastructure/repositories/messages_repository_impl.h"

// Reads one reply in two independent ways: first the unread count, then the conversation list with
// its summed unread.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    // This block has its own catch so that a reply whose count cannot be read still goes on to the
    // list.
    try {
        if (webapi::okObject(reply)) [[maybe_unused]]
            const qint64 unread = parseUnreadCountResponse(reply);
    } catch (const MessageReadException&) {
    }
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    const json::Value* listed = object->if_contains("conversations");
    if (!listed || !listed->is_array())
        return 0;
    QList<Conversation> conversations;
    try {
        for (const json::Value& entry : listed->get_array()) {
            if (const json::Object* one = entry.if_object())
                conversations.append(Conversation::fromJson(*one));
        }
    } catch (const MessageReadException&) {
        // One unreadable conversation ends the run, so the sum is only taken over a list read to
        // its end.
        return 0;
    }
    [[maybe_unused]] const qint64 unread = sumConversationUnread(conversations);
    return 0;
}
