#pragma once

// Orders sources for the notification service's status poll.

#include "domain/entities/order.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QList>

#include <chrono>

// What the status poll fetches, a turn of the event loop later.
inline QCoro::Task<QList<Order>> polledLater(QList<Order> orders)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return orders;
}

// No orders, at once.
inline QCoro::Task<QList<Order>> noOrders() { co_return QList<Order>(); }
