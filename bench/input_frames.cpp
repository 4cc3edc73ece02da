/*
 * Starts a client under X with the frame shim preloaded, drives it through xdotool and turns what
 * it logs into times of inputs and frames. The shim appends lines to a log file; read() parses
 * them into _inputs and _frames, and the client's stderr into _traces. Only waitUntil() calls
 * read(), so the first...() finders see no more than the last wait or idle() collected. Log times
 * and monotonicMs() come from the same system clock and can be subtracted directly. Thread CPU
 * comes from two /proc snapshots taken by the caller, and measureAnchors() runs the same path on a
 * bare Qt window for comparison.
 */
#include "input_frames.h"

#include "bench_start.h"
#include "bench_timing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <map>

namespace input_frames {

namespace {

    // Ends the whole benchmark with status 1, so callers need no error path after it.
    [[noreturn]] void fail(const QString& message)
    {
        QTextStream(stderr) << message << "\n";
        std::exit(1);
    }

    // Splits at every single space, so two in a row would give an empty field and upset the field
    // counts that read() checks.
    QList<QByteArray> fieldsOf(const QByteArray& line) { return line.trimmed().split(' '); }

} // namespace

// Must stay on CLOCK_MONOTONIC, as in the shim: 12 s and 345600000 ns give 12345.6.
double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A part that is absent or not a number becomes 0: "171,81" gives 171 and 81, "171" gives 171 and
// 0.
Point pointOf(const QString& text)
{
    const QStringList parts = text.split(u',');
    return { parts.value(0).toInt(), parts.value(1).toInt() };
}

ClientOptions::ClientOptions()
    : client(valueOption("client", "The client.", ""))
    , shim(valueOption("shim", "The frame shim.", ""))
{
}

// Without the option, takes the client from the directory above the benchmark's own: a benchmark
// in build/bench finds build/tavrino.
QString ClientOptions::clientPath(const QCommandLineParser& parser) const
{
    return parser.isSet(client) ? parser.value(client)
                                : QFileInfo(QCoreApplication::applicationDirPath()).absolutePath()
            + QStringLiteral("/tavrino");
}

QString ClientOptions::shimPath(const QCommandLineParser& parser) const
{
    return parser.isSet(shim)
        ? parser.value(shim)
        : QCoreApplication::applicationDirPath() + QStringLiteral("/libtavrino_frame_shim.so");
}

std::vector<ThreadCpu> threadsCpu(qint64 pid)
{
    std::vector<ThreadCpu> threads;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(taskDir + u'/' + tid + QStringLiteral("/schedstat"));
        QFile comm(taskDir + u'/' + tid + QStringLiteral("/comm"));
        // A thread can end between the listing and this open; it is left out.
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        ThreadCpu thread;
        thread.tid = tid.toLongLong();
        // The first field: nanoseconds on a CPU.
        thread.ms = schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
        if (comm.open(QIODevice::ReadOnly))
            thread.name = QString::fromUtf8(comm.readAll().trimmed());
        threads.push_back(thread);
    }
    return threads;
}

// Matches threads by id. One that started after `before` counts from 0, and one gone by `after`
// adds nothing: thread 10 going from 5.0 to 7.5 ms and a new thread 11 at 1.0 ms give 3.5 ms.
double cpuBetween(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after)
{
    std::map<qint64, double> start;
    for (const ThreadCpu& thread : before)
        start[thread.tid] = thread.ms;
    double total = 0;
    for (const ThreadCpu& thread : after)
        total += thread.ms - (start.count(thread.tid) ? start[thread.tid] : 0);
    return total;
}

QString cpuByThread(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after)
{
    std::map<qint64, double> start;
    for (const ThreadCpu& thread : before)
        start[thread.tid] = thread.ms;
    // Threads of one name together (Qt's pools start several of the same).
    std::map<QString, double> byName;
    for (const ThreadCpu& thread : after)
        byName[thread.name] += thread.ms - (start.count(thread.tid) ? start[thread.tid] : 0);
    std::vector<std::pair<double, QString>> spent;
    for (const auto& [name, ms] : byName) {
        // Less than this would print as 0.0 at one decimal.
        if (ms >= 0.05)
            spent.emplace_back(ms, name);
    }
    // Sorting through reverse iterators puts the largest time first.
    std::sort(spent.rbegin(), spent.rend());
    QStringList parts;
    for (const auto& [ms, name] : spent)
        parts << name + u' ' + QString::number(ms, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

// Blocks until xdotool exits; a timeout of 10 s or a non-zero exit code ends the benchmark.
void xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        fail(QStringLiteral("xdotool %1 failed: %2")
                 .arg(arguments.join(u' '), QString::fromUtf8(tool.readAllStandardError())));
}

TracedClient::~TracedClient()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished();
    }
    // Only after the client has ended, since until then it may still write to the log.
    QFile::remove(_logPath);
}

void TracedClient::start(const QString& program, const QString& shim, const QString& origin,
    const QStringList& arguments)
{
    static int started = 0;
    // The counter keeps logs apart when one benchmark starts several clients, as with the bare
    // window of measureAnchors() and the real client.
    _logPath = QDir::temp().filePath(
        QStringLiteral("frames-%1-%2.log").arg(QCoreApplication::applicationPid()).arg(++started));
    // The shim opens the log for appending, so lines left under the same name would be read as
    // this client's.
    QFile::remove(_logPath);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), shim);
    env.insert(QStringLiteral("TAVRINO_FRAME_LOG"), _logPath);
    env.insert(QStringLiteral("TAVRINO_LAUNCH_TRACE"), QStringLiteral("1"));
    if (!origin.isEmpty())
        env.insert(QStringLiteral("TAVRINO_SERVICE_ORIGIN"), origin);
    _process.setProcessEnvironment(env);
    _process.setStandardOutputFile(QProcess::nullDevice());
    // waitUntil() sleeps in waitForReadyRead(), which watches the current read channel; with this,
    // a line on stderr wakes it.
    _process.setReadChannel(QProcess::StandardError);
    _process.start(program, arguments);
    if (!_process.waitForStarted())
        fail(QStringLiteral("Cannot start ") + program);
}

// Returns at the first frame, after 30 s or when the client exits, whichever comes first; it does
// not tell the caller which.
void TracedClient::startShown(const QString& program, const QString& shim, const QString& origin)
{
    start(program, shim, origin);
    waitUntil([this] { return !_frames.empty(); }, 30000);
}

// Takes in what arrived since the last call. Either source can stop in the middle of a line, so
// the rest after the last newline stays in its pending buffer until a later call completes it.
void TracedClient::read()
{
    _pendingErr += _process.readAllStandardError();
    qsizetype end;
    while ((end = _pendingErr.indexOf('\n')) >= 0) {
        const QList<QByteArray> fields = fieldsOf(_pendingErr.left(end));
        _pendingErr.remove(0, end + 1);
        // Other stderr output is dropped here. The fifth field is optional and stays empty when
        // absent.
        if (fields.size() < 4 || fields[0] != "trace")
            continue;
        _traces.push_back(
            { fields[1], fields[2].toDouble(), fields[3].toDouble(), fields.value(4) });
    }
    QFile log(_logPath);
    // The shim creates the log with its first line, so early calls find no file and simply try
    // again next time.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(_logRead))
        return;
    const QByteArray read = log.readAll();
    _logRead += read.size();
    _pendingLog += read;
    while ((end = _pendingLog.indexOf('\n')) >= 0) {
        const QList<QByteArray> fields = fieldsOf(_pendingLog.left(end));
        _pendingLog.remove(0, end + 1);
        // "input 1234.567 button-press" has three fields; "frame 1240.100 2 1024000" has four:
        // time, puts since the last flush and their pixels.
        if (fields.size() == 3 && fields[0] == "input")
            _inputs.push_back({ fields[1].toDouble(), fields[2] });
        else if (fields.size() == 4 && fields[0] == "frame")
            _frames.push_back({ fields[1].toDouble(), fields[2].toInt(), fields[3].toLongLong() });
    }
}

// Reads before it asks `done`, and asks `done` before it checks the deadline, so even a zero
// timeout gets one look at fresh data, and output left by a client that has exited is still seen.
bool TracedClient::waitUntil(const std::function<bool()>& done, double timeoutMs)
{
    const double until = monotonicMs() + timeoutMs;
    while (true) {
        read();
        if (done())
            return true;
        if (monotonicMs() >= until || _process.state() != QProcess::Running)
            return false;
        // Growth of the log file wakes nothing, hence the short 5 ms poll. It does not blur the
        // results, as times come from the stamps in the log. Without an event loop, this call is
        // also how QProcess notices that the client ended.
        _process.waitForReadyRead(5);
    }
}

// Keeps reading the client's output meanwhile, and returns early if the client exits.
void TracedClient::idle(double ms)
{
    waitUntil([] { return false; }, ms);
}

// Searches up to 200 times with 50 ms between, so at least 10 s of pauses before it gives up; the
// id found is kept for later calls.
QString TracedClient::window()
{
    if (!_window.isEmpty())
        return _window;
    // The largest of the process's mapped windows: a few small ones come and go at start-up.
    for (int attempt = 0; attempt < 200 && _window.isEmpty(); ++attempt) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(pid()) });
        search.waitForFinished(5000);
        qint64 largest = 0;
        const QStringList ids
            = QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            QProcess geometry;
            geometry.start(QStringLiteral("xdotool"),
                { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed() });
            geometry.waitForFinished(5000);
            qint64 width = 0, height = 0;
            for (const QByteArray& line : geometry.readAllStandardOutput().split('\n')) {
                if (line.startsWith("WIDTH="))
                    width = line.mid(6).toLongLong();
                else if (line.startsWith("HEIGHT="))
                    height = line.mid(7).toLongLong();
            }
            // A failed geometry query leaves 0 by 0, which is never larger than the initial 0 and
            // so is never chosen.
            if (width * height > largest) {
                largest = width * height;
                _window = id.trimmed();
            }
        }
        if (_window.isEmpty())
            idle(50);
    }
    if (_window.isEmpty())
        fail(QStringLiteral("The client showed no window"));
    return _window;
}

// Answers the time just before xdotool starts, which is earlier than the press itself. Use it to
// find the press with firstInput(), and measure from the press's own time.
double TracedClient::click(int x, int y)
{
    const QString id = window();
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(x),
        QString::number(y) });
    // The move settles (hover paints) before the click is timed.
    idle(150);
    const double at = monotonicMs();
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    return at;
}

double TracedClient::key(const QString& keys)
{
    // Fetched before the clock is read, because a first window() call may search for seconds.
    const QString id = window();
    const double at = monotonicMs();
    xdotool({ QStringLiteral("key"), QStringLiteral("--window"), id, keys });
    return at;
}

// An empty `detail` matches any; a trace at exactly `ms` counts.
std::optional<Trace> TracedClient::firstTrace(
    const QByteArray& name, double ms, const QByteArray& detail) const
{
    for (const Trace& trace : _traces) {
        if (trace.ms >= ms && trace.name == name && (detail.isEmpty() || trace.detail == detail))
            return trace;
    }
    return std::nullopt;
}

std::optional<Input> TracedClient::firstInput(const QByteArray& what, double ms) const
{
    for (const Input& input : _inputs) {
        if (input.ms >= ms && input.what == what)
            return input;
    }
    return std::nullopt;
}

// The shim stamps frames while holding its lock, so log order is time order and the first match is
// the earliest.
std::optional<Frame> TracedClient::firstFrame(double ms) const
{
    for (const Frame& frame : _frames) {
        if (frame.ms >= ms)
            return frame;
    }
    return std::nullopt;
}

// Takes `from` in and leaves `to` out, so adjoining spans do not count a trace twice.
std::vector<Trace> TracedClient::tracesBetween(const QByteArray& name, double from, double to) const
{
    std::vector<Trace> found;
    for (const Trace& trace : _traces) {
        if (trace.ms >= from && trace.ms < to && trace.name == name)
            found.push_back(trace);
    }
    return found;
}

// Runs `self` again with --bare-window, so the program's main must pass that argument on to
// runBareWindow(). It also needs a QCoreApplication for the timer's event loop.
Anchors measureAnchors(const QString& self, const QString& shim, int clicks)
{
    Anchors anchors;
    {
        // The scope ends this client before the timer is measured, so the two do not run together.
        TracedClient bare;
        bare.start(self, shim, {}, { QStringLiteral("--bare-window") });
        bare.window();
        bare.idle(500);
        std::vector<double> delays;
        for (int n = 0; n < clicks; ++n) {
            const double at = bare.click(100, 100);
            std::optional<Input> press;
            std::optional<Frame> frame;
            bare.waitUntil(
                [&] {
                    // Searching from `at` keeps out presses of earlier clicks, and searching
                    // frames from the press keeps out hover paints before it. A click with no
                    // frame within 2 s adds no sample.
                    press = bare.firstInput("button-press", at);
                    frame = press ? bare.firstFrame(press->ms) : std::nullopt;
                    return frame.has_value();
                },
                2000);
            if (frame)
                delays.push_back(frame->ms - press->ms);
        }
        anchors.bareInputToFrameMs = median(delays);
    }
    {
        // CPU per tick of a 16 ms timer over two seconds, on this thread.
        QTimer timer;
        timer.setInterval(16);
        timer.setTimerType(Qt::PreciseTimer);
        int ticks = 0;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        const double start = threadCpuMs();
        timer.start();
        loop.exec();
        // About 125 ticks fit in 2000 ms, so 2.5 ms of CPU would be 20 us a tick. The lower bound
        // of 1 avoids dividing by zero.
        anchors.timerTickCpuUs = (threadCpuMs() - start) * 1000 / std::max(1, ticks);
    }
    std::vector<double> pages;
    for (int n = 0; n < 5; ++n)
        pages.push_back(freshPageMicros());
    anchors.freshPageUs = median(pages);
    return anchors;
}

QString anchorsText(const Anchors& anchors)
{
    return QStringLiteral(
        "anchors: bare Qt window input->frame %1 ms, 16 ms timer tick %2 us CPU, fresh page %3 us")
        .arg(QString::number(anchors.bareInputToFrameMs, 'f', 2),
            QString::number(anchors.timerTickCpuUs, 'f', 1),
            QString::number(anchors.freshPageUs, 'f', 2));
}

namespace {

    // Each press changes the colour and repaints the whole window, green at 0 presses, blue at 1,
    // green at 2, so a click leads to one plain frame. Any key quits.
    class BareWindow final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(rect(), _presses % 2 ? Qt::darkBlue : Qt::darkGreen);
        }
        void mousePressEvent(QMouseEvent*) override
        {
            ++_presses;
            update();
        }
        void keyPressEvent(QKeyEvent*) override { QCoreApplication::quit(); }

    private:
        int _presses = 0;
    };

} // namespace

// Makes its own QApplication, so call it before main creates an application object.
int runBareWindow(int argc, char* argv[])
{
    QApplication app(argc, argv);
    BareWindow window;
    // Must contain the point 100,100 that measureAnchors() clicks.
    window.setGeometry(0, 0, 400, 300);
    window.show();
    return app.exec();
}

} // namespace input_frames
