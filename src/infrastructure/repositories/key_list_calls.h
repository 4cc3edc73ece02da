#pragma once

#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/session_token_call.h"
#include "platform/app_exception.h"
#include "platform/json.h"
#include "platform/write_outcome.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TokenStorageRepository;
class WebApiDioClient;

// Every failure of a keyed-list call (the account's SSH keys, its API keys), as a sentence ready
// to show.
class KeyListException : public AppException {
public:
    using AppException::AppException;
    const QString& message() const { return text(); }
};

// The calls of a keyed list of the account: each posts with the session token in the body and
// reads the reply through the web-API reply reader. Each list gives its paths, texts and readers.
namespace key_list {

// A list's own refusal codes and the texts they show.
using RefusalTexts = QHash<QString, QString>;

// The text for a refusal's `code`: the list's own, else the one for a code every list shares
// (missing data, an ended session), else "Something went wrong".
QString refusalText(const RefusalTexts& own, const std::optional<QString>& code);

// The array under `key`; nullptr when it is absent or null. Anything else raises
// webapi::MalformedReplyException.
const json::Array* listIn(const json::Object& reply, json::bj::string_view key);

// A list's keys and how many it may hold.
template <typename Key> struct Listed {
    QList<Key> keys;
    int limit = 0;
};

// The keys under `field`, each read by `read` (nullopt leaves one out), and "limit": the number
// of keys when there is none. What it cannot read raises webapi::MalformedReplyException.
template <typename Key>
Listed<Key> readListed(const json::Object& reply, json::bj::string_view field,
    std::optional<Key> (*read)(const json::Value& item))
{
    Listed<Key> listed;
    if (const json::Array* items = listIn(reply, field)) {
        for (const json::Value& item : *items) {
            if (std::optional<Key> key = read(item))
                listed.keys.append(std::move(*key));
        }
    }
    listed.limit = session_call::limitOf(reply, listed.keys.size());
    return listed;
}

// One call: where it posts, what it sends besides the token and what it says when it fails
// without a refusal.
struct Call {
    QString path;
    json::Object body = {};
    QString failure;
    // The refusal's code in a reply that is not "ok"; the reply's "error" when unset.
    std::function<std::optional<QString>(const json::Object&)> refusalCode = {};
    // A write's sentence for a reply lost after the request went out: the service may have acted
    // on it. Empty for a read, whose lost reply is a plain failure.
    QString lost = {};
};

// A reply that is not "ok" raises Failure with the list's text for its code. Any other failure
// raises Failure with the session text when the session ended, else the call's failure text; a
// write whose reply was lost after it went out raises OutcomeUnknownException with its `lost`.
template <typename Failure> class Calls {
public:
    template <typename T> using Read = std::function<T(const json::Object&)>;

    // Null arguments mean the registry's client and a token store over the shared preferences.
    Calls(std::shared_ptr<WebApiDioClient> client, std::shared_ptr<TokenStorageRepository> tokens,
        RefusalTexts own)
        : _client(client ? std::move(client) : session_call::defaultClient())
        , _tokens(tokens ? std::move(tokens) : session_call::defaultTokens())
        , _own(std::move(own))
    {
    }

    const RefusalTexts& own() const { return _own; }

    // Answers `read` of the "ok" reply; what `read` throws counts as the call's failure.
    template <typename T> QCoro::Task<T> run(Call call, Read<T> read) const
    {
        // Copies: the owner may be gone before the reply arrives.
        const std::shared_ptr<WebApiDioClient> client = _client;
        const std::shared_ptr<TokenStorageRepository> tokens = _tokens;
        const RefusalTexts own = _own;
        std::exception_ptr error;
        try {
            const json::Object reply
                = co_await session_call::post(client, tokens, call.path, std::move(call.body));
            if (!webapi::isOk(reply)) {
                const std::optional<QString> code
                    = call.refusalCode ? call.refusalCode(reply) : webapi::errorText(&reply);
                throw Failure(refusalText(own, code));
            }
            co_return read(reply);
        } catch (...) {
            error = std::current_exception();
        }
        if (!call.lost.isEmpty() && mayHaveBeenCarriedOut(error))
            throw OutcomeUnknownException(call.lost);
        session_call::rethrowAs<Failure>(error, call.failure);
    }

    // A call whose "ok" reply carries nothing to read.
    QCoro::Task<void> run(Call call) const
    {
        return run<void>(std::move(call), [](const json::Object&) {});
    }

private:
    std::shared_ptr<WebApiDioClient> _client;
    std::shared_ptr<TokenStorageRepository> _tokens;
    RefusalTexts _own;
};

} // namespace key_list
