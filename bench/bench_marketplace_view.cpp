// The Market tab's card and compact lists over 10,000 seeded servers, loaded through the fake
// service: the model reset after a pipeline run, appending a page of 20 rows, and painting the
// viewport while scrolling through 2,000 rows. Thread CPU time, medians; runs under offscreen.
#include "bench_timing.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/service_registry.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/pages/marketplace/marketplace_list_model.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/styles/tavrino_theme.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/fake_service.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QString ms(double value) { return QString::number(value, 'f', 3) + QStringLiteral(" ms"); }

// The page shown again from its first 20 rows, as every pipeline run leaves it, laid out.
double resetMs(MarketplaceController& controller, MarketplaceListView& view, double& pipelineMs)
{
    const double start = threadCpuMs();
    controller._applyFilters();
    const double afterPipeline = threadCpuMs();
    view.doItemsLayout();
    const double end = threadCpuMs();
    pipelineMs = afterPipeline - start;
    return end - start;
}

// One page appended and laid out.
double appendMs(MarketplaceController& controller, MarketplaceListView& view)
{
    const double start = threadCpuMs();
    controller._loadMoreItems();
    view.doItemsLayout();
    return threadCpuMs() - start;
}

// Renders the viewport at each scroll step from top to bottom; the median per frame.
double scrollFramesMs(MarketplaceListView& view, int step, int* frames)
{
    QScrollBar* bar = view.verticalScrollBar();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        const double start = threadCpuMs();
        view.viewport()->render(&image);
        times.push_back(threadCpuMs() - start);
    }
    *frames = int(times.size());
    return median(times);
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

    // The list comes over loopback HTTP from the tests' fake service, as the client reads it.
    MarketplaceEnv env;
    env.serveSampleMarket(10000);
    const std::unique_ptr<MarketplaceController> owned = env.makeController();
    MarketplaceController& controller = *owned;
    runTask(controller._loadData(), 60000);
    // Rented servers stay in, so that the list is as long as it gets.
    controller.toggleAvailableOnly();

    out << controller.allServers().size() << " servers, " << controller.filteredCount()
        << " in the list; thread CPU time, medians\n";

    qint64 clockMs = 0;
    for (const MarketplaceDensity density :
        { MarketplaceDensity::compact, MarketplaceDensity::cards }) {
        MarketplaceListView view(&controller, nullptr, [&clockMs] { return clockMs; });
        view.setDensity(density);
        view.resize(1300, 900);
        view.show();
        QCoreApplication::processEvents();
        const QString name = density == MarketplaceDensity::cards ? u"cards"_qs : u"compact"_qs;

        std::vector<double> resets, pipelines;
        for (int i = 0; i < 31; ++i) {
            double pipeline = 0;
            resets.push_back(resetMs(controller, view, pipeline));
            pipelines.push_back(pipeline);
        }
        const double pipeline = median(pipelines);
        out << "\n"
            << name << ", " << view.viewport()->width() << "x" << view.viewport()->height()
            << " viewport\n";
        out << "  reset after a pipeline run: " << ms(median(resets) - pipeline)
            << " (model reset and layout; the pipeline itself " << ms(pipeline) << ")\n";

        std::vector<double> firstAppends, lateAppends;
        double unused = 0;
        for (int i = 0; i < 11; ++i) {
            resetMs(controller, view, unused);
            firstAppends.push_back(appendMs(controller, view));
        }
        for (int i = 0; i < 11; ++i) {
            // Appending to a long list: the page that takes it to 2,000 rows.
            resetMs(controller, view, unused);
            while (controller.visibleCount() < 1980)
                appendMs(controller, view);
            lateAppends.push_back(appendMs(controller, view));
        }
        out << "  append 20 rows (model insert and layout): " << ms(median(firstAppends))
            << " at 20 rows, " << ms(median(lateAppends)) << " at 1,980 rows\n";

        // First pass starts every card's entrance; the measured pass paints them settled.
        int frames = 0;
        const int step = 120;
        scrollFramesMs(view, step, &frames);
        clockMs += 10000;
        const double frame = scrollFramesMs(view, step, &frames);
        out << "  paint while scrolling through " << view.listModel()->serverCount()
            << " rows: " << ms(frame) << " per frame (" << frames << " frames, " << step
            << " px apart)\n";
    }
    return 0;
}
