// One keystroke in the Market's search field as the page pays for it: the controller's
// _applyFilters (id sets read, pipeline, paging, selection pruning) and the list model's reset
// with the view's layout, over the seeded market loaded through the fake service. Cold: another
// buffer is written between runs, so the servers are no longer in the caches; warm: the same
// keystroke again at once. Thread CPU time, median (min-max) over the runs. Twice: with the
// default toggles, and with five filters, a preset and the price sort per GPU as well.
#include "bench_timing.h"
#include "platform/large_blocks.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/market_search_field.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>

#include <vector>

namespace {

// Writes a buffer larger than the last-level cache.
void evictCaches()
{
    static std::vector<char> buffer(64 << 20);
    static char seed = 0;
    ++seed;
    for (std::size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = static_cast<char>(seed + i);
}

double keystrokeMs(MarketplaceController& controller, MarketplaceListView& view, const QString& q)
{
    const double start = threadCpuMs();
    controller.setSearchText(q);
    view.doItemsLayout();
    return threadCpuMs() - start;
}

// A key typed into the page's search field, as the user types it: the page shown in cards
// density, the key sent to the field and what it posted handled, the whole window painted, then
// the event loop run until it is idle. Process CPU time per key, median (min-max).
void typedIntoThePage(QTextStream& out, MarketplaceEnv& env, int count)
{
    QWidget window;
    window.resize(1400, 900);
    auto* page = new MarketplaceScreen(env.services(), MarketplaceEnv::noDelay(), false, &window);
    page->resize(window.size());
    window.show();
    runTask(page->controller()->_loadData(), 120000);
    QLineEdit* edit = page->searchField()->lineEdit();
    edit->setFocus();
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    QImage frame(window.size(), QImage::Format_RGB32);
    std::vector<double> handled, keys, frames;
    for (int run = 0; run < 3; ++run) {
        for (const char key : QByteArray("rtx 4090")) {
            const double start = processCpuMs();
            QTest::keyClick(edit, key);
            QCoreApplication::processEvents();
            handled.push_back(processCpuMs() - start);
            window.render(&frame);
            frames.push_back(processCpuMs() - start);
            settle();
            keys.push_back(processCpuMs() - start);
        }
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(edit, Qt::Key_Backspace);
            settle();
        }
    }
    out << count << " servers, typed into the shown page (cards): the key handled "
        << medianAndRange(handled) << " ms, with the whole window painted "
        << medianAndRange(frames) << " ms, until idle " << medianAndRange(keys) << " ms\n";
    out.flush();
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
    QTextStream out(stdout);
    out << "One keystroke (search text typed, _applyFilters, list model reset and layout),\n"
           "default toggles (rented and blacklisted servers hidden), compact density; then with\n"
           "five filters, the \"fast_net\" preset and the price sort per GPU as well.\n"
           "Thread CPU time, median (min-max) over 21 runs.\n\n";

    const QStringList queries { u"r"_qs, u"rt"_qs, u"rtx"_qs, u"rtx "_qs, u"rtx 4"_qs, u"rtx 40"_qs,
        u"rtx 409"_qs, u"4"_qs, u"us"_qs, u"12"_qs, u""_qs };
    for (const int count : { 2000, 10000, 30000 }) {
        MarketplaceEnv env;
        env.serveSampleMarket(count);
        const std::unique_ptr<MarketplaceController> controller = env.makeController();
        runTask(controller->_loadData(), 120000);
        MarketplaceListView view(controller.get(), nullptr, [] { return qint64(0); });
        view.setDensity(MarketplaceDensity::compact);
        view.resize(1300, 900);
        view.show();
        QCoreApplication::processEvents();

        const auto typeAll = [&](const char* label) {
            std::vector<double> cold, warm;
            for (int i = 0; i < 21; ++i) {
                const QString& q = queries[i % queries.size()];
                evictCaches();
                cold.push_back(keystrokeMs(*controller, view, q));
                warm.push_back(keystrokeMs(*controller, view, q));
            }
            out << count << " servers, " << label << ": cold " << medianAndRange(cold)
                << " ms, warm " << medianAndRange(warm) << " ms (" << controller->filteredCount()
                << " shown at the end)\n";
            out.flush();
        };
        typeAll("default toggles");
        controller->_updateFilters(MarketplaceFilterValues().copyWith({
            .gpuModels = QStringList { QStringLiteral("RTX"), QStringLiteral("A100") },
            .gpuVram = RangeValues2 { 8, 96 },
            .ram = RangeValues2 { 16, 4096 },
            .priceRange = RangeValues2 { 0, 1e9 },
            .minReliability = 20,
        }));
        controller->togglePreset(QStringLiteral("fast_net"));
        controller->togglePerGpu();
        controller->setSortBy(QStringLiteral("price_asc"));
        typeAll("filtered and sorted");
        typedIntoThePage(out, env, count);
    }
    return 0;
}
