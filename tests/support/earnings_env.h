/*
 * Wires the real earnings and marketplace repositories to a fake HTTP service through one shared
 * client. The constructor stores a token and scripts a default reply for each path, so a test only
 * scripts the calls it cares about. Scripting a path again replaces its route, default included,
 * and the serve helpers return the new route so that further replies or delays can be chained to
 * it.
 */
#pragma once

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/earnings_repository_impl.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

// The earnings calls over the fake service for a signed-in host: every call answers with
// success and no revenue until a test scripts it.
struct EarningsEnv {
    static inline const QString serversPath = QStringLiteral("/webapi/myservers");
    static inline const QString revenuePath = QStringLiteral("/webapi/user/revenue");
    static inline const QString byServerPath = QStringLiteral("/webapi/user/revenue_by_server");
    static inline const QString forecastPath = QStringLiteral("/webapi/user/revenue_forecast");
    static inline const QString pricesPath = QStringLiteral("/webapi/coins/usd/prices");

    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::shared_ptr<EarningsRepository> earnings;
    std::shared_ptr<MarketplaceRepository> marketplace;

    EarningsEnv()
    {
        fake.pointServiceHostsHere();
        // Stored before the client and repositories exist, so that no call made through them can
        // precede the sign-in.
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-host"_qs));
        dio = std::make_shared<DioClient>();
        earnings = std::make_shared<EarningsRepository>(dio);
        marketplace = std::make_shared<MarketplaceRepository>(dio);
        serveServers("[]");
        fake.on("POST", revenuePath).reply(200, jsValue("{'status':'ok','data':{'revenue':[]}}"));
        fake.on("POST", byServerPath).reply(200, jsValue("{'status':'ok','data':{'revenue':[]}}"));
        fake.on("POST", forecastPath).reply(200, jsValue("{'status':'ok','data':{}}"));
        servePrices(50000, 0.02);
    }

    // Wraps a list of rows in the success envelope: "[]" becomes
    // {'status':'ok','data':{'revenue':[]}}.
    static json::Value revenue(const QByteArray& rows)
    {
        return jsValue(QByteArray("{'status':'ok','data':{'revenue':") + rows + "}}");
    }

    // The returned reference is valid until this path is scripted again, since that destroys the
    // old route.
    FakeRoute& serveServers(const QByteArray& rows)
    {
        return fake.on("POST", serversPath)
            .reply(200, jsValue(QByteArray("{'status':'ok','servers':") + rows + "}"));
    }
    // `count` servers with ids 1 to count, none rented.
    FakeRoute& serveServerCount(int count)
    {
        // A count of 2 gives [{'id':1,'name':'rig-1'},{'id':2,'name':'rig-2'}]; a count of 0 gives
        // an empty list.
        QByteArray rows = "[";
        for (int i = 1; i <= count; ++i)
            rows += (i > 1 ? "," : "") + QByteArray("{'id':") + QByteArray::number(i)
                + ",'name':'rig-" + QByteArray::number(i) + "'}";
        return serveServers(rows + "]");
    }
    FakeRoute& servePrices(double btc, double mexal)
    {
        json::Object prices { { "bitcoin", btc }, { "MEXAL-Blockchain", mexal } };
        return fake.on("POST", pricesPath)
            .reply(200,
                json::Value(json::Object {
                    { "status", "ok" }, { "coin_prices_in_usd", std::move(prices) } }));
    }
    // The server ids of the per-server requests, in the order they arrived.
    QList<qint64> byServerIds() const
    {
        QList<qint64> ids;
        for (const RecordedRequest& request : fake.requests(byServerPath)) {
            const json::Object* body = request.jsonObject();
            // A request without a JSON object or without a server_id is listed as -1, which keeps
            // one entry per request and the positions aligned with the arrival order.
            ids.append(body ? json::getInt(*body, "server_id").value_or(-1) : -1);
        }
        return ids;
    }
};
