#include "app/startup.h"
#include "dev_service.h"
#include "infrastructure/services/notification_service.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/page_veil.h"
#include "presentation/pages/home_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/layout_checks.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <string_view>
#include <typeinfo>

namespace {

// Whether a page shows its content: no spinner or skeleton of a load left on it.
bool settled(QWidget* page)
{
    if (SkeletonCard::isPulseRunning())
        return false;
    for (QWidget* busy : page->findChildren<ProgressRing*>()) {
        if (busy->isVisible())
            return false;
    }
    // A page fading in is still covered.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        const auto* veil = dynamic_cast<const PageVeil*>(child);
        if (veil && veil->isVisible() && veil->cover() > 0)
            return false;
    }
    // Pages draw their own skeletons; each such class says so in its name.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isVisible()
            && std::string_view(typeid(*child).name()).find("Skeleton") != std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

// Every tab of the home view at 1280x800 against the dev service and its sample data: nothing
// clipped or overlapping once the tab has loaded, and a picture of each under $TAVRINO_SHOTS_DIR
// for a look by eye.
class TestTabPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        UiTiming::setScale(0);
    }

    void everyTabAtTheWindowSize()
    {
        TempStores stores;
        QTemporaryDir documents;
        DevService service;
        addSettingsRoutes(service);
        addAuthRoutes(service);
        addShellRoutes(service);
        addKeysRoutes(service);
        addBareMetalRoutes(service);
        addMarketplaceRoutes(service, MarketplaceRoutesOptions { .servers = 200 });
        addHostingRoutes(service);
        addEarningsRoutes(service);
        addOrdersRoutes(service, OrderEventsOptions { .enabled = false });
        addSpendingRoutes(service);
        addWalletRoutes(service);
        addTemplatesRoutes(service);
        addTransactionsRoutes(service);
        addMessagesRoutes(service);
        QVERIFY(service.listen(0) != 0);
        ServiceHosts::setOrigin(service.origin());
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }));
        runTask(stores.secure->write(QStringLiteral("auth_token"), service.startSession()));

        QStringList problems;
        {
            QMainWindow window;
            auto* home = new HomeScreen;
            window.setCentralWidget(home);
            window.resize(1280, 800);
            window.show();
            for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
                home->selectTab(tab);
                QTRY_VERIFY_WITH_TIMEOUT(home->page(tab) && home->page(tab)->isVisible(), 30000);
                QWidget* page = home->page(tab);
                const QString name = HomeScreen::tabLabels().at(tab);
                if (!QTest::qWaitFor([page] { return settled(page); }, 30000))
                    problems.append(name + u": still loading");
                QCoreApplication::processEvents();
                QCOMPARE(window.height(), 800);
                for (const QString& problem : findLayoutProblems(page))
                    problems.append(name + u": " + problem);
                saveShot(&window,
                    u"tab-%1-%2"_qs.arg(tab, 2, 10, QLatin1Char('0'))
                        .arg(name.toLower().replace(u' ', u'-')));
            }
        }
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(TestTabPictures)
#include "test_tab_pictures.moc"
