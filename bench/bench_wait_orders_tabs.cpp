// What the user waits for after a wheel step on the Orders tab, a click on a tab and a key typed
// into the Market's search, in the real client under X with real input (input_frames.h): from
// the button press or key press the client read to
// the first frame flushed after it, and to the first frame that puts more than a tenth of the
// window (the page moved or faded, not a hover), with the client's CPU (every thread) from the
// input until it settled (no frame for half a second). Same-run anchors before and after.
//
//   DISPLAY_NUMBER=32 BENCH_PROGRAM=bench_wait_orders_tabs bench/run_launch_market.sh build-rel
//       [--runs N] [--servers N] [--tabs "x,y x,y ..."] [--orders-tab x,y] [--cards x,y]
//       [--market-tab x,y] [--search x,y]
// The points are in the client's window at its first size (1280x800).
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

struct Wait {
    double firstFrame = -1;
    double bigFrame = -1;
    double cpuToSettled = 0;
    QString threads;
};

constexpr qint64 bigFramePixels = 1280 * 800 / 10;

// After an input went out at `sent`: its press as the client read it, the frames after it, and
// the CPU until no frame came for half a second.
std::optional<Wait> waitFor(TracedClient& client, double sent, const std::vector<ThreadCpu>& before,
    const char* input = "button-press")
{
    std::optional<Input> press;
    std::optional<Frame> frame;
    client.waitUntil(
        [&] {
            press = client.firstInput(input, sent);
            frame = press ? client.firstFrame(press->ms) : std::nullopt;
            return frame.has_value();
        },
        10000);
    if (!frame)
        return std::nullopt;
    client.waitUntil([&] { return monotonicMs() - client.frames().back().ms > 500; }, 10000);
    const std::vector<ThreadCpu> after = threadsCpu(client.pid());
    Wait wait;
    wait.firstFrame = frame->ms - press->ms;
    for (const Frame& later : client.frames()) {
        if (later.ms >= press->ms && later.pixels >= bigFramePixels) {
            wait.bigFrame = later.ms - press->ms;
            break;
        }
    }
    wait.cpuToSettled = cpuBetween(before, after);
    wait.threads = cpuByThread(before, after);
    return wait;
}

void report(QTextStream& out, const QString& what, const std::vector<Wait>& waits)
{
    if (waits.empty()) {
        out << what << ": no frames\n";
        return;
    }
    std::vector<double> first, big, cpu;
    for (const Wait& wait : waits) {
        first.push_back(wait.firstFrame);
        big.push_back(wait.bigFrame);
        cpu.push_back(wait.cpuToSettled);
    }
    out << what << " (" << waits.size() << "): input->first frame " << medianAndRange(first, 1)
        << " ms; input->first frame over a tenth of the window " << medianAndRange(big, 1)
        << " ms; CPU to settled " << medianAndRange(cpu, 1) << " ms\n"
        << "  CPU by thread, last: " << waits.back().threads << "\n"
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
    const QCommandLineOption runsOption = valueOption("runs", "Rounds of inputs.", "4");
    const QCommandLineOption serversOption = serverCountOption();
    const QCommandLineOption tabsOption = valueOption("tabs", "The tabs clicked in turn.",
        "171,81 282,81 382,81 492,81 621,81 748,81 855,81 949,81 1061,81 1185,81 59,81");
    const QCommandLineOption ordersOption = valueOption("orders-tab", "The Orders tab.", "282,81");
    const QCommandLineOption cardsOption
        = valueOption("cards", "A point over the order cards.", "640,520");
    const QCommandLineOption marketOption = valueOption("market-tab", "The Market tab.", "59,81");
    const QCommandLineOption searchOption
        = valueOption("search", "The Market's search field.", "640,171");
    const ClientOptions clientOptions;
    const QCommandLineOption serviceOption = devServiceOption();
    parser.addOptions({ runsOption, serversOption, tabsOption, ordersOption, cardsOption,
        marketOption, searchOption, clientOptions.client, clientOptions.shim, serviceOption });
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const QString client = clientOptions.clientPath(parser);
    const QString shim = clientOptions.shimPath(parser);

    // The order timeline runs, as for a user: the status poll sees orders change.
    const SignedInService service(
        parser.value(serviceOption), { QStringLiteral("--servers"), parser.value(serversOption) });

    QTextStream out(stdout);
    out << "Input to frame in the client under X: Orders wheel, tab clicks and search keys, "
        << parser.value(serversOption) << " servers; " << loadAverages() << "\n"
        << Qt::flush;
    out << anchorsText(measureAnchors(QCoreApplication::applicationFilePath(), shim)) << "\n"
        << Qt::flush;

    TracedClient traced;
    traced.startShown(client, shim, service.origin());
    traced.idle(8000);
    const QString window = traced.window();

    // Wheel steps over the active order cards, four down and four up each round.
    const Point orders = pointOf(parser.value(ordersOption));
    traced.click(orders.x, orders.y);
    traced.idle(3000);
    const Point cards = pointOf(parser.value(cardsOption));
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(cards.x), QString::number(cards.y) });
    traced.idle(500);
    std::vector<Wait> wheels;
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < 8; ++step) {
            const std::vector<ThreadCpu> before = threadsCpu(traced.pid());
            const double sent = monotonicMs();
            xdotool(
                { QStringLiteral("click"), step < 4 ? QStringLiteral("5") : QStringLiteral("4") });
            if (auto wait = waitFor(traced, sent, before))
                wheels.push_back(*wait);
        }
    }
    report(out, QStringLiteral("Orders wheel step"), wheels);

    std::vector<Wait> clicks;
    const QStringList tabs = parser.value(tabsOption).split(u' ', Qt::SkipEmptyParts);
    for (int run = 0; run < runs; ++run) {
        for (const QString& tab : tabs) {
            const Point at = pointOf(tab);
            xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                QString::number(at.x), QString::number(at.y) });
            traced.idle(150);
            const std::vector<ThreadCpu> before = threadsCpu(traced.pid());
            const double sent = monotonicMs();
            xdotool({ QStringLiteral("click"), QStringLiteral("1") });
            if (auto wait = waitFor(traced, sent, before))
                clicks.push_back(*wait);
        }
    }
    report(out, QStringLiteral("Tab switch, every tab"), clicks);

    // Keys typed into the Market's search: "rtx" and back out again, each key on its own.
    const Point market = pointOf(parser.value(marketOption));
    traced.click(market.x, market.y);
    traced.idle(3000);
    const Point search = pointOf(parser.value(searchOption));
    traced.click(search.x, search.y);
    traced.idle(1000);
    std::vector<Wait> keys;
    const QStringList typed { QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("x"),
        QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace") };
    for (int run = 0; run < runs; ++run) {
        for (const QString& key : typed) {
            const std::vector<ThreadCpu> before = threadsCpu(traced.pid());
            const double sent = monotonicMs();
            xdotool({ QStringLiteral("key"), key });
            if (auto wait = waitFor(traced, sent, before, "key-press"))
                keys.push_back(*wait);
        }
    }
    report(out, QStringLiteral("Market search key"), keys);

    out << anchorsText(measureAnchors(QCoreApplication::applicationFilePath(), shim))
        << " (at the end)\n"
        << Qt::flush;
    return 0;
}
