#pragma once

#include "support/fake_service.h"
#include "support/temp_preferences.h"

#include <QByteArray>

#include <memory>

class DioClient;
class HttpOrdersRepository;

// The orders calls over the fake service: a session token stored and the seven routes answering
// with success (two orders, two OC profiles). Tests change single routes afterwards.
struct OrdersEnv {
    static inline const QString sessionToken = QStringLiteral("tok-ORDERS-1");

    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::shared_ptr<HttpOrdersRepository> repository;

    OrdersEnv();
    ~OrdersEnv();
    OrdersEnv(const OrdersEnv&) = delete;
    OrdersEnv& operator=(const OrdersEnv&) = delete;

    // Scripts one orders route ("orders", "reset_container", ..., "set_order_oc_profile") with a
    // JSON reply written with single quotes.
    void serve(const char* call, const char* reply, int status = 200);
    // The path of a call: "/webapi/marketplace/<call>" or "/webapi/<call>".
    static QString pathOf(const char* call);
    // The body of the last request to a call.
    json::Object sent(const char* call) const;
    void removeToken();
};
