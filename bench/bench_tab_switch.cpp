// What a tab switch costs: the signed-in home view against the dev service, all pages built and
// loaded, then each tab is switched to in turn, several rounds. For each switch: the first frame
// (the first paint anywhere), the page's first frame (the first paint inside the new page, after
// the fade-out), and settled content (the last paint or timer event before the view stays quiet
// for --quiet ms), wall time and the process's CPU time from the switch, medians and ranges.
// The anchor is a switch to the tab already shown and back, with the fades taking no time.
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen. Build without sanitizers.
//
//   bench_tab_switch [--service PATH] [--servers N] [--runs N] [--quiet MS] [--settle MS]
#include "bench_start.h"
#include "signed_in_home.h"

#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"

#include <QCommandLineParser>

#include <map>

using namespace signed_in_home;

namespace {

struct Switch {
    double firstFrameMs = -1;
    double firstFrameCpu = -1;
    double pageFrameMs = -1;
    double pageFrameCpu = -1;
    double settledMs = -1;
    double settledCpu = -1;
};

Switch switchTo(HomeScreen* home, int tab, ActivityWatch& watch, int quietMs)
{
    QWidget* page = home->page(tab);
    watch.watchPaintsIn(page);
    watch.reset();
    const qint64 start = watch.now();
    const double cpu = processCpuMs();
    home->selectTab(tab);
    waitForQuiet(watch, quietMs, 10000, 10);
    Switch result;
    const auto ms = [start](qint64 at) { return at < 0 ? -1.0 : double(at - start) / 1e6; };
    result.firstFrameMs = ms(watch.firstPaint());
    result.firstFrameCpu = watch.firstPaint() < 0 ? -1 : watch.firstPaintCpu() - cpu;
    result.pageFrameMs = ms(watch.firstPaintIn());
    result.pageFrameCpu = watch.firstPaintIn() < 0 ? -1 : watch.firstPaintInCpu() - cpu;
    result.settledMs = ms(watch.lastActivity());
    result.settledCpu = watch.lastActivityCpu() - cpu;
    return result;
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
    const QCommandLineOption serversOption = serverCountOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Rounds over all tabs."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Milliseconds without paints or timer events that count as settled."),
        QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("Milliseconds the view is given to build and load every page."),
        QStringLiteral("ms"), QStringLiteral("8000"));
    parser.addOptions({ serviceOption, serversOption, runsOption, quietOption, settleOption });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int quietMs = parser.value(quietOption).toInt();
    UiTiming::setScale(1);

    QTextStream out(stdout);
    out << "Tab switch, " << parser.value(serversOption) << " servers, " << runs
        << " rounds, settled after " << quietMs << " ms quiet; " << loadAverages() << "\n"
        << Qt::flush;

    ActivityWatch watch;
    std::map<int, std::vector<Switch>> switches;
    std::vector<double> anchorCpu;
    {
        Session session(
            parser.value(serviceOption), parser.value(serversOption).toInt(), QSize(1280, 800));
        HomeScreen* home = session.home();
        // Every page built, loaded once and shown once.
        session.buildEveryPage(parser.value(settleOption).toInt());
        for (int tab = 1; tab <= HomeScreen::tabCount; ++tab)
            switchTo(home, tab % HomeScreen::tabCount, watch, quietMs);
        for (int run = 0; run < runs; ++run) {
            for (int step = 1; step <= HomeScreen::tabCount; ++step) {
                const int tab = step % HomeScreen::tabCount;
                switches[tab].push_back(switchTo(home, tab, watch, quietMs));
            }
            // The anchor: the same switch with the fades off, to the Market and back.
            UiTiming::setScale(0);
            watch.reset();
            const double cpu = processCpuMs();
            home->selectTab(1);
            home->selectTab(0);
            waitForQuiet(watch, quietMs, 10000, 10);
            anchorCpu.push_back(watch.lastActivityCpu() - cpu);
            UiTiming::setScale(1);
        }
    }

    const auto column = [&](int tab, double Switch::*field) {
        std::vector<double> values;
        for (const Switch& one : switches[tab])
            values.push_back(one.*field);
        return medianAndRange(values, 1).leftJustified(20);
    };
    out << "Per tab, median (min-max) ms from the switch:\n"
        << QStringLiteral("  %1%2%3%4%5%6%7\n")
               .arg(QStringLiteral("tab").leftJustified(11),
                   QStringLiteral("first frame").leftJustified(20),
                   QStringLiteral("  CPU").leftJustified(20),
                   QStringLiteral("page frame").leftJustified(20),
                   QStringLiteral("  CPU").leftJustified(20),
                   QStringLiteral("settled").leftJustified(20), QStringLiteral("  CPU"));
    for (int tab = 0; tab < HomeScreen::tabCount; ++tab)
        out << "  " << HomeScreen::tabLabels().at(tab).leftJustified(11)
            << column(tab, &Switch::firstFrameMs) << column(tab, &Switch::firstFrameCpu)
            << column(tab, &Switch::pageFrameMs) << column(tab, &Switch::pageFrameCpu)
            << column(tab, &Switch::settledMs) << column(tab, &Switch::settledCpu) << "\n";
    out << "Anchor, Market to Favorites and back with no fades, CPU: "
        << medianAndRange(anchorCpu, 1) << " ms\n"
        << loadAverages() << "\n";
    return 0;
}
