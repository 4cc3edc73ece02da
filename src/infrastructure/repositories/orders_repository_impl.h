#pragma once

#include "domain/entities/order.h"
#include "infrastructure/services/order_logs_session.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <boost/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class DioClient;
class HttpClient;
class TokenStorageRepository;

// Any failure of an orders call but the typed refusals. Text form "Exception: " + message.
class OrdersException : public AppException {
public:
    explicit OrdersException(QString message);
    const QString& message() const { return _message; }

private:
    QString _message;
};

// The order's reboots are used up for now.
class RebootQuotaException : public AppException {
public:
    explicit RebootQuotaException(qint64 possibleIn);
    // Seconds until a reboot is allowed again; 0 when the service gave no number.
    qint64 possibleIn() const { return _possibleIn; }

private:
    qint64 _possibleIn;
};

// A refused spot-price change, with the text shown to the user.
class SpotPriceException : public AppException {
public:
    explicit SpotPriceException(QString message);
    const QString& message() const { return _message; }

private:
    QString _message;
};

// The price was lowered too recently.
class SpotPriceCooldownException : public SpotPriceException {
public:
    SpotPriceCooldownException(QString message, qint64 timeToLowering);
    qint64 timeToLowering() const { return _timeToLowering; }

private:
    qint64 _timeToLowering;
};

// The change is larger than one step allows.
class SpotPriceMaxStepException : public SpotPriceException {
public:
    SpotPriceMaxStepException(QString message, std::optional<double> maxStep);
    // The largest allowed change, in the order's coin.
    std::optional<double> maxStep() const { return _maxStep; }

private:
    std::optional<double> _maxStep;
};

struct BulkCancelResult {
    bool ok = false;
    qint64 cancelled = 0;
    qint64 failed = 0;
};

// One overclock profile a host offers for an order's server.
struct OcProfileOption {
    qint64 id = 0;
    QString label;
    // The profile exactly as received; empty for Stock.
    boost::json::object settings;
    std::optional<double> mexalPrice;
    std::optional<double> btcPrice;
    std::optional<double> usdPrice;

    bool isStock() const { return settings.empty(); }
    // The one Stock option: id 0, no settings, no prices.
    static const OcProfileOption& stock();
};

// One read of the orders list: the orders, and how many rows were left out because they could
// not be read (an id that is not a positive integer). Gigaspot orders are not counted: they are
// never shown.
struct OrdersRead {
    QList<Order> orders;
    int skipped = 0;
};

// The gateway of every call on the user's existing orders. Keeps no data; each user builds its own
// over the shared client.
class HttpOrdersRepository {
public:
    // `tokens` replaces the token storage over the process-wide stores that is opened per call.
    explicit HttpOrdersRepository(std::shared_ptr<DioClient> dioClient,
        std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    QCoro::Task<QList<Order>> fetchOrders(bool includeCompleted = false);
    // Like fetchOrders, with the count of rows left out as unreadable, for pages that say so.
    QCoro::Task<OrdersRead> fetchOrderList(bool includeCompleted = false);
    // The orders of an accepted reply, in reply order, without ids below 1 and gigaspot orders.
    static QList<Order> readOrders(const boost::json::object& reply);
    static OrdersRead readOrderList(const boost::json::object& reply);
    // The four writes below throw OutcomeUnknownException, with the sentence to show, when the
    // request went out and its reply was lost.
    QCoro::Task<void> rebootOrder(qint64 orderId);
    QCoro::Task<void> setSpotPrice(qint64 orderId, double price);
    QCoro::Task<bool> cancelOrder(qint64 orderId, int rating);
    QCoro::Task<BulkCancelResult> cancelOrders(QList<qint64> orderIds);
    QCoro::Task<QList<OcProfileOption>> fetchOcProfiles(qint64 serverId);
    // Stock, then each profile object of the reply's "oc" in reply order. Throws OrdersException
    // when "oc" is neither a list nor null, or a profile's id or price is not a number.
    static QList<OcProfileOption> readOcProfiles(const boost::json::object& reply);
    QCoro::Task<void> setOrderOcProfile(boost::json::object settings, qint64 orderId);

    // A session already connecting to the live log of one order; the caller owns it and closes it.
    std::unique_ptr<OrderLogsSession> streamOrderLogs(
        bool container, std::function<void(const QString&)> onLogs, qint64 orderId) const;
    // The session's options for the web host: plain ws only for a loopback origin.
    static OrderLogsSession::Options logsOptionsForWebHost();

private:
    HttpClient& _dio() const;
    QCoro::Task<std::optional<QString>> _resolveToken() const;

    std::shared_ptr<DioClient> _dioClient;
    std::shared_ptr<TokenStorageRepository> _tokens;
};
