// Resident memory of the whole client process: the client as it launches (all tabs as at launch,
// the Market reading its list from the dev service), once the Market shows its rows, after each
// of five refreshes of the Market (with the page faults of each) and once another tab is shown.
// Each run is a process of its own: this program starts itself as the client, with a driver that
// waits for the Market, refreshes it as its Refresh button does and prints what /proc and the
// heap say. Medians and ranges over the runs.
//
// Needs a session bus with an unlocked keyring and a display (or QT_QPA_PLATFORM=offscreen):
//
//   BENCH_PROGRAM=bench_client_memory bench/run_launch_market.sh BUILD_DIR [options]
//
//   bench_client_memory [--servers N] [--runs N] [--refreshes N] [--settle MS] [--service PATH]
//                       [--wrapper COMMAND]
//
// For finding what stays: TAVRINO_MEMORY_TRIM=1 also prints the resident size after handing the
// heaps' free pages back (malloc_trim), and TAVRINO_MEMORY_LEAVE_AT_ONCE=1 ends the client without
// tearing anything down, so that a heap profiler given as --wrapper lists what was still held.
#include "app/application.h"
#include "bench_start.h"
#include "bench_timing.h"
#include "platform/async.h"
#include "platform/json.h"
#include "platform/kept_blocks.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/marketplace_screen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

const char* const driverVariable = "TAVRINO_MEMORY_DRIVER";

[[noreturn]] void fail(const QString& message)
{
    QTextStream(stderr) << message << "\n";
    std::exit(1);
}

// A line of /proc/self/smaps_rollup in MB, such as "AnonHugePages:"; -1 when there is none.
double rollupMb(const char* key)
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted(key);
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// One line per figure, read back by the parent: "figure <stage> <name> <value>".
void printFigures(const char* stage)
{
    const struct mallinfo2 heap = mallinfo2();
    const auto mb = [](size_t bytes) { return static_cast<double>(bytes) / (1024 * 1024); };
    std::printf("figure %s rss %.1f\n", stage, statusMb("VmRSS:"));
    std::printf("figure %s peak %.1f\n", stage, statusMb("VmHWM:"));
    // Allocated blocks (heap and mapped) and the free space the heaps keep.
    std::printf("figure %s heap-used %.1f\n", stage, mb(heap.uordblks + heap.hblkhd));
    std::printf("figure %s heap-free %.1f\n", stage, mb(heap.fordblks));
    // What the Market keeps for its next refresh, and the resident memory on huge pages.
    std::printf("figure %s kept %.1f\n", stage, mb(kept_blocks::keptBytes()));
    std::printf("figure %s huge %.1f\n", stage, rollupMb("AnonHugePages:"));
    // What the heaps would give back: resident after a trim (which then changes what follows).
    if (qEnvironmentVariableIsSet("TAVRINO_MEMORY_TRIM")) {
        const double cpuBefore = processCpuMs();
        malloc_trim(0);
        std::printf("figure %s trim-cpu %.1f\n", stage, processCpuMs() - cpuBefore);
        std::printf("figure %s trimmed %.1f\n", stage, statusMb("VmRSS:"));
    }
    std::fflush(stdout);
}

MarketplaceScreen* findMarket()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* market = top->findChild<MarketplaceScreen*>())
            return market;
    }
    return nullptr;
}

bool marketShowsRows(MarketplaceScreen* market)
{
    return market && !market->controller()->isLoading()
        && !market->controller()->allServers().empty();
}

QCoro::Task<void> drive(int refreshes, int settleMs)
{
    const std::chrono::milliseconds settle(settleMs);
    QPointer<MarketplaceScreen> market;
    for (int waited = 0; !marketShowsRows(market); waited += 50) {
        if (waited > 60000) {
            std::fprintf(stderr, "The Market showed no rows within 60 s\n");
            QCoreApplication::exit(1);
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        market = findMarket();
    }
    co_await QCoro::sleepFor(settle);
    printFigures("launch");
    for (int i = 1; i <= refreshes; ++i) {
        if (!market) {
            QCoreApplication::exit(1);
            co_return;
        }
        // What the Market's Refresh button starts.
        const double cpuBefore = processCpuMs();
        const double faultsBefore = minorFaults();
        co_await market->controller()->_loadData();
        const double refreshCpu = processCpuMs() - cpuBefore;
        const double refreshFaults = minorFaults() - faultsBefore;
        co_await QCoro::sleepFor(settle);
        const QByteArray stage = "refresh-" + QByteArray::number(i);
        printFigures(stage.constData());
        std::printf("figure %s refresh-cpu %.1f\n", stage.constData(), refreshCpu);
        std::printf("figure %s refresh-faults %.0f\n", stage.constData(), refreshFaults);
    }
    // Another tab: what the Market kept for its next refresh goes back.
    QPointer<HomeScreen> home;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!home)
            home = top->findChild<HomeScreen*>();
    }
    if (home) {
        home->selectTab(1);
        co_await QCoro::sleepFor(settle);
        printFigures("left");
    }
    // Ends without tearing anything down, so that a heap profiler lists what was still held.
    if (qEnvironmentVariableIsSet("TAVRINO_MEMORY_LEAVE_AT_ONCE")) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    QCoreApplication::exit(0);
}

// In the client run, starts the driver as soon as the application exists.
void startDriver()
{
    if (!qEnvironmentVariableIsSet(driverVariable))
        return;
    const int refreshes = qEnvironmentVariableIntValue("TAVRINO_MEMORY_REFRESHES");
    const int settleMs = qEnvironmentVariableIntValue("TAVRINO_MEMORY_SETTLE_MS");
    runDetached(drive(refreshes, settleMs));
}
Q_COREAPP_STARTUP_FUNCTION(startDriver)

using Figures = QMap<QByteArray, QMap<QByteArray, double>>; // stage -> name -> value

Figures runClient(const QProcessEnvironment& env, const QStringList& wrapper)
{
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithBenchmark(client);
    const QStringList command = wrapper + QStringList { QCoreApplication::applicationFilePath() };
    client.start(command.front(), command.mid(1));
    if (!client.waitForStarted() || !client.waitForFinished(300000) || client.exitCode() != 0)
        fail(QStringLiteral("The client run failed"));
    Figures figures;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 4 && fields[0] == "figure")
            figures[fields[1]][fields[2]] = fields[3].toDouble();
    }
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(driverVariable))
        return runApplication(1, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serversOption = serverCountOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Client runs."),
        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption refreshesOption(QStringLiteral("refreshes"),
        QStringLiteral("Refreshes per run."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("Time given to the client after each step."), QStringLiteral("ms"),
        QStringLiteral("2000"));
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption wrapperOption(QStringLiteral("wrapper"),
        QStringLiteral("A command the client runs under, such as a heap profiler."),
        QStringLiteral("command"));
    parser.addOptions(
        { serversOption, runsOption, refreshesOption, settleOption, serviceOption, wrapperOption });
    parser.addHelpOption();
    parser.process(app);
    const int servers = parser.value(serversOption).toInt();
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int refreshes = std::max(0, parser.value(refreshesOption).toInt());
    const QStringList wrapper = parser.value(wrapperOption).split(u' ', Qt::SkipEmptyParts);

    const SignedInService service(
        parser.value(serviceOption), { QStringLiteral("--servers"), QString::number(servers) });
    QProcessEnvironment env = clientRunEnvironment(service.origin(), driverVariable);
    env.insert(QStringLiteral("TAVRINO_MEMORY_REFRESHES"), QString::number(refreshes));
    env.insert(QStringLiteral("TAVRINO_MEMORY_SETTLE_MS"), parser.value(settleOption));

    QTextStream out(stdout);
    out << "Client process memory, " << servers << " servers, " << runs << " runs of launch and "
        << refreshes << " refreshes (" << parser.value(settleOption) << " ms settle); "
        << loadAverages() << "\n"
        << Qt::flush;
    QMap<QByteArray, QMap<QByteArray, std::vector<double>>> all;
    QList<QByteArray> stages { "launch" };
    for (int i = 1; i <= refreshes; ++i)
        stages.append("refresh-" + QByteArray::number(i));
    stages.append("left");
    for (int run = 0; run < runs; ++run) {
        const Figures figures = runClient(env, wrapper);
        out << "  run " << run + 1 << ", RSS MB:";
        for (const QByteArray& stage : stages) {
            const QMap<QByteArray, double> stageFigures = figures.value(stage);
            out << " " << QString::number(stageFigures.value("rss", -1), 'f', 1);
            for (auto it = stageFigures.begin(); it != stageFigures.end(); ++it)
                all[stage][it.key()].push_back(it.value());
        }
        out << "\n" << Qt::flush;
    }
    const QList<std::pair<QByteArray, QString>> names { { "rss", QStringLiteral("resident") },
        { "peak", QStringLiteral("peak resident") }, { "heap-used", QStringLiteral("heap in use") },
        { "heap-free", QStringLiteral("heap kept free") },
        { "kept", QStringLiteral("blocks kept for the next refresh (their size)") },
        { "huge", QStringLiteral("resident on huge pages") },
        { "trimmed", QStringLiteral("resident after a trim") },
        { "trim-cpu", QStringLiteral("process CPU of that trim, ms") },
        { "refresh-cpu", QStringLiteral("process CPU of the refresh until its list shows, ms") },
        { "refresh-faults",
            QStringLiteral("page faults of the refresh until its list shows (pages)") } };
    out << "MB, median (min-max):\n";
    for (const auto& [name, title] : names) {
        if (std::none_of(stages.begin(), stages.end(),
                [&](const QByteArray& stage) { return !all.value(stage).value(name).empty(); }))
            continue;
        out << "  " << title << "\n";
        for (const QByteArray& stage : stages) {
            const std::vector<double> values = all.value(stage).value(name);
            if (!values.empty())
                out << "    " << qSetFieldWidth(10) << Qt::left << QString::fromLatin1(stage)
                    << qSetFieldWidth(0) << medianAndRange(values, 1) << "\n";
        }
    }
    std::vector<double> pages;
    for (int run = 0; run < 5; ++run)
        pages.push_back(freshPageMicros());
    out << "anchor, a fresh page: " << medianAndRange(pages, 2) << " us of CPU\n"
        << loadAverages() << "\n";
    return 0;
}
