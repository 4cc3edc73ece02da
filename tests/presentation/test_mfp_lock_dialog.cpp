/*
 * Drives the sheet for locking and unlocking a rig's MEXAL against a scripted fake service,
 * checking the figures it shows, the requests it sends and the value it closes with. A test
 * describes a rig, opens the sheet through MfpLockDialogEnv, works its controls and then compares
 * the sheet's rows or banner, the request counts and the recorded outcome. Replies that a test
 * scripts must be set up before the press that sends the request. The dialog runs as a detached
 * task, so results that depend on a reply are polled with the QTRY macros.
 */
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/widgets/host/mfp_lock_dialog.h"
#include "support/dialog_outcome.h"
#include "support/hosting_env.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

const QString lockPath = QStringLiteral("/webapi/lock_balance");
const QString unlockPath = QStringLiteral("/webapi/unlock_balance");
const QString remainderPath = QStringLiteral("/webapi/unlock_remainder_balance");

// Builds a rig whose detail counts as already loaded. The id 31507 is the one the tests expect
// back as rigId in the request bodies.
HostServerConfig lockedRig(MfpLockState lock, QList<UnlockCandidate> candidates = {})
{
    HostServerConfig s;
    s.id = 31507;
    s.name = u"rig-alpha"_qs;
    s.mfpLock = lock;
    s.candidatesList = std::move(candidates);
    s.detailLoaded = true;
    return s;
}

// A first tier of 12,345 and a second of 5 give the total of 12,350 that the tests expect. The
// third tier and the unlocked balance keep their defaults, so a test that needs the remainder
// button sets unlockedBalance itself.
MfpLockState locked()
{
    MfpLockState lock;
    lock.lockBalanceFirst = 12345;
    lock.lockBalanceSecond = 5;
    lock.mfpSectionFirst = 20000;
    lock.mfpExtraFeeReduction = 12;
    return lock;
}

// Members are destroyed in reverse order, so the window and its sheet go before the hosting
// environment whose repository the dialog was given. The sheet is a QPointer, which turns null if
// the sheet is deleted first.
struct MfpLockDialogEnv {
    HostingEnv hosting;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<DialogOutcome> outcome = std::make_shared<DialogOutcome>();
    QPointer<MfpLockSheet> sheet;

    explicit MfpLockDialogEnv(const HostServerConfig& host)
    {
        window->resize(720, 900);
        window->show();
        // The task lasts as long as the dialog is open, so it is detached rather than awaited
        // here. The outcome is shared with it and records when it ended and with what value.
        runDetached(
            keepOutcome(showMfpLockDialog(window.get(), host, hosting.repository), outcome));
        // No event loop runs between opening the dialog and this lookup, so it relies on the sheet
        // being created before the dialog's task first suspends.
        sheet = window->findChild<MfpLockSheet*>();
    }
    // Parses the last request body sent to the path, so a test calls it after it has seen the
    // request arrive or its result shown.
    json::Object body(const QString& path) const
    {
        return json::parse(hosting.lastBody(path)).as_object();
    }
};

// The colour the banner's text is drawn in.
QColor mfpBannerTone(const MfpLockSheet* sheet)
{
    // The label is recognised by its text being the sheet's error text. Labels with no text are
    // passed over, so an empty error text matches nothing.
    for (const QLabel* label : sheet->errorBanner()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->text() == sheet->errorText())
            return label->palette().color(QPalette::WindowText);
    }
    // An invalid colour is returned when no label matches, which makes the comparison with a theme
    // colour fail.
    return {};
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestMfpLockDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The scale is set once, before the first sheet is built, and holds for the whole run.
    void initTestCase() { UiTiming::setScale(0); }
    void stateCard();
    void emptyLockDisablesUnlockAll();
    void invalidAmountsSendNothing_data();
    void invalidAmountsSendNothing();
    void lockSendsTheWholeNumberAndCloses();
    void refusalKeepsTheSheetAndAmount();
    void busyRefusesASecondStart();
    void unlockRemainder();
    void refusalBelowTheFoldScrollsIntoView();
    void lostReplyShowsTheServicesFigures_data();
    void lostReplyShowsTheServicesFigures();
};

void TestMfpLockDialog::stateCard()
{
    // Starts from the shared figures and adds the optional ones, so that the rows for price, last
    // unlock and unlocked balance have real values to format.
    MfpLockState lock = locked();
    lock.unlockedBalance = 1200;
    lock.maxFairPriceUsd = 0.5;
    // Local time keeps the expected 14:07 the same whatever time zone the machine is in.
    lock.lastUnlockDate = QDateTime(QDate(2025, 3, 5), QTime(14, 7), Qt::LocalTime);
    MfpLockDialogEnv env(lockedRig(lock,
        { UnlockCandidate { 750, QDateTime(QDate(2025, 4, 1), QTime(9, 0), Qt::LocalTime) },
            UnlockCandidate { 0.1234, std::nullopt } }));
    // The total is 12,345 + 5 = 12,350. Tier 1 shows its section size of 20,000 because that was
    // set, while the other two tiers have none and show just their amount. The price 0.5 is padded
    // to two decimals.
    QCOMPARE(env.sheet->stateRows(),
        (QStringList { u"Total locked: 12,350 MEXAL"_qs, u"Tier 1: 12,345 / 20,000 MEXAL"_qs,
            u"Tier 2: 5 MEXAL"_qs, u"Tier 3: 0 MEXAL"_qs, u"Max fair price: $0.50"_qs,
            u"Extra fee reduction: 12%"_qs, u"Unlocked balance: 1,200 MEXAL"_qs,
            u"Last unlock: Mar 5, 2025 · 14:07"_qs }));
    // The parentheses keep the preprocessor from splitting the braced list into extra macro
    // arguments at its comma.
    QCOMPARE(env.sheet->accentRows(), (QStringList { u"Total locked"_qs, u"Unlocked balance"_qs }));
    QCOMPARE(env.sheet->dimmedRows(), QStringList { u"Tier 3"_qs });
    // The amount 0.1234 is cut to three decimals, and a candidate without a date shows a dash in
    // its place.
    QCOMPARE(env.sheet->candidateRows(),
        (QStringList { u"750 MEXAL | Apr 1, 2025 · 09:00"_qs, u"0.123 MEXAL | —"_qs }));
    QVERIFY(env.sheet->unlockAllButton()->isEnabled());
    QVERIFY(env.sheet->unlockRemainderButton());
}

void TestMfpLockDialog::emptyLockDisablesUnlockAll()
{
    // A default lock state has no balances, price or dates, so this covers how the sheet shows
    // missing values.
    MfpLockDialogEnv env(lockedRig(MfpLockState {}));
    QVERIFY(!env.sheet->unlockAllButton()->isEnabled());
    QVERIFY(env.sheet->accentRows().isEmpty());
    QCOMPARE(env.sheet->dimmedRows(), (QStringList { u"Tier 1"_qs, u"Tier 2"_qs, u"Tier 3"_qs }));
    QVERIFY(env.sheet->stateRows().contains(u"Max fair price: Not set yet"_qs));
    // With no unlocked balance the remainder button does not exist at all, whereas the unlock-all
    // button above is present but disabled.
    QVERIFY(!env.sheet->unlockRemainderButton());
    QVERIFY(env.sheet->candidateRows().isEmpty());
    // The last unlock row is left out when there is no date, unlike the price row, which stays
    // with a placeholder text.
    QVERIFY(!env.sheet->stateRows().join(u"\n").contains(u"Last unlock"_qs));
}

void TestMfpLockDialog::invalidAmountsSendNothing_data()
{
    QTest::addColumn<QString>("amount");
    QTest::newRow("empty") << QString();
    QTest::newRow("zero") << u"0"_qs;
    // This is about 10^20, while a signed 64-bit number ends near 9.2 * 10^18, so the digits are
    // valid but the value cannot be held.
    QTest::newRow("beyond 64 bits") << u"99999999999999999999"_qs;
}

void TestMfpLockDialog::invalidAmountsSendNothing()
{
    QFETCH(QString, amount);
    MfpLockDialogEnv env(lockedRig(locked()));
    env.sheet->amountField()->setText(amount);
    QTest::mouseClick(env.sheet->lockButton(), Qt::LeftButton);
    // The error is compared straight after the click, without waiting, so the amount has to be
    // rejected before anything asynchronous starts.
    QCOMPARE(env.sheet->errorText(), u"Invalid amount"_qs);
    QCOMPARE(mfpBannerTone(env.sheet), TavrinoColors::error());
    QVERIFY(!env.sheet->busy());
    QVERIFY(env.sheet->lockButton()->isEnabled());
    // One turn of the event loop lets a wrongly queued request reach the fake, so that the count
    // of zero means something.
    QTest::qWait(0);
    QCOMPARE(env.hosting.fake.count(lockPath), 0);
    QVERIFY(!env.outcome->done);
}

void TestMfpLockDialog::lockSendsTheWholeNumberAndCloses()
{
    MfpLockDialogEnv env(lockedRig(locked()));
    // Only digits reach the field, typed or pasted.
    QTest::keyClicks(env.sheet->amountField(), u"0a0-1.2"_qs);
    // The letter, the dash and the point are dropped from the typed text, which leaves 0, 0, 1 and
    // 2. The leading zeros stay in the field but not in the number sent, which is 12.
    QCOMPARE(env.sheet->amountField()->text(), u"0012"_qs);
    // Return in the field submits the amount just as the lock button does.
    QTest::keyClick(env.sheet->amountField(), Qt::Key_Return);
    QVERIFY(env.hosting.fake.waitForRequests(lockPath, 1));
    const json::Object body = env.body(lockPath);
    QCOMPARE(json::getInt(body, "rigId"), std::optional<qint64>(31507));
    QCOMPARE(json::getInt(body, "amount"), std::optional<qint64>(12));
    QTRY_VERIFY(env.outcome->done);
    // A successful lock closes the sheet by itself, with true as the dialog's value.
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

void TestMfpLockDialog::refusalKeepsTheSheetAndAmount()
{
    MfpLockDialogEnv env(lockedRig(locked()));
    env.hosting.refuse(lockPath, "not_enough_balance");
    env.sheet->amountField()->setText(u"900000"_qs);
    QTest::mouseClick(env.sheet->lockButton(), Qt::LeftButton);
    // The service's code is turned into a readable message, which arrives with the reply and so
    // has to be polled for.
    QTRY_COMPARE(env.sheet->errorText(), u"Not enough MEXAL balance"_qs);
    QVERIFY(!env.sheet->busy());
    // After a refusal the controls work again and the amount is kept, so the user can correct it
    // and retry without reopening the sheet.
    for (QWidget* control : QList<QWidget*> {
             env.sheet->amountField(), env.sheet->lockButton(), env.sheet->unlockAllButton() })
        QVERIFY(control->isEnabled());
    QCOMPARE(env.sheet->amountField()->text(), u"900000"_qs);
    QVERIFY(!env.outcome->done);
    // The next start clears the banner; an unknown code reads "Request failed".
    env.hosting.refuse(unlockPath, "weird");
    QTest::mouseClick(env.sheet->unlockAllButton(), Qt::LeftButton);
    // Checked before the event loop runs again, so the old message must go when the action starts
    // and not when its reply comes.
    QCOMPARE(env.sheet->errorText(), QString());
    QTRY_COMPARE(env.sheet->errorText(), u"Request failed"_qs);
    const json::Object body = env.body(unlockPath);
    QCOMPARE(json::getInt(body, "rigId"), std::optional<qint64>(31507));
    // Unlocking everything sends the rig id without an amount, even though the field still holds
    // 900000.
    QVERIFY(!body.contains("amount"));
}

void TestMfpLockDialog::busyRefusesASecondStart()
{
    MfpLockDialogEnv env(lockedRig(locked()));
    // The reply is held back until releaseHeld, which keeps the sheet busy for as long as the
    // checks need.
    env.hosting.on(unlockPath).reply(200, json::Object { { "status", "ok" } }).held();
    QTest::mouseClick(env.sheet->unlockAllButton(), Qt::LeftButton);
    QVERIFY(env.hosting.fake.waitForRequests(unlockPath, 1));
    QVERIFY(env.sheet->busy());
    for (QWidget* control : QList<QWidget*> {
             env.sheet->amountField(), env.sheet->lockButton(), env.sheet->unlockAllButton() })
        QVERIFY(!control->isEnabled());
    // The field takes text set by code even while disabled. With a valid 5 in it, the lock can be
    // stopped by the busy state but not by the amount check.
    env.sheet->amountField()->setText(u"5"_qs);
    // Calling the methods directly goes around the disabled buttons, so this tests the guard
    // inside them.
    runDetached(env.sheet->lockAmount());
    runDetached(env.sheet->unlockAll());
    env.hosting.fake.releaseHeld();
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
    // Counted once the dialog has ended: the first unlock was sent and neither of the later calls
    // reached the service.
    QCOMPARE(env.hosting.fake.count(lockPath), 0);
    QCOMPARE(env.hosting.fake.count(unlockPath), 1);
}

void TestMfpLockDialog::unlockRemainder()
{
    // Nothing is locked but 3 MEXAL are already unlocked, so unlocking all is disabled while
    // claiming the remainder is possible.
    MfpLockState lock;
    lock.unlockedBalance = 3;
    MfpLockDialogEnv env(lockedRig(lock));
    QVERIFY(!env.sheet->unlockAllButton()->isEnabled());
    QVERIFY(env.sheet->unlockRemainderButton()->isEnabled());
    QTest::mouseClick(env.sheet->unlockRemainderButton(), Qt::LeftButton);
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
    QCOMPARE(json::getInt(env.body(remainderPath), "rigId"), std::optional<qint64>(31507));
}

// At a window 800 high, with pending unlocks and a remainder, the banner sits under the fold.
void TestMfpLockDialog::refusalBelowTheFoldScrollsIntoView()
{
    MfpLockState lock = locked();
    lock.unlockedBalance = 40;
    QList<UnlockCandidate> candidates;
    // Twelve rows, with amounts from 100 to 111 and dates a day apart, make the content taller
    // than the window.
    for (int i = 0; i < 12; ++i)
        candidates.append(UnlockCandidate { 100.0 + i, QDateTime::currentDateTime().addDays(i) });
    MfpLockDialogEnv env(lockedRig(lock, candidates));
    env.window->resize(1280, 800);
    QWidget* banner = env.sheet->errorBanner();
    QScrollArea* area = nullptr;
    // Climbs from the banner to the nearest scroll area around it and stops at the first one
    // found.
    for (QWidget* up = banner->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    QVERIFY(area);
    // The scroll range appears once the layout has settled. Without this wait, the position of 0
    // checked next would say nothing about the banner being out of view.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    env.hosting.refuse(lockPath, "not_enough_balance");
    env.sheet->amountField()->setText(u"900000"_qs);
    QTest::mouseClick(env.sheet->lockButton(), Qt::LeftButton);
    QTRY_COMPARE(env.sheet->errorText(), u"Not enough MEXAL balance"_qs);
    // A widget scrolled out of view still counts as visible in Qt, so the banner's rectangle is
    // also mapped into the viewport and must lie wholly inside it.
    const auto inView = [&] {
        const QRect shown(banner->mapTo(area->viewport(), QPoint(0, 0)), banner->size());
        return banner->isVisible() && area->viewport()->rect().contains(shown);
    };
    QTRY_VERIFY(inView());
    QVERIFY(area->verticalScrollBar()->value() > 0);
    // Closed here, so that the sheet's task ends before the process does.
    BottomSheet::of(env.sheet)->dismiss();
    QTRY_VERIFY(env.outcome->done);
}

// The said column is the opening of the banner text, and detailRead tells whether the read that
// follows the lost reply succeeds. The last row repeats the lock with that read lost too.
void TestMfpLockDialog::lostReplyShowsTheServicesFigures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("detailRead");
    QTest::newRow("lock") << lockPath << u"The lock may have gone through."_qs << true;
    QTest::newRow("unlock all") << unlockPath << u"The unlock may have gone through."_qs << true;
    QTest::newRow("unlock remainder")
        << remainderPath << u"The unlock of the remainder may have gone through."_qs << true;
    QTest::newRow("lock, detail unread")
        << lockPath << u"The lock may have gone through."_qs << false;
}

// The service acted and the reply was lost: the write went once, the sheet says it may have
// happened and, before anything can be pressed again, shows the figures read back from the
// service. Dismissed, it tells the card to read its own copy again.
void TestMfpLockDialog::lostReplyShowsTheServicesFigures()
{
    QFETCH(QString, path);
    QFETCH(QString, said);
    QFETCH(bool, detailRead);
    MfpLockState lock = locked();
    lock.unlockedBalance = 40;
    MfpLockDialogEnv env(lockedRig(lock));
    env.hosting.dropConnection(path);
    const QString detailPath = u"/webapi/get_my_server"_qs;
    // The detail reply is held so that the state between the lost write and the fresh figures can
    // be examined. Its first tier of 12,350 is the old 12,345 plus the 5 being locked, and its
    // unlocked balance is 0.
    if (detailRead) {
        env.hosting
            .serveDetail(json::Object { { "id", 31507 }, { "name", "rig-alpha" },
                { "lock_balance_first", 12350 }, { "lock_balance_second", 5 },
                { "mfp_section_first", 20000 }, { "unlocked_balance", 0 } })
            .held();
    } else {
        env.hosting.dropConnection(detailPath);
    }
    // The lock needs a valid amount. The two unlock rows leave it unused.
    env.sheet->amountField()->setText(u"5"_qs);
    QPushButton* press = path == lockPath ? env.sheet->lockButton()
        : path == unlockPath              ? env.sheet->unlockAllButton()
                                          : env.sheet->unlockRemainderButton();
    QTest::mouseClick(press, Qt::LeftButton);
    // The sheet asks for the rig's detail by itself once the write's reply is lost, with no
    // further press.
    QVERIFY(env.hosting.fake.waitForRequests(detailPath, 1));
    QCOMPARE(env.hosting.fake.count(path), 1);
    if (detailRead) {
        // Reading back: nothing can be pressed, and a press sends nothing.
        QCOMPARE(env.sheet->errorText(), said);
        QVERIFY(env.sheet->busy());
        for (QWidget* control : QList<QWidget*> {
                 env.sheet->amountField(), env.sheet->lockButton(), env.sheet->unlockAllButton() })
            QVERIFY(!control->isEnabled());
        QTest::mouseClick(press, Qt::LeftButton);
        runDetached(env.sheet->lockAmount());
        env.hosting.fake.releaseHeld();
    }
    QTRY_VERIFY(!env.sheet->busy());
    // Still one write after the second press and the direct call, so a change that may have
    // happened is not sent twice.
    QCOMPARE(env.hosting.fake.count(path), 1);
    QCOMPARE(env.hosting.fake.count(detailPath), 1);
    QVERIFY(!env.outcome->done);
    // A change that may have happened reads as a warning, not a failure.
    QCOMPARE(mfpBannerTone(env.sheet), TavrinoColors::warning());
    if (detailRead) {
        QCOMPARE(env.sheet->errorText(), said + u" The figures below are the service's latest."_qs);
        // 12,350 + 5 from the service's answer, where the sheet opened with 12,350. The remainder
        // button goes too, as the answer has no unlocked balance.
        QCOMPARE(env.sheet->stateRows().value(0), u"Total locked: 12,355 MEXAL"_qs);
        QVERIFY(!env.sheet->unlockRemainderButton());
    } else {
        QCOMPARE(env.sheet->errorText(),
            said + u" The latest could not be read, so check before trying again."_qs);
        // The failed read leaves the figures the sheet was opened with, 12,345 + 5, and the banner
        // says so.
        QCOMPARE(env.sheet->stateRows().value(0), u"Total locked: 12,350 MEXAL"_qs);
    }
    QVERIFY(env.sheet->lockButton()->isEnabled());
    BottomSheet::of(env.sheet)->dismiss();
    QTRY_VERIFY(env.outcome->done);
    // Dismissing returns true although no success was confirmed, because the caller's copy may be
    // out of date.
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestMfpLockDialog)
#include "test_mfp_lock_dialog.moc"
