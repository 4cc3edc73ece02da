#pragma once

#include "domain/entities/host_earning_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DioClient;

// A refused server list: the service's "error" as text, or "Failed to fetch servers".
// Text form "Exception: " + message.
class EarningsException : public AppException {
public:
    explicit EarningsException(QString message);

    const QString& message() const { return _message; }

private:
    QString _message;
};

// A revenue read. A refusal reads as no rows, and `refused` says the rows are missing rather than
// none, so the page can tell a failure from a true zero.
struct RevenueRows {
    QList<RevenuePeriod> rows;
    bool refused = false;
};

// The forecast, or the zero forecast with `refused` set when the service gave none.
struct ForecastRead {
    RevenueForecast forecast;
    bool refused = false;
};

// The host's machines as listed, and how many rows were left out because they could not be read
// (not an object, or without an id). Machines being removed are not counted: they are never
// shown.
struct HostServersRead {
    QList<HostServer> servers;
    int skipped = 0;
};

// The host's machines, their revenue over the last 30 days and the daily forecast, from the web
// API through the shared client (which adds the session token). Keeps nothing between calls.
class EarningsRepository {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 windowSeconds = 30LL * 24 * 60 * 60;

    // `clock` gives the current time; the system clock unless a test gives its own.
    explicit EarningsRepository(std::shared_ptr<DioClient> dioClient, Clock clock = {});

    QCoro::Task<QList<HostServer>> fetchHostServers();
    // Like fetchHostServers, with the count of rows left out as unreadable.
    QCoro::Task<HostServersRead> fetchHostServerList();
    QCoro::Task<RevenueRows> fetchRevenueRange();
    QCoro::Task<RevenueRows> fetchRevenueByServer(qint64 serverId);
    QCoro::Task<ForecastRead> fetchRevenueForecast();

    // {"timestamp_start", "timestamp_finish"} for the 30 days up to now.
    json::Object windowFilters() const;

private:
    std::shared_ptr<DioClient> _dioClient;
    Clock _clock;
};
