#pragma once

#include "infrastructure/core/webapi_reply.h"
#include "platform/json.h"

#include <QByteArray>

#include <optional>
#include <utility>

namespace fuzz {

// The reply as the HTTP client decodes a body it was not told how to read.
inline std::optional<json::Value> decodedReply(const QByteArray& body)
{
    return json::tryParse(body);
}

// An "ok" reply handed to `read` as the repository reads it; a refusal only has its text read.
// What `read` returns goes to `show`, unless the reader refused the reply as malformed.
template <typename Read, typename Show>
void readOkReply(const QByteArray& body, Read read, Show show)
{
    const std::optional<json::Value> reply = decodedReply(body);
    const json::Object* object = webapi::replyObject(reply);
    if (!object)
        return;
    if (!webapi::isOk(*object)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(object);
        return;
    }
    try {
        show(read(*object));
    } catch (const webapi::MalformedReplyException&) {
    }
}

} // namespace fuzz
