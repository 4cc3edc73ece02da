/*
 * Hosts the watchlist and blacklist pages in a shown window and checks both what they display and
 * the exact JSON strings they leave in temporary preferences. Each test builds its own
 * GroupListPagesEnv, seeds the stores if it needs to, then creates a page with host(). Dialogs
 * come from a page coroutine handed to startDialog or from a simulated right click, and are polled
 * for with the QTRY_ macros because they open and close across event loop turns. Pages and
 * separately built GroupListService objects share the same preferences, so a service can play a
 * second writer.
 */
#include "infrastructure/services/group_list_service.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/pages/blacklist_page.h"
#include "presentation/pages/watchlist_page.h"
#include "support/http_expect.h"
#include "support/log_capture.h"
#include "support/overlay_clicks.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Where a page's dialog task ended, read by the test while the dialog is open.
struct DialogRun {
    bool done = false;
    bool result = false;
};

// Both parameters are taken by value so the coroutine frame owns them across the suspension. The
// shared run therefore stays valid even if a failed check makes the test return while the dialog
// is open.
QCoro::Task<void> driveDialog(QCoro::Task<bool> task, std::shared_ptr<DialogRun> run)
{
    const bool result = co_await std::move(task);
    // Stored before done is set, so a test that has seen done can read result.
    run->result = result;
    run->done = true;
}

// Returns while the dialog is still open. Dropping the QCoro task handle does not cancel the
// coroutine, which goes on to fill in the returned run once the dialog ends.
std::shared_ptr<DialogRun> startDialog(QCoro::Task<bool> task)
{
    auto run = std::make_shared<DialogRun>();
    [[maybe_unused]] auto driver = driveDialog(std::move(task), run);
    return run;
}

struct GroupListPagesEnv {
    // Declared before window, so it is destroyed after it: the page dies with the window while the
    // preferences still exist.
    TempStores stores;
    QMainWindow window;

    GroupListPagesEnv()
    {
        // The scale is set through a static call and outlives this object, so the destructor puts
        // it back to 1.0.
        UiTiming::setScale(0.01);
        window.resize(900, 600);
    }
    ~GroupListPagesEnv() { UiTiming::setScale(1.0); }

    // The window takes ownership of the page. Entries meant to be visible at once must be stored
    // before this call, since a later write by another service shows only after a refresh.
    template <typename Page> Page* host()
    {
        auto* page = new Page(stores.prefs);
        window.setCentralWidget(page);
        window.show();
        return page;
    }
    // Skips dialogs that are closing but still children of the window. Null means none is open, so
    // tests can wait for either state.
    OverlayDialog* dialog() const
    {
        for (OverlayDialog* open : window.findChildren<OverlayDialog*>()) {
            if (!open->isClosing())
                return open;
        }
        return nullptr;
    }
    // A key that was never written reads as an empty list.
    QStringList stored(const QString& key) const
    {
        return stores.prefs->getStringList(key).value_or(QStringList());
    }
};

QStringList column(const GroupListPage& page, int column)
{
    QStringList texts;
    QAbstractItemModel* model = page.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, column).data().toString());
    return texts;
}

// Types into the add dialog's fields and presses Add.
void fillAndAdd(OverlayDialog* dialog, const QString& id, const QString& reason = {})
{
    auto* idField = dialog->findChild<QLineEdit*>(u"serverIdField"_qs);
    auto* reasonField = dialog->findChild<QLineEdit*>(u"reasonField"_qs);
    idField->setText(id);
    reasonField->setText(reason);
    press(dialog, u"Add"_qs);
}

// A hidden label counts as no error, whatever text it holds. isVisible() also needs the parents to
// be shown.
QString formError(OverlayDialog* dialog)
{
    QLabel* label = dialog->findChild<QLabel*>(u"serverIdError"_qs);
    return label->isVisible() ? label->text() : QString();
}

// Emits the signal directly instead of sending a mouse event. visualRect() gives viewport
// coordinates, so the cell's centre leads back to the row.
void rightClickRow(GroupListPage* page, int row)
{
    QTableView* table = page->table();
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    Q_EMIT table->customContextMenuRequested(cell.center());
}

} // namespace

class TestGroupListPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void emptyListShowsTheEmptyViewUntilTheFirstAdd()
    {
        GroupListPagesEnv env;
        auto* page = env.host<WatchlistPage>();
        QVERIFY(!page->showsTable());
        QCOMPARE(page->countText(), u"0"_qs);

        auto run = startDialog(page->_showAddDialog());
        QTRY_VERIFY(env.dialog());
        QCOMPARE(
            env.dialog()->findChild<QLabel*>(u"dialogTitle"_qs)->text(), u"Add to Watchlist"_qs);
        // The ID is trimmed and loses its leading zeros, so " 0042 " becomes "42"; the reason
        // loses its outer blanks but keeps the inner one.
        fillAndAdd(env.dialog(), u" 0042 "_qs, u"  cheap 4090  "_qs);
        QTRY_VERIFY(run->done);
        QVERIFY(run->result);
        QVERIFY(page->showsTable());
        QCOMPARE(page->countText(), u"1"_qs);
        QCOMPARE(column(*page, 0), QStringList { u"42"_qs });
        QCOMPARE(column(*page, 1), QStringList { u"cheap 4090"_qs });
        QCOMPARE(env.stored(u"watchlist"_qs),
            QStringList { u"{\"rigId\":\"42\",\"reason\":\"cheap 4090\"}"_qs });
    }

    void badIdsAreRefusedInTheForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << u"0"_qs << u"Enter a positive numeric ID"_qs;
        QTest::newRow("empty") << u""_qs << u"Enter a positive numeric ID"_qs;
        QTest::newRow("blanks") << u"   "_qs << u"Enter a positive numeric ID"_qs;
        // This is 2^63, one more than a signed 64-bit integer can hold.
        QTest::newRow("too large")
            << u"9223372036854775808"_qs << u"Enter a positive numeric ID"_qs;
        // Relies on the test seeding "42": the duplicate check must compare normalised IDs, not
        // the typed text.
        QTest::newRow("listed, other spelling") << u"00042"_qs << u"Already in blacklist"_qs;
    }

    void badIdsAreRefusedInTheForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        GroupListPagesEnv env;
        runTask(GroupListService(env.stores.prefs).addToBlacklist(u"42"_qs, QString()));
        const QStringList before = env.stored(u"blacklist"_qs);
        auto* page = env.host<BlacklistPage>();

        auto run = startDialog(page->_showAddDialog());
        QTRY_VERIFY(env.dialog());
        // QPointer turns null if the dialog is deleted, so the later check can detect that without
        // touching freed memory.
        QPointer<OverlayDialog> dialog = env.dialog();
        // Nothing is checked before Add.
        dialog->findChild<QLineEdit*>(u"serverIdField"_qs)->setText(typed);
        QCOMPARE(formError(dialog), QString());
        press(dialog, u"Add"_qs);
        QCOMPARE(formError(dialog), message);
        // Gives a wrongly accepted dialog time to close before asserting that it is still open.
        settleEvents();
        QVERIFY(dialog && !dialog->isClosing());
        QCOMPARE(env.stored(u"blacklist"_qs), before);

        press(dialog, u"Cancel"_qs);
        QTRY_VERIFY(run->done);
        QVERIFY(!run->result);
        QCOMPARE(page->items().size(), 1);
    }

    void theDigitsFieldTakesOnlyDigits()
    {
        GroupListPagesEnv env;
        auto* page = env.host<WatchlistPage>();
        auto run = startDialog(page->_showAddDialog());
        QTRY_VERIFY(env.dialog());
        auto* field = env.dialog()->findChild<QLineEdit*>(u"serverIdField"_qs);
        field->setFocus();
        // Sends real key events, unlike the setText() calls elsewhere. The letter, dash and space
        // are dropped, leaving "425".
        QTest::keyClicks(field, u"4a-2 5"_qs);
        QCOMPARE(field->text(), u"425"_qs);
        press(env.dialog(), u"Cancel"_qs);
        QTRY_VERIFY(run->done);
    }

    void corruptItemsAreSkippedAndOnlyInvalidJsonIsLogged_data()
    {
        QTest::addColumn<bool>("watch");
        QTest::newRow("watch") << true;
        QTest::newRow("block") << false;
    }

    void corruptItemsAreSkippedAndOnlyInvalidJsonIsLogged()
    {
        QFETCH(bool, watch);
        GroupListPagesEnv env;
        const QString key = watch ? u"watchlist"_qs : u"blacklist"_qs;
        // Of the five entries, the broken text and the array are dropped, leaving three items. An
        // object with a missing or null rigId is kept with an empty ID cell. The unknown member in
        // the first does not matter.
        env.stores.prefs->setStringList(key,
            { u"{\"rigId\":\"7\",\"reason\":\"ok\",\"extra\":1}"_qs, u"{not json"_qs, u"[1,2]"_qs,
                u"{\"reason\":\"no id\"}"_qs, u"{\"rigId\":null}"_qs });
        // Must exist before host(), because the entries are parsed while the page is being set up.
        LogCapture log;
        // The cast gives both branches a common type; the two page pointers do not convert to each
        // other.
        GroupListPage* page = watch ? static_cast<GroupListPage*>(env.host<WatchlistPage>())
                                    : env.host<BlacklistPage>();
        QCOMPARE(page->items().size(), 3);
        QCOMPARE(column(*page, 0), (QStringList { u"7"_qs, QString(), QString() }));
        QCOMPARE(column(*page, 1), (QStringList { u"ok"_qs, u"no id"_qs, QString() }));
        QCOMPARE(log.messages(u"GroupLists"_qs, LogLevel::Fine),
            QStringList { u"Dropped corrupt "_qs + key + u" entry."_qs });

        // A right click on an empty Rig ID cell does nothing.
        rightClickRow(page, 1);
        settleEvents();
        QVERIFY(!env.dialog());

        // The next change rewrites the list without the corrupt texts and the extra member.
        rightClickRow(page, 0);
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<QLabel*>(u"dialogText"_qs)->text(),
            u"Remove server 7 from "_qs + key + u"?"_qs);
        press(env.dialog(), u"Remove"_qs);
        QTRY_COMPARE(page->items().size(), 2);
        // Missing members come back as explicit nulls, and the two items without an ID survive the
        // removal.
        QCOMPARE(env.stored(key),
            (QStringList { u"{\"rigId\":null,\"reason\":\"no id\"}"_qs,
                u"{\"rigId\":null,\"reason\":null}"_qs }));
    }

    void removalAsksAndCancelKeepsTheList()
    {
        GroupListPagesEnv env;
        GroupListService other(env.stores.prefs);
        runTask(other.addToWatchlist(u"42"_qs, u"a"_qs));
        auto* page = env.host<WatchlistPage>();
        QCOMPARE(column(*page, 0), QStringList { u"42"_qs });

        rightClickRow(page, 0);
        QTRY_VERIFY(env.dialog());
        QCOMPARE(env.dialog()->findChild<QLabel*>(u"dialogText"_qs)->text(),
            u"Remove server 42 from watchlist?"_qs);
        press(env.dialog(), u"Cancel"_qs);
        // Waits for the cancelled dialog to go, so the next lookup can only find the new one.
        QTRY_VERIFY(!env.dialog());
        settleEvents();
        QCOMPARE(page->items().size(), 1);

        // Called directly this time, since the right click path gives the test no result to
        // inspect.
        auto run = startDialog(page->_confirmRemove(u"42"_qs));
        QTRY_VERIFY(env.dialog());
        press(env.dialog(), u"Remove"_qs);
        QTRY_VERIFY(run->done);
        QVERIFY(run->result);
        QVERIFY(!page->showsTable());
        QCOMPARE(page->countText(), u"0"_qs);
        // The service that added 42 sees the page's removal, so it does not answer from a stale
        // copy.
        QVERIFY(!other.isInWatchlist(u"42"_qs));
    }

    void refreshShowsWhatAnotherInstanceWrote()
    {
        GroupListPagesEnv env;
        auto* page = env.host<BlacklistPage>();
        GroupListService other(env.stores.prefs);
        runTask(other.addToBlacklist(u"5"_qs, u"slow disk"_qs));
        // The page holds its own items and does not follow outside writes until refreshed.
        QCOMPARE(page->items().size(), 0);
        page->refreshButton()->click();
        QCOMPARE(column(*page, 0), QStringList { u"5"_qs });
        QVERIFY(page->showsTable());
        // The lists are independent.
        QVERIFY(!other.isInWatchlist(u"5"_qs));
    }

    void columnsShareTheWidthAndStayResizable()
    {
        GroupListPagesEnv env;
        runTask(GroupListService(env.stores.prefs).addToWatchlist(u"1"_qs, QString()));
        auto* page = env.host<WatchlistPage>();
        QHeaderView* header = page->table()->horizontalHeader();
        // Waits for the first layout to spread the columns before comparing them.
        QTRY_VERIFY(header->sectionSize(0) > 100);
        // An odd width cannot be halved evenly: 801 pixels give 400 and 401.
        QVERIFY(qAbs(header->sectionSize(0) - header->sectionSize(1)) <= 1);
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
        header->resizeSection(0, 80);
        QCOMPARE(header->sectionSize(0), 80);
        // A window resize shares the width equally again, overriding the 80 pixels set by hand.
        env.window.resize(1000, 600);
        QTRY_VERIFY(qAbs(header->sectionSize(0) - header->sectionSize(1)) <= 1);
        QVERIFY(page->table()->editTriggers() == QAbstractItemView::NoEditTriggers);
    }
};

QTEST_MAIN(TestGroupListPages)
#include "test_group_list_pages.moc"
