// The message replies besides the conversation list: one thread, the templates of an order, and
// the orders that can be messaged merged into the inbox, read as the messages repository reads
// them (their keys differ, so one document holds all three).
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/message_entity.h"
#include "infrastructure/repositories/messages_repository_impl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    try {
        const MessageThread thread = MessagesRepository::readThread(*object);
        // A poll that keeps the messages it already holds reads the same thread, also when those
        // held were read from something else (the messages shifted by one).
        for (const qsizetype skip : { qsizetype(0), qsizetype(1) }) {
            const QList<ChatMessage> known = thread.messages.mid(skip);
            const MessageThread polled = MessagesRepository::readThread(*object, known);
            if (polled.messages.size() != thread.messages.size())
                std::abort();
            for (qsizetype i = 0; i < polled.messages.size(); ++i) {
                const ChatMessage& a = polled.messages[i];
                const ChatMessage& b = thread.messages[i];
                if (a.text != b.text || a.senderRole != b.senderRole || a.createdAt != b.createdAt
                    || a.isMine != b.isMine)
                    std::abort();
            }
        }
    } catch (const MessageReadException&) {
    }
    try {
        [[maybe_unused]] const QList<TemplateCategory> templates
            = MessagesRepository::readTemplates(*object);
    } catch (const MessageReadException&) {
    }
    QList<Conversation> orders;
    if (const json::Value* listed = object->if_contains("orders"); listed && listed->is_array()) {
        try {
            for (const json::Value& entry : listed->get_array()) {
                if (const json::Object* one = entry.if_object())
                    orders.append(Conversation::fromMessageableOrder(*one));
            }
        } catch (const MessageReadException&) {
            return 0;
        }
    }
    // The inbox merges them with conversations of the same and other orders.
    QList<Conversation> conversations;
    for (const Conversation& order : orders.mid(0, orders.size() / 2)) {
        Conversation conversation = order;
        conversation.hasConversation = true;
        conversations.append(conversation);
    }
    [[maybe_unused]] const QList<Conversation> inbox = mergeInbox(conversations, orders);
    return 0;
}
