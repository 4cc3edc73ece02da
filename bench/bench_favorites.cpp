// The Favorites tab over 10,000 seeded servers with 500 favourites whose prices all changed since
// the last load: main-thread time from both replies to the list shown (filter, recorded prices
// and their one write, sort, model reset, layout and one paint of the viewport). Thread CPU time
// and wall time, median and range; runs under offscreen.
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "platform/preferences_store.h"
#include "presentation/controllers/favorites_controller.h"
#include "presentation/pages/favorites_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include "bench_timing.h"
#include "platform/ui/paint_threads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QTextStream>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    TavrinoTheme::apply(app);
    QTextStream out(stdout);

    MarketplaceEnv env;
    env.serveSampleMarket(10000);
    const std::vector<MarketplaceServer> servers
        = runTask(env.repository->fetchMarketplaceServers(), 60000);
    const UsdPriceMap prices = runTask(env.repository->fetchPricesUsd());
    QStringList ids;
    for (std::size_t i = 0; i < servers.size() && ids.size() < 500; i += 20)
        ids.append(QString::number(servers[i].id()));
    env.stores.prefs->setStringList(QStringLiteral("favorite_servers"), ids);
    auto favorites = std::make_shared<FavoritesService>(env.stores.prefs);

    FavoritesScreen screen(FavoritesController::Services { favorites, env.repository }, false);
    screen.resize(1300, 900);
    screen.show();
    QCoreApplication::processEvents();
    QImage image(screen.list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> cpu, wall;
    int drops = 0;
    for (int run = 0; run < 31; ++run) {
        // Every favourite was last seen one coin dearer.
        QList<std::pair<qint64, double>> older;
        for (const QString& id : ids) {
            const auto found = std::find_if(servers.begin(), servers.end(),
                [&id](const MarketplaceServer& s) { return s.id() == id.toLongLong(); });
            older.append({ found->id(), found->onDemandMexal() + 1.0 + run });
        }
        runTask(favorites->recordPrices(older));
        std::vector<MarketplaceServer> replyServers = servers;
        UsdPriceMap replyPrices = prices;

        QElapsedTimer clock;
        clock.start();
        const double start = threadCpuMs();
        runTask(screen.controller()->_showLoaded(std::move(replyServers), replyPrices));
        screen.list()->doItemsLayout();
        screen.list()->viewport()->render(&image);
        cpu.push_back(threadCpuMs() - start);
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        drops = screen.controller()->priceDropCount();
    }
    // For comparison: the same prices recorded with one write of the store per favourite.
    std::vector<double> perFavourite;
    for (int run = 0; run < 5; ++run) {
        QList<std::pair<qint64, double>> prices;
        for (const QString& id : ids)
            prices.append({ id.toLongLong(), 1000.0 + run });
        const double start = threadCpuMs();
        for (const auto& [id, price] : prices)
            runTask(favorites->recordPrice(id, price));
        perFavourite.push_back(threadCpuMs() - start);
    }
    out << screen.controller()->servers().size() << " favourites listed of " << servers.size()
        << " servers, " << drops << " price drops\n";
    out << "both replies to list shown, thread CPU: " << medianAndRange(cpu) << " ms\n";
    out << "both replies to list shown, wall:       " << medianAndRange(wall) << " ms\n";
    out << "500 prices with one write each, thread CPU: " << medianAndRange(perFavourite)
        << " ms\n";
    return 0;
}
