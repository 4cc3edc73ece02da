#include "app/startup.h"
#include "dev_service.h"
#include "infrastructure/services/notification_service.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/modal_surface.h"
#include "presentation/kit/page_veil.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/layout_checks.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

// The signed-in home view at 1280x800 against the dev service running in-process.
struct DevShell {
    TempStores stores;
    QTemporaryDir documents;
    DevService service;
    std::unique_ptr<QMainWindow> window;
    HomeScreen* home = nullptr;

    DevShell()
    {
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
    }
    ~DevShell()
    {
        window.reset();
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
    }
    DevShell(const DevShell&) = delete;
    DevShell& operator=(const DevShell&) = delete;

    bool start()
    {
        if (service.listen(0) == 0)
            return false;
        ServiceHosts::setOrigin(service.origin());
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }));
        runTask(stores.secure->write(QStringLiteral("auth_token"), service.startSession()));
        window = std::make_unique<QMainWindow>();
        home = new HomeScreen;
        window->setCentralWidget(home);
        window->resize(1280, 800);
        window->show();
        return true;
    }

    // The tab, shown and done loading.
    QWidget* show(int tab)
    {
        home->selectTab(tab);
        if (!QTest::qWaitFor(
                [this, tab] { return home->page(tab) && home->page(tab)->isVisible(); }, 30000))
            return nullptr;
        QWidget* page = home->page(tab);
        if (!QTest::qWaitFor([page] { return settled(page); }, 30000))
            qWarning("the page is still loading");
        return page;
    }

    // The sheet or dialog open over the window, if any.
    ModalSurface* openSurface() const
    {
        for (ModalSurface* surface : window->findChildren<ModalSurface*>()) {
            if (!surface->isClosing() && surface->isVisible())
                return surface;
        }
        return nullptr;
    }
};

} // namespace

// Every tab of the home view at 1280x800 against the dev service and its sample data, and the
// host sheets of My Servers: nothing clipped or overlapping once loaded, and a picture of each
// under $TAVRINO_SHOTS_DIR for a look by eye.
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
        DevShell shell;
        QVERIFY(shell.start());
        QStringList problems;
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
            const QString name = HomeScreen::tabLabels().at(tab);
            QWidget* page = shell.show(tab);
            QVERIFY2(page, qPrintable(name));
            if (!settled(page))
                problems.append(name + u": still loading");
            QCoreApplication::processEvents();
            QCOMPARE(shell.window->height(), 800);
            for (const QString& problem : findLayoutProblems(page))
                problems.append(name + u": " + problem);
            saveShot(shell.window.get(),
                u"tab-%1-%2"_qs.arg(tab, 2, 10, QLatin1Char('0'))
                    .arg(name.toLower().replace(u' ', u'-')));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void hostSheetsAtTheWindowSize()
    {
        DevShell shell;
        QVERIFY(shell.start());
        QWidget* page = shell.show(5);
        QVERIFY(page);
        QStringList problems;
        for (const QString& label : { u"Visibility"_qs, u"Max rental"_qs, u"Pricing"_qs,
                 u"Background job"_qs, u"Auto-pricing"_qs, u"Overclock"_qs, u"MFP lock"_qs,
                 u"Network & VPN"_qs, u"Actions"_qs }) {
            // Cards are rebuilt as their details come in: the first one as it is now.
            auto* card = page->findChild<server_page::ServerConfigCard*>();
            QVERIFY(card);
            QAbstractButton* chip = card->chip(label);
            QVERIFY2(chip, qPrintable(label));
            QTest::mouseClick(chip, Qt::LeftButton);
            ModalSurface* surface = nullptr;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             surface = shell.openSurface();
                             return surface != nullptr;
                         },
                         30000),
                qPrintable(label));
            if (!QTest::qWaitFor([surface] { return settled(surface); }, 30000))
                problems.append(label + u": still loading");
            QCoreApplication::processEvents();
            for (const QString& problem : findLayoutProblems(surface->content()))
                problems.append(label + u": " + problem);
            saveShot(shell.window.get(),
                u"sheet-%1"_qs.arg(QString(label).toLower().replace(u' ', u'-').remove(u'&')));
            surface->dismiss();
            // Gone before the next one opens, and its task ended with it.
            QTRY_VERIFY_WITH_TIMEOUT(shell.window->findChildren<ModalSurface*>().isEmpty(), 30000);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(TestTabPictures)
#include "test_tab_pictures.moc"
