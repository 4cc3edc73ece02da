// The Earnings tab's two costs: summing a large revenue list in integer units, and a load of 500
// servers against the fake service answering each call after 20 ms: how many per-server requests
// are outstanding at once, and how long after the last reply the page draws its cards. The sum is
// timed in thread CPU time; the load in wall time. Runs under offscreen unless a display is set.
// The client fills its font and icon caches once the shell is shown, before a tab can open; the
// first load does the same unless the argument "nowarmup" is given.
#include "bench_timing.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/earnings_controller.h"
#include "presentation/kit/paint_warmup.h"
#include "presentation/pages/earnings_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/earnings_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

QList<RevenuePeriod> revenueRows(int count)
{
    static const char* const currencies[]
        = { "MEXAL-Blockchain", "bitcoin", "USD-Blockchain", "MEXAL-Blockchain" };
    QList<RevenuePeriod> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(RevenuePeriod { QString::fromLatin1(currencies[i % 4]), 0.00001 * (i % 997 + 1),
            i % 5 == 0 ? 0.5 : 0 });
    return rows;
}

// Requests between entering the shared client and their reply, and the time of the last reply.
struct InFlight {
    int now = 0;
    int most = 0;
    QElapsedTimer clock;
    qint64 lastReplyNs = 0;
};

QCoro::Task<HttpResponse> passReply(HttpResponse response) { co_return response; }

QCoro::Task<HttpResponse> countReply(std::shared_ptr<InFlight> counter, HttpResponse response)
{
    --counter->now;
    counter->lastReplyNs = counter->clock.nsecsElapsed();
    co_return response;
}

QCoro::Task<HttpError> countError(std::shared_ptr<InFlight> counter, HttpError error)
{
    --counter->now;
    counter->lastReplyNs = counter->clock.nsecsElapsed();
    co_return error;
}

// Notes the first paint of a server card.
class FirstCardPaint : public QObject {
public:
    qint64 paintedNs = -1;
    std::shared_ptr<InFlight> counter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (paintedNs < 0 && event->type() == QEvent::Paint
            && qobject_cast<earnings_page::EarningServerCard*>(watched))
            paintedNs = counter->clock.nsecsElapsed();
        return false;
    }
};

struct LoadFigures {
    int most = 0;
    double loadMs = 0;
    double drawMs = 0;
};

LoadFigures loadOnce(int servers)
{
    EarningsEnv env;
    env.serveServerCount(servers);
    env.fake.on("POST", EarningsEnv::byServerPath)
        .reply(200,
            EarningsEnv::revenue("[{'currency':'MEXAL-Blockchain','payment_amount':1.5,"
                                 "'reward_amount':0.25},{'currency':'bitcoin',"
                                 "'payment_amount':0.0001}]"))
        .delay(20ms);
    auto counter = std::make_shared<InFlight>();
    counter->clock.start();
    HttpInterceptor count;
    count.name = QStringLiteral("bench-count");
    count.onEnter = [counter](HttpRequestOptions& options) {
        if (options.path.endsWith(u"/revenue_by_server")) {
            ++counter->now;
            counter->most = std::max(counter->most, counter->now);
        }
    };
    count.onResponse = [counter](HttpResponse response) {
        const bool perServer = response.requestOptions.path.endsWith(u"/revenue_by_server");
        if (!perServer)
            return passReply(std::move(response));
        return countReply(counter, std::move(response));
    };
    count.onError = [counter](HttpError error) {
        if (!error.requestOptions().path.endsWith(u"/revenue_by_server"))
            ++counter->now;
        return countError(counter, std::move(error));
    };
    env.dio->dio().addInterceptor(count);

    FirstCardPaint paints;
    paints.counter = counter;
    qApp->installEventFilter(&paints);
    {
        EarningsScreen page(env.earnings, env.marketplace);
        page.resize(1280, 900);
        const qint64 start = counter->clock.nsecsElapsed();
        page.show();
        while (paints.paintedNs < 0 && counter->clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        qApp->removeEventFilter(&paints);
        LoadFigures figures;
        figures.most = counter->most;
        figures.loadMs = double(paints.paintedNs - start) / 1e6;
        figures.drawMs = double(paints.paintedNs - counter->lastReplyNs) / 1e6;
        return figures;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    QTextStream out(stdout);

    const QList<RevenuePeriod> rows = revenueRows(200000);
    std::vector<double> sums;
    CoinTotals totals;
    for (int i = 0; i < 21; ++i) {
        const double start = threadCpuMs();
        totals = EarningsController::_aggregateRevenue(rows);
        sums.push_back(threadCpuMs() - start);
    }
    out << "_aggregateRevenue, 200,000 rows: " << medianAndRange(sums) << " ms CPU (target 20)"
        << " [" << totals.mexal << " MEXAL]\n";

    // The first load of the process also pays for the style and what the warm-up leaves; shown
    // apart.
    const bool warmUp = !(argc > 1 && QByteArray(argv[1]) == "nowarmup");
    if (warmUp)
        paint_warmup::warmUpNow();
    const LoadFigures cold = loadOnce(500);
    out << "500 servers, first load of the process (" << (warmUp ? "after" : "without")
        << " the idle warm-up): " << cold.most << " outstanding, "
        << QString::number(cold.drawMs, 'f', 1) << " ms from the last reply to the first card\n";
    std::vector<double> most;
    std::vector<double> loads;
    std::vector<double> draws;
    for (int i = 0; i < 7; ++i) {
        const LoadFigures figures = loadOnce(500);
        most.push_back(figures.most);
        loads.push_back(figures.loadMs);
        draws.push_back(figures.drawMs);
    }
    out << "500 servers, 20 ms per reply: at most " << medianAndRange(most, 0)
        << " per-server requests outstanding (target 6)\n";
    out << "  load to first card frame: " << medianAndRange(loads, 1) << " ms wall\n";
    out << "  last reply to first card frame: " << medianAndRange(draws, 1)
        << " ms wall (target 100)\n";
    return 0;
}
