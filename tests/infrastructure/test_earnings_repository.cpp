/*
 * Checks how EarningsRepository turns replies of a fake server into server lists, revenue rows and
 * forecasts. Requests go through a real DioClient, so recorded bodies also contain the token it
 * adds. A refusal takes one of two forms: the server list throws an EarningsException, while
 * revenue and forecast return a result with its refused flag set. HTTP failures come through as
 * HttpError for all of them. The repository gets its clock as a function, so the requested time
 * window can be compared to the millisecond.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/earnings_repository_impl.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {

// The paths are written out here, so a changed path in the repository makes a test fail.
const QString serversPath = QStringLiteral("/webapi/myservers");
const QString revenuePath = QStringLiteral("/webapi/user/revenue");
const QString byServerPath = QStringLiteral("/webapi/user/revenue_by_server");
const QString forecastPath = QStringLiteral("/webapi/user/revenue_forecast");

// A signed-in host over the fake service, with a clock the test sets.
struct EarningsRepositoryEnv {
    // The order of the members matters. The function that fills owned uses the stores, the fake
    // server, dio and now, so these must be initialised before it, and repo can refer to the
    // object only after owned holds it.
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    // The 250 milliseconds are there to show that the fraction survives into the request.
    QDateTime now = QDateTime(QDate(2026, 5, 31), QTime(12, 0, 0, 250), Qt::UTC);
    std::unique_ptr<EarningsRepository> owned;
    EarningsRepository& repo;

    EarningsRepositoryEnv()
        : owned(_build())
        , repo(*owned)
    {
    }

    // Runs during member initialisation, so it may touch only members declared above owned. The
    // hosts are redirected and the token is stored before the client is made.
    std::unique_ptr<EarningsRepository> _build()
    {
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-host"_qs));
        dio = std::make_shared<DioClient>();
        // The function reads now at each call, so a test can move the clock later. It holds a
        // pointer to this object, which must therefore stay where it was built.
        return std::make_unique<EarningsRepository>(dio, [this] { return now; });
    }

    // Looks at the latest request for the path and gives its keys in the order sent. The list is
    // empty when nothing was sent or the body is not a JSON object.
    QStringList bodyKeys(const QString& path) const
    {
        QStringList keys;
        const QList<RecordedRequest> sent = fake.requests(path);
        if (sent.isEmpty() || !sent.last().jsonObject())
            return keys;
        for (const auto& field : *sent.last().jsonObject())
            keys.append(json::toQString(field.key()));
        return keys;
    }
};

} // namespace

class TestEarningsRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Of the six entries two remain: the one being removed is left out, and so are the three
    // without a usable id. The id '12' is text and is read as the number 12. The order of the
    // reply is kept.
    void serverList()
    {
        EarningsRepositoryEnv env;
        env.fake.on("POST", serversPath)
            .reply(200,
                jsValue("{'status':'ok','servers':[{'id':7,'removing':true},{'name':'no id'},"
                        "{'id':null},3,{'id':'12','name':'rig','removing':false},"
                        "{'id':5,'public_name':''}]}"));
        const QList<HostServer> servers = runTask(env.repo.fetchHostServers());
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[0].id, 12);
        QCOMPARE(servers[1].id, 5);
        // Sent with no body of its own: the shared client gives one holding only the token.
        QCOMPARE(env.bodyKeys(serversPath), QStringList { u"token"_qs });

        // A new script for the same path takes the place of the earlier one. A null or missing
        // list reads as empty, whereas an object in its place is an error.
        env.fake.on("POST", serversPath).reply(200, jsValue("{'status':'ok','servers':null}"));
        QVERIFY(runTask(env.repo.fetchHostServers()).isEmpty());
        env.fake.on("POST", serversPath).reply(200, jsValue("{'status':'ok'}"));
        QVERIFY(runTask(env.repo.fetchHostServers()).isEmpty());
        env.fake.on("POST", serversPath).reply(200, jsValue("{'status':'ok','servers':{}}"));
        QVERIFY(runTaskError(env.repo.fetchHostServers()));
    }

    // An entry without a usable id counts as skipped. One that is being removed is left out on
    // purpose and does not count: the first row has five entries, of which one is kept, three are
    // skipped and one is being removed.
    void serverListCountsUnreadableRows_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("skipped");
        QTest::newRow("the rows above")
            << QByteArray("{'status':'ok','servers':[{'id':7,'removing':true},{'name':'no id'},"
                          "{'id':null},3,{'id':'12','name':'rig','removing':false}]}")
            << 1 << 3;
        QTest::newRow("only unreadable rows")
            << QByteArray("{'status':'ok','servers':[{'id':null},'x']}") << 0 << 2;
        QTest::newRow("only rows being removed")
            << QByteArray("{'status':'ok','servers':[{'id':7,'removing':true}]}") << 0 << 0;
    }
    void serverListCountsUnreadableRows()
    {
        QFETCH(QByteArray, body);
        EarningsRepositoryEnv env;
        env.fake.on("POST", serversPath).reply(200, jsValue(body.constData()));
        const HostServersRead read = runTask(env.repo.fetchHostServerList());
        // QTEST needs the value to have the same type as the column, hence the cast to int.
        QTEST(int(read.servers.size()), "servers");
        QTEST(read.skipped, "skipped");
    }

    // The text is the error code from the reply, or a general sentence when there is none or the
    // reply is not an object. A number is accepted as a code too, so 17 gives "Exception: 17".
    void serverListRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("error code") << 200 << QByteArray("{'status':'error','error':'db_down'}")
                                    << u"Exception: db_down"_qs;
        QTest::newRow("no code") << 200 << QByteArray("{'status':'error'}")
                                 << u"Exception: Failed to fetch servers"_qs;
        QTest::newRow("not an object")
            << 200 << QByteArray("[1]") << u"Exception: Failed to fetch servers"_qs;
        QTest::newRow("numeric code")
            << 200 << QByteArray("{'status':'no','error':17}") << u"Exception: 17"_qs;
    }
    void serverListRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        EarningsRepositoryEnv env;
        env.fake.on("POST", serversPath).reply(status, jsValue(body.constData()));
        // QFAIL leaves the function when nothing was thrown. An exception of another type is not
        // caught here, so it cannot pass for a refusal.
        try {
            runTask(env.repo.fetchHostServers());
            QFAIL("the refusal passed");
        } catch (const EarningsException& error) {
            QCOMPARE(error.text(), text);
        }
    }

    // The body says error as well, but the status of 500 decides. Callers can so tell a failed
    // connection or server from a refusal in a normal reply.
    void transportFailuresPassUnchanged()
    {
        EarningsRepositoryEnv env;
        for (const QString& path : { serversPath, revenuePath, byServerPath, forecastPath })
            env.fake.on("POST", path).reply(500, jsValue("{'status':'error'}"));
        // An exception_ptr does not reveal its type, so it is thrown again and sorted by the catch
        // clauses.
        const auto isHttp = [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const HttpError& failure) {
                return failure.kind() == HttpError::Kind::badResponse;
            } catch (...) {
                return false;
            }
        };
        QVERIFY(isHttp(runTaskError(env.repo.fetchHostServers())));
        QVERIFY(isHttp(runTaskError(env.repo.fetchRevenueRange())));
        QVERIFY(isHttp(runTaskError(env.repo.fetchRevenueByServer(3))));
        QVERIFY(isHttp(runTaskError(env.repo.fetchRevenueForecast())));
    }

    // The window runs from 30 days before the clock's time up to that time: 31 May gives 1 May at
    // the same time of day.
    void revenueBodiesAndWindow()
    {
        EarningsRepositoryEnv env;
        env.fake.on("POST", revenuePath)
            .reply(200, jsValue("{'status':'ok','data':{'revenue':[]}}"));
        env.fake.on("POST", byServerPath)
            .reply(200, jsValue("{'status':'ok','data':{'revenue':[]}}"));
        runTask(env.repo.fetchRevenueRange());
        QCOMPARE(env.bodyKeys(revenuePath), QStringList({ u"filters"_qs, u"token"_qs }));
        // Comparing the whole body fixes the key order, the three digits of milliseconds and the Z
        // for UTC.
        QCOMPARE(env.fake.requests(revenuePath).last().body,
            QByteArray("{\"filters\":{\"timestamp_start\":\"2026-05-01T12:00:00.250Z\","
                       "\"timestamp_finish\":\"2026-05-31T12:00:00.250Z\"},"
                       "\"token\":\"tok-host\"}"));

        // Each request takes the time of its own making, across a day boundary and in UTC.
        env.now = QDateTime(QDate(2027, 1, 1), QTime(0, 30, 5, 7), Qt::OffsetFromUTC, 3600);
        runTask(env.repo.fetchRevenueByServer(31507));
        QCOMPARE(env.bodyKeys(byServerPath),
            QStringList({ u"server_id"_qs, u"filters"_qs, u"token"_qs }));
        const RecordedRequest sent = env.fake.requests(byServerPath).last();
        const json::Object& body = *sent.jsonObject();
        // The id has to go out as a JSON number, not as text.
        QVERIFY(body.at("server_id").is_int64());
        QCOMPARE(body.at("server_id").as_int64(), 31507);
        const json::Object& filters = body.at("filters").as_object();
        QCOMPARE(json::getString(filters, "timestamp_start"),
            std::optional<QString>(u"2026-12-01T23:30:05.007Z"_qs));
        QCOMPARE(json::getString(filters, "timestamp_finish"),
            std::optional<QString>(u"2026-12-31T23:30:05.007Z"_qs));
    }

    // An entry that is not an object, like the 7, is dropped, while one with only a currency is
    // kept, so three entries give two rows. A malformed reply counts as refused, but an empty list
    // does not.
    void revenueReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("refused");
        QTest::newRow("rows") << QByteArray(
            "{'status':'ok','data':{'revenue':[{'currency':'bitcoin',"
            "'payment_amount':0.5},7,{'currency':'USD-Blockchain'}]}}")
                              << 2 << false;
        QTest::newRow("no rows") << QByteArray("{'status':'ok','data':{'revenue':[]}}") << 0
                                 << false;
        QTest::newRow("refused") << QByteArray("{'status':'error','error':'database_error'}") << 0
                                 << true;
        QTest::newRow("revenue is an object")
            << QByteArray("{'status':'ok','data':{'revenue':{}}}") << 0 << true;
        QTest::newRow("data missing") << QByteArray("{'status':'ok'}") << 0 << true;
        QTest::newRow("not an object") << QByteArray("'ok'") << 0 << true;
    }
    void revenueReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        QFETCH(bool, refused);
        EarningsRepositoryEnv env;
        env.fake.on("POST", revenuePath).reply(200, jsValue(body.constData()));
        env.fake.on("POST", byServerPath).reply(200, jsValue(body.constData()));
        // Both calls get the same body and must read it alike, so one set of rows serves for both.
        const RevenueRows all = runTask(env.repo.fetchRevenueRange());
        QCOMPARE(all.rows.size(), rows);
        QCOMPARE(all.refused, refused);
        const RevenueRows one = runTask(env.repo.fetchRevenueByServer(1));
        QCOMPARE(one.rows.size(), rows);
        QCOMPARE(one.refused, refused);
        // The last value is 0 because the entry has no field for it.
        if (rows > 0)
            QCOMPARE(all.rows[0], (RevenuePeriod { u"bitcoin"_qs, 0.5, 0 }));
    }

    void forecastReplies()
    {
        EarningsRepositoryEnv env;
        env.fake.on("POST", forecastPath)
            .reply(200,
                jsValue("{'status':'ok','data':{'forecast_btc':0.0002,'forecast_mexal':'40',"
                        "'forecast_usd':1.25,'forecast_poh':3}}"));
        // The '40' sent as text is read as the number 40, next to values sent as plain numbers.
        const ForecastRead read = runTask(env.repo.fetchRevenueForecast());
        QCOMPARE(read.forecast, (RevenueForecast { 0.0002, 40, 1.25, 3 }));
        QVERIFY(!read.refused);
        QCOMPARE(env.bodyKeys(forecastPath), QStringList { u"token"_qs });

        env.fake.on("POST", forecastPath)
            .reply(200, jsValue("{'status':'error','error':'database_error'}"));
        const ForecastRead refused = runTask(env.repo.fetchRevenueForecast());
        // A refusal leaves the forecast at its default values, so the refused flag is what tells
        // it from a real forecast of nothing.
        QCOMPARE(refused.forecast, RevenueForecast {});
        QVERIFY(refused.refused);
    }
};

QTEST_GUILESS_MAIN(TestEarningsRepository)
#include "test_earnings_repository.moc"
