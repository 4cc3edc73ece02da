#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/ui/ui_timing.h"
#include "presentation/pages/onboarding_screen.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

namespace {
const QString completeKey = QStringLiteral("onboarding_complete");

onboarding_detail::Pager* pagerOf(OnboardingScreen& screen)
{
    return screen.findChild<onboarding_detail::Pager*>();
}

void dragAcross(QWidget* widget, int dx, bool release)
{
    const QPoint start = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
        widget->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    if (release)
        QTest::mouseRelease(widget, Qt::LeftButton, {}, start + QPoint(dx, 0));
}
} // namespace

class TestOnboarding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { UiTiming::setScale(0); }

    void pagesButtonAndSkip()
    {
        TempStores stores;
        OnboardingScreen screen([] {});
        screen.resize(900, 700);
        screen.show();
        QCOMPARE(OnboardingScreen::pageTitles(),
            QStringList({ QStringLiteral("Welcome to Tavrino"), QStringLiteral("GPU Marketplace"),
                QStringLiteral("Orders & Wallet"), QStringLiteral("Ready to Go!") }));
        for (int page = 0; page < OnboardingScreen::pageCount - 1; ++page) {
            QCOMPARE(screen.currentPage(), page);
            QVERIFY(screen.skipButton()->isVisible());
            QCOMPARE(screen.mainButton()->text(), QStringLiteral("Continue"));
            screen.mainButton()->click();
        }
        QCOMPARE(screen.currentPage(), 3);
        QVERIFY(!screen.skipButton()->isVisible());
        QVERIFY(screen.skipButton()->sizePolicy().retainSizeWhenHidden());
        QCOMPARE(screen.mainButton()->text(), QStringLiteral("Get Started"));
        QVERIFY(!stores.prefs->contains(completeKey));
    }

    void dragsTurnPagesHalfwayThrough()
    {
        TempStores stores;
        OnboardingScreen screen([] {});
        screen.resize(900, 700);
        screen.show();
        for (int i = 0; i < 3; ++i)
            screen.mainButton()->click();
        QCOMPARE(screen.currentPage(), 3);
        onboarding_detail::Pager* pager = pagerOf(screen);
        // Less than half of the previous page in view: still the last page.
        dragAcross(pager, pager->width() * 2 / 5, false);
        QCOMPARE(screen.currentPage(), 3);
        QTest::mouseRelease(pager, Qt::LeftButton, {}, pager->rect().center());
        // More than half: the previous page is reported while the finger is still down.
        dragAcross(pager, pager->width() * 3 / 5, false);
        QCOMPARE(screen.currentPage(), 2);
        QVERIFY(screen.skipButton()->isVisible());
        QCOMPARE(screen.mainButton()->text(), QStringLiteral("Continue"));
        QTest::mouseRelease(pager, Qt::LeftButton, {}, pager->rect().center());
        QCOMPARE(screen.currentPage(), 2);
        QCOMPARE(pager->offset(), 2.0 * pager->width());
    }

    void finishingStoresTheFlagBeforeTheCallback_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::newRow("skip") << true;
        QTest::newRow("get started") << false;
    }
    void finishingStoresTheFlagBeforeTheCallback()
    {
        QFETCH(bool, skip);
        TempStores stores;
        QList<std::optional<bool>> flagAtCallback;
        OnboardingScreen screen([&] { flagAtCallback.append(stores.prefs->getBool(completeKey)); });
        screen.show();
        if (skip) {
            screen.skipButton()->click();
        } else {
            for (int i = 0; i < 3; ++i)
                screen.mainButton()->click();
            QCOMPARE(flagAtCallback.size(), 0);
            screen.mainButton()->click();
            // A second tap before the root view switches runs the callback again.
            screen.mainButton()->click();
        }
        QCOMPARE(flagAtCallback.size(), skip ? 1 : 2);
        for (const std::optional<bool>& flag : flagAtCallback)
            QCOMPARE(flag, std::optional<bool>(true));
        // Written to the file, not only to memory.
        PreferencesStore reread(stores.prefs->filePath());
        QCOMPARE(reread.getBool(completeKey), std::optional<bool>(true));
    }

    void failedWriteKeepsThePage()
    {
        TempStores stores;
        QTemporaryFile notADirectory;
        QVERIFY(notADirectory.open());
        PreferencesStore::setShared(std::make_shared<PreferencesStore>(
            notADirectory.fileName() + QStringLiteral("/preferences.json")));
        LogCapture capture;
        int completions = 0;
        OnboardingScreen screen([&completions] { ++completions; });
        screen.show();
        screen.skipButton()->click();
        QCOMPARE(completions, 0);
        QVERIFY(std::any_of(
            capture.records.begin(), capture.records.end(), [](const LogRecord& record) {
                return record.loggerName == QStringLiteral("App")
                    && record.message == QStringLiteral("Uncaught error");
            }));
        // A later tap tries again.
        PreferencesStore::setShared(stores.prefs);
        screen.skipButton()->click();
        QCOMPARE(completions, 1);
    }

    void isOnboardingCompleteReadsTheFlag()
    {
        TempStores stores;
        QCOMPARE(runTask(isOnboardingComplete()), false);
        stores.prefs->setString(completeKey, QStringLiteral("true"));
        QCOMPARE(runTask(isOnboardingComplete()), false);
        stores.prefs->setBool(completeKey, true);
        QCOMPARE(runTask(isOnboardingComplete()), true);
    }
};

QTEST_MAIN(TestOnboarding)
#include "test_onboarding.moc"
