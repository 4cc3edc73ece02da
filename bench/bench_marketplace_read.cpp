// Reading the server list as a refresh does: into fresh memory while the previous list is still
// alive (nothing recycled from an earlier read), against a QJsonDocument read of the same bytes
// into QJsonObject rows, single runs alternating. Then the longest stall of the GUI thread's
// event loop while the repository fetches and reads the list over loopback HTTP, with the fake
// service on a thread of its own so that its sending is not counted.
#include "bench_timing.h"
#include "domain/entities/marketplace_server_list.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/large_blocks.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

std::vector<QJsonObject> readWithQJsonDocument(const QByteArray& reply)
{
    const QJsonArray rows = QJsonDocument::fromJson(reply).object().value(u"all_servers").toArray();
    std::vector<QJsonObject> objects;
    objects.reserve(static_cast<std::size_t>(rows.size()));
    for (const QJsonValue& row : rows) {
        if (row.isObject())
            objects.push_back(row.toObject());
    }
    return objects;
}

struct Stall {
    double wallMs = 0; // the longest gap between turns of the event loop
    double cpuMs = 0; // the most CPU time the thread spent within one gap
};

// The longest stalls of the event loop while the repository fetches the list. A gap's wall
// time also holds the time the thread waited for a core on a busy machine; its CPU time not.
Stall longestStall(MarketplaceRepository& repository)
{
    QElapsedTimer clock;
    Stall longest;
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        longest.wallMs = std::max(longest.wallMs, static_cast<double>(now - last) / 1e6);
        longest.cpuMs = std::max(longest.cpuMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    clock.start();
    ticker.start();
    const std::vector<MarketplaceServer> servers
        = runTask(repository.fetchMarketplaceServers(), 60000);
    ticker.stop();
    return longest;
}

} // namespace

int main(int argc, char* argv[])
{
    // As the client does.
    returnLargeBlocksWhenFreed();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "Server list read into MarketplaceServer values with every derived value, into fresh\n"
           "memory while the previous list is alive, against QJsonDocument into QJsonObject\n"
           "rows; single reads alternating. Wall time of the read, then the CPU time of all its\n"
           "threads (a busy machine's waits left out; a long list is read on up to three\n"
           "threads); median (min-max) over the runs, the ratios taken pair by pair. "
        << loadAverages() << "\n\n";
    out << "servers     MB  runs  ours ms              QJsonDocument ms      ratio\n";
    for (const int count : { 2000, 10000, 30000 }) {
        const auto sample = sample_data::marketplaceServerRows(
            { .count = count, .malformedShare = 0.01, .outOfRangeNumbers = false, .seed = 7 });
        const QByteArray reply = asReceived(sample_data::marketplaceServersReply(sample.rowsJson));
        const int runs = count <= 2000 ? 21 : count <= 10000 ? 11 : 7;

        MarketplaceServerRows previous = readMarketplaceServerList(reply);
        std::vector<QJsonObject> previousQt = readWithQJsonDocument(reply);
        std::vector<double> ours, qt, ratios, oursCpu, qtCpu, cpuRatios;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            double cpu = processCpuMs();
            MarketplaceServerRows next = readMarketplaceServerList(reply);
            const double oursMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const double oursCpuMs = processCpuMs() - cpu;
            // The old list goes only after the new one is read, as on a refresh.
            previous = std::move(next);

            clock.restart();
            cpu = processCpuMs();
            std::vector<QJsonObject> nextQt = readWithQJsonDocument(reply);
            const double qtMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const double qtCpuMs = processCpuMs() - cpu;
            previousQt = std::move(nextQt);

            ours.push_back(oursMs);
            qt.push_back(qtMs);
            ratios.push_back(qtMs / oursMs);
            oursCpu.push_back(oursCpuMs);
            qtCpu.push_back(qtCpuMs);
            cpuRatios.push_back(qtCpuMs / oursCpuMs);
        }
        out << qSetFieldWidth(7) << count << qSetFieldWidth(7)
            << QString::number(reply.size() / 1e6, 'f', 2) << qSetFieldWidth(6) << runs
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(21) << Qt::left
            << medianAndRange(ours, 2) << qSetFieldWidth(22) << medianAndRange(qt, 2)
            << qSetFieldWidth(0) << Qt::right << medianAndRange(ratios, 2) << "  ("
            << previous.servers.size() << " servers, " << previous.rejectedCount << " rejected)\n"
            << "          CPU ms          " << qSetFieldWidth(21) << Qt::left
            << medianAndRange(oursCpu, 2) << qSetFieldWidth(22) << medianAndRange(qtCpu, 2)
            << qSetFieldWidth(0) << Qt::right << medianAndRange(cpuRatios, 2) << '\n';
        out.flush();
    }

    out << "\nLongest stall of the event loop while the repository fetches and reads the list\n"
           "over loopback HTTP from the fake service on a thread of its own (a zero-interval\n"
           "timer's largest gap, and the most CPU time the thread spent within one gap);\n"
           "median (min-max) of 7.\n";
    for (const int count : { 10000, 30000 }) {
        MarketplaceEnv env;
        env.serveSampleMarket(count);
        QThread serviceThread;
        env.fake.moveToThread(&serviceThread);
        serviceThread.start();
        longestStall(*env.repository);
        std::vector<double> wall, cpu;
        for (int i = 0; i < 7; ++i) {
            const Stall stall = longestStall(*env.repository);
            wall.push_back(stall.wallMs);
            cpu.push_back(stall.cpuMs);
        }
        // Back to this thread, which destroys it.
        QMetaObject::invokeMethod(
            &env.fake, [&] { env.fake.moveToThread(app.thread()); }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
        out << qSetFieldWidth(7) << count << qSetFieldWidth(0) << " servers: wall "
            << medianAndRange(wall, 2) << " ms, CPU " << medianAndRange(cpu, 2) << " ms\n";
        out.flush();
    }
    return 0;
}
