// Reading the whole server list, as every marketplace refresh does on the GUI thread, against a
// plain QJsonDocument read of the same bytes into QJsonObject rows. Each read runs in blocks of
// its own (alternating single runs would leave each read the other's heap and slow
// QJsonDocument down several times), and the blocks alternate so that both see the same load.
#include "domain/entities/marketplace_server_list.h"
#include "sample_data/marketplace_sample_data.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// The thread's CPU time for one read (user and kernel time, page faults included; time spent
// waiting for a busy machine left out). The result is dropped after the clock was read, as a
// page drops its previous list only later.
template <typename Read> double timedMs(Read read)
{
    const double start = threadCpuMs();
    auto result = read();
    return threadCpuMs() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "Server list read into MarketplaceServer values with every derived value, against\n"
           "QJsonDocument into QJsonObject rows. Thread CPU time; medians over 7 rounds of\n"
           "alternating blocks, ratio per round. 1 % malformed rows (without 1e400, which makes\n"
           "QJsonDocument refuse the whole reply).\n\n";
    out << "servers     MB   ours ms  QJsonDocument ms  ratio  ours us/row  rejected\n";
    for (const int count : { 1000, 10000, 30000 }) {
        const auto sample = sample_data::marketplaceServerRows(
            { .count = count, .malformedShare = 0.01, .outOfRangeNumbers = false, .seed = 7 });
        const QByteArray reply = sample_data::marketplaceServersReply(sample.rowsJson);
        const int runs = count <= 1000 ? 15 : count <= 10000 ? 7 : 3;

        const MarketplaceServerRows check = readMarketplaceServerList(reply);
        const std::size_t qtRows = readWithQJsonDocument(reply).size();
        // Per round: the median of a block of our reads, then of a block of QJsonDocument reads
        // (first run of each block warms up); the ratio is taken per round, so that both sides of
        // it saw about the same machine load.
        std::vector<double> ours, qt, ratios;
        auto blockMedian = [runs](auto read) {
            std::vector<double> times;
            for (int i = 0; i <= runs; ++i) {
                const double ms = timedMs(read);
                if (i > 0)
                    times.push_back(ms);
            }
            return median(times);
        };
        for (int round = 0; round < 7; ++round) {
            ours.push_back(blockMedian([&] { return readMarketplaceServerList(reply); }));
            qt.push_back(blockMedian([&] { return readWithQJsonDocument(reply); }));
            ratios.push_back(qt.back() / ours.back());
        }

        out << qSetFieldWidth(7) << count << qSetFieldWidth(7)
            << QString::number(reply.size() / 1e6, 'f', 2) << qSetFieldWidth(10)
            << QString::number(median(ours), 'f', 2) << qSetFieldWidth(18)
            << QString::number(median(qt), 'f', 2) << qSetFieldWidth(7)
            << QString::number(median(ratios), 'f', 2) << qSetFieldWidth(13)
            << QString::number(median(ours) * 1000 / count, 'f', 2) << qSetFieldWidth(10)
            << QStringLiteral("%1/%2").arg(check.rejectedCount).arg(sample.malformedCount)
            << qSetFieldWidth(0) << "  (" << check.servers.size() << " servers; QJsonDocument "
            << qtRows << " rows)\n";
        out.flush();
    }
    return 0;
}
