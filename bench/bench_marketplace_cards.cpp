// What the card density costs while it animates, on real timers and the real clock, painted
// through the offscreen backing store:
// - a wheel step through the cards, with the entrance frames of the cards it brings in, until
//   the last entrance has ended: the process's CPU time and the frames the list paints;
// - steady scrolling, a wheel step every 100 ms for 30 steps and then until the last entrance
//   has ended: the process's CPU time and the frames per step;
// - a Refresh of the Market tab in cards density, from the request until the page fade and the
//   card entrance have ended and the freed pages went back: the process's CPU time (the read
//   included, the fake service's thread taken off), the part of it after the list came back, the
//   frames painted and the page faults; once with the list unchanged between refreshes, once with
//   the text of every row changed (the same servers), where no row can be copied from the list
//   before.
// Median (min-max) over the runs, at 2,000, 10,000 and 30,000 seeded servers (or the counts
// given as arguments). The anchors: one wake-up of a bare 16 ms timer on the same event loop,
// which every frame of an entrance costs before it paints anything; and the first write to a
// page of fresh memory, which a refresh pays for each page of the memory handed back after the
// refresh before.
#include "bench_timing.h"
#include "platform/async.h"
#include "platform/large_blocks.h"
#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/kit/page_veil.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/server_card_delegate.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <numeric>
#include <vector>

namespace {

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int frames = 0;

    void watch(QWidget* widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return QObject::eventFilter(watched, event);
    }
};

// Runs what is queued (the repaint that starts an entrance), then the event loop until `done`
// holds and what it queued is through, or a time-out.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // `done` is checked whenever the loop is about to wait: a timer of the bench's own would
    // wake the loop and add its cost to what is measured.
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done())
                loop.quit();
        });
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (!done())
        loop.exec();
    if (timedOut)
        return false;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return true;
}

// The process's CPU time for one wake-up of a bare 16 ms timer, in microseconds.
double bareWakeMicros()
{
    QTimer timer;
    int wakes = 0;
    QObject::connect(&timer, &QTimer::timeout, [&wakes] { ++wakes; });
    timer.start(16);
    runUntil([&] { return wakes >= 3; });
    const int from = wakes;
    const double start = processCpuMs();
    runUntil([&] { return wakes >= from + 60; });
    return (processCpuMs() - start) * 1000 / (wakes - from);
}

// The fake service on a thread of its own while this lives. In the client the service is another
// machine's: neither its CPU time nor its sockets belong to the GUI thread, whose every wake-up
// polls all that it listens to.
class ServiceThread {
public:
    explicit ServiceThread(FakeService& fake)
        : _fake(fake)
    {
        _fake.moveToThread(&_thread);
        _thread.start();
    }
    ~ServiceThread()
    {
        // Back to this thread, which destroys it.
        QMetaObject::invokeMethod(
            &_fake, [this] { _fake.moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // The service thread's CPU time.
    double cpuMs() const
    {
        double cpu = 0;
        QMetaObject::invokeMethod(
            &_fake, [] { return threadCpuMs(); }, Qt::BlockingQueuedConnection, &cpu);
        return cpu;
    }
    // The service thread's page faults, as minorFaults() counts them.
    double faults() const
    {
        double faults = 0;
        QMetaObject::invokeMethod(
            &_fake,
            [] {
                rusage usage {};
                getrusage(RUSAGE_THREAD, &usage);
                return static_cast<double>(usage.ru_minflt);
            },
            Qt::BlockingQueuedConnection, &faults);
        return faults;
    }

private:
    FakeService& _fake;
    QThread _thread;
};

void wheelDown(QWidget* viewport)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

void scrollSteps(QTextStream& out, MarketplaceController& controller)
{
    MarketplaceListView view(&controller);
    view.setDensity(MarketplaceDensity::cards);
    view.resize(1300, 900);
    view.show();
    ServerCardDelegate* cards = view.cardDelegate();
    runUntil([&] { return view.isVisible() && !cards->isEntranceTimerActive(); });

    PaintCounter counter;
    counter.watch(view.viewport());
    std::vector<double> cpu, frames;
    for (int step = 0; step < 30; ++step) {
        counter.frames = 0;
        const double start = processCpuMs();
        wheelDown(view.viewport());
        runUntil([&] { return !cards->isEntranceTimerActive(); });
        cpu.push_back(processCpuMs() - start);
        frames.push_back(counter.frames);
    }
    out << "  one wheel step (120, " << view.verticalScrollBar()->singleStep()
        << " px a line) with its entrance frames: " << medianAndRange(cpu) << " ms, mean "
        << QString::number(mean(cpu), 'f', 3) << " ms; frames " << medianAndRange(frames, 0)
        << ", mean " << QString::number(mean(frames), 'f', 1) << "\n";
    // About a third of the steps bring no card in and cost one frame; the median above falls
    // near where the two kinds of step meet.
    std::vector<double> entering;
    for (std::size_t i = 0; i < cpu.size(); ++i) {
        if (frames[i] > 1)
            entering.push_back(cpu[i]);
    }
    if (!entering.empty())
        out << "  of those, the " << entering.size()
            << " steps that bring a card in: " << medianAndRange(entering) << " ms\n";
    std::vector<double> wakes;
    for (int run = 0; run < 5; ++run)
        wakes.push_back(bareWakeMicros());
    const double wake = median(wakes);
    out << "  anchor, a bare 16 ms timer's wake-up: " << medianAndRange(wakes, 1)
        << " us of CPU; a step's " << median(frames)
        << " frames at that cost: " << QString::number(median(frames) * wake / 1000, 'f', 2)
        << " ms\n";

    // Steady scrolling: entrances overlap and share their frames.
    std::vector<double> stepCpu, stepFrames;
    for (int run = 0; run < 7; ++run) {
        // On down the list, into cards not seen yet.
        constexpr int steps = 30;
        int sent = 0;
        QTimer wheel;
        QObject::connect(&wheel, &QTimer::timeout, &view, [&] {
            if (sent < steps) {
                wheelDown(view.viewport());
                ++sent;
            }
        });
        counter.frames = 0;
        const double start = processCpuMs();
        wheel.start(100);
        runUntil([&] { return sent == steps && !cards->isEntranceTimerActive(); });
        stepCpu.push_back((processCpuMs() - start) / steps);
        stepFrames.push_back(double(counter.frames) / steps);
    }
    out << "  steady scrolling, a step every 100 ms: per step " << medianAndRange(stepCpu)
        << " ms, frames per step " << medianAndRange(stepFrames, 1) << "\n";
}

PageVeil* veilOf(QWidget* page)
{
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (auto* veil = dynamic_cast<PageVeil*>(child))
            return veil;
    }
    return nullptr;
}

void refreshes(QTextStream& out, MarketplaceEnv& env, const char* label)
{
    QWidget window;
    window.resize(1400, 900);
    auto* page = new MarketplaceScreen(env.services(), MarketplaceEnv::noDelay(), false, &window);
    page->resize(window.size());
    window.show();
    MarketplaceController* controller = page->controller();
    runTask(controller->_setDensity(MarketplaceDensity::cards), 60000);
    auto* list = page->findChild<MarketplaceListView*>();
    PageVeil* veil = veilOf(page);
    if (!list || !veil) {
        out << "  the page has no card list or veil\n";
        return;
    }
    ServerCardDelegate* cards = list->cardDelegate();
    const auto settled = [&] {
        return !controller->isLoading() && !veil->isVisible() && !cards->isEntranceTimerActive();
    };

    bool faded = false;
    QObject::connect(controller, &MarketplaceController::fadeIn, page, [&faded] { faded = true; });
    runDetached(controller->_loadData());
    runUntil([&] { return faded && settled(); }, 120000);

    const ServiceThread service(env.fake);

    PaintCounter listFrames, veilFrames;
    listFrames.watch(list->viewport());
    veilFrames.watch(veil);
    std::vector<double> whole, afterList, listPaints, veilPaints, faults;
    for (int run = 0; run < 9; ++run) {
        faded = false;
        listFrames.frames = 0;
        veilFrames.frames = 0;
        const double serviceStart = service.cpuMs();
        const double start = processCpuMs();
        const double faultsBefore = minorFaults() - service.faults();
        double back = 0;
        runDetached(controller->_loadData());
        runUntil([&] { return faded; }, 120000);
        back = processCpuMs();
        runUntil(settled);
        // The pages the refresh freed go back a moment later, at its cost: the next refresh
        // then starts from rest, as in the client, and pays for taking them again.
        runUntil([] { return !freedPagesReturnPending(); });
        const double end = processCpuMs();
        faults.push_back(minorFaults() - service.faults() - faultsBefore);
        whole.push_back(end - start - (service.cpuMs() - serviceStart));
        afterList.push_back(end - back);
        listPaints.push_back(listFrames.frames);
        veilPaints.push_back(veilFrames.frames);
    }
    out << "  refresh, " << label << ", process CPU: " << medianAndRange(whole, 1)
        << " ms; from the list's "
        << "return to the end of fade and entrance " << medianAndRange(afterList, 1)
        << " ms; frames: list " << medianAndRange(listPaints, 0) << ", veil "
        << medianAndRange(veilPaints, 0) << "\n";
    std::vector<double> pages;
    for (int run = 0; run < 5; ++run)
        pages.push_back(freshPageMicros());
    out << "    page faults " << medianAndRange(faults, 0)
        << "; anchor, a fresh page: " << medianAndRange(pages, 2)
        << " us of CPU, so the faults at that cost: "
        << QString::number(median(faults) * median(pages) / 1000, 'f', 1) << " ms\n";
}

} // namespace

int main(int argc, char* argv[])
{
    // As the client does.
    returnLargeBlocksWhenFreed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    UiTiming::setScale(1);
    QTextStream out(stdout);

    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QByteArray(argv[i]).toInt());
    if (counts.empty())
        counts = { 2000, 10000, 30000 };

    out << loadAverages() << " at the start\n";
    for (const int count : counts) {
        MarketplaceEnv env;
        env.serveSampleMarket(count);
        out << count << " servers\n";
        {
            const std::unique_ptr<MarketplaceController> controller = env.makeController();
            runTask(controller->_loadData(), 120000);
            const ServiceThread service(env.fake);
            scrollSteps(out, *controller);
        }
        out.flush();
        refreshes(out, env, "list unchanged");
        out.flush();
        // The same servers, each row's text changed by a space: every row is read again, and the
        // cards in view stay the same servers. The route answers the two texts in turn.
        const QByteArray first = sample_data::marketplaceServersReply(
            sample_data::marketplaceServerRows({ .count = count, .seed = 11 }).rowsJson);
        const QByteArray other = QByteArray(first).replace("\"id\":", "\"id\": ");
        FakeRoute& route = env.fake.on("GET", "/webapi/marketplace/servers");
        for (int load = 0; load < 12; ++load)
            route.replyRaw(200, load % 2 ? first : other, "application/json");
        refreshes(out, env, "every row's text changed");
        out.flush();
    }
    out << loadAverages() << " at the end\n";
    return 0;
}
