#pragma once

// Input to frame, for benchmarks that time what the user waits for in the real client.
//
// The client runs as a process of its own under X (Xvfb), against the dev service, with
//  - bench/frame_shim.c (libtavrino_frame_shim.so) preloaded: it appends to TAVRINO_FRAME_LOG
//    each key or button event the client reads from the X server ("input") and each flush
//    after image puts ("frame"), on the system's monotonic clock;
//  - TAVRINO_LAUNCH_TRACE set: the client writes its steps to stderr ("trace <name> <ms>
//    <process CPU ms> [detail]", see platform/launch_trace.h): requests handed to Qt and their
//    replies' last byte ("http-request"/"http-reply" with the path), lists painted with rows.
// Input goes in with xdotool, as from a user. CPU time of the client's threads comes from
// /proc/<pid>/task/*/schedstat (nanoseconds, every thread).
//
// A benchmark starts the dev service with a user signed in (`SignedInService`, bench_start.h),
// measures `Anchors`, starts a `TracedClient` and clicks; it reads the times with
// `firstTrace`, `firstInput` and `firstFrame`. Run it in a session of its own:
//   DISPLAY_NUMBER=31 BENCH_PROGRAM=bench_wait bench/run_launch_market.sh build-rel [options]
// (a free display number per concurrent run).

#include <QByteArray>
#include <QCommandLineOption>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QCommandLineParser;

namespace input_frames {

double monotonicMs();

// A point in the client's window, read from "x,y".
struct Point {
    int x = 0;
    int y = 0;
};
Point pointOf(const QString& text);

// "--client PATH" and "--shim PATH": the client and the frame shim, by default those built beside
// the benchmark.
struct ClientOptions {
    ClientOptions();
    QCommandLineOption client;
    QCommandLineOption shim;
    QString clientPath(const QCommandLineParser& parser) const;
    QString shimPath(const QCommandLineParser& parser) const;
};

// One line the client wrote with its trace on.
struct Trace {
    QByteArray name;
    double ms = 0;
    double cpuMs = 0; // the client's process CPU time then
    QByteArray detail;
};

struct Input {
    double ms = 0;
    QByteArray what; // "button-press", "key-release", ...
};

struct Frame {
    double ms = 0;
    int puts = 0;
    qint64 pixels = 0;
};

// CPU time of one thread of the client so far.
struct ThreadCpu {
    qint64 tid = 0;
    QString name;
    double ms = 0;
};

// Every thread of `pid` with its CPU time so far; threads that ended are not counted.
std::vector<ThreadCpu> threadsCpu(qint64 pid);
// The CPU the threads spent between the two readings: a thread that ended in between counts
// nothing (a pool's idle threads end after a while), one that started counts all of its time.
double cpuBetween(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after);
// "name ms, name ms, ..." of the CPU each thread spent between the two readings, largest first,
// threads under 0.05 ms left out.
QString cpuByThread(const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after);

// Runs xdotool with `arguments` and waits for it.
void xdotool(const QStringList& arguments);

// The client process, its trace and its frame log.
class TracedClient {
public:
    TracedClient() = default;
    ~TracedClient();
    TracedClient(const TracedClient&) = delete;
    TracedClient& operator=(const TracedClient&) = delete;

    // Starts `program` with the shim preloaded, the trace on, and `origin` as its service.
    void start(const QString& program, const QString& shim, const QString& origin,
        const QStringList& arguments = {});
    // Starts the client as above and reads until its first frame (at most 30 s).
    void startShown(const QString& program, const QString& shim, const QString& origin);
    qint64 pid() const { return _process.processId(); }
    // Reads what the client wrote so far.
    void read();
    // Reads until `done` holds or `timeoutMs` passed; answers whether it held.
    bool waitUntil(const std::function<bool()>& done, double timeoutMs);
    // Reads for `ms` (the client settles meanwhile).
    void idle(double ms);
    // The client's top-level window, waiting for it to be mapped (xdotool's id).
    QString window();
    // Clicks at (x, y) in the client's window, the pointer moved there first; answers the
    // monotonic time just before the click went out.
    double click(int x, int y);
    double key(const QString& keys);

    const std::vector<Trace>& traces() const { return _traces; }
    const std::vector<Input>& inputs() const { return _inputs; }
    const std::vector<Frame>& frames() const { return _frames; }

    // The first of each after `ms` (and, for a trace, of `name` with `detail` when given).
    std::optional<Trace> firstTrace(
        const QByteArray& name, double ms, const QByteArray& detail = {}) const;
    std::optional<Input> firstInput(const QByteArray& what, double ms) const;
    std::optional<Frame> firstFrame(double ms) const;
    // Traces named `name` between the two times.
    std::vector<Trace> tracesBetween(const QByteArray& name, double from, double to) const;

private:
    QProcess _process;
    QString _logPath;
    qint64 _logRead = 0;
    QByteArray _pendingErr, _pendingLog;
    QString _window;
    std::vector<Trace> _traces;
    std::vector<Input> _inputs;
    std::vector<Frame> _frames;
};

// Same-run anchors to read each figure beside: the host's speed at that moment.
struct Anchors {
    double bareInputToFrameMs = 0; // a bare Qt window: button press read to the frame flushed
    double timerTickCpuUs = 0; // one tick of a 16 ms timer in a Qt event loop, CPU
    double freshPageUs = 0; // one fresh page's first write
};

// Measures the anchors: `self` is a program that runs `runBareWindow` when given
// "--bare-window" as its first argument.
Anchors measureAnchors(const QString& self, const QString& shim, int clicks = 15);
QString anchorsText(const Anchors& anchors);

// A window that paints a new colour on each button press; its process ends on a key press.
int runBareWindow(int argc, char* argv[]);

} // namespace input_frames
