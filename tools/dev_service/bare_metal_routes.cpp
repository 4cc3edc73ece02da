/*
 * Answers the bare-metal order list for a signed-in client with fixed samples built afresh on each
 * request, so repeated calls give the same reply.
 */
#include "dev_service.h"

// The user's active bare-metal orders: one as the current service writes it, one in the older
// form with a numeric id and no region.
void addBareMetalRoutes(DevService& service)
{
    DevService* s = &service;
    service.route(
        "POST", QStringLiteral("/webapi/bare_metal/get_orders"), [s](const DevRequest& request) {
            // A value here is the finished refusal, so the orders are built only for a valid
            // session.
            if (auto refused = s->requireSession(request))
                return *refused;
            json::Array orders;
            orders.push_back(json::Object {
                { "_id", "6751c0a29e4b1f3d8a7c52e4" },
                { "quantity", 2 },
                { "duration_days", 90 },
                { "price", json::Object { { "usd", 4860.5 } } },
                { "currency", "USD-Blockchain" },
                { "server", json::Object { { "gpu", "RTX 4090" }, { "cpu", "EPYC 7443P" } } },
                { "region", "EU-Central (Frankfurt)" },
            });
            // The whole price 1299 goes out without a fraction, unlike 4860.5 above, and "cpu" is
            // left out too, so a client has to cope with both forms.
            orders.push_back(json::Object {
                { "id", 418 },
                { "quantity", 1 },
                { "duration_days", 30 },
                { "price", json::Object { { "usd", 1299 } } },
                { "currency", "bitcoin" },
                { "server", json::Object { { "gpu", "A100 80GB SXM4" } } },
            });
            json::Object body;
            body["status"] = "ok";
            body["orders"] = std::move(orders);
            return DevReply::json(body);
        });
}
