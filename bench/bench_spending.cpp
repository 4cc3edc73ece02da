// The Spending tab's hot spots: the daily series and the GPU groups, worked out on every redraw
// (5,000 orders, "90d"); one chart frame of 90 points; the spending export of 1,000 orders of 125
// active days each. Figures are the thread's CPU time, "median (min-max)" over the runs.
#include "bench_timing.h"
#include "infrastructure/services/data_export_service.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/spending_dashboard_controller.h"
#include "presentation/widgets/spending_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <vector>

namespace {

// Calls `run` the given number of times and returns one figure per call, in order. The clock is
// read right around the call, so what the caller prepares beforehand stays out of the figures.
template <typename Run> std::vector<double> timesMs(int runs, Run run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        run();
        times.push_back(threadCpuMs() - start);
    }
    return times;
}

// Ten names, the comma in "H100, SXM5" being part of one; `orders` indexes them with i % 10 and
// the coins with i % 3, so those divisors must change with the lists.
const char* const gpus[] = { "RTX 4090", "RTX 3090", "A100 80GB", "H100, SXM5", "RTX 4080", "L40S",
    "RTX 3080", "A6000", "T4", "V100" };
const char* const coins[] = { "MEXAL-Blockchain", "bitcoin", "USD-Blockchain" };

// `count` orders created over the last `spreadDays`, rental lengths up to 3,000 hours.
QList<Order> orders(int count, qint64 now, int spreadDays, qint64 fixedLength = 0)
{
    QList<Order> out;
    for (int i = 0; i < count; ++i) {
        Order o;
        o.id = 10000 + i;
        o.si = 2000 + i % 900;
        o.currency = QString::fromLatin1(coins[i % 3]);
        o.spend = 1 + i % 97 * 0.37;
        // Without a fixed length, whole hours from 1 to 3,000, in seconds: i = 1 gives 7919 % 3000
        // + 1 = 1920 hours, or 80 days.
        o.mrl = fixedLength > 0 ? fixedLength : qint64(i * 7919 % 3000 + 1) * 3600;
        // Whole days back plus i seconds: with a spread of 240, i = 1 lands 89 days and 1 second
        // before `now`. The product is an int, which holds for i up to 20,505.
        o.ct = now - qint64(i * 104729 % spreadDays) * 86400 - i % 86400;
        // Every 17th order fails, the first one (i = 0) included.
        o.status = i % 17 ? QStringLiteral("Deployed") : QStringLiteral("Failed");
        o.specs["gpu"] = gpus[i % 10];
        o.specs["ram"] = 64;
        out.append(o);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before the QApplication, which picks its platform plugin when constructed; a
    // platform already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    QTextStream out(stdout);
    const UsdPriceMap prices { { QStringLiteral("mexal"), 0.42 },
        { QStringLiteral("btc"), 61000 } };
    const QDateTime now = QDateTime::currentDateTime();

    const QList<Order> many = orders(5000, now.toSecsSinceEpoch(), 240);
    int points = 0;
    const auto seriesTimes = timesMs(31, [&] {
        const auto series = SpendingDashboardController::dailySpending(
            many, prices, QStringLiteral("usd"), now, 90);
        const auto groups
            = SpendingDashboardController::orderBreakdown(many, prices, QStringLiteral("usd"));
        points = int(series.size() + groups.size());
    });
    out << "series and GPU groups, 5000 orders, 90d: " << medianAndRange(seriesTimes)
        << " ms (target 15), " << points << " rows\n";

    QList<DailySpend> series;
    // Oldest day first: i = 0 is 89 days ago and i = 89 is today, with amounts between 0.5 and
    // 10.5.
    for (int i = 0; i < 90; ++i)
        series.append(DailySpend {
            now.date().addDays(i - 89).toString(Qt::ISODate), double(i * 37 % 11) + 0.5 });
    const SpendingChart::Style style { QColor(0xFF, 0x45, 0x00), QColor(0xFF, 0x45, 0x00, 30),
        QColor(255, 255, 255, 26), QColor(255, 255, 255, 102), QColor(10, 10, 10) };
    const auto format = [](double amount) {
        return SpendingDashboardController::formatAmount(amount, QStringLiteral("usd"));
    };
    QImage frame(1000, 180, QImage::Format_ARGB32_Premultiplied);
    // The first frame loads fonts; it is not counted.
    {
        // The inner scope ends this painter before the timed runs open their own on the same
        // image, as a paint device takes one painter at a time.
        QPainter painter(&frame);
        SpendingChart::paint(painter, QSizeF(frame.size()), series, 1, style, format);
    }
    const auto frameTimes = timesMs(51, [&] {
        frame.fill(style.background);
        QPainter painter(&frame);
        SpendingChart::paint(painter, QSizeF(frame.size()), series, 1, style, format);
    });
    out << "chart frame, 90 points at 1000x180: " << medianAndRange(frameTimes)
        << " ms (target 2)\n";

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // 3,000 hours are exactly 125 days, and a spread of 1 leaves only the i seconds, so order i
    // ended i seconds before `now` and its whole length is in the past.
    const QList<Order> exported
        = orders(1000, now.toSecsSinceEpoch() - 125 * 86400, 1, 3000 * 3600);
    QByteArray csv;
    const auto buildTimes
        = timesMs(11, [&] { csv = DataExportService::spendingCsv(exported, prices, now); });
    int file = 0;
    // Builds the text again before writing it, so this figure includes the build; the counter
    // gives each run a new file name.
    const auto exportTimes = timesMs(11, [&] {
        const QByteArray text = DataExportService::spendingCsv(exported, prices, now);
        DataExportService::writeExport(
            QStringLiteral("tavrino_spending_bench_%1.csv").arg(file++), text);
    });
    out << "spending export, 1000 orders x 125 days (" << csv.count('\n') - 1 << " rows, "
        << csv.size() / 1024 << " KB): rows " << medianAndRange(buildTimes) << " ms, with the file "
        << medianAndRange(exportTimes) << " ms (target 300)\n";
    return 0;
}
