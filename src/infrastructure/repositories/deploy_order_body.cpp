/*
 * Turns an order into the JSON object posted for it: the shared fields first, then those of a spot
 * or an on-demand order, and the command last.
 */
#include "infrastructure/repositories/deploy_order_body.h"

json::Object textObject(const TextPairs& pairs)
{
    json::Object object;
    for (const auto& [key, value] : pairs)
        object[json::fromQString(key)] = json::fromQString(value);
    return object;
}

json::Object deployOrderBody(const DeployOrder& order)
{
    json::Object body { { "currency", json::fromQString(order.currency) },
        { "image", json::fromQString(order.image) }, { "ports", textObject(order.ports) },
        { "env", textObject(order.env) } };
    // Presence decides, not the amount: a bid of 0 still makes a spot order, and requiredPrice and
    // idempotencyKey are then not sent.
    if (order.spotBid) {
        body["type"] = "spot";
        body["renting_server"] = order.serverId;
        body["spotprice"] = *order.spotBid;
        body["remember_password"] = false;
    } else {
        body["type"] = "on-demand";
        body["renting_server"] = order.serverId;
        body["required_price"] = order.requiredPrice;
        body["remember_password"] = false;
        body["idempotency_key"] = json::fromQString(order.idempotencyKey);
    }
    if (!order.command.isEmpty())
        body["command"] = json::fromQString(order.command);
    return body;
}
