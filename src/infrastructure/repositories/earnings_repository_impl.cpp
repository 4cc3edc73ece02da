/*
 * Reads a host's machines, revenue and forecast, each with one post and nothing cached. A refused
 * machine list throws EarningsException, whereas refused revenue or forecast reads come back as
 * results with a flag set. Transport errors are not caught here and reach the caller.
 */
#include "infrastructure/repositories/earnings_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/host_server_rows.h"

namespace {

namespace bj = boost::json;

RevenueRows readRevenue(const HttpResponse& response)
{
    RevenueRows result;
    const json::Object* reply = webapi::okObject(response);
    const json::Object* data = reply ? json::getObject(*reply, "data") : nullptr;
    const json::Array* rows = data ? json::getArray(*data, "revenue") : nullptr;
    // A refused reply, a missing "data" and a missing "revenue" list all end here. An empty list
    // does not: it gives no rows with refused still false.
    if (!rows) {
        result.refused = true;
        return result;
    }
    for (const json::Value& row : *rows) {
        // Entries that are not objects are dropped without being counted.
        if (const json::Object* object = row.if_object())
            result.rows.append(RevenuePeriod::fromJson(*object));
    }
    return result;
}

// The Z is a quoted literal and nothing is converted, so the time must already be in UTC.
// Milliseconds take three digits: 5 ms ends in ".005Z".
bj::string isoTime(const QDateTime& time)
{
    return json::fromQString(time.toString(u"yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

} // namespace

// The base class is initialised first, so the message is still whole when the prefix is joined to
// it and is moved from afterwards.
EarningsException::EarningsException(QString message)
    : AppException(QStringLiteral("Exception: ") + message)
    , _message(std::move(message))
{
}

EarningsRepository::EarningsRepository(std::shared_ptr<DioClient> dioClient, Clock clock)
    : _dioClient(std::move(dioClient))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

json::Object EarningsRepository::windowFilters() const
{
    // The clock is read once, so both ends lie exactly 30 × 86,400 = 2,592,000 seconds apart.
    const QDateTime finish = _clock().toUTC();
    const QDateTime start = finish.addSecs(-windowSeconds);
    return json::Object { { "timestamp_start", isoTime(start) },
        { "timestamp_finish", isoTime(finish) } };
}

QCoro::Task<QList<HostServer>> EarningsRepository::fetchHostServers()
{
    HostServersRead read = co_await fetchHostServerList();
    co_return std::move(read.servers);
}

QCoro::Task<HostServersRead> EarningsRepository::fetchHostServerList()
{
    const HttpResponse response = co_await host_servers::post(_dioClient);
    const json::Object* reply = webapi::replyObject(response);
    // A reply that is not an object must fail this test too, because the pointer is dereferenced
    // below.
    if (!webapi::isOk(reply))
        throw EarningsException(
            webapi::errorText(reply).value_or(QStringLiteral("Failed to fetch servers")));
    co_return host_servers::read<HostServersRead>(*reply);
}

QCoro::Task<RevenueRows> EarningsRepository::fetchRevenueRange()
{
    auto dio = _dioClient;
    // The window is computed before the await, and nothing of the repository is used after it.
    json::Object body { { "filters", windowFilters() } };
    const HttpResponse response = co_await dio->dio().post(
        webapi::url(u"/webapi/user/revenue"), json::Value(std::move(body)));
    co_return readRevenue(response);
}

QCoro::Task<RevenueRows> EarningsRepository::fetchRevenueByServer(qint64 serverId)
{
    auto dio = _dioClient;
    json::Object body { { "server_id", serverId }, { "filters", windowFilters() } };
    const HttpResponse response = co_await dio->dio().post(
        webapi::url(u"/webapi/user/revenue_by_server"), json::Value(std::move(body)));
    co_return readRevenue(response);
}

QCoro::Task<ForecastRead> EarningsRepository::fetchRevenueForecast()
{
    auto dio = _dioClient;
    const HttpResponse response
        = co_await dio->dio().post(webapi::url(u"/webapi/user/revenue_forecast"));
    ForecastRead result;
    const json::Object* reply = webapi::okObject(response);
    const json::Object* data = reply ? json::getObject(*reply, "data") : nullptr;
    if (data)
        result.forecast = RevenueForecast::fromJson(*data);
    else
        result.refused = true;
    co_return result;
}
