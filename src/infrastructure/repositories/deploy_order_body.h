#pragma once

#include "domain/entities/deploy_template_data.h"
#include "platform/json.h"

#include <QString>

#include <optional>

// Everything an order sends, from quick deploy or mass rent. The environment carries generated
// passwords: it is never logged.
struct DeployOrder {
    qint64 serverId = 0;
    QString currency;
    QString image;
    TextPairs ports;
    TextPairs env;
    // Left out when empty.
    QString command;
    // A bid makes a spot order. Without one the order is on demand, at `requiredPrice`, under
    // `idempotencyKey` so that a retried attempt is recognised by the service.
    std::optional<double> spotBid;
    double requiredPrice = 0;
    QString idempotencyKey;
};

// The pairs as one object, in their order; a repeated key keeps its first place and last value.
json::Object textObject(const TextPairs& pairs);

// What "/webapi/create_order" is sent for `order`, in the key order the service reads.
json::Object deployOrderBody(const DeployOrder& order);
