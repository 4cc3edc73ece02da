// A client in use for a while: the application as it starts (run as a process of its own, signed
// in against the dev service with its polls and order timeline running), kept open for --minutes
// while it is driven as a user drives it: every tab visited, "rtx 4090" typed into the Market
// search and deleted, density switched to compact, table and back to cards with the list scrolled
// down (and part of the way back) and hovered in each, and the Market's Refresh pressed. Every
// measured Refresh starts from the same place, fresh or late: the list at its top, then scrolled
// down past its first page and a few steps back over its rows, the pointer resting on them (a
// Refresh lands the list at the end of its first page, and a list scrolled further shows
// other cards after it; the position, the servers shown and the pointer are printed before each).
// Each Refresh is measured from the click until nothing has painted for --quiet ms: the process's
// CPU time (every thread), the paint events by receiver and rectangle, the full-list frames (paints
// that cover the list's area: the list, the table, the veil over them or the skeleton) and the
// small rectangles (at most 120x40; the search field's caret left out). A fresh client's
// Refreshes in each density (the first minute) are set against the same after the soak. The
// anchors, measured at the start and the end: one wake-up of a bare 16 ms timer and the first
// write to a page of fresh memory.
//
// Needs a session bus with an unlocked keyring and a display: bench/run_launch_market.sh with
// BENCH_PROGRAM=bench_soak. Build without sanitizers.
//
//   bench_soak [--service PATH] [--servers N] [--minutes N] [--refreshes N] [--quiet MS]
#include "app/application.h"
#include "bench_start.h"
#include "bench_timing.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_table.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWheelEvent>

#include <map>

namespace {

const char* const driverVariable = "TAVRINO_SOAK_DRIVER";

// Paint events in the whole application while recording, by receiver and rectangle.
class PaintCensus : public QObject {
public:
    PaintCensus() { qApp->installEventFilter(this); }
    ~PaintCensus() override { qApp->removeEventFilter(this); }

    void start(QSize listArea)
    {
        _listArea = qint64(listArea.width()) * listArea.height();
        _byReceiver.clear();
        _smallByReceiver.clear();
        paints = fullListFrames = smallRects = 0;
        _clock.start();
        _lastPaint = 0;
        _lastPaintCpu = processCpuMs();
        _recording = true;
    }
    void stop() { _recording = false; }
    qint64 msSinceLastPaint() const { return _clock.elapsed() - _lastPaint; }
    double lastPaintCpu() const { return _lastPaintCpu; }
    // "count receiver WxH", most first; of the small rectangles alone with `small`.
    QStringList top(int count, bool small = false) const
    {
        std::vector<std::pair<int, QString>> list;
        const QHash<QString, int>& counts = small ? _smallByReceiver : _byReceiver;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            list.emplace_back(it.value(), it.key());
        std::sort(list.rbegin(), list.rend());
        QStringList lines;
        for (std::size_t i = 0; i < list.size() && i < std::size_t(count); ++i)
            lines.append(QStringLiteral("%1x %2").arg(list[i].first).arg(list[i].second));
        return lines;
    }

    int paints = 0;
    int fullListFrames = 0;
    int smallRects = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!_recording || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        const QRect rect = static_cast<QPaintEvent*>(event)->rect();
        // The search field's blinking caret, through the field and the widgets under it: it
        // blinks as long as the field has the focus, refreshed or not.
        if (rect.width() <= 8 && rect.height() <= 30)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        ++paints;
        // The list, table, veil or skeleton over the whole body: what the list's area shows.
        const qint64 area = qint64(rect.width()) * rect.height();
        const bool small = rect.width() <= 120 && rect.height() <= 40;
        if (_listArea > 0 && area * 10 >= _listArea * 9)
            ++fullListFrames;
        if (small)
            ++smallRects;
        QString name = QString::fromLatin1(widget->metaObject()->className());
        if (!widget->objectName().isEmpty())
            name += u'#' + widget->objectName();
        if (QWidget* parent = widget->parentWidget())
            name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className())
                + (parent->objectName().isEmpty() ? QString() : u'#' + parent->objectName());
        ++_byReceiver[name + QStringLiteral(" %1x%2").arg(rect.width()).arg(rect.height())];
        if (small)
            ++_smallByReceiver[name
                + QStringLiteral(" %1x%2").arg(rect.width()).arg(rect.height())];
        _lastPaint = _clock.elapsed();
        _lastPaintCpu = processCpuMs();
        return false;
    }

private:
    bool _recording = false;
    QElapsedTimer _clock;
    qint64 _lastPaint = 0;
    double _lastPaintCpu = 0;
    qint64 _listArea = 0;
    QHash<QString, int> _byReceiver;
    QHash<QString, int> _smallByReceiver;
};

struct RefreshFigure {
    double cpuMs = 0;
    double ms = 0;
    int paints = 0;
    int fullListFrames = 0;
    int smallRects = 0;
    QStringList top;
    QStringList topSmall;
};

const char* densityName(MarketplaceDensity density)
{
    switch (density) {
    case MarketplaceDensity::cards:
        return "cards";
    case MarketplaceDensity::compact:
        return "compact";
    case MarketplaceDensity::table:
        return "table";
    }
    return "?";
}

class Driver {
public:
    Driver(HomeScreen* home, MarketplaceScreen* market, int quietMs)
        : _home(home)
        , _market(market)
        , _quietMs(quietMs)
    {
    }

    QWidget* shownList() const
    {
        return _market->controller()->density() == MarketplaceDensity::table
            ? _market->table()->viewport()
            : _market->listView()->viewport();
    }

    QScrollBar* shownScrollBar() const
    {
        return _market->controller()->density() == MarketplaceDensity::table
            ? _market->table()->verticalScrollBar()
            : _market->listView()->verticalScrollBar();
    }

    void visitTabs()
    {
        for (int step = 1; step <= HomeScreen::tabCount; ++step) {
            _home->selectTab(step % HomeScreen::tabCount);
            runFor(1500);
        }
    }

    void typeAndDelete(const QString& text)
    {
        QLineEdit* edit = _market->searchField()->lineEdit();
        edit->setFocus();
        for (const QChar c : text) {
            QTest::keyClick(edit, c.toLatin1());
            runFor(120);
        }
        runFor(1000);
        for (qsizetype i = 0; i < text.size(); ++i) {
            QTest::keyClick(edit, Qt::Key_Backspace);
            runFor(120);
        }
        runFor(1000);
    }

    // Down the list and part of the way back, over the rows: a user reading on goes further
    // down from one visit to the next.
    void scrollAndHover(int down, int up)
    {
        for (int step = 0; step < down + up; ++step)
            wheel(step, step < down ? -120 : 120);
        runFor(800);
    }

    // One wheel step over the shown list, the pointer moved onto a row first.
    void wheel(int step, int delta)
    {
        QWidget* viewport = shownList();
        const QPoint at(
            viewport->width() / 2, 40 + (step * 37) % std::max(1, viewport->height() - 80));
        QTest::mouseMove(viewport, at);
        QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(),
            QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
        runFor(_stepMs);
    }

    // Where every measured Refresh starts: the list at its top, then wheeled down over its rows
    // until the top row in view is past the first page, a few more and as many back; the focus
    // moved to the list (none while the window is not active). Returns the steps down.
    int prepareRefresh()
    {
        if (_home->currentTab() != 0) {
            _home->selectTab(0);
            runFor(1500);
        }
        shownScrollBar()->setValue(0);
        runFor(300);
        shownList()->setFocus(Qt::MouseFocusReason);
        int down = 0;
        while (down < 400 && topRowInView() < _pastFirstPage) {
            wheel(down, -120);
            ++down;
        }
        // Further down by the steps that come back, so that it ends past the first page.
        for (int step = 0; step < 2 * _refreshUp; ++step)
            wheel(down + step, step < _refreshUp ? -120 : 120);
        down += _refreshUp;
        runFor(800);
        return down;
    }

    int topRowInView() const
    {
        const auto* view = static_cast<const QAbstractItemView*>(shownList()->parentWidget());
        return view->indexAt(QPoint(view->viewport()->width() / 2, 1)).row();
    }

    // "row 21 on top, scroll 2520 of 4157, 40 of 6521 servers shown, pointer over the list,
    // focus nowhere".
    QString listState() const
    {
        const QScrollBar* bar = shownScrollBar();
        const MarketplaceController* controller = _market->controller();
        const QWidget* focus = QApplication::focusWidget();
        const QWidget* list = shownList()->parentWidget();
        return QStringLiteral("row %7 on top, scroll %1 of %2, %3 of %4 servers shown, pointer "
                              "%5 the list, focus %6")
            .arg(bar->value())
            .arg(bar->maximum())
            .arg(controller->visibleCount())
            .arg(controller->filteredCount())
            .arg(shownList()->underMouse() ? QStringLiteral("over") : QStringLiteral("off"))
            .arg(!focus ? QStringLiteral("nowhere")
                    : focus == list || list->isAncestorOf(focus)
                    ? QStringLiteral("in the list")
                    : QString::fromLatin1(focus->metaObject()->className()))
            .arg(topRowInView());
    }

    void setDensity(MarketplaceDensity density)
    {
        if (_market->controller()->density() == density)
            return;
        QAbstractButton* action
            = _market->headerAction(density == MarketplaceDensity::cards ? QStringLiteral("Cards")
                    : density == MarketplaceDensity::compact             ? QStringLiteral("Compact")
                                                                         : QStringLiteral("Table"));
        QTest::mouseClick(action, Qt::LeftButton);
        runFor(1500);
    }

    void switchDensities()
    {
        for (const MarketplaceDensity density :
            { MarketplaceDensity::compact, MarketplaceDensity::table, MarketplaceDensity::cards }) {
            setDensity(density);
            scrollAndHover(_down, _up);
        }
    }

    RefreshFigure refresh(PaintCensus& census)
    {
        if (_home->currentTab() != 0) {
            _home->selectTab(0);
            runFor(1500);
        }
        MarketplaceController* controller = _market->controller();
        QAbstractButton* button = _market->headerAction(QStringLiteral("Refresh"));
        census.start(shownList()->size());
        QElapsedTimer clock;
        clock.start();
        const double cpu = processCpuMs();
        QTest::mouseClick(button, Qt::LeftButton);
        // Until the list is back and nothing has painted for a while.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((!controller->isLoading() && census.msSinceLastPaint() >= _quietMs)
                || clock.elapsed() > 20000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        census.stop();
        RefreshFigure figure;
        figure.cpuMs = census.lastPaintCpu() - cpu;
        figure.ms = double(clock.elapsed() - census.msSinceLastPaint());
        figure.paints = census.paints;
        figure.fullListFrames = census.fullListFrames;
        figure.smallRects = census.smallRects;
        figure.top = census.top(6);
        figure.topSmall = census.top(3, true);
        // Out of the hovered list, as a user reaching for the button left it.
        runFor(500);
        return figure;
    }

private:
    HomeScreen* _home;
    MarketplaceScreen* _market;
    int _quietMs;
    // Wheel steps down and back up on each visit to a density, and the time between steps.
    int _down = 48;
    int _up = 8;
    int _stepMs = 60;
    // Before each measured Refresh: the top row in view past the first page, then back a little.
    int _pastFirstPage = 24;
    int _refreshUp = 4;
};

QString line(const RefreshFigure& f)
{
    return QStringLiteral(
        "CPU %1 ms, settled %2 ms, paints %3, full-list frames %4, small rects %5")
        .arg(QString::number(f.cpuMs, 'f', 1), QString::number(f.ms, 'f', 0))
        .arg(f.paints)
        .arg(f.fullListFrames)
        .arg(f.smallRects);
}

// The process's CPU time for one wake-up of a bare 16 ms timer, in microseconds.
double bareWakeMicros()
{
    QTimer timer;
    int wakes = 0;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (++wakes == 64)
            loop.quit();
    });
    timer.start(16);
    runFor(50);
    const double start = processCpuMs();
    const int from = wakes;
    loop.exec();
    return (processCpuMs() - start) * 1000 / std::max(1, wakes - from);
}

QString anchors()
{
    std::vector<double> wakes, pages;
    for (int run = 0; run < 3; ++run) {
        wakes.push_back(bareWakeMicros());
        pages.push_back(freshPageMicros());
    }
    return QStringLiteral("anchors: a bare 16 ms timer's wake-up %1 us of CPU; a fresh page %2 us")
        .arg(medianAndRange(wakes, 1), medianAndRange(pages, 2));
}

std::vector<double> field(const std::vector<RefreshFigure>& figures, double RefreshFigure::*member)
{
    std::vector<double> values;
    for (const RefreshFigure& f : figures)
        values.push_back(f.*member);
    return values;
}

std::vector<double> count(const std::vector<RefreshFigure>& figures, int RefreshFigure::*member)
{
    std::vector<double> values;
    for (const RefreshFigure& f : figures)
        values.push_back(f.*member);
    return values;
}

// In the client: the soak itself, once the Market shows its rows. Ends the application.
void soak()
{
    QTextStream out(stdout);
    const double minutes = qEnvironmentVariable("TAVRINO_SOAK_MINUTES").toDouble();
    const int refreshes = std::max(1, qEnvironmentVariableIntValue("TAVRINO_SOAK_REFRESHES"));
    const int quietMs = qEnvironmentVariableIntValue("TAVRINO_SOAK_QUIET_MS");
    HomeScreen* home = nullptr;
    MarketplaceScreen* market = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!market || market->controller()->isLoading()
        || market->controller()->allServers().empty()) {
        if (waited.elapsed() > 60000) {
            out << "The Market showed no rows within 60 s\n";
            QCoreApplication::exit(1);
            return;
        }
        runFor(100);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!home)
                home = top->findChild<HomeScreen*>();
        }
        market = home ? qobject_cast<MarketplaceScreen*>(home->page(0)) : nullptr;
    }
    out << anchors() << "\n" << Qt::flush;

    const std::vector<MarketplaceDensity> densities { MarketplaceDensity::cards,
        MarketplaceDensity::compact, MarketplaceDensity::table };
    std::map<MarketplaceDensity, std::vector<RefreshFigure>> fresh, late;
    PaintCensus census;
    Driver driver(home, market, quietMs);
    runFor(6000);
    const auto measure
        = [&](std::map<MarketplaceDensity, std::vector<RefreshFigure>>& into, const char* label) {
              for (const MarketplaceDensity density : densities) {
                  driver.setDensity(density);
                  for (int run = 0; run < refreshes; ++run) {
                      const int down = driver.prepareRefresh();
                      const QString state
                          = QStringLiteral("%1 steps down, ").arg(down) + driver.listState();
                      into[density].push_back(driver.refresh(census));
                      out << "  " << label << " " << densityName(density) << " refresh " << run + 1
                          << " from " << state << ":\n      " << line(into[density].back()) << "\n";
                      for (const QString& receiver :
                          into[density].back().top.mid(0, 4) + into[density].back().topSmall)
                          out << "      " << receiver << "\n";
                      out << Qt::flush;
                  }
              }
              driver.setDensity(MarketplaceDensity::cards);
          };
    measure(fresh, "fresh");

    QElapsedTimer soak;
    soak.start();
    int cycle = 0;
    while (soak.elapsed() < qint64(minutes * 60000)) {
        ++cycle;
        driver.visitTabs();
        driver.typeAndDelete(QStringLiteral("rtx 4090"));
        driver.switchDensities();
        const QString state = driver.listState();
        const RefreshFigure figure = driver.refresh(census);
        out << "  minute " << QString::number(soak.elapsed() / 60000.0, 'f', 1) << ", cycle "
            << cycle << ", cards refresh from " << state << ":\n      " << line(figure) << "\n";
        for (const QString& receiver : figure.top.mid(0, 3) + figure.topSmall)
            out << "      " << receiver << "\n";
        out << Qt::flush;
        runFor(5000);
    }
    measure(late, "late");
    out << "Receivers of the last late cards refresh:\n";
    for (const QString& receiver : late[MarketplaceDensity::cards].back().top
            + late[MarketplaceDensity::cards].back().topSmall)
        out << "      " << receiver << "\n";

    out << "Refresh, fresh against after " << minutes
        << " minutes, median (min-max): CPU ms; paints; full-list frames; small rects\n";
    for (const MarketplaceDensity density : densities) {
        const std::pair<const char*, std::vector<RefreshFigure>*> rows[] {
            { "fresh", &fresh[density] }, { "late ", &late[density] }
        };
        for (const auto& [label, figures] : rows) {
            const std::vector<RefreshFigure>& f = *figures;
            out << "  " << QString::fromLatin1(densityName(density)).leftJustified(8) << label
                << "  " << medianAndRange(field(f, &RefreshFigure::cpuMs), 1).leftJustified(24)
                << medianAndRange(count(f, &RefreshFigure::paints), 0).leftJustified(18)
                << medianAndRange(count(f, &RefreshFigure::fullListFrames), 0).leftJustified(16)
                << medianAndRange(count(f, &RefreshFigure::smallRects), 0) << "\n";
        }
        out << "  " << QString::fromLatin1(densityName(density)).leftJustified(8)
            << "late / fresh CPU: "
            << QString::number(median(field(late[density], &RefreshFigure::cpuMs))
                       / std::max(0.001, median(field(fresh[density], &RefreshFigure::cpuMs))),
                   'f', 2)
            << "\n";
    }
    out << anchors() << "\n" << loadAverages() << "\n" << Qt::flush;
    QCoreApplication::exit(0);
}

// In the client run, starts the soak once the event loop runs.
void startSoak()
{
    if (qEnvironmentVariableIsSet(driverVariable))
        QTimer::singleShot(0, qApp, [] { soak(); });
}
Q_COREAPP_STARTUP_FUNCTION(startSoak)

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(driverVariable))
        return runApplication(1, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption serversOption = serverCountOption();
    const QCommandLineOption minutesOption(QStringLiteral("minutes"),
        QStringLiteral("Minutes the client is used between the fresh and the late Refreshes."),
        QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption refreshesOption(QStringLiteral("refreshes"),
        QStringLiteral("Refreshes measured per density, fresh and late."), QStringLiteral("n"),
        QStringLiteral("5"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
        QStringLiteral("Milliseconds without paints that end a Refresh."), QStringLiteral("ms"),
        QStringLiteral("700"));
    parser.addOptions(
        { serviceOption, serversOption, minutesOption, refreshesOption, quietOption });
    parser.process(app);
    const int servers = parser.value(serversOption).toInt();

    // The sample orders deploy, are outbid and end on the service's timers.
    const SignedInService service(
        parser.value(serviceOption), { QStringLiteral("--servers"), QString::number(servers) });

    QTextStream out(stdout);
    out << "Soak, " << servers << " servers, " << parser.value(minutesOption) << " minutes; "
        << loadAverages() << "\n"
        << Qt::flush;
    QProcessEnvironment env = clientRunEnvironment(service.origin(), driverVariable);
    env.insert(QStringLiteral("TAVRINO_SOAK_MINUTES"), parser.value(minutesOption));
    env.insert(QStringLiteral("TAVRINO_SOAK_REFRESHES"), parser.value(refreshesOption));
    env.insert(QStringLiteral("TAVRINO_SOAK_QUIET_MS"), parser.value(quietOption));
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    endWithBenchmark(client);
    client.start(QCoreApplication::applicationFilePath(), {});
    const int limitMs = int(parser.value(minutesOption).toDouble() * 60000) + 30 * 60000;
    if (!client.waitForStarted() || !client.waitForFinished(limitMs) || client.exitCode() != 0) {
        QTextStream(stderr) << "The client run failed\n";
        return 1;
    }
    return 0;
}
