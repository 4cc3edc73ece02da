// What the user waits for after a click, in the real client under X with real input
// (input_frames.h): the wallet's History with 50,000 rows (or --rows) and a message thread of
// 10,000 messages (or --messages), each from the click to the request handed to Qt, from the
// reply's last byte to the first frame flushed with rows, and from the click to that frame, with
// the client's CPU (every thread) from the click until it settled; and the open thread's 15 s
// poll, its process CPU with the idle rate taken out. The first opening is given apart from the
// later ones. Same-run anchors beside the figures.
//
//   DISPLAY_NUMBER=31 BENCH_PROGRAM=bench_wait bench/run_launch_market.sh build-rel
//       [--only history|thread|poll] [--runs N] [--polls N] [--rows N] [--messages N]
// The points clicked are in the client's window at its first size (1280x800); --wallet-tab,
// --history, --back, --settings-tab, --messages-item and --conversation move them ("x,y").
#include "bench_start.h"
#include "bench_timing.h"
#include "input_frames.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>
#include <vector>

using namespace input_frames;

namespace {

QString ms(double value, int decimals = 1) { return QString::number(value, 'f', decimals); }

// One opening of a page from a click: the times of its steps.
struct Opening {
    double clickToRequest = 0;
    double replyToRows = 0;
    double clickToRows = 0;
    double cpuToSettled = 0;
    QString threads;
    // When another request must come first (the thread's mark-read): the click to it going to
    // Qt, its round trip, and its reply to the awaited request going to Qt.
    std::optional<double> clickToFirst, firstRoundTrip, firstReplyToRequest;
};

// Clicks `at` and waits for the request to `path`, its reply and the first frame after the
// list `painted` rows; the CPU is read once the client has been quiet for a while.
// `first`, when set, is the path of a request that goes out before the one to `path`.
std::optional<Opening> open(TracedClient& client, Point at, const QByteArray& path,
    const QByteArray& painted, QTextStream& out, const QByteArray& first = {})
{
    const std::vector<ThreadCpu> before = threadsCpu(client.pid());
    const double clicked = client.click(at.x, at.y);
    std::optional<Input> press;
    std::optional<Trace> request, reply, rows;
    std::optional<Frame> frame;
    const bool shown = client.waitUntil(
        [&] {
            press = client.firstInput("button-press", clicked);
            request = press ? client.firstTrace("http-request", press->ms, path) : std::nullopt;
            reply = request ? client.firstTrace("http-reply", request->ms, path) : std::nullopt;
            rows = reply ? client.firstTrace(painted, reply->ms) : std::nullopt;
            frame = rows ? client.firstFrame(rows->ms) : std::nullopt;
            return frame.has_value();
        },
        30000);
    if (!shown) {
        out << "  no rows after the click (press " << press.has_value() << ", request "
            << request.has_value() << ", reply " << reply.has_value() << ", painted "
            << rows.has_value() << ")\n"
            << Qt::flush;
        return std::nullopt;
    }
    // Settled: no frame for half a second.
    client.waitUntil(
        [&] { return input_frames::monotonicMs() - client.frames().back().ms > 500; }, 10000);
    const std::vector<ThreadCpu> after = threadsCpu(client.pid());
    Opening opening { request->ms - press->ms, frame->ms - reply->ms, frame->ms - press->ms,
        cpuBetween(before, after), cpuByThread(before, after), {}, {}, {} };
    const std::optional<Trace> firstRequest
        = first.isEmpty() ? std::nullopt : client.firstTrace("http-request", press->ms, first);
    const std::optional<Trace> firstReply
        = firstRequest ? client.firstTrace("http-reply", firstRequest->ms, first) : std::nullopt;
    if (firstReply && firstReply->ms <= request->ms) {
        opening.clickToFirst = firstRequest->ms - press->ms;
        opening.firstRoundTrip = firstReply->ms - firstRequest->ms;
        opening.firstReplyToRequest = request->ms - firstReply->ms;
    }
    return opening;
}

void report(QTextStream& out, const QString& what, const std::vector<Opening>& openings)
{
    if (openings.empty())
        return;
    const auto print = [&](const QString& label, auto first, auto last) {
        std::vector<double> request, rows, total, cpu, toFirst, roundTrip, firstToRequest;
        for (auto it = first; it != last; ++it) {
            request.push_back(it->clickToRequest);
            rows.push_back(it->replyToRows);
            total.push_back(it->clickToRows);
            cpu.push_back(it->cpuToSettled);
            if (it->clickToFirst) {
                toFirst.push_back(*it->clickToFirst);
                roundTrip.push_back(*it->firstRoundTrip);
                firstToRequest.push_back(*it->firstReplyToRequest);
            }
        }
        out << "  " << label << " (" << request.size() << "): click->request "
            << medianAndRange(request, 1) << " ms; reply's last byte->first rows frame "
            << medianAndRange(rows, 1) << " ms; click->first rows frame "
            << medianAndRange(total, 1) << " ms; CPU to settled " << medianAndRange(cpu, 1)
            << " ms\n";
        if (!toFirst.empty())
            out << "    of click->request: click->mark-read request " << medianAndRange(toFirst, 1)
                << " ms, its round trip " << medianAndRange(roundTrip, 1)
                << " ms, its reply->request " << medianAndRange(firstToRequest, 1) << " ms\n";
    };
    out << what << "\n";
    print(QStringLiteral("first opening"), openings.begin(), openings.begin() + 1);
    if (openings.size() > 1)
        print(QStringLiteral("later openings"), openings.begin() + 1, openings.end());
    out << "  CPU by thread, last opening: " << openings.back().threads << "\n"
        << "  " << loadAverages() << "\n"
        << Qt::flush;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return runBareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption onlyOption
        = valueOption("only", "history, thread, poll, or hold (the client stays open).", "");
    const QCommandLineOption runsOption = valueOption("runs", "Openings of each page.", "6");
    const QCommandLineOption pollsOption = valueOption("polls", "Thread polls timed.", "4");
    const QCommandLineOption rowsOption = valueOption("rows", "History rows.", "50000");
    const QCommandLineOption messagesOption = valueOption("messages", "Thread messages.", "10000");
    const QCommandLineOption serversOption = serverCountOption("200");
    const QCommandLineOption walletOption = valueOption("wallet-tab", "The Wallet tab.", "380,82");
    const QCommandLineOption historyOption
        = valueOption("history", "The History button.", "1156,141");
    const QCommandLineOption backOption
        = valueOption("back", "A pushed page's back button.", "35,31");
    const QCommandLineOption settingsOption
        = valueOption("settings-tab", "The Settings tab.", "1183,82");
    const QCommandLineOption messagesOption2
        = valueOption("messages-item", "Settings' Messages, scrolled to the end.", "745,396");
    const QCommandLineOption conversationOption
        = valueOption("conversation", "The first conversation.", "408,94");
    const ClientOptions clientOptions;
    const QCommandLineOption serviceOption = devServiceOption();
    parser.addOptions({ onlyOption, runsOption, pollsOption, rowsOption, messagesOption,
        serversOption, walletOption, historyOption, backOption, settingsOption, messagesOption2,
        conversationOption, clientOptions.client, clientOptions.shim, serviceOption });
    parser.addHelpOption();
    parser.process(app);
    const QString only = parser.value(onlyOption);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const QString client = clientOptions.clientPath(parser);
    const QString shim = clientOptions.shimPath(parser);

    const QString rows = parser.value(rowsOption);
    const SignedInService service(parser.value(serviceOption),
        { QStringLiteral("--servers"), parser.value(serversOption),
            QStringLiteral("--transactions"), rows, QStringLiteral("--transactions-page"), rows,
            QStringLiteral("--thread-messages"), parser.value(messagesOption),
            QStringLiteral("--no-order-events") });
    const QString& origin = service.origin();

    QTextStream out(stdout);
    out << "Click to rows in the client under X: History " << rows << " rows, thread "
        << parser.value(messagesOption) << " messages; " << loadAverages() << "\n"
        << Qt::flush;
    const Anchors before = measureAnchors(QCoreApplication::applicationFilePath(), shim);
    out << anchorsText(before) << "\n" << Qt::flush;

    TracedClient traced;
    traced.startShown(client, shim, origin);
    traced.idle(3000);
    traced.window();
    const Point back = pointOf(parser.value(backOption));
    // For finding the points to click: the client stays open, its window id printed.
    if (only == u"hold") {
        out << "holding window " << traced.window() << "\n" << Qt::flush;
        traced.idle(300000);
        return 0;
    }

    if (only.isEmpty() || only == u"history") {
        const Point wallet = pointOf(parser.value(walletOption));
        traced.click(wallet.x, wallet.y);
        traced.idle(2000);
        std::vector<Opening> openings;
        for (int run = 0; run < runs; ++run) {
            const Point history = pointOf(parser.value(historyOption));
            if (auto opened
                = open(traced, history, "/webapi/transactions", "transactions-rows-painted", out))
                openings.push_back(*opened);
            traced.click(back.x, back.y);
            traced.idle(1500);
        }
        report(out, QStringLiteral("History, ") + rows + QStringLiteral(" rows:"), openings);
    }

    const Point conversation = pointOf(parser.value(conversationOption));
    // The inbox: Settings, scrolled to its end, then Messages.
    const auto openInbox = [&] {
        const Point settings = pointOf(parser.value(settingsOption));
        traced.click(settings.x, settings.y);
        traced.idle(1500);
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), traced.window(),
            QStringLiteral("640"), QStringLiteral("500"), QStringLiteral("click"),
            QStringLiteral("--repeat"), QStringLiteral("30"), QStringLiteral("--delay"),
            QStringLiteral("20"), QStringLiteral("5") });
        traced.idle(1500);
        const Point item = pointOf(parser.value(messagesOption2));
        traced.click(item.x, item.y);
        traced.idle(2000);
    };
    if (only.isEmpty() || only == u"thread") {
        openInbox();
        std::vector<Opening> openings;
        for (int run = 0; run < runs; ++run) {
            if (auto opened = open(traced, conversation, "/webapi/messages/thread",
                    "thread-rows-painted", out, "/webapi/messages/read"))
                openings.push_back(*opened);
            traced.click(back.x, back.y);
            traced.idle(1500);
        }
        report(out,
            QStringLiteral("Thread, ") + parser.value(messagesOption)
                + QStringLiteral(" messages:"),
            openings);
    }

    if (only.isEmpty() || only == u"poll") {
        // The thread open, its polls 15 s apart: the CPU from a second before each poll's request
        // to four seconds after it, less the idle rate read between polls (from 6 s after one
        // to 13 s). A poll asks for the thread and its templates; a window with another request
        // is left out.
        if (only == u"poll")
            openInbox();
        open(traced, conversation, "/webapi/messages/thread", "thread-rows-painted", out);
        const QByteArray path = "/webapi/messages/thread";
        std::optional<Trace> last = traced.firstTrace("http-request", 0, path);
        for (const Trace& trace : traced.traces()) {
            if (trace.name == "http-request" && trace.detail == path)
                last = trace;
        }
        std::vector<double> polls, idleRates;
        QString threads;
        const int count = std::max(1, parser.value(pollsOption).toInt());
        for (int n = 0; n < count && last; ++n) {
            traced.waitUntil([&] { return monotonicMs() > last->ms + 6000; }, 20000);
            const std::vector<ThreadCpu> quietFrom = threadsCpu(traced.pid());
            const double quietStart = monotonicMs();
            traced.waitUntil([&] { return monotonicMs() > last->ms + 13000; }, 20000);
            const std::vector<ThreadCpu> start = threadsCpu(traced.pid());
            const double startMs = monotonicMs();
            const double idleRate = cpuBetween(quietFrom, start) / (startMs - quietStart);
            std::optional<Trace> next;
            traced.waitUntil(
                [&] {
                    next = traced.firstTrace("http-request", last->ms + 1, path);
                    return next.has_value();
                },
                10000);
            if (!next)
                break;
            if (next->ms < startMs) {
                out << "  poll " << n + 1 << " came before its window; left out\n";
                last = next;
                continue;
            }
            traced.waitUntil([&] { return monotonicMs() > next->ms + 4000; }, 10000);
            const std::vector<ThreadCpu> end = threadsCpu(traced.pid());
            const double spent = cpuBetween(start, end) - idleRate * (monotonicMs() - startMs);
            std::vector<Trace> others;
            for (const Trace& trace :
                traced.tracesBetween("http-request", quietStart, monotonicMs())) {
                if (!trace.detail.startsWith("/webapi/messages/") || trace.ms < startMs)
                    others.push_back(trace);
            }
            if (!others.empty()) {
                QStringList paths;
                for (const Trace& other : others)
                    paths << QString::fromUtf8(other.detail);
                out << "  poll " << n + 1 << " shared its window with other requests ("
                    << paths.join(QStringLiteral(", ")) << "); left out (" << ms(spent) << " ms)\n";
            } else {
                int frames = 0;
                qint64 pixels = 0;
                for (const Frame& frame : traced.frames()) {
                    if (frame.ms >= startMs) {
                        ++frames;
                        pixels += frame.pixels;
                    }
                }
                out << "  poll " << n + 1 << ": " << ms(spent) << " ms, " << frames << " frames of "
                    << pixels << " pixels in all\n";
                polls.push_back(spent);
                idleRates.push_back(idleRate * 1000);
                threads = cpuByThread(start, end);
            }
            last = next;
        }
        if (!polls.empty()) {
            out << "Thread poll, " << parser.value(messagesOption) << " messages, unchanged ("
                << polls.size() << " polls): process CPU " << medianAndRange(polls, 1)
                << " ms; idle between polls " << medianAndRange(idleRates, 2) << " ms/s\n"
                << "  CPU by thread, last poll: " << threads << "\n"
                << "  " << loadAverages() << "\n"
                << Qt::flush;
        }
    }

    const Anchors after = measureAnchors(QCoreApplication::applicationFilePath(), shim);
    out << anchorsText(after) << " (at the end)\n" << Qt::flush;
    return 0;
}
