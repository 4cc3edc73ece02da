/*
 * Sends the messaging calls under /webapi/messages/: each builds a JSON body around the stored
 * token, posts it through the shared client and turns the reply into domain values or a thrown
 * error. The thread, templates and mark-read calls go through _post, which can hand the client a
 * decoder; the first two use one to parse and convert the reply off the event loop's thread, then
 * collect the result with takeRead. Overlapping calls can wait on one keyring read through _token.
 * The free functions at the end merge, sort and count conversations without any request.
 */
#include "infrastructure/repositories/messages_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/arriving_reply.h"
#include "platform/async.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/service_text.h"
#include "platform/write_outcome.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// `call` is the last path segment, in Latin-1: "thread" becomes /webapi/messages/thread before
// webapi::url completes it.
QString messagesUrl(const char* call)
{
    return webapi::url(QString(QStringLiteral("/webapi/messages/") + QLatin1String(call)));
}

// The "token" key is sent in either case: without a stored token it is null, not left out.
json::Value tokenBody(const std::optional<QString>& token)
{
    json::Object body;
    if (token)
        body["token"] = json::fromQString(*token);
    else
        body["token"] = nullptr;
    return body;
}

json::Object orderBody(const std::optional<QString>& token, qint64 orderId)
{
    json::Object body = tokenBody(token).get_object();
    body["order_id"] = orderId;
    return body;
}

// The JSON objects of an array field; absent or null gives none, another type fails the read.
const json::Array* listField(const json::Object& reply, const char* key)
{
    const json::Value* listed = reply.if_contains(key);
    if (!listed || listed->is_null())
        return nullptr;
    const json::Array* entries = listed->if_array();
    if (!entries)
        throw MessageReadException(std::string("\"") + key + "\" is not a list");
    return entries;
}

// What a reader made of a reply on the decoders' thread, or how it failed.
template <typename T> struct OffThreadRead {
    // At most one of the two is set after a decode. Both stay empty when the reply was a refusal,
    // could not be parsed or never reached the decoder.
    std::optional<T> value;
    std::exception_ptr failure;
};

// Parses a reply and reads an "ok" one with `read`, both off the event loop's thread: a long
// thread polled every few seconds would otherwise stall the view each time. The reply handed on
// lacks `field`, so the long list is also freed there.
// `parse` answers as json::tryParseReply does.
template <typename T, typename Read>
std::function<std::optional<json::Value>(const QByteArray&)> readingDecoder(
    std::shared_ptr<OffThreadRead<T>> into, const char* field, Read read,
    std::function<std::optional<json::Value>(const QByteArray&)> parse = json::tryParseReply)
{
    // The closure shares ownership of the slot, so the decoder's thread can still write to it if
    // the waiting call has gone.
    return [into = std::move(into), field, read = std::move(read), parse = std::move(parse)](
               const QByteArray& bytes) -> std::optional<json::Value> {
        // A retried request decodes again: only the last reply counts.
        into->value.reset();
        into->failure = nullptr;
        std::optional<json::Value> reply = parse(bytes);
        json::Object* object = reply ? reply->if_object() : nullptr;
        // Anything but an "ok" object is passed on whole and unread, so that the caller's
        // requireOk can make its error from it.
        if (!object || !webapi::isOk(object))
            return reply;
        try {
            into->value.emplace(read(std::as_const(*object)));
        } catch (...) {
            // Kept for takeRead to rethrow in the waiting call; an exception leaving the decoder
            // here would reach the client instead.
            into->failure = std::current_exception();
        }
        // From here on the reply alone would read as having no entries, which is why takeRead
        // looks at the slot before it looks at the reply.
        object->erase(field);
        return reply;
    };
}

// The value read off the thread for this reply; read here when the reply is not the one decoded.
template <typename T, typename Read>
T takeRead(OffThreadRead<T>& read, const json::Object& reply, Read readHere)
{
    if (read.failure)
        std::rethrow_exception(read.failure);
    // Moves the value out, so a slot can be taken from only once.
    if (read.value)
        return std::move(*read.value);
    return readHere(reply);
}

} // namespace

// The base is initialised first, from the still intact parameter; only then is the parameter moved
// into the member of the same name.
SendMessageException::SendMessageException(QString error)
    : AppException(error)
    , error(std::move(error))
{
}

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
        // A refused count throws nothing: it drops out of the try block and takes the same way to
        // the conversation list as a failure.
        if (webapi::okObject(response))
            co_return parseUnreadCountResponse(response.data);
    } catch (...) {
        // Any failure of the count leads to the conversation list.
    }
    try {
        // Uses the token already read, so the fallback costs no second keyring read.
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
    const json::Array* entries = listField(reply, "conversations");
    if (!entries)
        co_return conversations;
    for (const json::Value& entry : *entries) {
        // An entry that is not an object is skipped, while a list field of another type fails the
        // whole read in listField.
        if (const json::Object* object = entry.if_object())
            conversations.append(Conversation::fromJson(*object));
    }
    co_return conversations;
}

QCoro::Task<QList<Conversation>> MessagesRepository::_fetchMessageableOrders(
    std::optional<QString> token)
{
    auto dio = _dio;
    const HttpResponse response
        = co_await dio->dio().post(messagesUrl("messageable_orders"), tokenBody(token));
    QList<Conversation> orders;
    // Only a refusal is tolerated here. A transport error or an "orders" field that is not a list
    // still throws, and fetchInbox fails with it.
    const json::Object* reply = webapi::okObject(response);
    if (!reply)
        co_return orders;
    const json::Array* entries = listField(*reply, "orders");
    if (!entries)
        co_return orders;
    for (const json::Value& entry : *entries) {
        if (const json::Object* object = entry.if_object())
            orders.append(Conversation::fromMessageableOrder(*object));
    }
    co_return orders;
}

// One token read serves both requests, which run one after the other: when the conversations fail,
// the orders are not asked for.
QCoro::Task<QList<Conversation>> MessagesRepository::fetchInbox()
{
    auto tokens = _tokens;
    const std::optional<QString> token = co_await tokens->getToken();
    const QList<Conversation> conversations = co_await _fetchConversations(token);
    const QList<Conversation> orders = co_await _fetchMessageableOrders(token);
    co_return mergeInbox(conversations, orders);
}

// Sends a body of just the token and the order id. It fills in whole request options so that the
// decoder, the body watcher and the token for the header travel with the request.
QCoro::Task<HttpResponse> MessagesRepository::_post(const char* call, qint64 orderId,
    std::function<std::optional<json::Value>(const QByteArray&)> decode,
    std::function<void(const char*, qsizetype, qsizetype)> watch)
{
    auto dio = _dio;
    const std::optional<QString> token = co_await _token();
    HttpRequestOptions options;
    options.method = "POST";
    options.path = messagesUrl(call);
    options.body = json::Value(orderBody(token, orderId));
    // The header takes the token read for this call: another keyring read would hold it back.
    options.extras.insert(tokenReadExtra, token ? QVariant(*token) : QVariant());
    options.decode = std::move(decode);
    options.watchBody = std::move(watch);
    const HttpResponse response = co_await dio->dio().request(std::move(options));
    co_return response;
}

// The repository itself keeps only a weak reference: the slot lives while a returned handle, the
// detached read or a waiting call holds it. Asking again in that time returns the same slot and
// starts no second read.
std::shared_ptr<void> MessagesRepository::shareTokenRead()
{
    std::shared_ptr<SharedToken> shared = _sharedToken.lock();
    if (!shared) {
        shared = std::make_shared<SharedToken>();
        _sharedToken = shared;
        runDetached(_readShared(_tokens, shared));
    }
    return shared;
}

// Static, with its pointers passed by value: the detached read uses nothing of the repository,
// which may be gone before the answer comes.
QCoro::Task<void> MessagesRepository::_readShared(
    std::shared_ptr<TokenStorageRepository> tokens, std::shared_ptr<SharedToken> shared)
{
    try {
        shared->token = co_await tokens->getToken();
    } catch (...) {
        shared->failure = std::current_exception();
    }
    // Set after a failure too, or the waiting calls would hang. It comes before the resuming, so
    // that a call started by a resumed one finds the answer ready instead of joining a list that
    // nobody will walk again.
    shared->done = true;
    // Straight on, in the answer's own turn: one more turn would queue the calls behind a paint.
    for (const std::coroutine_handle<> waiter : std::exchange(shared->waiters, {}))
        waiter.resume();
}

QCoro::Task<std::optional<QString>> MessagesRepository::_token()
{
    // The strong reference stays in this frame, so the slot outlives the wait even when the handle
    // is let go meanwhile.
    const std::shared_ptr<SharedToken> shared = _sharedToken.lock();
    if (!shared) {
        auto tokens = _tokens;
        const std::optional<QString> token = co_await tokens->getToken();
        co_return token;
    }
    // Awaits the shared slot: with the answer there it does not suspend; otherwise the handle is
    // queued for _readShared to resume and also noted in `forget`, so that it can be withdrawn.
    struct Answered {
        SharedToken* shared;
        std::coroutine_handle<>* waiter;
        bool await_ready() const noexcept { return shared->done; }
        void await_suspend(std::coroutine_handle<> handle) const
        {
            *waiter = handle;
            shared->waiters.push_back(handle);
        }
        void await_resume() const noexcept { }
    };
    // A call that goes first is not resumed.
    struct Forget {
        // A raw pointer is enough: `shared` was declared earlier in the frame and is destroyed
        // after this object.
        SharedToken* shared;
        std::coroutine_handle<> waiter;
        // Matters when the frame is destroyed while still waiting: the queued handle would dangle.
        // After a normal resume _readShared has already emptied the list and nothing matches.
        ~Forget() { std::erase(shared->waiters, waiter); }
    } forget { shared.get(), {} };
    const Answered answered { shared.get(), &forget.waiter };
    co_await answered;
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    // A copy: g++ 12 moves from the operand of co_return, and the other calls need it too.
    std::optional<QString> held = shared->token;
    co_return held;
}

QCoro::Task<MessageThread> MessagesRepository::fetchThread(qint64 orderId, QList<ChatMessage> known)
{
    auto read = std::make_shared<OffThreadRead<MessageThread>>();
    // Used by the decoder on its own thread and again by takeRead's fallback here, so it holds its
    // own copy of `known`.
    auto readWith = [known](const json::Object& reply) { return readThread(reply, known); };
    // A long thread mostly comes back byte for byte: then the last read stands, unparsed.
    auto fingerprint = std::make_shared<std::array<std::size_t, 3>>();
    // A local reference: another fetch may replace _lastThread while this one is waiting, and the
    // decoder must compare with a thread that stays put.
    std::shared_ptr<const ReadThread> last = _lastThread;
    // One thread is remembered at a time, so going from one order to another and back parses both
    // replies again.
    if (last && last->orderId != orderId)
        last.reset();
    // Nothing to compare with: the reply is parsed while it arrives, so that the rows follow its
    // last byte closely. A poll's reply is parsed only once it is known to differ.
    std::shared_ptr<ArrivingReply> arriving;
    std::function<void(const char*, qsizetype, qsizetype)> watch;
    auto parse = readingDecoder(read, "messages", readWith);
    if (!last) {
        arriving = std::make_shared<ArrivingReply>();
        watch = [arriving](const char* data, qsizetype size, qsizetype) {
            arriving->received(data, size);
        };
        parse = readingDecoder(read, "messages", readWith,
            [arriving](const QByteArray& bytes) { return arriving->finish(bytes); });
    }
    // The byte count and two hashes with different seeds stand for the reply; all three must agree
    // for it to count as unchanged.
    auto decode = [read, parse = std::move(parse), fingerprint, last](
                      const QByteArray& bytes) -> std::optional<json::Value> {
        *fingerprint = { std::size_t(bytes.size()), qHashBits(bytes.data(), bytes.size(), 1),
            qHashBits(bytes.data(), bytes.size(), 2) };
        if (last && last->fingerprint == *fingerprint) {
            read->value = last->thread;
            read->failure = nullptr;
            return json::Value(json::Object { { "status", "ok" } });
        }
        return parse(bytes);
    };
    const HttpResponse response
        = co_await _post("thread", orderId, std::move(decode), std::move(watch));
    const json::Object& reply
        = webapi::requireOk(webapi::replyObject(response), QStringLiteral("Failed to load thread"));
    // A refusal or a failed read throws by this point, before _lastThread is replaced, so the next
    // poll can still be compared with the last good thread.
    MessageThread thread = takeRead(*read, reply, readWith);
    // A reply the decoder did not see leaves no fingerprint: the next one is parsed.
    _lastThread = (*fingerprint)[0] > 0
        ? std::make_shared<const ReadThread>(ReadThread { orderId, *fingerprint, thread })
        : nullptr;
    co_return thread;
}

// Runs on the decoders' thread as well as the event loop's, so it must touch nothing but its
// arguments.
MessageThread MessagesRepository::readThread(
    const json::Object& reply, const QList<ChatMessage>& known)
{
    MessageThread thread;
    if (const json::Object* order = json::getObject(reply, "order"))
        thread.order = ThreadOrderInfo::fromJson(*order);
    if (const json::Array* entries = listField(reply, "messages")) {
        thread.messages.reserve(qsizetype(entries->size()));
        for (const json::Value& entry : *entries) {
            const json::Object* object = entry.if_object();
            if (!object)
                continue;
            // A poll mostly brings the same messages again, at the same places.
            const qsizetype at = thread.messages.size();
            // `at` counts the messages kept, not the entries seen: with entries A, 7, B and known
            // A, B, the 7 is skipped and B is still compared with known[1]. A message added at the
            // front shifts the rest, which are then read anew: slower, with the same result.
            if (at < known.size() && ChatMessage::reads(*object, known[at]))
                thread.messages.append(known[at]);
            else
                thread.messages.append(ChatMessage::fromJson(*object));
        }
    }
    return thread;
}

QCoro::Task<QList<TemplateCategory>> MessagesRepository::fetchTemplates(qint64 orderId)
{
    auto read = std::make_shared<OffThreadRead<QList<TemplateCategory>>>();
    const auto readWith = [](const json::Object& reply) { return readTemplates(reply); };
    // Unlike a thread, templates are not fingerprinted: each "ok" reply is parsed and read in
    // full.
    auto decode = readingDecoder(read, "templates", readWith);
    const HttpResponse response = co_await _post("templates", orderId, std::move(decode));
    const json::Object& reply = webapi::requireOk(
        webapi::replyObject(response), QStringLiteral("Failed to load templates"));
    co_return takeRead(*read, reply, readWith);
}

QList<TemplateCategory> MessagesRepository::readTemplates(const json::Object& reply)
{
    QList<TemplateCategory> categories;
    const json::Object* groups = json::getObject(reply, "templates");
    if (!groups)
        return categories;
    for (const auto& group : *groups) {
        const json::Array* entries = group.value().if_array();
        // A group that is not a list is left out rather than failing the read.
        if (!entries)
            continue;
        TemplateCategory category { json::toQString(group.key()), {} };
        for (const json::Value& entry : *entries) {
            if (const json::Object* object = entry.if_object())
                category.templates.append(MessageTemplate::fromJson(*object));
        }
        // Groups with nothing readable are dropped: of "a" with one template object, "b" with an
        // empty list and "c" with the number 5, only "a" remains.
        if (!category.templates.isEmpty())
            categories.append(std::move(category));
    }
    // QString compares UTF-16 code units, so upper case sorts first.
    std::stable_sort(categories.begin(), categories.end(),
        [](const TemplateCategory& a, const TemplateCategory& b) { return a.name < b.name; });
    return categories;
}

QCoro::Task<void> MessagesRepository::markAsRead(qint64 orderId)
{
    const HttpResponse response = co_await _post("read", orderId);
    // Called for its throw on a refusal; the reply holds nothing else that is used.
    webapi::requireOk(webapi::replyObject(response), QStringLiteral("Failed to mark as read"));
}

QCoro::Task<void> MessagesRepository::sendMessage(
    qint64 orderId, QString templateId, QMap<QString, QString> placeholders)
{
    // Both members are copied before the first suspension, and nothing after it touches the
    // repository. The token is read directly, so a shared read is not used here.
    auto tokens = _tokens;
    auto dio = _dio;
    const std::optional<QString> token = co_await tokens->getToken();
    json::Object body = orderBody(token, orderId);
    body["template_id"] = json::fromQString(templateId);
    // Without placeholders the key is left out, not sent as an empty object.
    if (!placeholders.isEmpty()) {
        json::Object values;
        for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
            values[json::fromQString(it.key())] = json::fromQString(it.value());
        body["placeholders"] = std::move(values);
    }
    std::optional<HttpResponse> response;
    try {
        response = co_await dio->dio().post(messagesUrl("send"), json::Value(std::move(body)));
    } catch (...) {
        // The dereference of `response` below relies on this call leaving by a throw, since
        // nothing was assigned.
        rethrowWriteFailure(std::current_exception(),
            QStringLiteral("The message may have been sent. Check the conversation before sending "
                           "it again."));
    }
    const json::Object* reply = webapi::replyObject(*response);
    if (webapi::isOk(reply))
        co_return;
    throw SendMessageException(webapi::errorText(reply).value_or(QStringLiteral("send_failed")));
}

QList<Conversation> mergeInbox(
    const QList<Conversation>& conversations, const QList<Conversation>& orders)
{
    QList<Conversation> entries;
    // Order id to position in `entries`. Positions hold because rows are only appended or replaced
    // in place until the sort, after which the index is no longer valid.
    QHash<qint64, qsizetype> indexOf;
    for (const Conversation& conversation : conversations) {
        const auto found = indexOf.constFind(conversation.orderId);
        if (found != indexOf.cend()) {
            // The later conversation takes the earlier one's place, whereas among orders the first
            // of an id wins. Conversations 7, 9, 7 and orders 9, 12 give the second 7, then 9,
            // then 12 before sorting.
            entries[*found] = conversation;
            continue;
        }
        indexOf.insert(conversation.orderId, entries.size());
        entries.append(conversation);
    }
    for (const Conversation& order : orders) {
        if (indexOf.contains(order.orderId))
            continue;
        indexOf.insert(order.orderId, entries.size());
        entries.append(order);
    }
    sortInbox(entries);
    return entries;
}

void sortInbox(QList<Conversation>& entries)
{
    // A strict weak order by key, all descending: the pairwise "newer first, else larger id"
    // rule is not transitive when entries with and without a last message mix.
    const auto key = [](const Conversation& entry) {
        // Compared before the time, so the 0 that fills in for a missing time only ever meets
        // another 0. Among conversations, last messages at 50 (id 3) and 40 (id 12) and none (id
        // 9) sort as 3, 12, 9.
        const bool hasLast = entry.lastMessage.has_value();
        return std::make_tuple(entry.hasConversation, hasLast,
            hasLast ? entry.lastMessage->createdAt : qint64(0), entry.orderId);
    };
    std::stable_sort(entries.begin(), entries.end(),
        [&key](const Conversation& a, const Conversation& b) { return key(a) > key(b); });
}

qint64 sumConversationUnread(const QList<Conversation>& conversations)
{
    // Saturates: counts near the limit from the service must not wrap round to negative.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 sum = 0;
    for (const Conversation& conversation : conversations) {
        // Negative counts become 0, which also keeps `most - sum` below from overflowing.
        const qint64 count = std::max<qint64>(conversation.unreadCount, 0);
        // Compares with the room left instead of adding first, because signed overflow is
        // undefined. With sum at most - 2, a count of 5 exceeds the room of 2 and gives `most`.
        sum = count > most - sum ? most : sum + count;
    }
    return sum;
}

qint64 parseUnreadCountResponse(const std::optional<json::Value>& reply)
{
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    // The throw for a wrong type is caught in fetchUnreadCount, which then sums the conversations
    // instead.
    return std::max<qint64>(message_json::readInt(*object, "unread_count"), 0);
}
