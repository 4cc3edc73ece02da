#pragma once

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_repository_impl.h"

#include <QCoroTask>

#include <memory>

// All of the user's orders, completed ones included, with the coins' USD prices.
struct OrdersAndPrices {
    OrdersRead orders;
    UsdPriceMap prices;
};

// The orders repository with the marketplace repository, as the pages about orders use them
// (the Orders and Spending tabs, the spot market dialog).
struct OrderRepositories {
    std::shared_ptr<HttpOrdersRepository> orders;
    std::shared_ptr<MarketplaceRepository> marketplace;

    // An orders repository over the registry's client (a fresh client when there is none), and
    // the registry's marketplace repository or one over the same client.
    static OrderRepositories fromRegistry();
};

// Starts both requests at once and waits for both. When either fails it throws the first
// failure, the orders' when both fail, and only after the other request has finished.
QCoro::Task<OrdersAndPrices> fetchOrdersAndPrices(OrderRepositories source);
