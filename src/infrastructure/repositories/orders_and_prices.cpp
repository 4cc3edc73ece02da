/*
 * Loads the order list and the USD prices side by side, through repositories obtained from the
 * service registry, and answers with both or with a single failure.
 */
#include "infrastructure/repositories/orders_and_prices.h"

#include "infrastructure/core/dio_client.h"
#include "platform/service_registry.h"

#include <exception>

OrderRepositories OrderRepositories::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    return OrderRepositories {
        .orders = std::make_shared<HttpOrdersRepository>(registry.get<DioClient>()),
        .marketplace = registry.get<MarketplaceRepository>(),
    };
}

QCoro::Task<OrdersAndPrices> fetchOrdersAndPrices(OrderRepositories source)
{
    // Both run at once; the repositories live in this frame until both have finished.
    auto ordersTask = source.orders->fetchOrderList(true);
    auto pricesTask = source.marketplace->fetchPricesUsd();
    std::exception_ptr failure;
    OrdersAndPrices loaded;
    try {
        loaded.orders = co_await std::move(ordersTask);
    } catch (...) {
        // Held back rather than thrown at once, because the prices call is still to be awaited.
        failure = std::current_exception();
    }
    try {
        loaded.prices = co_await std::move(pricesTask);
    } catch (...) {
        // When both fail, the orders' error is the one reported.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return loaded;
}
