#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// Reads the service's bare-metal order objects; every field falls back when missing or malformed.
class BmOrderParser {
public:
    BmOrderParser() = delete;

    // The objects under "orders" of an "ok" reply, in order; empty for anything else.
    static QList<json::Object> parseOrders(const json::Value& reply);

    static QString orderId(const json::Object& order);
    static qint64 orderIntId(const json::Object& order);
    static qint64 orderQuantity(const json::Object& order);
    static qint64 orderDurationDays(const json::Object& order);
    static double orderPriceUsd(const json::Object& order);
    static QString orderCurrency(const json::Object& order);
    static QString orderGpu(const json::Object& order);
    static QString orderRegion(const json::Object& order);

    // The id a card shows: "_id", else a non-zero "id", else "—"; cut to its last 6 characters.
    static QString displayId(const json::Object& order);

    // Numbers only, cut towards zero; anything else (numeric texts too) is 0.
    static qint64 _asInt(const json::Value* value);
};
