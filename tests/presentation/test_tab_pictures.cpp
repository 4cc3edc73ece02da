#include "app/startup.h"
#include "bridge_routes.h"
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_service.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/elements/button_primary.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/date_picker.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/modal_surface.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/popup_list.h"
#include "presentation/pages/bare_metal_screen.h"
#include "presentation/pages/favorites_screen.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/marketplace/marketplace_list_model.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/pages/settings_dialogs.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/pages/transactions_screen.h"
#include "presentation/pages/wallet_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/order_cards_view.h"
#include "presentation/widgets/order_logs_dialog.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/http_expect.h"
#include "support/layout_checks.h"
#include "support/sign_in_pages.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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
    // The Orders cards paint their placeholders in the list.
    for (OrderCardsView* cards : page->findChildren<OrderCardsView*>()) {
        if (cards->isVisible() && cards->isLoading())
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

// Whether a sheet or dialog gives its content the least height it needs (or all it can).
bool fitted(ModalSurface* surface)
{
    QWidget* content = surface->content();
    return content->height() >= std::min(content->minimumSizeHint().height(), surface->height());
}

// The signed-in home view at 1280x800 against the dev service running in-process.
struct DevShell {
    TempStores stores;
    QTemporaryDir documents;
    DevService service;
    std::unique_ptr<QMainWindow> window;
    Navigator* navigator = nullptr;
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

    // `reachable` false: signed in, but the service stops before the window opens.
    bool start(QSize size = QSize(1280, 800), bool reachable = true)
    {
        if (service.listen(0) == 0)
            return false;
        ServiceHosts::setOrigin(service.origin());
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }));
        runTask(stores.secure->write(QStringLiteral("auth_token"), service.startSession()));
        if (!reachable) {
            // A port nothing listens on any more: every request is refused.
            QTcpServer closed;
            if (!closed.listen(QHostAddress::LocalHost, 0))
                return false;
            const quint16 port = closed.serverPort();
            closed.close();
            ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        window = std::make_unique<QMainWindow>();
        // Pages the tabs push go on the navigator above the home view, as in the app.
        navigator = new Navigator;
        window->setCentralWidget(navigator);
        home = new HomeScreen;
        navigator->push(home);
        window->resize(size);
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

    // Waits for a sheet or dialog to open and load, checks its layout, saves its picture as
    // `shot` and closes it again; what looks broken is added to `problems`.
    void checkOpening(const QString& name, const QString& shot, QStringList& problems)
    {
        ModalSurface* surface = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    surface = openSurface();
                    return surface != nullptr;
                },
                30000)) {
            problems.append(name + u": nothing opened");
            return;
        }
        if (!QTest::qWaitFor([surface] { return settled(surface); }, 30000))
            problems.append(name + u": still loading");
        // The panel follows its content a few turns later; if it never does, the check says so.
        static_cast<void>(QTest::qWaitFor([surface] { return fitted(surface); }, 5000));
        QCoreApplication::processEvents();
        for (const QString& problem : findLayoutProblems(surface->content()))
            problems.append(name + u": " + problem);
        // Every dialog backs out through the one quiet button.
        for (QPushButton* button : surface->content()->findChildren<QPushButton*>()) {
            const QString text = button->text();
            if ((text == u"Cancel" || text == u"Keep") && button->isVisible()
                && !isSecondary(button))
                problems.append(name + u": \"" + text + u"\" is not the secondary button");
        }
        saveShot(window.get(), shot);
        surface->dismiss();
        // Gone before the next one opens, and its task ended with it.
        if (!QTest::qWaitFor(
                [this] { return window->findChildren<ModalSurface*>().isEmpty(); }, 30000))
            problems.append(name + u": did not close");
    }

    // Waits for a page pushed over the home view to come to rest, checks its layout, saves its
    // picture as `shot` and goes back.
    void checkPushed(const QString& name, const QString& shot, QStringList& problems)
    {
        QWidget* page = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    page = navigator->currentPage();
                    return navigator->depth() == 2 && page && page->isVisible();
                },
                30000)) {
            problems.append(name + u": nothing opened");
            return;
        }
        if (!QTest::qWaitFor([page] { return settled(page); }, 30000))
            problems.append(name + u": still loading");
        // Pages slide in; the picture is of the page where it comes to rest.
        static_cast<void>(
            QTest::qWaitFor([&] { return page->geometry() == navigator->rect(); }, 5000));
        QCoreApplication::processEvents();
        for (const QString& problem : findLayoutProblems(page))
            problems.append(name + u": " + problem);
        saveShot(window.get(), shot);
        navigator->pop();
        if (!QTest::qWaitFor([this] { return navigator->depth() == 1; }, 30000))
            problems.append(name + u": did not go back");
    }

    // Checks what an action opened: a sheet or dialog, or a page on top.
    void checkOpened(const QString& name, const QString& shot, QStringList& problems)
    {
        if (!QTest::qWaitFor([this] { return openSurface() || navigator->depth() > 1; }, 30000)) {
            problems.append(name + u": nothing opened");
            return;
        }
        if (openSurface())
            checkOpening(name, shot, problems);
        else
            checkPushed(name, shot, problems);
    }
};

// A widget's box in the window's coordinates.
QRect inWindow(const QWidget* widget, const QRect& box, const QWidget* window)
{
    return QRect(widget->mapTo(window, box.topLeft()), box.size());
}

// A widget's left and right edges in the window, as "left..right".
QString edgesOf(const QRect& box) { return u"%1..%2"_qs.arg(box.left()).arg(box.right()); }

// The window sizes the tabs are looked at in.
void addWindowSizes()
{
    QTest::addColumn<QSize>("size");
    for (const QSize size : { QSize(1024, 700), QSize(1280, 800), QSize(1920, 1080) })
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

// A shot's file name from a label.
QString shotName(const QString& prefix, QString label)
{
    return prefix + u'-' + label.toLower().replace(u' ', u'-').remove(u'&').remove(u'/');
}

} // namespace

// Every tab of the home view at the window sizes against the dev service and its sample data, and
// the host sheets of My Servers: nothing clipped or overlapping once loaded, and a picture of each
// under $TAVRINO_SHOTS_DIR for a look by eye.
class TestTabPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        UiTiming::setScale(0);
    }

    void everyTabAtTheWindowSize_data() { addWindowSizes(); }

    void everyTabAtTheWindowSize()
    {
        QFETCH(QSize, size);
        DevShell shell;
        QVERIFY(shell.start(size));
        QStringList problems;
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
            const QString name = HomeScreen::tabLabels().at(tab);
            QWidget* page = shell.show(tab);
            QVERIFY2(page, qPrintable(name));
            if (!settled(page))
                problems.append(name + u": still loading");
            QCoreApplication::processEvents();
            QCOMPARE(shell.window->size(), size);
            for (const QString& problem : findLayoutProblems(page))
                problems.append(name + u": " + problem);
            saveShot(shell.window.get(),
                u"tab-%1-%2-%3x%4"_qs.arg(tab, 2, 10, QLatin1Char('0'))
                    .arg(name.toLower().replace(u' ', u'-'))
                    .arg(size.width())
                    .arg(size.height()));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void oneTitleOnEveryTab_data() { addWindowSizes(); }

    // Every tab shows one page title in the size and weight of the Market's, so the header does
    // not jump from tab to tab.
    void oneTitleOnEveryTab()
    {
        QFETCH(QSize, size);
        DevShell shell;
        QVERIFY(shell.start(size));
        QStringList problems;
        std::optional<QFont> first;
        std::optional<QRect> place;
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
            const QString name = HomeScreen::tabLabels().at(tab);
            QWidget* page = shell.show(tab);
            QVERIFY2(page, qPrintable(name));
            QCoreApplication::processEvents();
            QCOMPARE(shell.window->size(), size);
            const QList<QLabel*> titles = page->findChildren<QLabel*>(u"pageTitle"_qs);
            if (titles.size() != 1 || !titles.first()->isVisible()) {
                problems.append(name + u": no one page title shown");
                continue;
            }
            const QFont font = titles.first()->font();
            if (!first)
                first = font;
            if (font.pixelSize() != first->pixelSize() || font.weight() != first->weight())
                problems.append(name
                    + u": title at %1 px, weight %2"_qs.arg(font.pixelSize()).arg(font.weight()));
            // The title stands where the Market's does, after a glyph of the same size; the
            // Settings glyph sits on a tile and Bare Metal's title in a card, as their pages draw.
            const QRect box = inWindow(titles.first(), titles.first()->rect(), shell.window.get());
            if (!place)
                place = box;
            if (name != u"Settings" && name != u"Bare Metal"
                && (box.left() != place->left() || box.center().y() != place->center().y()))
                problems.append(name
                    + u": title at x %1, middle at y %2"_qs.arg(box.left()).arg(box.center().y()));
            saveShot(shell.window.get(),
                u"title-%1-%2-%3x%4"_qs.arg(tab, 2, 10, QLatin1Char('0'))
                    .arg(name.toLower().replace(u' ', u'-'))
                    .arg(size.width())
                    .arg(size.height()));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void marketListEdgeAtTheWindowSize_data() { addWindowSizes(); }

    // The Market's header, search field, skeleton, cards, compact rows and table share one left
    // and one right edge, with the list long enough to scroll and too short to, so nothing
    // moves sideways as the skeleton gives way or the density changes.
    void marketListEdgeAtTheWindowSize()
    {
        QFETCH(QSize, size);
        DevShell shell;
        QVERIFY(shell.start(size));
        auto* market = qobject_cast<MarketplaceScreen*>(shell.show(0));
        QVERIFY(market);
        MarketplaceController* controller = market->controller();
        QWidget* window = shell.window.get();
        MarketSearchField* search = market->searchField();
        const QString edge = edgesOf(inWindow(search, search->rect(), window));
        QCOMPARE(inWindow(search, search->rect(), window).left(), MarketplaceScreen::pageEdge);
        QStringList problems;
        const auto expect = [&](const QString& what, const QRect& box) {
            if (edgesOf(box) != edge)
                problems.append(what + u" spans " + edgesOf(box) + u", the page " + edge);
        };
        auto* title = market->findChild<QLabel*>(u"pageTitle"_qs);
        QVERIFY(title);
        QLayout* header = title->parentWidget()->layout();
        QAbstractButton* refresh = market->headerAction(u"Refresh"_qs);
        expect(u"header"_qs,
            inWindow(title->parentWidget(),
                QRect(header->itemAt(0)->geometry().topLeft(), refresh->geometry().bottomRight()),
                window));

        const auto settle = [&] {
            QVERIFY(QTest::qWaitFor([market] { return settled(market); }, 30000));
            QCoreApplication::processEvents();
        };
        const auto checkBody = [&](const QString& when) {
            MarketplaceListView* list = market->listView();
            MarketplaceTable* table = market->table();
            switch (market->body()) {
            case MarketplaceScreen::Body::list: {
                const QModelIndex first = list->listModel()->index(0);
                const QRect entry = list->visualRect(first);
                expect(when, inWindow(list->viewport(), entry, window));
                break;
            }
            case MarketplaceScreen::Body::table: {
                QHeaderView* columns = table->horizontalHeader();
                expect(when, inWindow(columns, columns->rect(), window));
                const QRect row = table->visualRect(table->model()->index(0, 0));
                if (inWindow(table->viewport(), row, window).left() != MarketplaceScreen::pageEdge)
                    problems.append(when + u": first column not at the page's left edge");
                break;
            }
            default:
                problems.append(when + u": no list shown ");
            }
        };

        // The skeleton, caught while a reload runs.
        runDetached(controller->_loadData());
        QCOMPARE(market->body(), MarketplaceScreen::Body::skeleton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* skeleton = market->findChild<SkeletonList*>();
        QVERIFY(skeleton && !skeleton->cards().isEmpty());
        SkeletonCard* firstCard = skeleton->cards().first();
        expect(u"skeleton"_qs, inWindow(firstCard, firstCard->rect(), window));
        settle();

        const std::pair<MarketplaceDensity, QString> densities[] = {
            { MarketplaceDensity::cards, u"cards"_qs },
            { MarketplaceDensity::compact, u"compact rows"_qs },
            { MarketplaceDensity::table, u"table"_qs },
        };
        for (const auto& [density, name] : densities) {
            runTask(controller->_setDensity(density));
            settle();
            checkBody(name);
            // One server: nothing to scroll, and still the same edges.
            controller->setSearchText(QString::number(controller->visibleAt(0).id()));
            settle();
            const auto* shown = density == MarketplaceDensity::table
                ? static_cast<QAbstractScrollArea*>(market->table())
                : static_cast<QAbstractScrollArea*>(market->listView());
            QTRY_VERIFY(!shown->verticalScrollBar()->isVisible());
            QCoreApplication::processEvents();
            checkBody(name + u" of one server"_qs);
            saveShot(window,
                u"market-edge-%1-%2x%3"_qs.arg(name.section(u' ', 0, 0))
                    .arg(size.width())
                    .arg(size.height()));
            controller->setSearchText(QString());
            settle();
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // With the service stopped every tab that loads from it shows its error view, and all of
    // them word the failure alike: one sentence, no address, method or Qt name, nothing twice.
    void errorViewOfEveryTab()
    {
        DevShell shell;
        // A favourite kept on this computer, so that Favorites asks the service for it.
        shell.stores.prefs->setStringList(u"favorite_servers"_qs, { u"1"_qs });
        QVERIFY(shell.start(QSize(1280, 800), false));
        const QString unreachable
            = u"Could not reach the service. Check your connection and try again."_qs;
        // A tab whose load wraps a failure keeps its wrapper's words, once, before the cause.
        const QStringList prefixes { QString(), u"Exception: Failed to fetch orders: "_qs,
            u"Exception: Failed to fetch prices: "_qs };
        QStringList problems;
        // The tabs that load from the service: the first seven and Bare Metal.
        for (const int tab : { 0, 1, 2, 3, 4, 5, 6, 9 }) {
            const QString name = HomeScreen::tabLabels().at(tab);
            QWidget* page = shell.show(tab);
            QVERIFY2(page, qPrintable(name));
            QString shown;
            if (auto* bareMetal = qobject_cast<BareMetalScreen*>(page)) {
                QTRY_VERIFY2_WITH_TIMEOUT(
                    !bareMetal->errorText().isEmpty(), qPrintable(name), 30000);
                shown = bareMetal->errorText();
            } else if (auto* favorites = qobject_cast<FavoritesScreen*>(page)) {
                QTRY_VERIFY2_WITH_TIMEOUT(
                    !favorites->errorText().isEmpty(), qPrintable(name), 30000);
                shown = favorites->errorText();
            } else {
                ErrorStateWidget* error = nullptr;
                const auto findError = [&error, page] {
                    for (ErrorStateWidget* each : page->findChildren<ErrorStateWidget*>()) {
                        if (each->isVisible())
                            error = each;
                    }
                    return error != nullptr;
                };
                QTRY_VERIFY2_WITH_TIMEOUT(findError(), qPrintable(name), 30000);
                QVERIFY2(error->messageLabel(), qPrintable(name));
                shown = error->messageLabel()->text();
                // The hint under the button would say the message's last sentence again.
                if (!error->hintText().isEmpty())
                    problems.append(name + u": the hint repeats the message");
            }
            if (!shown.endsWith(unreachable)
                || !prefixes.contains(shown.chopped(unreachable.size())))
                problems.append(name + u": \"" + shown + u'"');
            QCoreApplication::processEvents();
            for (const QString& problem : findLayoutProblems(page))
                problems.append(name + u": " + problem);
            saveShot(shell.window.get(),
                u"error-%1-%2"_qs.arg(tab, 2, 10, QLatin1Char('0'))
                    .arg(name.toLower().replace(u' ', u'-')));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The started application, signed out, against the dev service: its sign-in card in every
    // state a password sign-in passes through fits 1280x800 whole, nothing cut or overlapping.
    void signInStatesAtTheWindowSize()
    {
        TempStores stores;
        QTemporaryDir documents;
        DevService service;
        addAuthRoutes(service);
        addSettingsRoutes(service);
        stores.prefs->setBool(u"onboarding_complete"_qs, true);
        QVERIFY(service.listen(0) != 0);
        ServiceHosts::setOrigin(service.origin());
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }));
        BridgeBrowser browser;
        auto window = std::make_unique<QMainWindow>();
        window->resize(1280, 800);
        showRootView(window.get());
        LoginScreen* page = nullptr;
        const auto shown = [&] {
            page = window->findChild<LoginScreen*>();
            return page && page->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QCOMPARE(window->height(), 800);

        QStringList problems;
        const auto check = [&](const QString& state) {
            settleEvents();
            auto* scroll = page->findChild<QScrollArea*>();
            if (scroll->verticalScrollBar()->isVisible())
                problems.append(state + u": the card scrolls");
            const QRect card(
                page->card()->mapTo(scroll->viewport(), QPoint()), page->card()->size());
            if (!scroll->viewport()->rect().contains(card))
                problems.append(state + u": the card is cut");
            for (const QString& problem : findLayoutProblems(page))
                problems.append(state + u": " + problem);
            saveShot(window.get(), u"signin-"_qs + QString(state).replace(u' ', u'-'));
        };
        check(u"idle"_qs);

        page->emailField()->setText(u"demo@mexal"_qs);
        page->passwordField()->setText(service.account().password);
        QTest::mouseClick(page->signInButton(), Qt::LeftButton);
        QCOMPARE(page->emailError(), u"Enter a valid email"_qs);
        check(u"validation line"_qs);

        page->emailField()->setText(service.account().email);
        QTest::mouseClick(page->signInButton(), Qt::LeftButton);
        QTRY_COMPARE(browser.opened.size(), 1);
        QVERIFY(page->isCaptchaPending() && page->cancelButton()->isVisible());
        check(u"captcha pending"_qs);

        // The captcha passes, and the keyring refuses the session.
        stores.secure->setFailing(true);
        QCOMPARE(browser.solveCaptcha(devRecaptchaToken), 200);
        AnimatedNotification* toast = nullptr;
        const auto toastShown = [&] {
            toast = window->findChild<AnimatedNotification*>();
            return toast && toast->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(toastShown(), 30000);
        QVERIFY2(toast->message().contains(u"keyring is locked or unavailable"_qs),
            qPrintable(toast->message()));
        check(u"error toast"_qs);

        page->showKeyringNotice();
        check(u"keyring notice"_qs);
        QTest::mouseClick(page->signInButton(), Qt::LeftButton);
        QTRY_COMPARE(browser.opened.size(), 2);
        QVERIFY(page->isCaptchaPending());
        check(u"keyring notice captcha pending"_qs);
        page->cancelButton()->click();

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        window.reset();
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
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
            shell.checkOpening(label, shotName(u"sheet"_qs, label), problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The dialogs of an order with the sample orders: the running one, the spot one.
    void orderDialogsAtTheWindowSize()
    {
        DevShell shell;
        QVERIFY(shell.start());
        QVERIFY(shell.show(2));
        auto repository = std::make_shared<HttpOrdersRepository>(std::make_shared<DioClient>());
        const QList<Order> orders = runTask(repository->fetchOrders(true));
        const auto order = [&orders](qint64 id) {
            for (const Order& each : orders) {
                if (each.id == id)
                    return each;
            }
            return Order {};
        };
        QVERIFY(order(5001).id == 5001 && order(5002).id == 5002);
        QWidget* owner = shell.window.get();
        const std::pair<QString, std::function<void()>> dialogs[] = {
            { u"Container logs"_qs,
                [&] { OrderLogsDialog::open(owner, order(5001), repository, true); } },
            { u"Deployment logs"_qs,
                [&] { OrderLogsDialog::open(owner, order(5001), repository, false); } },
            { u"Stop"_qs, [&] { CancelOrderDialog::open(owner, order(5001), true); } },
            { u"Spot price"_qs, [&] { SpotPriceDialog::open(owner, order(5002)); } },
            { u"Overclock"_qs, [&] { OverclockDialog::open(owner, order(5002), repository); } },
        };
        QStringList problems;
        for (const auto& [name, open] : dialogs) {
            open();
            shell.checkOpening(name, shotName(u"order"_qs, name), problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Dialogs the Wallet and Settings tabs open from their own buttons.
    void pageDialogsAtTheWindowSize()
    {
        DevShell shell;
        QVERIFY(shell.start());
        QStringList problems;

        QWidget* wallet = shell.show(3);
        QVERIFY(wallet);
        QPushButton* withdraw = nullptr;
        for (WalletCard* card : wallet->findChildren<WalletCard*>()) {
            if (!withdraw && card->withdrawButton()->isEnabled())
                withdraw = card->withdrawButton();
        }
        QVERIFY(withdraw);
        withdraw->click();
        shell.checkOpening(u"Withdraw"_qs, u"dialog-withdraw"_qs, problems);

        QWidget* settings = shell.show(10);
        QVERIFY(settings);
        for (const QString& row : { u"twoFactorRow"_qs, u"changePasswordRow"_qs,
                 u"appLockSwitch"_qs, u"resetAllSettings"_qs }) {
            auto* button = settings->findChild<QWidget*>(row);
            QVERIFY2(button, qPrintable(row));
            QVERIFY2(
                QTest::qWaitFor([button] { return button->isEnabled(); }, 30000), qPrintable(row));
            QTest::mouseClick(button, Qt::LeftButton);
            shell.checkOpening(row, u"dialog-"_qs + row, problems);
        }
        // Turning two-factor sign-in or the passcode off asks for a code first; the sample account
        // has neither on, so those dialogs are opened as the page would open them.
        auto* page = qobject_cast<SettingsPage*>(settings);
        QVERIFY(page);
        runDetached(settings_detail::openDisable2faDialog(page, page->controller()));
        shell.checkOpening(u"Disable two-factor"_qs, u"dialog-disable-2fa"_qs, problems);
        runDetached(settings_detail::openDisableAppLockDialog(page, page->controller()));
        shell.checkOpening(u"Disable passcode"_qs, u"dialog-disable-passcode"_qs, problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The history's filter menu and date picker at the smallest window: each at its chip, whole
    // inside the window.
    void historyPopupsAtTheMinimumWindow()
    {
        DevShell shell;
        QVERIFY(shell.start());
        shell.window->resize(1024, 700);
        auto* wallet = qobject_cast<WalletScreen*>(shell.show(3));
        QVERIFY(wallet);
        wallet->historyButton()->click();
        TransactionsScreen* history = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                history = qobject_cast<TransactionsScreen*>(shell.navigator->currentPage());
                return history && history->isVisible() && settled(history);
            },
            30000));
        QWidget* window = shell.window.get();
        const auto rectIn = [window](QWidget* widget) {
            return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        };
        QStringList problems;
        for (ChipButton* chip : history->filterChips()) {
            QTest::mouseClick(chip, Qt::LeftButton);
            QWidget* panel = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        if (auto* menu = window->findChild<PopupList*>())
                            panel = menu->panel();
                        else if (auto* picker = window->findChild<DatePickerPopup*>())
                            panel = picker->panel();
                        return panel && panel->isVisible();
                    },
                    5000)) {
                problems.append(chip->label() + u": nothing opened");
                continue;
            }
            const QRect shown = rectIn(panel);
            const QRect at = rectIn(chip);
            if (!window->rect().contains(shown))
                problems.append(chip->label() + u": runs out of the window");
            if (shown.top() < at.bottom() && shown.bottom() > at.top())
                problems.append(chip->label() + u": covers its chip");
            if (std::abs(shown.left() - at.left()) > 8 && shown.right() < window->width() - 8)
                problems.append(chip->label() + u": away from its chip");
            saveShot(window, shotName(u"history"_qs, chip->label()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (!QTest::qWaitFor(
                    [window] {
                        return !window->findChild<PopupList*>()
                            && !window->findChild<DatePickerPopup*>();
                    },
                    5000))
                problems.append(chip->label() + u": did not close");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The pages Settings opens from its rows, each on top of the home view and back again.
    void settingsPagesAtTheWindowSize()
    {
        DevShell shell;
        QVERIFY(shell.start());
        QWidget* settings = shell.show(10);
        QVERIFY(settings);
        QStringList problems;
        for (const QString& title :
            { u"SSH Keys"_qs, u"API Keys"_qs, u"Host Onboarding"_qs, u"Log in with Hive"_qs }) {
            settings_detail::SettingsNavTile* tile = nullptr;
            for (settings_detail::SettingsNavTile* each :
                settings->findChildren<settings_detail::SettingsNavTile*>()) {
                if (each->title() == title)
                    tile = each;
            }
            QVERIFY2(tile, qPrintable(title));
            tile->click();
            shell.checkPushed(title, shotName(u"page"_qs, title), problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // What Market opens for its servers: the detail page, quick deploy, the comparison of
    // servers picked for it and the rent of several at once.
    void marketViewsAtTheWindowSize()
    {
        DevShell shell;
        QVERIFY(shell.start());
        auto* market = qobject_cast<MarketplaceScreen*>(shell.show(0));
        QVERIFY(market);
        MarketplaceController* controller = market->controller();
        QVERIFY(controller->visibleCount() >= 3);
        const MarketplaceServer first = controller->visibleAt(0);
        const std::pair<QString, std::function<void()>> views[] = {
            { u"Server detail"_qs, [&] { runDetached(controller->_openServerDetail(first)); } },
            { u"Quick deploy"_qs, [&] { runDetached(controller->_rentServer(first)); } },
            { u"Comparison"_qs,
                [&] {
                    QTest::mouseClick(market->headerAction(u"Compare servers"_qs), Qt::LeftButton);
                    for (int index = 0; index < 3; ++index)
                        controller->_toggleComparisonSelection(controller->visibleAt(index).id());
                    market->compareButton()->click();
                } },
            { u"Mass rent"_qs,
                [&] {
                    controller->_toggleSelectionMode();
                    for (int index = 0; index < 3; ++index)
                        controller->_toggleRentSelection(controller->visibleAt(index).id());
                    market->rentSelectedButton()->click();
                } },
        };
        QStringList problems;
        // A server's right-click menu, near the window's bottom so that it opens upwards.
        MarketplaceTable* table = market->table();
        QCOMPARE(market->body(), MarketplaceScreen::Body::table);
        const QPoint at(table->viewport()->width() / 2, table->viewport()->height() - 20);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &click);
        PopupList* menu = market->contextMenu();
        QVERIFY(menu && menu->isVisible());
        QCoreApplication::processEvents();
        const QRect panel(
            menu->panel()->mapTo(shell.window.get(), QPoint(0, 0)), menu->panel()->size());
        if (!shell.window->rect().contains(panel))
            problems.append(u"Server menu: runs out of the window"_qs);
        saveShot(shell.window.get(), u"market-server-menu"_qs);
        menu->dismiss();
        for (const auto& [name, open] : views) {
            open();
            shell.checkOpened(name, shotName(u"market"_qs, name), problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(TestTabPictures)
#include "test_tab_pictures.moc"
