/*
 * Reads bare-metal orders out of a service reply. parseOrders checks the reply and returns its
 * order objects, which callers then hand to the field readers one at a time. The readers give an
 * empty text or 0 instead of failing, so one bad field does not cost the whole order.
 */
#include "domain/entities/bm_order_parser.h"

#include "platform/service_text.h"

namespace {

// A missing field and a JSON null both become an empty text, so null is not shown as a word.
QString textOf(const json::Value* value)
{
    return value && !value->is_null() ? json::textForm(*value) : QString();
}

} // namespace

QList<json::Object> BmOrderParser::parseOrders(const json::Value& reply)
{
    QList<json::Object> orders;
    const json::Object* object = reply.if_object();
    if (!object || json::getString(*object, "status") != QStringLiteral("ok"))
        return orders;
    const json::Array* list = json::getArray(*object, "orders");
    if (!list)
        return orders;
    for (const json::Value& item : *list) {
        // Entries that are not objects are skipped, so the result can be shorter than the list.
        // The objects are copied and do not point into `reply`.
        if (const json::Object* order = item.if_object())
            orders.append(*order);
    }
    return orders;
}

qint64 BmOrderParser::_asInt(const json::Value* value)
{
    if (!value)
        return 0;
    return json::truncatedNumber(*value).value_or(0);
}

QString BmOrderParser::orderId(const json::Object& order)
{
    // An id cut for its length is a wrong id: the card falls back as for none.
    const json::Value* id = json::find(order, "_id");
    if (id && id->is_string() && json::isCut(id->get_string()))
        return {};
    return textOf(id);
}

qint64 BmOrderParser::orderIntId(const json::Object& order)
{
    return _asInt(json::find(order, "id"));
}

qint64 BmOrderParser::orderQuantity(const json::Object& order)
{
    return _asInt(json::find(order, "quantity"));
}

qint64 BmOrderParser::orderDurationDays(const json::Object& order)
{
    return _asInt(json::find(order, "duration_days"));
}

double BmOrderParser::orderPriceUsd(const json::Object& order)
{
    // The price is nested as price.usd; a gap at either level gives 0.
    const json::Object* price = json::getObject(order, "price");
    if (!price)
        return 0;
    const json::Value* usd = json::find(*price, "usd");
    return usd ? json::number(*usd).value_or(0) : 0;
}

QString BmOrderParser::orderCurrency(const json::Object& order)
{
    return textOf(json::find(order, "currency"));
}

QString BmOrderParser::orderGpu(const json::Object& order)
{
    const json::Object* server = json::getObject(order, "server");
    return server ? textOf(json::find(*server, "gpu")) : QString();
}

QString BmOrderParser::orderRegion(const json::Object& order)
{
    return json::getString(order, "region").value_or(QString());
}

QString BmOrderParser::displayId(const json::Object& order)
{
    QString id = orderId(order);
    if (id.isEmpty()) {
        // orderIntId gives 0 for a missing or unreadable id, so 0 counts as no id here. 1234567 is
        // shown as "234567".
        const qint64 intId = orderIntId(order);
        id = intId != 0 ? QString::number(intId) : QStringLiteral("—");
    }
    return id.size() > 6 ? id.right(6) : id;
}
