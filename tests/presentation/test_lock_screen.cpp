/*
 * Drives the lock screen against a real lock service whose secure store can be paused or made to
 * fail. Each test first builds an environment that stores a passcode and registers the service,
 * then creates the screen, so the screen is destroyed before the service leaves the registry.
 * Closing a gate on the store's reads freezes a passcode check halfway, which lets a test look at
 * the busy state or delete the page before letting the check finish. Outcomes are read from the
 * screen, from the unlock callback's counter and from the last-authentication preference.
 */
#include "infrastructure/services/app_lock_service.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/pin_field.h"
#include "presentation/pages/lock_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "support/gate.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QLabel>
#include <QTest>

namespace {
// A secure store whose reads can be held at a gate or fail like a locked keyring.
class HeldStore final : public SecureStore {
public:
    MemorySecureStore inner;
    // Empty lets reads go straight through, which the environment's setup relies on; a test sets
    // it only afterwards.
    std::optional<Gate> readGate;
    bool failReads = false;
    int reads = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Counted before the wait, so a read still held at the gate already shows in the total.
        ++reads;
        if (readGate)
            co_await readGate->wait();
        // Looked at after the gate, so a held read fails or succeeds by the flag's value once it
        // is released.
        if (failReads)
            throw SecureStoreException("Secure store read failed: store is locked");
        co_return co_await inner.read(std::move(key));
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { co_await inner.remove(std::move(key)); }
};

// Stores with a passcode "1234" set, and the lock service in the registry.
struct LockScreenEnv {
    TempStores stores;
    std::shared_ptr<HeldStore> secure = std::make_shared<HeldStore>();
    std::shared_ptr<AppLockService> lock;

    LockScreenEnv()
    {
        ServiceRegistry::instance().clear();
        lock = std::make_shared<AppLockService>(stores.prefs, secure);
        ServiceRegistry::instance().registerInstance<AppLockService>(lock);
        QVERIFY(runTask(lock->setPasscode(u"1234"_qs)));
        // Start without this key, so finding it later shows that a check has succeeded.
        stores.prefs->remove(u"app_lock_last_auth"_qs);
    }
    ~LockScreenEnv() { ServiceRegistry::instance().clear(); }
};

// Collects the non-empty texts of all labels below root at any depth, hidden ones included.
QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}
} // namespace

class TestLockScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { UiTiming::setScale(0); }

    void showsThePromptAndTakesFocus()
    {
        LockScreenEnv env;
        LockScreen screen([] {});
        screen.resize(800, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        const QStringList texts = labelTexts(&screen);
        QVERIFY(texts.contains(u"App Locked"_qs));
        QVERIFY(texts.contains(u"Enter your passcode to continue"_qs));
        QVERIFY(texts.contains(u"Protected by app passcode"_qs));
        PinField* field = screen.passcodeField();
        QCOMPARE(field->length(), 4);
        QVERIFY(field->isObscured());
        QVERIFY(field->isEnabled());
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(screen.errorMessage().isEmpty());
    }

    // The first box is edged as the one awaiting input as soon as the page shows, also while its
    // window waits in the background for the user to come back to it.
    void theFirstBoxAwaitsInputOnceShown_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::newRow("active window") << true;
        QTest::newRow("window in the background") << false;
    }
    void theFirstBoxAwaitsInputOnceShown()
    {
        QFETCH(bool, windowActive);
        LockScreenEnv env;
        LockScreen screen([] {});
        screen.resize(800, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QWidget other;
        if (!windowActive) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else {
            QVERIFY(QTest::qWaitForWindowActive(&screen));
        }
        QCOMPARE(screen.isActiveWindow(), windowActive);
        PinField* field = screen.passcodeField();
        // Asks for the window's own focus widget, because hasFocus() is false for a widget in an
        // inactive window.
        QCOMPARE(screen.focusWidget(), field);

        // The first box's left edge at half height, where the outline is straight.
        QImage image(field->size(), QImage::Format_ARGB32);
        image.fill(TavrinoColors::pageBackground());
        field->render(&image);
        const auto accentLike = [&image](int x) {
            const QColor c = image.pixelColor(x, image.height() / 2);
            const QColor a = TavrinoColors::accent();
            // The channel differences are summed: 30 off in each gives 90 and passes, 40 off in
            // each gives 120 and does not.
            return std::abs(c.red() - a.red()) + std::abs(c.green() - a.green())
                + std::abs(c.blue() - a.blue())
                < 120;
        };
        const auto edged = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                if (accentLike(x))
                    return true;
            }
            return false;
        };
        // The second scan starts six pixels past the first box's width, which keeps that box's own
        // right edge out of it.
        const int boxWidth = field->boxSize().width();
        QVERIFY(edged(0, 6));
        // The second box is not edged.
        QVERIFY(!edged(boxWidth + 6, boxWidth + 18));
    }

    void submitting_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<bool>("unlocks");
        QTest::addColumn<QString>("error");
        QTest::newRow("right passcode") << u"1234"_qs << false << true << QString();
        QTest::newRow("wrong passcode")
            << u"9999"_qs << false << false << LockScreen::wrongPasscodeMessage();
        // Uses the right passcode, so the error can come only from the failed read and not from a
        // mismatch.
        QTest::newRow("store cannot be read")
            << u"1234"_qs << true << false << LockScreen::checkFailedMessage();
    }
    void submitting()
    {
        QFETCH(QString, code);
        QFETCH(bool, failReads);
        QFETCH(bool, unlocks);
        QFETCH(QString, error);
        LockScreenEnv env;
        int unlocked = 0;
        LockScreen screen([&unlocked] { ++unlocked; });
        screen.show();
        PinField* field = screen.passcodeField();

        Gate gate;
        // The store gets a copy while the test opens its own object, so copies of a gate must
        // share one state.
        env.secure->readGate = gate;
        env.secure->failReads = failReads;
        // Drops any reads made during setup, so the count below belongs to the submission alone.
        env.secure->reads = 0;
        // No Enter is sent: the fourth digit itself submits the code.
        QTest::keyClicks(field, code);
        // The check runs: the field is disabled and a second submission is ignored.
        QVERIFY(screen.isChecking());
        QVERIFY(!field->isEnabled());
        field->clear();
        // A complete code again while the first check is held; had it started another check, reads
        // would be 2.
        field->setText(code);
        QCOMPARE(env.secure->reads, 1);
        gate.open();
        // Success is seen through the callback and failure through the check ending, so one wait
        // serves every row.
        QTRY_VERIFY(unlocked > 0 || !screen.isChecking());

        QCOMPARE(unlocked, unlocks ? 1 : 0);
        QCOMPARE(env.stores.prefs->contains(u"app_lock_last_auth"_qs), unlocks);
        if (unlocks)
            return;
        QCOMPARE(screen.errorMessage(), error);
        QCOMPARE(field->text(), QString());
        QVERIFY(field->isEnabled());

        // Typing the first digit hides the banner.
        env.secure->readGate.reset();
        // One digit of four submits nothing, so no new check can change the error state.
        QTest::keyClick(field, Qt::Key_5);
        QCOMPARE(field->text(), u"5"_qs);
        QVERIFY(screen.errorMessage().isEmpty());
    }

    // Deleting the page mid-check must not stop the service from finishing, but the page's unlock
    // callback must stay silent.
    void pageGoneDuringTheCheck()
    {
        LockScreenEnv env;
        int unlocked = 0;
        auto* screen = new LockScreen([&unlocked] { ++unlocked; });
        screen->show();
        Gate gate;
        env.secure->readGate = gate;
        screen->passcodeField()->setText(u"1234"_qs);
        QVERIFY(screen->isChecking());
        delete screen;
        gate.open();
        // Waiting for the key proves the check ran to its successful end; without that, a count of
        // zero would prove nothing.
        QTRY_VERIFY(env.stores.prefs->contains(u"app_lock_last_auth"_qs));
        // One more pass over the event queue gives a late callback its chance to show up.
        QCoreApplication::processEvents();
        QCOMPARE(unlocked, 0);
    }
};

QTEST_MAIN(TestLockScreen)
#include "test_lock_screen.moc"
