// The three hot spots of the Orders tab: reading a large orders reply (parse, Order::fromJson, the
// drops), sorting it newest first and splitting active from closed, and one large live-log
// snapshot through the session's frame step (parse, pick, compare, cut). Figures are medians of
// the thread's CPU time.
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/order_logs_session.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Run> double medianMs(int runs, Run run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        run();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// 5,000 orders as the service words them: numbers as texts here and there, lists, specs.
QByteArray ordersReply(int count)
{
    QByteArray out = "{\"status\":\"ok\",\"orders\":[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        const QByteArray id = QByteArray::number(10000 + i);
        out += "{\"id\":" + (i % 3 ? id : "\"" + id + "\"")
            + ",\"price\":" + QByteArray::number(0.1 + i % 17 * 0.05) + ",\"mrl\":"
            + QByteArray::number(86400 * (1 + i % 30)) + ",\"image\":\"pytorch/pytorch:2.1-cuda12\""
            + ",\"currency\":\"MEXAL-Blockchain\",\"spend\":\"" + QByteArray::number(i * 0.01)
            + "\"" + ",\"ct\":" + QByteArray::number(1700000000 + (i * 7919) % 5000000)
            + ",\"specs\":{\"gpu\":\"RTX 4090\",\"ram\":64,\"oc\":true,\"backend_version\":6}"
            + ",\"si\":" + QByteArray::number(2000 + i % 900) + ",\"my_past_rating\":4.5"
            + ",\"mon_container\":" + QByteArray::number(i % 4)
            + ",\"gigaspot\":" + (i % 50 ? "0" : "1") + ",\"spot\":" + (i % 2 ? "true" : "\"1\"")
            + ",\"paused\":false,\"online\":1" + ",\"http_pub\":\"https://o" + id
            + ".example\",\"tcp_ports\":[\"22:40022\",\"8888:48888\"]"
            + ",\"pub_cluster\":[\"node-eu1.example\"],\"expired\":"
            + (i % 3 == 0 ? "true" : "false") + "}";
    }
    out += "]}";
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const QByteArray reply = ordersReply(5000);
    QList<Order> orders;
    const double readMs = medianMs(15, [&] {
        const json::Value parsed = json::parse(reply);
        orders = HttpOrdersRepository::readOrders(parsed.as_object());
    });
    out << "orders reply: " << reply.size() / 1024 << " KB, " << orders.size()
        << " orders kept, read " << readMs << " ms (target 40)\n";

    // Each run splits its own copy, made before the clock starts, as the page splits the list it
    // has just read; the lists are freed after the clock stops.
    std::vector<QList<Order>> copies(15, orders);
    for (QList<Order>& copy : copies)
        copy.detach();
    std::vector<OrderLists> split;
    split.reserve(copies.size());
    int sortRun = 0;
    const double sortMs
        = medianMs(15, [&] { split.push_back(splitNewestFirst(std::move(copies[sortRun++]))); });
    out << "sort by ct and split: " << sortMs << " ms (target 2)\n";

    // 200 KB of log; each run gets a different tail so that it is compared, cut and kept.
    QString log;
    while (log.size() < 200 * 1024)
        log += QStringLiteral("[2026-12-14T23:00:00Z] step 1234: loss 0.123456 lr 3e-4\\n");
    OrderLogsMachine machine(1, true);
    machine.onFrame(QStringLiteral("{\"logs\":{\"logs\":{\"container\":{\"log\":\"first\"}}}}"));
    int run = 0;
    std::vector<QString> frames;
    for (int i = 0; i < 15; ++i)
        frames.push_back(QStringLiteral("{\"logs\":{\"logs\":{\"container\":{\"log\":\"") + log
            + QString::number(i) + QStringLiteral("\"}}}}"));
    const double frameMs = medianMs(15, [&] { machine.onFrame(frames[run++]); });
    out << "200 KB snapshot frame: " << frameMs << " ms (target 3), kept "
        << machine.lastText().size() << " characters\n";
    return 0;
}
