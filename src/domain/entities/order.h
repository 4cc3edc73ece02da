#pragma once

#include "platform/app_exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <optional>

// A value of the wrong kind where an order field needs a text or an object; fails the whole read.
class OrderFormatException : public AppException {
public:
    using AppException::AppException;
};

// One rented order as the orders call reports it. The service's JSON is loose, so every field
// has a default; only a wrong kind for a text field or for "specs" fails the read.
struct Order {
    qint64 id = 0;
    // Per day, in the order's coin; none when the service sent a number that is no amount
    // (money::isAmount), so that it is neither shown nor added up.
    std::optional<double> price = 0.0;
    // Maximum rental length in seconds; ct + mrl is when the order ends.
    qint64 mrl = 0;
    QString image;
    QString currency;
    // Spent so far, in the order's coin; none like `price`.
    std::optional<double> spend = 0.0;
    // Creation time, unix seconds.
    qint64 ct = 0;
    boost::json::object specs;
    // The rented server.
    qint64 si = 0;
    std::optional<double> myPastRating;
    // "Deploying", "Failed", "Deployed" or "unknown".
    QString status = QStringLiteral("unknown");
    bool gigaspot = false;
    bool spot = false;
    bool paused = false;
    bool online = false;
    std::optional<QString> httpPub;
    QStringList tcpPorts;
    std::optional<QString> autoLogin;
    QStringList pubCluster;
    bool expired = false;

    // Throws OrderFormatException for a non-text "image", "currency", "http_pub", "auto_login"
    // or a non-object "specs" (null counts as missing).
    static Order fromJson(const boost::json::object& json);
};

// The Orders tab's two lists: not expired and expired, each newest first (by `ct`).
struct OrderLists {
    QList<Order> active;
    QList<Order> closed;
};
// Sorts by index, not by moving whole orders, and moves each order once.
OrderLists splitNewestFirst(QList<Order> orders);
