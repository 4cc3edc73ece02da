#pragma once

#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class DioClient;

// The outcome of one load of the bare-metal orders: the orders of an "ok" reply, or the text to
// show in their place.
struct BareMetalLoad {
    std::optional<QList<json::Object>> orders;
    QString error;
    // Entries of the list that are not orders, left out of `orders`.
    int skipped = 0;
};

// The user's bare-metal orders, through the shared client (which adds the session token).
class BareMetalRepository {
public:
    // Null means the registry's client.
    explicit BareMetalRepository(std::shared_ptr<DioClient> dio = nullptr);

    // Never throws: a failed transport or an error status gives "Network error", a success
    // status with a body that is not JSON malformedReplyText(), a refusal the service's code as
    // it wrote it, else "Failed to load". An "ok" reply whose "orders" is something other than a
    // list (or null) is malformedReplyText() too: it is not a reply saying there are none.
    QCoro::Task<BareMetalLoad> fetchOrders();

    // "Unexpected response".
    static QString malformedReplyText();

private:
    std::shared_ptr<DioClient> _dio;
};
