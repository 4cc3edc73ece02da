#pragma once

#include "platform/http_client.h"
#include "platform/json.h"

#include <QCoroTask>

#include <memory>

class DioClient;

// The host's machine list ("/webapi/myservers"), which the earnings and the hosting pages read
// each into their own rows.
namespace host_servers {

// Posts the list request with `body`; without one the shared client sends the token alone.
QCoro::Task<HttpResponse> post(std::shared_ptr<DioClient> dio, HttpBody body = {});

// The rows of an accepted reply: none when "servers" is missing or null; throws
// webapi::MalformedReplyException when it is anything else but a list.
const json::Array* rows(const json::Object& reply);

// The row when it is a machine to show; nullptr for a machine being removed and for a row that
// cannot be read (not an object, or without an id), which alone counts in `skipped`.
const json::Object* machine(const json::Value& entry, int& skipped);

// `Read` holds `servers`, a list of rows each read by its value type's `fromJson`, and `skipped`.
template <typename Read> Read read(const json::Object& reply)
{
    using Server = typename decltype(Read::servers)::value_type;
    Read result;
    const json::Array* listed = rows(reply);
    if (!listed)
        return result;
    for (const json::Value& entry : *listed) {
        if (const json::Object* row = machine(entry, result.skipped))
            result.servers.append(Server::fromJson(*row));
    }
    return result;
}

} // namespace host_servers
