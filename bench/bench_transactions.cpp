// The wallet's transaction history with 50,000 rows (or the count given): reading the reply
// (parse, rows, explorer choice, sort), the page from its first load to the first painted frame
// with rows (the first screenful) and to every row in the list, appending a 25-row page below the
// long list, and painted frames while scrolling it (with the worst frame of each pass). The list
// comes over loopback HTTP from the tests' fake service. Thread CPU time, medians and ranges;
// runs under offscreen.
#include "bench_timing.h"

#include "domain/entities/transaction_entity.h"
#include "infrastructure/repositories/transactions_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/transactions_controller.h"
#include "presentation/pages/transactions_list_view.h"
#include "presentation/pages/transactions_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/task_runner.h"
#include "support/wallet_env.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString hexOf(quint64 seed, int length)
{
    QString text;
    quint64 state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < length) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += QString::number((state >> 33) & 0xF, 16);
    }
    return text;
}

// Rows of every kind the history shows: EVM and bitcoin deposits, withdrawals in each status,
// rewards, payouts; a few still confirming.
json::Array sampleRows(int count, int seed, qint64 now)
{
    json::Array rows;
    rows.reserve(std::size_t(count));
    const char* const statuses[] = { "success", "success", "requested", "sending", "failed" };
    for (int n = 0; n < count; ++n) {
        const int i = seed + n;
        json::Object row;
        const qint64 at = now - qint64(i) * 600 - (i * 977) % 600;
        switch (i % 8) {
        case 0:
            row = { { "coin", "USD-Blockchain" }, { "type", "deposit" },
                { "amount", 250.0 + i % 90 }, { "txid", json::fromQString(u"0x" + hexOf(i, 64)) },
                { "evm_network_id", i % 3 ? 56 : 1 },
                { "evm_network_name", i % 3 ? "BNB Smart Chain" : "Ethereum" },
                { "asset", i % 2 ? "USDT" : "USDC" },
                { "address", json::fromQString(u"0x" + hexOf(i + 7, 40)) } };
            if (i % 97 == 0)
                row["confirming"] = "3/15";
            else
                row["completed"] = at;
            break;
        case 1:
            row = { { "coin", "bitcoin" }, { "type", "deposit" },
                { "amount", 0.0012 * (i % 7 + 1) }, { "txid", json::fromQString(hexOf(i, 64)) },
                { "asset", "BTC" }, { "address", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4" },
                { "completed", at } };
            break;
        case 2: {
            const char* status = statuses[(i / 8) % 5];
            const bool hashed = QLatin1String(status) == u"success";
            row = { { "coin", "MEXAL-Blockchain" }, { "type", "withdraw" },
                { "amount", -(400.0 + i % 300) }, { "fee", 2.5 }, { "withdrawal_status", status },
                { "evm_network_id", 56 }, { "evm_network_name", "BNB Smart Chain" },
                { "address", json::fromQString(u"0x" + hexOf(i + 11, 40)) },
                { "txid",
                    json::fromQString(hashed ? QString(u"0x" + hexOf(i + 13, 64))
                                             : QString(u"wd_" + QString::number(i))) } };
            if (hashed)
                row["completed"] = at;
            break;
        }
        case 3:
            row = { { "coin", "MEXAL-Blockchain" }, { "type", "deposit" }, { "amount", 12.5 },
                { "txid", json::fromQString(u"mfp_" + QString::number(i)) }, { "completed", at } };
            break;
        case 4:
            row = { { "coin", "MEXAL-Blockchain" }, { "type", "deposit" },
                { "amount", 50.0 + i % 40 },
                { "txid", json::fromQString(u"airdrop-2-" + QString::number(i)) },
                { "completed", at } };
            break;
        case 5:
            row = { { "coin", "usd-earnings" }, { "type", "withdraw" },
                { "amount", -(1234 + i % 500) }, { "fee", 50 }, { "withdrawal_status", "success" },
                { "txid", json::fromQString(u"payout_" + QString::number(i)) },
                { "completed", at } };
            break;
        case 6:
            row = { { "coin", "usd" }, { "type", "deposit" }, { "amount", 2500 + i % 100 },
                { "txid", json::fromQString(u"credit_" + QString::number(i)) },
                { "completed", true } };
            break;
        default:
            row = { { "coin", "MEXAL-Blockchain" }, { "type", "deposit" }, { "amount", 3.25 },
                { "txid", json::fromQString(u"poh_reward_" + QString::number(i)) },
                { "completed", at } };
            break;
        }
        rows.emplace_back(std::move(row));
    }
    return rows;
}

json::Object explorers()
{
    return json::Object {
        { "bitcoin", json::Object { { "btc", "https://mempool.space/tx/{id}" } } },
        { "MEXAL-Blockchain", json::Object { { "56", "https://bscscan.com/tx/{id}" } } },
        { "USD-Blockchain",
            json::Object { { "1", "https://etherscan.io/tx/{id}" },
                { "56", "https://bscscan.com/tx/{id}" } } },
    };
}

json::Value page(json::Array rows, qint64 total)
{
    return json::Object { { "status", "ok" }, { "txs", std::move(rows) }, { "total", total },
        { "has_more", true }, { "currency_explorer", explorers() } };
}

QCoro::Task<void> loadMore(TransactionsController* controller, bool* done)
{
    co_await controller->_loadMore();
    *done = true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    QTextStream out(stdout);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 total = count + 100000;

    // (a) reading the reply.
    const QByteArray body = json::serialize(page(sampleRows(count, 0, now), total));
    std::vector<double> reads;
    qsizetype shown = 0;
    // A second argument "noread" leaves the reading runs out (for profiling the page).
    const int runs = argc > 2 && QByteArray(argv[2]) == "noread" ? 1 : 11;
    for (int run = 0; run < runs; ++run) {
        const double start = threadCpuMs();
        const json::Value reply = json::parse(body);
        const TransactionsPage read = TransactionsPage::fromReply(reply.as_object());
        reads.push_back(threadCpuMs() - start);
        shown = read.items.size();
    }
    out << count << " rows (" << body.size() / 1024 << " KiB), " << shown
        << " shown; thread CPU time, median (range)\n";
    out << "read the reply (parse, rows, explorer, sort): " << medianAndRange(reads, 2)
        << " ms over " << reads.size() << " runs; " << loadAverages() << '\n';
    out.flush();

    // (b) the page from its first load: to the first painted frame with rows, and to every row
    // of the reply in the list. A fresh page and service each run; the last one stays for (c).
    std::vector<double> firstScreens, allRows;
    std::unique_ptr<WalletEnv> env;
    std::unique_ptr<TransactionsScreen> held;
    const int pages = 21;
    for (int run = 0; run < 7; ++run) {
        held.reset();
        // One service at a time: the one going points the client's hosts back elsewhere.
        env.reset();
        env = std::make_unique<WalletEnv>();
        FakeRoute& route = env->transactionsRoute();
        route.reply(200, page(sampleRows(count, 0, now), total));
        for (int p = 0; p < pages; ++p)
            route.reply(200, page(sampleRows(25, count + 25 * p, now), total)).held();
        held = std::make_unique<TransactionsScreen>(
            std::make_shared<HttpTransactionsRepository>(env->dio));
        held->resize(900, 900);
        const double shownAt = threadCpuMs();
        held->show();
        while (held->controller()->loading() || held->listView()->rowCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        QImage first(held->listView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        held->listView()->viewport()->render(&first);
        firstScreens.push_back(threadCpuMs() - shownAt);
        while (held->controller()->rows().size() < shown || held->listView()->rowCount() < shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        allRows.push_back(threadCpuMs() - shownAt);
    }
    TransactionsScreen& screen = *held;
    out << "first load to the first painted frame with rows: " << medianAndRange(firstScreens, 1)
        << " ms; to all " << screen.controller()->rows().size()
        << " rows in the list: " << medianAndRange(allRows, 1) << " ms; over "
        << firstScreens.size() << " runs (HTTP and read included); " << loadAverages() << '\n';
    out.flush();

    auto* area = qobject_cast<QAbstractScrollArea*>(screen.currentBody());
    if (!area) {
        out << "the list is not shown\n";
        return 1;
    }
    QImage image(area->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Waits block: the overload of processEvents with a time drops WaitForMoreEvents and spins,
    // and the spinning would count as the page's time on a busy machine.
    // Next pages: from the reply's arrival (held by the fake service until then) to the list laid
    // out and the next frame painted, with the list scrolled to its end. Reading is included.
    std::vector<double> appends, laidOut;
    for (int p = 0; p < pages; ++p) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::sendPostedEvents();
        bool done = false;
        runDetached(loadMore(screen.controller(), &done));
        while (env->fake.heldCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double start = threadCpuMs();
        env->fake.releaseHeld();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        laidOut.push_back(threadCpuMs() - start);
        area->viewport()->render(&image);
        appends.push_back(threadCpuMs() - start);
    }
    out << "append 25 rows at " << count
        << "+, reply to the list laid out: " << medianAndRange(laidOut, 2)
        << " ms; to the next painted frame " << medianAndRange(appends, 2) << " ms; over "
        << appends.size() << " pages; " << loadAverages() << '\n';
    out.flush();

    // (c) painted frames while scrolling: from the top, the middle and the end, 40 px steps;
    // five passes, each with its worst frame.
    const QScrollBar* bar = area->verticalScrollBar();
    std::vector<double> frames, worst;
    for (int pass = 0; pass < 5; ++pass) {
        const std::vector<double> passFrames = scrollFrameTimes(
            area, image, { 0, bar->maximum() / 2, std::max(0, bar->maximum() - 40 * 200) }, 200);
        frames.insert(frames.end(), passFrames.begin(), passFrames.end());
        worst.push_back(*std::max_element(passFrames.begin(), passFrames.end()));
    }
    out << "scroll frame (" << area->viewport()->width() << "x" << area->viewport()->height()
        << " viewport, " << frames.size() << " frames): " << medianAndRange(frames, 2)
        << " ms; worst frame of each pass " << medianAndRange(worst, 2) << " ms over "
        << worst.size() << " passes; " << loadAverages() << '\n';
    out.flush();
    return 0;
}
