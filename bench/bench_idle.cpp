// What the client costs while nobody touches it: the signed-in home view against the dev service,
// each tab in turn is shown, given time to settle, then left alone for a while; the process's CPU
// time over that while is scaled to a minute. The anchor is the same wait with no window at all.
// Timer events per second, and the receivers that got most of them, point at what still runs;
// so do the animations and timers still active under the view at the end of each tab.
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen. Build without sanitizers.
//
//   bench_idle [--service PATH] [--servers N] [--runs N] [--seconds S] [--settle MS]
#include "signed_in_home.h"

#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"

#include <QCommandLineParser>

#include <map>

using namespace signed_in_home;

namespace {

struct Sample {
    double cpuPerMinute = 0;
    double timersPerSecond = 0;
};

Sample idleFor(int seconds, ActivityWatch& watch)
{
    watch.reset();
    const double start = processCpuMs();
    runFor(seconds * 1000);
    const double spent = processCpuMs() - start;
    return { spent * 60.0 / seconds, watch.timers() / double(seconds) };
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption serversOption(QStringLiteral("servers"),
        QStringLiteral("Servers on offer."), QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Rounds over all tabs."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Seconds measured on each tab."), QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("Milliseconds a tab is given before measuring."), QStringLiteral("ms"),
        QStringLiteral("3000"));
    parser.addOptions({ serviceOption, serversOption, runsOption, secondsOption, settleOption });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int settleMs = parser.value(settleOption).toInt();
    UiTiming::setScale(1);

    QTextStream out(stdout);
    out << "Idle CPU per minute, signed in, " << parser.value(serversOption) << " servers, "
        << seconds << " s per tab, " << runs << " rounds; " << loadAverages() << "\n"
        << Qt::flush;

    ActivityWatch watch;
    std::vector<double> anchor;
    std::map<int, std::vector<double>> cpu;
    std::map<int, std::vector<double>> timers;
    std::map<int, QStringList> culprits;
    {
        // The floor: the event loop with nothing to do.
        for (int run = 0; run < runs; ++run)
            anchor.push_back(idleFor(std::min(seconds, 5), watch).cpuPerMinute);
        Session session(
            parser.value(serviceOption), parser.value(serversOption).toInt(), QSize(1280, 800));
        HomeScreen* home = session.home();
        runFor(std::max(settleMs, 5000));
        for (int run = 0; run < runs; ++run) {
            for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
                // Start each round away from the first tab, so that it is switched to as well.
                const int shown = (tab + 1) % HomeScreen::tabCount;
                home->selectTab(shown);
                runFor(settleMs);
                const Sample sample = idleFor(seconds, watch);
                cpu[shown].push_back(sample.cpuPerMinute);
                timers[shown].push_back(sample.timersPerSecond);
                QStringList top;
                for (const auto& [count, name] : watch.topReceivers(3))
                    top.append(QStringLiteral("%1x %2").arg(count).arg(name));
                culprits[shown] = top + runningUnder(home);
                out << "  round " << run + 1 << " " << HomeScreen::tabLabels().at(shown) << ": "
                    << QString::number(sample.cpuPerMinute, 'f', 1) << " ms/min, "
                    << QString::number(sample.timersPerSecond, 'f', 1) << " timer events/s\n"
                    << Qt::flush;
            }
        }
    }

    out << "Per tab, median (min-max) over rounds: CPU ms per minute; timer events per second\n";
    for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
        out << "  " << HomeScreen::tabLabels().at(tab).leftJustified(11)
            << medianAndRange(cpu[tab], 1).leftJustified(26) << medianAndRange(timers[tab], 1)
            << "\n";
        for (const QString& line : culprits[tab])
            out << "      " << line << "\n";
    }
    out << "Anchor, the bare event loop: " << medianAndRange(anchor, 1) << " ms per minute\n"
        << loadAverages() << "\n";
    return 0;
}
