// The marketplace table over 10,000 seeded servers with all 25 columns, offscreen: a model
// reset, appending a page of 20, and whole-viewport paints while scrolling down through 2,000
// rows and sideways across every column. Thread CPU time per step; medians, 95th percentiles
// and maxima.
#include "domain/entities/marketplace_server_list.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "platform/ui/paint_threads.h"
#include "presentation/controllers/marketplace_column.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/marketplace_table.h"
#include "sample_data/marketplace_sample_data.h"
#include "support/fake_service.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Step> double timedMs(Step step)
{
    const double start = threadCpuMs();
    step();
    return threadCpuMs() - start;
}

QString figures(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) {
        return times[std::min(times.size() - 1, std::size_t(share * double(times.size())))];
    };
    return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms (%4 runs)")
        .arg(at(0.5), 0, 'f', 3)
        .arg(at(0.95), 0, 'f', 3)
        .arg(times.back(), 0, 'f', 3)
        .arg(times.size());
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
    // Every server, rented ones too, and every column.
    controller.toggleAvailableOnly();
    QStringList everyColumn;
    for (const MarketplaceColumn& column : MarketplaceColumn::all())
        everyColumn.append(column.key);
    controller.setVisibleColumns(everyColumn);

    MarketplaceTable table(&controller);
    table.resize(1400, 900);
    table.show();
    QApplication::processEvents();
    out << controller.allServers().size() << " servers, " << controller.filteredCount()
        << " listed; " << table.tableModel()->columnCount() << " columns, " << table.tableWidth()
        << " px wide in a " << table.viewport()->width() << " x " << table.viewport()->height()
        << " px view; thread CPU time\n\n";

    // (a) model reset: the table back at its first 20 rows, with the paint it schedules (the
    // pipeline that replaces the list has its own benchmark).
    std::vector<double> resets, resetPaints;
    for (int i = 0; i < 31; ++i) {
        resets.push_back(timedMs([&] {
            Q_EMIT controller.listChanged();
            QApplication::processEvents();
        }));
        resetPaints.push_back(timedMs([&] { table.viewport()->repaint(); }));
    }
    out << "(a) reset + its paint:  " << figures(resets) << "\n";
    out << "    a whole paint:      " << figures(resetPaints) << "\n";

    // (b) appending a page of 20 rows, with the paint it schedules.
    std::vector<double> appends;
    while (controller.visibleCount() < 2200 && controller.hasMore()) {
        appends.push_back(timedMs([&] {
            controller._loadMoreItems();
            QApplication::processEvents();
        }));
    }
    out << "(b) append 20 + paint:  " << figures(appends) << " up to " << controller.visibleCount()
        << " rows\n";

    // (c) scrolling down through 2,000 rows, three rows a frame, every frame a whole paint.
    QScrollBar* vertical = table.verticalScrollBar();
    vertical->setValue(0);
    QApplication::processEvents();
    std::vector<double> down;
    const int lastPixel = 2000 * MarketplaceTable::rowHeightPx;
    for (int pixel = 0; pixel <= lastPixel; pixel += 3 * MarketplaceTable::rowHeightPx) {
        down.push_back(timedMs([&] {
            vertical->setValue(pixel);
            table.viewport()->repaint();
            QApplication::processEvents();
        }));
    }
    out << "(c) frame, scroll down: " << figures(down) << "\n";

    // (d) sideways across all columns, 60 px a frame, at row 1,000.
    vertical->setValue(1000 * MarketplaceTable::rowHeightPx);
    QScrollBar* horizontal = table.horizontalScrollBar();
    std::vector<double> sideways;
    for (int round = 0; round < 3; ++round) {
        for (int pixel = 0; pixel <= horizontal->maximum(); pixel += 60) {
            sideways.push_back(timedMs([&] {
                horizontal->setValue(pixel);
                table.viewport()->repaint();
                table.horizontalHeader()->viewport()->repaint();
                QApplication::processEvents();
            }));
        }
    }
    out << "(d) frame, sideways:    " << figures(sideways) << "\n";
    out.flush();

    ServiceRegistry::instance().clear();
    return 0;
}
