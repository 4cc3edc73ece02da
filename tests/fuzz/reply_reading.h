#pragma once

#include "infrastructure/core/webapi_reply.h"
#include "platform/json.h"

#include <QByteArray>

#include <optional>

namespace fuzz {

// The reply as the HTTP client decodes a body it was not told how to read.
inline std::optional<json::Value> decodedReply(const QByteArray& body)
{
    return json::tryParse(body);
}

} // namespace fuzz
