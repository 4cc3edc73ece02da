/*
 * Fetches the host's machine list and decides which entries count as machines. The read template
 * in the header ties the steps together: rows finds the list, then machine filters each entry.
 */
#include "infrastructure/repositories/host_server_rows.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"

namespace host_servers {

QCoro::Task<HttpResponse> post(std::shared_ptr<DioClient> dio, HttpBody body)
{
    HttpResponse response
        = co_await dio->dio().post(webapi::url(u"/webapi/myservers"), std::move(body));
    co_return response;
}

const json::Array* rows(const json::Object& reply)
{
    const json::Value* listed = reply.if_contains("servers");
    if (!listed || listed->is_null())
        return nullptr;
    const json::Array* rows = listed->if_array();
    if (!rows)
        throw webapi::MalformedReplyException(QStringLiteral("\"servers\" is not a list"));
    return rows;
}

const json::Object* machine(const json::Value& entry, int& skipped)
{
    const json::Object* row = entry.if_object();
    const json::Value* removing = row ? row->if_contains("removing") : nullptr;
    // This test precedes the id test, so {"removing": true} without an id is not counted as
    // skipped. A "removing" that is not a boolean is ignored.
    if (removing && removing->is_bool() && removing->get_bool())
        return nullptr;
    const json::Value* id = row ? row->if_contains("id") : nullptr;
    if (!id || id->is_null()) {
        ++skipped;
        return nullptr;
    }
    return row;
}

} // namespace host_servers
