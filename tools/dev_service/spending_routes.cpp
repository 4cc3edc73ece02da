#include "dev_service.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace bj = boost::json;

namespace {

struct Completed {
    const char* gpu;
    const char* coin;
    // Per day, in the coin.
    double price;
};

// The GPU models and coins the completed orders cycle through; one name holds commas.
const std::array<Completed, 8> kinds { {
    { "RTX 4090", "MEXAL-Blockchain", 1.4 },
    { "RTX 3090", "MEXAL-Blockchain", 0.8 },
    { "A100 80GB", "USD-Blockchain", 1.9 },
    { "H100, SXM5, 80GB", "USD-Blockchain", 3.2 },
    { "RTX 4080", "bitcoin", 0.000012 },
    { "L40S", "MEXAL-Blockchain", 1.1 },
    { "RTX 3080", "bitcoin", 0.000007 },
    { "RTX 4090", "USD-Blockchain", 0.6 },
} };

} // namespace

void addSpendingRoutes(DevService& service)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 86400;
    // 40 ended orders spread over the last 120 days, 1 to 9 days long; they come back only
    // when the orders call asks for completed ones.
    for (int i = 0; i < 40; ++i) {
        const Completed& kind = kinds[std::size_t(i) % kinds.size()];
        const qint64 age = 2 * day + qint64(i) * 3 * day + (i * 7919 % 23) * 3600;
        // Each one ended at least half a day ago.
        const qint64 length
            = (i == 11) ? 0 : std::min(day * (1 + i * 5 % 9) + (i % 4) * 3 * 3600, age - day / 2);
        bj::object order;
        order["id"] = 4001 + i;
        order["price"] = kind.price;
        order["mrl"] = length;
        order["image"] = i % 3 ? "pytorch/pytorch:2.2.0-cuda12.1-cudnn8-runtime"
                               : "nvidia/cuda:12.2.0-runtime-ubuntu22.04";
        order["currency"] = kind.coin;
        // A zero-length order still ran for a few hours.
        order["spend"] = kind.price * (length == 0 ? 0.2 : double(length) / double(day));
        order["ct"] = now - age;
        order["specs"] = bj::object { { "gpu", kind.gpu }, { "ram", i % 2 ? 64 : 128 },
            { "oc", false }, { "backend_version", 6 } };
        order["si"] = 2100 + i % 13;
        // One container never started.
        order["mon_container"] = i == 7 ? 1 : 2;
        order["online"] = false;
        order["expired"] = true;
        order["my_past_rating"] = 3 + i % 3;
        order["pub_cluster"] = bj::array { "node-eu1.mexal.example" };
        order["tcp_ports"] = bj::array { "22:40022" };
        service.placedOrders().push_back(std::move(order));
    }
}
