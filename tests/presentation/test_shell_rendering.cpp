#include "infrastructure/services/app_lock_service.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/elements/button_primary.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/pin_field.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/lock_screen.h"
#include "presentation/pages/onboarding_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/connection_status_indicator.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "support/fake_service.h"
#include "support/layout_checks.h"
#include "support/page_services.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

// Lays out the shell's views at a roomy and a tight window size, checks that nothing is clipped or
// overlapping, and saves pictures for a look by eye when TAVRINO_SHOTS_DIR is set.
class TestShellRendering : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QMainWindow> window(QWidget* central, QSize size)
    {
        auto window = std::make_unique<QMainWindow>();
        window->setCentralWidget(central);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return window;
    }

    static QString sizeName(QSize size)
    {
        return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        UiTiming::setScale(0);
    }

    void onboardingPages_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(1280, 800);
        QTest::newRow("tight") << QSize(720, 600);
    }
    void onboardingPages()
    {
        QFETCH(QSize, size);
        TempStores stores;
        auto* screen = new OnboardingScreen([] {});
        auto host = window(screen, size);
        for (int page = 0; page < OnboardingScreen::pageCount; ++page) {
            if (page > 0)
                screen->mainButton()->click();
            QCOMPARE(screen->currentPage(), page);
            QCoreApplication::processEvents();
            const QStringList problems = findLayoutProblems(host.get());
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
            saveShot(
                host.get(), QStringLiteral("onboarding-%1-page%2").arg(sizeName(size)).arg(page));
        }
    }

    void homeView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(1280, 800);
        QTest::newRow("tight") << QSize(760, 560);
    }
    void homeView()
    {
        QFETCH(QSize, size);
        // The connection probe answered by a fake service.
        TempStores stores;
        FakeService fake;
        fake.pointServiceHostsHere();
        fake.on("POST", ConnectionStatusIndicator::probePath()).reply(200);
        registerTestServices(stores.prefs);
        auto* home = new HomeScreen;
        auto host = window(home, size);
        // The whole home view is built and drawn before the probe can answer.
        QTRY_COMPARE_WITH_TIMEOUT(
            home->connectionIndicator()->state(), ConnectionState::connected, TestWaits::longMs);
        home->selectTab(2);
        QCOMPARE(home->currentTab(), 2);
        const QStringList problems = findLayoutProblems(host.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        saveShot(host.get(), QStringLiteral("home-%1").arg(sizeName(size)));
        host.reset();
        ServiceRegistry::instance().clear();
    }

    void lockScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wrongCode");
        QTest::newRow("roomy") << QSize(1280, 800) << false;
        QTest::newRow("roomy, wrong code") << QSize(1280, 800) << true;
        QTest::newRow("low window, wrong code") << QSize(720, 420) << true;
    }
    void lockScreen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wrongCode);
        TempStores stores;
        auto lock = std::make_shared<AppLockService>(stores.prefs, stores.secure);
        ServiceRegistry::instance().registerInstance<AppLockService>(lock);
        QVERIFY(runTask(lock->setPasscode(QStringLiteral("1234"))));
        auto* screen = new LockScreen([] {});
        auto host = window(screen, size);
        if (wrongCode) {
            screen->passcodeField()->setText(QStringLiteral("9999"));
            QTRY_VERIFY(!screen->errorMessage().isEmpty());
        } else {
            screen->passcodeField()->setText(QStringLiteral("12"));
        }
        QCoreApplication::processEvents();
        const QStringList problems = findLayoutProblems(host.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        saveShot(host.get(),
            QStringLiteral("lock-%1%2")
                .arg(sizeName(size), wrongCode ? QStringLiteral("-error") : QString()));
        host.reset();
        ServiceRegistry::instance().clear();
    }

    void overlaysOverHome()
    {
        TempStores stores;
        registerTestServices(stores.prefs);
        auto* home = new HomeScreen;
        auto host = window(home, QSize(1280, 800));
        UiTiming::setScale(1);
        showSnackBar(
            home, QStringLiteral("Saved locally — could not reach server"), SnackBarKind::Warning);
        SnackBarHost* snacks = SnackBarHost::of(home);
        QTRY_VERIFY(snacks->current()
            && !qobject_cast<QGraphicsOpacityEffect*>(snacks->current()->graphicsEffect())
                    ->isEnabled()
                == false);
        QTest::qWait(0);
        QTRY_COMPARE(
            qobject_cast<QGraphicsOpacityEffect*>(snacks->current()->graphicsEffect())->opacity(),
            1.0);
        NotificationSnackbar::show(home,
            QStringLiteral(
                "Invalid email or password. Please check your credentials and try again."));
        QTRY_VERIFY(!host->findChildren<AnimatedNotification*>().isEmpty()
            && host->findChildren<AnimatedNotification*>().first()->progress() == 1.0);
        saveShot(host.get(), QStringLiteral("home-snackbar-toast"));
        snacks->clear();
        UiTiming::setScale(0);

        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 16, 24, 24);
        auto* title = new QLabel(QStringLiteral("Sheet title"));
        ThemeTextStyle::textB1().apply(title);
        column->addWidget(title);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Search"));
        column->addWidget(field);
        column->addWidget(new ButtonPrimary(QStringLiteral("Apply"), [] {}));
        BottomSheet::open(home, content);
        QCoreApplication::processEvents();
        const QStringList problems = findLayoutProblems(content);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        saveShot(host.get(), QStringLiteral("home-bottom-sheet"));
        host.reset();
        ServiceRegistry::instance().clear();
    }

    void sharedWidgetsGallery()
    {
        auto* gallery = new QWidget;
        gallery->setAutoFillBackground(true);
        auto* grid = new QHBoxLayout(gallery);
        grid->addWidget(
            new EmptyStateWidget({ QStringLiteral("store"), QStringLiteral("No servers found"),
                QStringLiteral("Try changing your filters or search"), std::nullopt, [] {},
                QStringLiteral("Clear filters"), std::nullopt }));
        grid->addWidget(new ErrorStateWidget(QStringLiteral("Failed to load orders"),
            QStringLiteral("Connection refused. The service could not be reached at this time, "
                           "please wait a moment. ")
                .repeated(3),
            [] {}));
        auto* controls = new QWidget;
        auto* column = new QVBoxLayout(controls);
        auto* idle = new ButtonPrimary(QStringLiteral("Sign In"), [] {});
        auto* loading = new ButtonPrimary(QStringLiteral("Sign In"), [] {});
        loading->setIsLoading(true);
        auto* disabled = new ButtonPrimary(QStringLiteral("Sign In"), [] {});
        disabled->setIsDisabled(true);
        column->addWidget(idle);
        column->addWidget(loading);
        column->addWidget(disabled);
        auto* pin = new PinField(4);
        pin->setObscured(true);
        pin->setText(QStringLiteral("12"));
        column->addWidget(pin, 0, Qt::AlignHCenter);
        auto* on = new ToggleSwitch;
        on->setChecked(true);
        auto* row = new QHBoxLayout;
        row->addWidget(on);
        row->addWidget(new ToggleSwitch);
        // Offline: no shared client is registered here.
        row->addWidget(new ConnectionStatusIndicator);
        row->addStretch(1);
        column->addLayout(row);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Email"));
        column->addWidget(field);
        auto* failing = new QLineEdit(QStringLiteral("not-an-email"));
        setFieldError(failing, true);
        column->addWidget(failing);
        column->addStretch(1);
        grid->addWidget(controls);
        auto host = window(gallery, QSize(1280, 640));
        pin->setFocus();
        QCoreApplication::processEvents();
        const QStringList problems = findLayoutProblems(host.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        saveShot(host.get(), QStringLiteral("shared-widgets"));
    }
};

QTEST_MAIN(TestShellRendering)
#include "test_shell_rendering.moc"
