// From an input to the frame that shows it, in this process: the signed-in home view against the
// dev service, a wheel step over the Orders tab's active cards and a click on a tab. For each
// input: the first frame that shows it (the first one painted in the cards or the page area), the
// process's CPU time (every thread) to it, and to settled (nothing painted or ticked for --quiet
// ms). Anchors of the same run: the frame of a bare window of the same size after an update, one
// tick of a 16 ms timer, one fresh page's fault.
//
// Needs a display (Xvfb) or QT_QPA_PLATFORM=offscreen. Build without sanitizers.
//
//   bench_input_frames [--service PATH] [--servers N] [--runs N] [--quiet MS]
#include "bench_start.h"
#include "signed_in_home.h"

#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"
#include "presentation/pages/orders_list_screen.h"
#include "presentation/widgets/order_cards_view.h"

#include <QAbstractEventDispatcher>
#include <QCommandLineParser>
#include <QTest>
#include <QWheelEvent>

using namespace signed_in_home;

namespace {

// Marks the end of each frame that painted inside the watched area: the first time the event
// loop is about to wait again after such a paint, by when the window's backing store has been
// flushed.
class FrameApplication : public QApplication {
public:
    FrameApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            [this] {
                if (!_painted)
                    return;
                _painted = false;
                ++_frames;
                if (_firstFrame < 0 && _clock.isValid()) {
                    _firstFrame = _clock.nsecsElapsed();
                    _firstFrameCpu = processCpuMs();
                }
            });
    }

    void reset()
    {
        _firstFrame = -1;
        _firstFrameCpu = 0;
        _frames = 0;
    }
    qint64 firstFrame() const { return _firstFrame; }
    double firstFrameCpu() const { return _firstFrameCpu; }
    int frames() const { return _frames; }
    qint64 now() const { return _clock.nsecsElapsed(); }
    void startClock() { _clock.start(); }

    // Only paints inside `area` count.
    void watch(QWidget* area) { _area = area; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _area
            && (receiver == _area || _area->isAncestorOf(static_cast<QWidget*>(receiver))))
            _painted = true;
        return QApplication::notify(receiver, event);
    }

private:
    QElapsedTimer _clock;
    QPointer<QWidget> _area;
    bool _painted = false;
    int _frames = 0;
    qint64 _firstFrame = -1;
    double _firstFrameCpu = 0;
};

FrameApplication* frames() { return static_cast<FrameApplication*>(qApp); }

struct Wait {
    double firstFrameMs = -1;
    double firstFrameCpu = -1;
    double settledCpu = -1;
};

template <typename Input> Wait measure(ActivityWatch& watch, int quietMs, Input input)
{
    watch.reset();
    frames()->reset();
    const qint64 start = frames()->now();
    const double cpu = processCpuMs();
    input();
    waitForQuiet(watch, quietMs, 10000, 5);
    Wait wait;
    if (frames()->firstFrame() >= 0) {
        wait.firstFrameMs = double(frames()->firstFrame() - start) / 1e6;
        wait.firstFrameCpu = frames()->firstFrameCpu() - cpu;
    }
    wait.settledCpu = watch.lastActivityCpu() - cpu;
    return wait;
}

void wheel(QWidget* target, int steps)
{
    const QPoint at = target->rect().center();
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(),
        QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(target, &event);
}

QString row(const QString& name, const std::vector<Wait>& waits)
{
    std::vector<double> frame;
    std::vector<double> frameCpu;
    std::vector<double> settled;
    for (const Wait& wait : waits) {
        frame.push_back(wait.firstFrameMs);
        frameCpu.push_back(wait.firstFrameCpu);
        settled.push_back(wait.settledCpu);
    }
    return QStringLiteral("  %1%2%3%4\n")
        .arg(name.leftJustified(24), medianAndRange(frame, 1).leftJustified(22),
            medianAndRange(frameCpu, 1).leftJustified(22), medianAndRange(settled, 1));
}

} // namespace

int main(int argc, char* argv[])
{
    FrameApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption serversOption = serverCountOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Rounds of inputs."),
        QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Milliseconds without paints or timer events that count as settled."),
        QStringLiteral("ms"), QStringLiteral("400"));
    parser.addOptions({ serviceOption, serversOption, runsOption, quietOption });
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int quietMs = parser.value(quietOption).toInt();
    UiTiming::setScale(1);

    QTextStream out(stdout);
    out << "Input to first frame, " << parser.value(serversOption) << " servers, " << runs
        << " rounds, settled after " << quietMs << " ms quiet; " << loadAverages() << "\n"
        << Qt::flush;

    ActivityWatch watch;
    app.startClock();
    std::vector<Wait> bare;
    std::vector<Wait> wheels;
    std::map<int, std::vector<Wait>> clicks;
    std::vector<double> timerTick;
    int activeOrders = 0;
    {
        // The floor: a bare window of the client's size, repainted whole.
        QWidget window;
        window.resize(1280, 800);
        window.show();
        runFor(500);
        app.watch(&window);
        for (int run = 0; run < 3 * runs; ++run)
            bare.push_back(measure(watch, 100, [&window] { window.update(); }));
        // One tick of a 16 ms timer, CPU of the process.
        {
            QTimer tick;
            int ticks = 0;
            QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
            const double cpu = processCpuMs();
            tick.start(16);
            runFor(1000);
            tick.stop();
            timerTick.push_back((processCpuMs() - cpu) / std::max(1, ticks));
        }
    }
    {
        Session session(
            parser.value(serviceOption), parser.value(serversOption).toInt(), QSize(1280, 800));
        HomeScreen* home = session.home();
        session.buildEveryPage(6000);
        // Where the tabs are, for the benchmark that clicks them under X.
        out << "Tab centres in the window:";
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
            const QPoint centre
                = home->tabButton(tab)->mapTo(home, home->tabButton(tab)->rect().center());
            out << " " << HomeScreen::tabLabels().at(tab) << " " << centre.x() << "," << centre.y();
        }
        out << "\n" << Qt::flush;
        auto* orders = qobject_cast<OrdersListScreen*>(home->page(2));
        home->selectTab(2);
        waitForQuiet(watch, 1000, 10000, 5);
        OrderCardsView* cards = orders->cardsView(true);
        app.watch(cards->viewport());
        activeOrders = int(cards->orders().size());
        for (int run = 0; run < runs; ++run) {
            for (int step = 0; step < 8; ++step) {
                const int direction = step < 4 ? 1 : -1;
                wheels.push_back(measure(
                    watch, quietMs, [cards, direction] { wheel(cards->viewport(), direction); }));
            }
        }
        // Clicks on the tabs, each round over every tab from the Market on.
        home->selectTab(0);
        waitForQuiet(watch, 1000, 10000, 5);
        // The page area: the pages and the veil over them.
        app.watch(home->page(0)->parentWidget()->parentWidget());
        for (int run = 0; run < runs; ++run) {
            for (int step = 1; step <= HomeScreen::tabCount; ++step) {
                const int tab = step % HomeScreen::tabCount;
                clicks[tab].push_back(measure(watch, quietMs,
                    [home, tab] { QTest::mouseClick(home->tabButton(tab), Qt::LeftButton); }));
            }
        }
    }

    std::vector<Wait> allClicks;
    for (const auto& [tab, waits] : clicks)
        allClicks.insert(allClicks.end(), waits.begin(), waits.end());
    out << "Median (min-max) from the input, ms:\n"
        << QStringLiteral("  %1%2%3%4\n")
               .arg(QString().leftJustified(24), QStringLiteral("first frame").leftJustified(22),
                   QStringLiteral("CPU to it").leftJustified(22), QStringLiteral("CPU to settled"));
    out << row(QStringLiteral("Orders wheel (%1 active)").arg(activeOrders), wheels);
    for (const auto& [tab, waits] : clicks)
        out << row(QStringLiteral("click ") + HomeScreen::tabLabels().at(tab), waits);
    out << row(QStringLiteral("click, every tab"), allClicks);
    out << "Anchors: bare window frame\n" << row(QStringLiteral("update()"), bare);
    out << "  16 ms timer tick: " << QString::number(timerTick.front(), 'f', 3)
        << " ms CPU; fresh page: " << QString::number(freshPageMicros(), 'f', 1) << " us\n"
        << loadAverages() << "\n";
    return 0;
}
