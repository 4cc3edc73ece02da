// The Orders tab's card lists with 2,000 orders (100 active, 1,900 closed): from the orders reply
// to the first painted frame of each tab (parse, read, split, lay out, paint), and the painted
// frames while scrolling either list by 40 px steps, with the worst frame of each run and the
// process CPU of each scroll frame (every thread, the painting helper among them). Thread CPU
// time, medians and ranges; runs under offscreen. The client fills its font and icon caches once
// the shell is shown, before a tab can open; the first run does the same unless the argument
// "nowarmup" is given.
#include "bench_timing.h"

#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/json.h"
#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/paint_warmup.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/order_cards_view.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QByteArray ordersReply(int count, int closed, qint64 now)
{
    QByteArray out = "{\"status\":\"ok\",\"orders\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        const bool ended = i < closed;
        out += "{\"id\":" + QByteArray::number(10000 + i)
            + ",\"price\":" + QByteArray::number(0.5 + i % 7)
            + ",\"mrl\":604800,\"image\":\"nvidia/cuda:12.2.0-runtime-ubuntu22.04\",\"currency\":\""
            + (i % 3 == 0 ? "bitcoin" : "MEXAL-Blockchain")
            + "\",\"spend\":" + QByteArray::number(i % 13)
            + ",\"ct\":" + QByteArray::number(now - (ended ? 900000 : 3600) - i * 60)
            + ",\"specs\":{\"gpu\":\"RTX "
              "4090\",\"ram\":64,\"backend_version\":6,\"oc\":true},\"si\":"
            + QByteArray::number(2000 + i % 500) + ",\"mon_container\":2,\"online\":true,\"spot\":"
            + (i % 2 ? "1" : "0") + ",\"pub_cluster\":[\"node-eu1.example\"],"
            + "\"tcp_ports\":[\"22:40022\",\"8888:48888\"],\"http_pub\":\"o" + QByteArray::number(i)
            + ".example:8443\"" + (ended ? ",\"expired\":true}" : "}");
    }
    return out + "]}";
}

// Thread CPU of one full frame; `processCpu` gets the process's (every thread, the painting
// helper among them).
double paintFrame(OrderCardsView& view, QImage& image, double* processCpu = nullptr)
{
    const double start = threadCpuMs();
    const double processStart = processCpuMs();
    image.fill(Qt::black);
    view.viewport()->render(&image);
    if (processCpu)
        *processCpu = processCpuMs() - processStart;
    return threadCpuMs() - start;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    // Cards come to rest at once, so every frame paints each card in view in full.
    UiTiming::setScale(0);
    QTextStream out(stdout);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray reply = ordersReply(2000, 1900, now);
    const bool warmUp = !(argc > 1 && QByteArray(argv[1]) == "nowarmup");
    if (warmUp)
        paint_warmup::warmUpNow();

    std::vector<double> firstFrame[2];
    std::vector<double> scrollFrames[2];
    std::vector<double> worstFrames[2];
    std::vector<double> scrollProcess[2];
    for (int run = 0; run < 9; ++run) {
        OrderCardsView active;
        OrderCardsView closed;
        for (OrderCardsView* v : { &active, &closed }) {
            v->resize(1100, 800);
            v->show();
        }
        // Stands for the window's backing store, which the shell has painted before the tab opens.
        QImage image(1100, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        const double start = threadCpuMs();
        // Read as the repository reads a reply body.
        const json::Value parsed = json::parse(reply);
        OrderLists lists = splitNewestFirst(HttpOrdersRepository::readOrders(parsed.as_object()));
        const double read = threadCpuMs() - start;
        const order_card::UsdPrices prices { { QStringLiteral("btc"), 40000 },
            { QStringLiteral("mexal"), 0.25 } };
        for (int tab = 0; tab < 2; ++tab) {
            OrderCardsView& view = tab == 0 ? active : closed;
            const double laid = threadCpuMs();
            view.setOrders(tab == 0 ? lists.active : lists.closed, prices, now);
            const double frame = paintFrame(view, image);
            firstFrame[tab].push_back(read + (threadCpuMs() - laid - frame) + frame);
            QScrollBar* bar = view.verticalScrollBar();
            double worst = 0;
            for (int y = 0; y < std::min(bar->maximum(), 40 * 400); y += 40) {
                bar->setValue(y);
                double process = 0;
                const double f = paintFrame(view, image, &process);
                scrollFrames[tab].push_back(f);
                scrollProcess[tab].push_back(process);
                worst = std::max(worst, f);
            }
            worstFrames[tab].push_back(worst);
        }
    }
    const char* names[2] = { "active (100)", "closed (1,900)" };
    out << "thread CPU time, median (range); first run " << (warmUp ? "after" : "without")
        << " the idle warm-up; " << loadAverages() << '\n';
    out.flush();
    for (int tab = 0; tab < 2; ++tab) {
        out << "reply to first frame, " << names[tab] << ": " << medianAndRange(firstFrame[tab], 2)
            << " ms over " << firstFrame[tab].size() << " runs; first run "
            << QString::number(firstFrame[tab].front(), 'f', 2) << " ms\n";
        out << "scroll frame, " << names[tab] << ": " << medianAndRange(scrollFrames[tab], 2)
            << " ms over " << scrollFrames[tab].size() << " frames; worst frame of each run "
            << medianAndRange(worstFrames[tab], 2) << " ms; process CPU (every thread) "
            << medianAndRange(scrollProcess[tab], 2) << " ms\n";
    }
    out << loadAverages() << '\n';
    out.flush();
    return 0;
}
