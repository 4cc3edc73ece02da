/*
 * Scripts the messaging routes with small fixed replies and gives tests a client and a repository
 * to call them with. The constructor stores the session token, creates the client and the
 * repository over it, then serves each call once. pathOf() turns a call name into its route for
 * scripting as well as for looking up recorded requests, so both sides use the same path.
 */
#include "support/messages_env.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "support/json_text.h"
#include "support/task_runner.h"

MessagesEnv::MessagesEnv()
{
    fake.pointServiceHostsHere();
    runTask(stores.secure->write(u"auth_token"_qs, sessionToken));
    dio = std::make_shared<DioClient>();
    repository = std::make_shared<MessagesRepository>(dio);
    // Order 502 has no server id, role or last message, so the default list also covers a sparse
    // row.
    serve("conversations",
        "{'status':'ok','conversations':[{'order_id':501,'server_id':77,'unread_count':2,"
        "'order_status':'active','my_role':'renter','last_message':{'text':'Server is up',"
        "'sender_role':'hoster','created_at':1700000000000,'template_id':'t1'}},"
        "{'order_id':502,'unread_count':0,'order_status':'ended'}]}");
    serve("messageable_orders",
        "{'status':'ok','orders':[{'order_id':503,'server_id':78,'status':'active'}]}");
    // The second message comes 60000 ms, one minute, after the first and leaves out `is_mine`.
    serve("thread",
        "{'status':'ok','my_role':'renter','order':{'order_id':501,'server_id':77,"
        "'status':'active','messaging_enabled':true},'messages':["
        "{'text':'Hello','sender_role':'renter','created_at':1700000000000,'is_mine':true},"
        "{'text':'Server is up','sender_role':'hoster','created_at':1700000060000}]}");
    serve("templates",
        "{'status':'ok','templates':{'general':[{'id':'thanks','text':'Thank you!'},"
        "{'id':'eta','text':'Back in {minutes} minutes','placeholders':['minutes']}],"
        "'issues':[{'id':'slow','text':'The server is slow'}]}}");
    serve("read", "{'status':'ok'}");
    serve("send", "{'status':'ok'}");
    serve("unread_count", "{'status':'ok','unread_count':2}");
}

MessagesEnv::~MessagesEnv() = default;

QString MessagesEnv::pathOf(const char* call)
{
    return u"/webapi/messages/"_qs + QString::fromLatin1(call);
}

FakeRoute& MessagesEnv::serve(const char* call, const char* reply, int status)
{
    // The route is handed back so that a caller can go on configuring it.
    return fake.on("POST", pathOf(call)).replyRaw(status, js(reply), "application/json");
}

QByteArray MessagesEnv::sent(const char* call) const
{
    const auto seen = fake.requests(pathOf(call));
    // An empty result means either no request or an empty body; count() tells the two apart.
    return seen.isEmpty() ? QByteArray() : seen.last().body;
}

int MessagesEnv::count(const char* call) const { return fake.count(pathOf(call)); }
