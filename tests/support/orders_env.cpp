/*
 * Scripts the order and overclocking-profile routes with fixed success replies, over a stored
 * session token and a repository on its own client. Scripting and request lookup both go through
 * pathOf(), which picks one of two path prefixes by call name.
 */
#include "support/orders_env.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "support/json_text.h"
#include "support/task_runner.h"

#include <cstring>

OrdersEnv::OrdersEnv()
{
    fake.pointServiceHostsHere();
    runTask(stores.secure->write(u"auth_token"_qs, sessionToken));
    dio = std::make_shared<DioClient>();
    repository = std::make_shared<HttpOrdersRepository>(dio);
    serve("orders",
        "{'status':'ok','orders':[{'id':101,'price':0.5,'currency':'MEXAL-Blockchain',"
        "'ct':1700000000,'si':7,'mon_container':2,'online':true},"
        "{'id':102,'price':0.0002,'currency':'bitcoin','spot':1,'ct':1700000100,'si':8,"
        "'expired':true}]}");
    serve("reset_container", "{'status':'ok'}");
    serve("set_spot_price", "{'status':'ok'}");
    serve("cancel_order", "{'status':'ok'}");
    serve("cancel_all_orders", "{'status':'ok'}");
    serve("get_server_oc_profiles",
        "{'status':'ok','oc':[{'id':4,'MEXAL-Blockchain':0.5,'btc':0.0001,'core':100},"
        "{'id':9,'USD-Blockchain':0.25,'mem':800}]}");
    serve("set_order_oc_profile", "{'status':'ok'}");
}

OrdersEnv::~OrdersEnv() = default;

QString OrdersEnv::pathOf(const char* call)
{
    // strcmp compares the text, where == would compare addresses. Only the two profile calls sit
    // directly under /webapi/; any other name, even an unknown one, gets the marketplace prefix,
    // as in "/webapi/marketplace/cancel_order".
    const bool onMarketplace = std::strcmp(call, "get_server_oc_profiles") != 0
        && std::strcmp(call, "set_order_oc_profile") != 0;
    return (onMarketplace ? u"/webapi/marketplace/"_qs : u"/webapi/"_qs)
        + QString::fromLatin1(call);
}

void OrdersEnv::serve(const char* call, const char* reply, int status)
{
    fake.on("POST", pathOf(call)).replyRaw(status, js(reply), "application/json");
}

json::Object OrdersEnv::sent(const char* call) const
{
    const auto seen = fake.requests(pathOf(call));
    // No request yet and a body that is not a JSON object both give an empty object.
    if (seen.isEmpty() || !seen.last().jsonObject())
        return {};
    return *seen.last().jsonObject();
}

// Uses the key the constructor wrote, so the session is without its token from here on.
void OrdersEnv::removeToken() { runTask(stores.secure->remove(u"auth_token"_qs)); }
