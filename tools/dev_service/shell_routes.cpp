#include "dev_service.h"

// The public API's marketplace end-point, which the client's connection indicator probes.
void addShellRoutes(DevService& service)
{
    service.route("POST", QStringLiteral("/v1/marketplace"), [](const DevRequest&) {
        json::Object body;
        body["status"] = "ok";
        return DevReply::json(body);
    });
}
