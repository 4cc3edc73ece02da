/*
 * Drives the server detail page, the comparison page, the server menu, the note and uptime dialogs
 * and the marketplace's routes between them, with real clicks in a shown window.
 * ServerDetailPagesEnv puts a navigator into that window and connects the pages to local stores
 * and a fake service whose replies a test sets before it acts. A click starts a coroutine that
 * sends the request, after which the test waits for the snack, the page or the closed dialog and
 * only then reads icons and request counts. Links opened in the browser are caught by a recorder
 * that is registered for the whole run and emptied before each test.
 */
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/marketplace/marketplace_list_model.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "presentation/pages/server_comparison_screen.h"
#include "presentation/pages/server_detail_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/server_context_menu.h"
#include "presentation/widgets/uptime_chart_dialog.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/layout_checks.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// One row as the service would list it, while detailServer() builds the finished object. The
// placeholders are filled after js() has run, and the price is 10 + id, so each row has its own:
// id 1 costs 11, id 4 costs 14.
QByteArray detailRow(int id, bool rented = false)
{
    return js("{'id':%1,'owner':9,'rented':%r,'specs':{'gpu':'RTX 4090','gpuram':24},"
              "'price':{'on_demand':{'MEXAL-Blockchain':%2},'spot':{'MEXAL-Blockchain':1}},"
              "'allowed_coins':['MEXAL-Blockchain'],'mrl':720}")
        .replace("%1", QByteArray::number(id))
        .replace("%2", QByteArray::number(10 + id))
        .replace("%r", rented ? "true" : "false");
}

// A server for pages that are opened directly, without the marketplace. With the default 5 % fee
// its price of 10 shows as 10.50000 MEXAL.
MarketplaceServer detailServer(qint64 id, bool rented = false, bool spot = true)
{
    boost::json::object price { { "on_demand",
        boost::json::object { { "MEXAL-Blockchain", 10 } } } };
    // Without spot the key is missing altogether, not 0; the detail page then shows no spot market
    // button.
    if (spot)
        price["spot"] = boost::json::object { { "MEXAL-Blockchain", 2 } };
    return MarketplaceServer(id, 9, rented, boost::json::object { { "gpu", "NVIDIA RTX 4090" } },
        price, 720, { u"MEXAL-Blockchain"_qs });
}

// Stands in for the browser. QDesktopServices calls the handler by the slot's name through the
// meta-object, so it has to be a QObject with Q_OBJECT and a slot that takes a QUrl.
struct UrlRecorder : QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// What a note dialog answered. `done` is needed next to `text` because nullopt is a valid answer:
// it stands for cancelled, an empty string for deleted, and `done` tells both from "still open".
struct NoteOutcome {
    bool done = false;
    std::optional<QString> text;
};

// Lets a test look at the result of a dialog it does not wait for. Both parameters are taken by
// value, so they live in the coroutine's frame, and the shared outcome stays valid even if the
// test has already returned.
QCoro::Task<void> captureNote(
    QCoro::Task<std::optional<QString>> task, std::shared_ptr<NoteOutcome> out)
{
    std::optional<QString> text = co_await std::move(task);
    out->text = std::move(text);
    // Set last, so a test that sees `done` can rely on the text being in place.
    out->done = true;
}

// The co_return is what makes this a coroutine; it gives the fake dialog below a task that
// finishes without waiting.
QCoro::Task<void> nothing() { co_return; }

struct Done {
    bool done = false;
};

// The counterpart of captureNote() for tasks without a result: it just records that the task came
// to its end.
QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<Done> out)
{
    co_await std::move(task);
    out->done = true;
}

// The window owns the navigator once it is the central widget, so the raw pointer is valid as long
// as the window. Stores, repository and fake service come from the base class.
struct ServerDetailPagesEnv : MarketplaceEnv {
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    Navigator* navigator = new Navigator;

    explicit ServerDetailPagesEnv(const QByteArrayList& rows = {})
        : MarketplaceEnv(rows)
    {
        window->setCentralWidget(navigator);
        // A root page under everything else, so that pages pushed by a test can be popped again.
        // It counts in depth(): with the market and one page on top the depth is 3.
        navigator->push(new QWidget, QStringLiteral("/"));
        window->resize(1000, 800);
        window->show();
    }
    // Closes the window, and with it the pages, while the base class and its stores and fake
    // service still exist.
    ~ServerDetailPagesEnv() { window.reset(); }

    // Each call makes new service objects over the same preferences, so two pages share what has
    // been stored there but not the service objects themselves.
    ServerDetailController::Services detailServices() const
    {
        return { std::make_shared<FavoritesService>(stores.prefs),
            std::make_shared<MarketplacePinsService>(stores.prefs),
            std::make_shared<MarketplaceNotesService>(stores.prefs),
            std::make_shared<GroupListService>(stores.prefs), repository };
    }

    // Opens a detail page at a rate of 0.5 USD per MEXAL. An empty onRent is a case of its own:
    // the page then has no rent button. Note that the rate comes before the 50000 here, while
    // ServerDetail::cards() takes them the other way round.
    ServerDetailScreen* detail(MarketplaceServer s, std::function<void()> onRent = {},
        std::function<void()> onChanged = {})
    {
        auto* page = new ServerDetailScreen(std::move(s), 0.5, 50000, RenterFees::defaults(),
            std::move(onRent), std::move(onChanged), detailServices());
        navigator->push(page);
        return page;
    }

    // The text of the snack on display, or an empty string if there is none, so it can be polled
    // before the first snack has appeared.
    QString snack() const
    {
        SnackBarHost* host = SnackBarHost::of(navigator);
        return host && host->current() ? host->current()->text() : QString();
    }
    void clearSnacks() const
    {
        if (SnackBarHost* host = SnackBarHost::of(navigator))
            host->clear();
    }
};

// Finds a dialog by its type anywhere below the window and takes the last match if there are
// several. A null result is used too: tests wait for it to learn that a dialog has been destroyed.
template <typename T> T* overlayContent(QWidget* window)
{
    const QList<T*> found = window->findChildren<T*>();
    return found.isEmpty() ? nullptr : found.last();
}

// The row of the server menu that reads `text`, or -1.
int menuRow(PopupList* menu, const QString& text) { return int(menu->labels().indexOf(text)); }

// Clicks the row that reads `text`, as the pointer would.
void choose(PopupList* menu, const QString& text)
{
    // A failed check in this helper returns from the helper alone. The test is marked as failed,
    // but the caller goes on after the call.
    const int row = menuRow(menu, text);
    QVERIFY2(row >= 0, qPrintable(text));
    const QPoint at = menu->itemRect(row).center();
    // The click has to go to the child widget that holds the rows, not to the menu around it, so
    // the point is mapped from the menu's coordinates into that child's.
    QWidget* rows = menu->childAt(at);
    QVERIFY(rows);
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->mapFrom(menu, at));
}

} // namespace

class TestServerDetailPages : public QObject {
    Q_OBJECT

    UrlRecorder _urls;

private Q_SLOTS:
    // Runs once before the first test. The theme comes first because sizes and line breaks depend
    // on it, and from here on https links go to the recorder instead of a browser.
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        QDesktopServices::setUrlHandler(u"https"_qs, &_urls, "open");
    }
    // Qt keeps a pointer to the recorder, which is a member of this class, so it is taken back
    // before the object goes.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"https"_qs); }
    // Runs before every test function and before each row of a data table, so no row sees links
    // opened by another.
    void init()
    {
        UiTiming::setScale(0);
        _urls.opened.clear();
    }

    // The comparison's row labels take their second line before they are cut: "USD/GPU/day"
    // showed as "USD/GPU/d…" on one line.
    void comparisonLabelsWrapBeforeTheyAreCut()
    {
        ServerComparisonScreen page({ detailServer(1), detailServer(2) }, 0.5);
        page.resize(1024, 700);
        page.show();
        // Label widths are not final until the window has been shown and laid out, so measuring
        // earlier could check the wrong line breaks.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QStringList labels;
        for (ElidedLabel* label : page.findChildren<ElidedLabel*>(u"rowLabel"_qs)) {
            labels.append(label->text());
            QVERIFY2(!label->isElided(), qPrintable(label->visibleLines().join(u'|')));
            // Room for all its lines: a label can wrap correctly and still lose its second line if
            // the layout gives it the height of one.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
            if (label->text() == u"USD/GPU/day"_qs)
                QCOMPARE(label->visibleLines(), QStringList({ u"USD/GPU/"_qs, u"day"_qs }));
        }
        // Proves that the loop met the label in question. Without this an empty search, for
        // instance after the object name has changed, would pass unnoticed.
        QVERIFY(labels.contains(u"USD/GPU/day"_qs));
        saveShot(&page, u"comparison"_qs);
    }

    // Opens the menu three times: to choose an entry, to dismiss it and to choose again. The list
    // `ran` collects the callbacks over all three, so its size also shows that nothing ran twice.
    void menuRunsTheChosenCallbackAfterItCloses()
    {
        ServerDetailPagesEnv env;
        QStringList ran;
        const auto input = [&ran](bool hasNote) {
            ServerContextMenuInput in;
            in.hasNote = hasNote;
            in.onEditNote = [&ran] { ran.append(u"note"_qs); };
            in.onRent = [&ran] { ran.append(u"rent"_qs); };
            in.onPin = [&ran] { ran.append(u"pin"_qs); };
            return in;
        };
        QWidget* window = env.window.get();
        const QPoint pointer = window->mapToGlobal(QPoint(100, 100));
        // A QPointer because the menu is destroyed after closing; the pointer turns null then,
        // which is what the waits on `!menu` look for.
        QPointer<PopupList> menu = showServerContextMenu(window, pointer, input(true));
        QVERIFY(menu && menu->isVisible());
        // Six standard entries, plus "Remove note" because a note exists.
        QCOMPARE(menu->labels().size(), 7);
        // The kit's popup in the window's overlay, its top left at the pointer, every entry with
        // its icon before the label.
        QVERIFY(!menu->isWindow() && menu->window() == window);
        QVERIFY(dynamic_cast<PopupPanel*>(menu->panel()));
        QCOMPARE(menu->panel()->mapToGlobal(QPoint(0, 0)), pointer);
        // No entry is selected in advance.
        QCOMPARE(menu->currentIndex(), -1);
        for (int row = 0; row < 7; ++row)
            QVERIFY(!menu->icon(row).isNull());
        // The menu hides before it reports the entry; the choice still counts.
        choose(menu, u"Remove note"_qs);
        QVERIFY(ran.isEmpty()); // started a turn later, not from inside the menu
        // Removing a note arrives through the same callback as editing one, so "note" is the
        // expected mark for "Remove note".
        QTRY_COMPARE(ran, QStringList { u"note"_qs });
        QTRY_VERIFY(!menu);

        // Near the window's bottom right corner it opens above the pointer, whole in the window.
        const QPoint corner
            = window->mapToGlobal(QPoint(window->width() - 10, window->height() - 10));
        menu = showServerContextMenu(window, corner, input(false));
        // The panel's rectangle in window coordinates. It must fit completely, and its bottom edge
        // must lie above the pointer, which is 10 pixels from the window's own bottom.
        const QRect shown(menu->panel()->mapTo(window, QPoint(0, 0)), menu->panel()->size());
        QVERIFY(window->rect().contains(shown));
        QVERIFY(shown.bottom() < window->height() - 10);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu);
        QCOMPARE(ran, QStringList { u"note"_qs }); // a dismissal runs nothing

        menu = showServerContextMenu(window, pointer, input(false));
        choose(menu, u"Rent (Quick deploy)"_qs);
        // The second mark after "note"; the dismissed menu in between has added none.
        QTRY_COMPARE(ran.size(), 2);
        QCOMPARE(ran.last(), u"rent"_qs);
    }

    // The dialog has three kinds of answer: a text for Save, an empty text for Delete, and nullopt
    // for Cancel or a click outside. Callers have to keep the last two apart, or cancelling would
    // delete the note.
    void noteDialogAnswers()
    {
        ServerDetailPagesEnv env;
        // Starts the dialog without waiting for its answer. It is already in the window when this
        // returns, so the tests look it up right away, and the outcome is filled in later by
        // captureNote().
        const auto open = [&env](const QString& note) {
            auto out = std::make_shared<NoteOutcome>();
            runDetached(captureNote(showServerNoteDialog(env.navigator, note, 12), out));
            return out;
        };
        // Save answers the text exactly as typed.
        auto saved = open(QString());
        auto* dialog = overlayContent<ServerNoteDialog>(env.window.get());
        QVERIFY(dialog && !dialog->deleteButton());
        QTest::keyClicks(dialog->field(), u"  keep it  "_qs);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(saved->done);
        // The blanks are kept. The dialog does not judge the text; that blanks alone mean removal
        // is decided later, as noteFromTheHeader shows.
        QCOMPARE(saved->text, std::optional<QString>(u"  keep it  "_qs));

        // A blank note offers no Delete; an existing one does, and it answers the empty text.
        auto blank = open(u"   "_qs);
        QVERIFY(!overlayContent<ServerNoteDialog>(env.window.get())->deleteButton());
        QTest::mouseClick(
            overlayContent<ServerNoteDialog>(env.window.get())->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(blank->done);
        QCOMPARE(blank->text, std::nullopt);

        auto removed = open(u"old"_qs);
        dialog = overlayContent<ServerNoteDialog>(env.window.get());
        QVERIFY(dialog->deleteButton());
        QCOMPARE(dialog->field()->toPlainText(), u"old"_qs);
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(removed->done);
        // A string that is present but empty, not nullopt: this is the request to delete.
        QCOMPARE(removed->text, std::optional<QString>(QString()));

        // A click outside the dialog answers none.
        auto outside = open(u"x"_qs);
        OverlayDialog* overlay
            = OverlayDialog::of(overlayContent<ServerNoteDialog>(env.window.get()));
        // The overlay covers the window around the dialog, so a point in its top left corner is
        // outside the dialog.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(outside->done);
        QCOMPARE(outside->text, std::nullopt);
    }

    // The limit of 500 counts visible characters, not UTF-16 units, and holds for pasted text as
    // well as for text set from code.
    void noteFieldKeepsTo500Clusters()
    {
        ServerDetailPagesEnv env;
        auto out = std::make_shared<NoteOutcome>();
        runDetached(captureNote(showServerNoteDialog(env.navigator, QString(), 3), out));
        auto* dialog = overlayContent<ServerNoteDialog>(env.window.get());
        const QString smile = u"😀"_qs; // one cluster, two UTF-16 units
        // Leaves room for exactly two more clusters, so the paste of five emoji has to be cut in
        // the middle.
        dialog->field()->setPlainText(QString(u'a').repeated(498));
        dialog->field()->moveCursor(QTextCursor::End);
        QMimeData paste;
        paste.setText(smile.repeated(5));
        dialog->field()->insertPlainText(QString()); // keep the cursor where it is
        QApplication::clipboard()->setMimeData(new QMimeData);
        QApplication::clipboard()->setText(smile.repeated(5));
        dialog->field()->paste();
        // The paste is cut to the two clusters that fit; 502 UTF-16 units go to the service.
        QCOMPARE(dialog->field()->toPlainText(), QString(u'a').repeated(498) + smile.repeated(2));
        QCOMPARE(dialog->counter()->text(), u"500/500"_qs);
        // Replacing the whole text goes through the same cap: 600 letters become 500.
        dialog->field()->setPlainText(QString(u'b').repeated(600));
        QCOMPARE(dialog->field()->toPlainText().size(), 500);
        // Closes the dialog and lets its coroutine finish before the environment goes away.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(out->done);
    }

    // Which buttons a page offers depends on three things: whether the server is rented, whether
    // the caller passed a rent action and whether there is a spot price. Each of the three pages
    // here changes some of them.
    void detailControlsFollowTheServer()
    {
        ServerDetailPagesEnv env;
        int rents = 0;
        ServerDetailScreen* free = env.detail(detailServer(5), [&rents] { ++rents; });
        QVERIFY(free->rentButton() && free->quickDeployButton() && free->spotMarketButton());
        QVERIFY(!free->rentedBanner());
        QCOMPARE(free->statusBadge()->text(), u"Available"_qs);
        // The maker's name is cut: the server's model is "NVIDIA RTX 4090".
        QCOMPARE(free->titleLabel()->text(), u"RTX 4090"_qs);
        // The price on the button includes the fee: 10 * 1.05 = 10.5 MEXAL, and at 0.5 USD that is
        // $5.25.
        QVERIFY(free->rentButton()->text().contains(u"10.50000 MEXAL/day ($5.25)"_qs));
        QTest::mouseClick(free->rentButton(), Qt::LeftButton);
        QCOMPARE(rents, 1);

        // Rented: no rent, no quick deploy, the banner; the spot market stays.
        ServerDetailScreen* rented = env.detail(detailServer(6, true), [&rents] { ++rents; });
        QVERIFY(!rented->rentButton() && !rented->quickDeployButton());
        QVERIFY(rented->spotMarketButton() && rented->rentedBanner());
        QCOMPARE(rented->statusBadge()->text(), u"Rented"_qs);

        // No rent action (the favourites page) and no spot price.
        ServerDetailScreen* plain = env.detail(detailServer(7, false, false));
        // Quick deploy does not need the rent action, so it stays while the rent button is gone.
        // It is being rented that removes both.
        QVERIFY(!plain->rentButton() && plain->quickDeployButton() && !plain->spotMarketButton());
    }

    // Tests both sides of the limit: at 752 pixels the cards get 720 and stand in two columns, one
    // pixel less gives 719 and a single column.
    void twoColumnsFrom720()
    {
        ServerDetailPagesEnv env;
        ServerDetailScreen* page = env.detail(detailServer(5));
        // The cards get the page width less its 16-unit margins.
        env.window->resize(720 + 32, 800);
        // The resize reaches the page through the layout, so its width is waited for before the
        // columns are counted.
        QTRY_COMPARE(page->width(), 752);
        QCOMPARE(page->columnCount(), 2);
        QCOMPARE(page->cardsInColumn(0).size(), 3);
        QCOMPARE(page->cardsInColumn(1).size(), 3);
        // Fixes which card stands where, not just how many there are: RAM is in the second card on
        // the left, VRAM in the first on the right.
        QVERIFY(page->cardsInColumn(0).at(1)->findChild<QLabel*>(u"value:RAM"_qs));
        QVERIFY(page->cardsInColumn(1).at(0)->findChild<QLabel*>(u"value:VRAM"_qs));
        env.window->resize(719 + 32, 800);
        QTRY_COMPARE(page->width(), 751);
        QCOMPARE(page->columnCount(), 1);
        // All six cards move into the first column; none is lost when the page gets narrower.
        QCOMPARE(page->cardsInColumn(0).size(), 6);
        QCOMPARE(page->cardsInColumn(1).size(), 0);
        // One column spans the width; the empty one takes nothing.
        QTRY_VERIFY(page->cardsInColumn(0).first()->width() >= 700);
    }

    // Each row is one click on a header icon. `reply` is either the JSON body of the answer or a
    // marker in angle brackets: <503> for an error status, <drop> for a lost reply, with variants
    // for what the service says when it is asked again. `tooltipAfter` shows which state the icon
    // has ended up in.
    void togglesSaySoAndIconsReread_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tooltipAfter");
        // The kinds are stored as int, so the enum does not have to be known to Qt's type system
        // to serve as a column.
        const int success = int(SnackBarKind::Success);
        const int warning = int(SnackBarKind::Warning);
        const int error = int(SnackBarKind::Error);

        QTest::newRow("favourite")
            << u"favorite"_qs << QByteArray("favourite_server") << js("{'status':'ok'}")
            << u"Added to favorites"_qs << success << u"Remove from watchlist"_qs;
        // The service cannot be reached: the change stays and says so.
        QTest::newRow("favourite offline")
            << u"favorite"_qs << QByteArray("favourite_server") << QByteArray("<503>")
            << u"Saved locally — could not reach server"_qs << warning
            << u"Remove from watchlist"_qs;
        // The reply is lost after the service read the request: the list is read back, and the
        // service holds no favourite here.
        QTest::newRow("favourite reply lost")
            << u"favorite"_qs << QByteArray("favourite_server") << QByteArray("<drop>")
            << u"The favorite change may have gone through. Favorites now show what the server "
               "holds."_qs
            << warning << u"Add to watchlist"_qs;
        // A refusal is undone, not kept: the Market's words in the error tone.
        QTest::newRow("favourite refused, session over")
            << u"favorite"_qs << QByteArray("favourite_server")
            << js("{'status':'error','error':'token_expired'}")
            << u"Session expired — please sign in again."_qs << error << u"Add to watchlist"_qs;
        // Success, yet in the error colour: being on the blacklist is shown as a warning sign, so
        // this row expects the same kind as a refusal.
        QTest::newRow("blacklist")
            << u"blacklist"_qs << QByteArray("blacklist_server") << js("{'status':'ok'}")
            << u"Added to blacklist"_qs << error << u"Remove from blacklist"_qs;
        QTest::newRow("blacklist offline")
            << u"blacklist"_qs << QByteArray("blacklist_server") << QByteArray("<503>")
            << u"Saved locally — could not reach server"_qs << warning
            << u"Remove from blacklist"_qs;
        QTest::newRow("blacklist reply lost")
            << u"blacklist"_qs << QByteArray("blacklist_server") << QByteArray("<drop>")
            << u"The blacklist change may have gone through. The blacklist now shows what the "
               "server holds."_qs
            << warning << u"Add to blacklist"_qs;
        // The code goes to the log; the page says a sentence.
        QTest::newRow("blacklist refused")
            << u"blacklist"_qs << QByteArray("blacklist_server")
            << js("{'status':'error','error':'server_gone'}")
            << u"Could not update the block list."_qs << error << u"Add to blacklist"_qs;
        QTest::newRow("favourite refused")
            << u"favorite"_qs << QByteArray("favourite_server")
            << js("{'status':'error','error':'list_locked'}") << u"Could not update favorites."_qs
            << error << u"Add to watchlist"_qs;
        // Pinning reports with the neutral kind, unlike favourites and notes, which use the
        // success one.
        QTest::newRow("pin") << u"pin"_qs << QByteArray("pin_server") << js("{'status':'ok'}")
                             << u"Pinned to top"_qs << int(SnackBarKind::Info) << u"Unpin"_qs;
        // A refusal is undone by the service: the icon is back off.
        QTest::newRow("pin refused")
            << u"pin"_qs << QByteArray("pin_server")
            << js("{'status':'error','error':'pin_limit_reached'}")
            << u"Pin limit reached (max 15)."_qs << error << u"Pin to top"_qs;
        QTest::newRow("pin session")
            << u"pin"_qs << QByteArray("pin_server")
            << js("{'status':'error','error':'token_expired'}")
            << u"Session expired — please sign in again."_qs << error << u"Pin to top"_qs;
        // Two different outcomes with similar causes: `kept` means that the local change stands,
        // while the "may have" sentences mean that the list has been read back and the icon shows
        // what the service holds.
        const QString kept = u"Saved locally — could not reach server"_qs;
        const QString pinLost
            = u"The pin change may have gone through. Pins now show what the server holds."_qs;
        const QString noteLost
            = u"The note may have been saved. Notes now show what the server holds."_qs;
        QTest::newRow("pin offline") << u"pin"_qs << QByteArray("pin_server") << QByteArray("<503>")
                                     << kept << warning << u"Unpin"_qs;
        // A lost reply: the icon shows what the service reads back, whichever that is; when
        // that read fails too, the change is kept locally and says so.
        QTest::newRow("pin reply lost, not acted on")
            << u"pin"_qs << QByteArray("pin_server") << QByteArray("<drop>") << pinLost << warning
            << u"Pin to top"_qs;
        QTest::newRow("pin reply lost, acted on")
            << u"pin"_qs << QByteArray("pin_server") << QByteArray("<drop, acted>") << pinLost
            << warning << u"Unpin"_qs;
        QTest::newRow("pin reply lost, read fails")
            << u"pin"_qs << QByteArray("pin_server") << QByteArray("<drop both>") << kept << warning
            << u"Unpin"_qs;
        QTest::newRow("note") << u"note"_qs << QByteArray("set_note") << js("{'status':'ok'}")
                              << u"Note saved"_qs << success << u"Edit note"_qs;
        // The note had been typed and saved, but the refusal takes it back, so the icon offers
        // "Add note" again.
        QTest::newRow("note refused")
            << u"note"_qs << QByteArray("set_note")
            << js("{'status':'error','error':'note_limit_reached'}")
            << u"Note limit reached (1000)."_qs << error << u"Add note"_qs;
        QTest::newRow("note reply lost, not acted on")
            << u"note"_qs << QByteArray("set_note") << QByteArray("<drop>") << noteLost << warning
            << u"Add note"_qs;
        QTest::newRow("note reply lost, acted on")
            << u"note"_qs << QByteArray("set_note") << QByteArray("<drop, acted>") << noteLost
            << warning << u"Edit note"_qs;
        QTest::newRow("note reply lost, read fails")
            << u"note"_qs << QByteArray("set_note") << QByteArray("<drop both>") << kept << warning
            << u"Edit note"_qs;
    }
    // The order matters: replies are set up first, then the page is opened and clicked, then the
    // snack is waited for. Once it is there the icon and the request counts are final and can be
    // compared without waiting.
    void togglesSaySoAndIconsReread()
    {
        QFETCH(QString, icon);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, reply);
        QFETCH(QString, snack);
        QFETCH(int, kind);
        QFETCH(QString, tooltipAfter);
        ServerDetailPagesEnv env;
        const QString write = u"/webapi/marketplace/"_qs + QString::fromLatin1(path);
        const bool lost = reply.startsWith("<drop");
        if (lost)
            env.fake.on("POST", write).drop();
        else if (reply == "<503>")
            env.fake.on("POST", write).reply(503);
        else
            env.fake.on("POST", write).replyRaw(200, reply, "application/json");
        // The address from which the service's own state is read back after a lost reply; each of
        // the four icons has its own.
        const QString list = icon == u"favorite" ? u"/webapi/marketplace/favourites"_qs
            : icon == u"blacklist"               ? u"/webapi/marketplace/blacklist"_qs
            : icon == u"pin"                     ? u"/webapi/marketplace/pinned"_qs
                                                 : u"/webapi/marketplace/notes"_qs;
        // "<drop, acted>": the service holds the change; "<drop both>": it cannot be read.
        if (reply == "<drop both>")
            env.fake.on("POST", list).drop();
        else if (reply == "<drop, acted>" && icon == u"pin")
            env.serveIdList("pinned", "pinned_servers", { 5 });
        else if (reply == "<drop, acted>")
            env.fake.on("POST", list)
                .replyRaw(200, js("{'status':'ok','notes':{'server':{'5':'fast disk'},'host':{}}}"),
                    "application/json");
        // The count before the page opens. The last check compares against it, so it also shows
        // that opening the page does not read the list.
        const int reads = env.fake.count(list);
        ServerDetailScreen* page = env.detail(detailServer(5));
        QTest::mouseClick(page->actionIcon(icon), Qt::LeftButton);
        // A note is not saved by the click alone: the dialog has to be filled in and confirmed
        // before the request goes out.
        if (icon == u"note") {
            auto* dialog = overlayContent<ServerNoteDialog>(env.window.get());
            QVERIFY(dialog);
            QTest::keyClicks(dialog->field(), u"fast disk"_qs);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        }
        QTRY_COMPARE(env.snack(), snack);
        QCOMPARE(int(SnackBarHost::of(env.navigator)->current()->message().kind), kind);
        QCOMPARE(page->actionIcon(icon)->toolTip(), tooltipAfter);
        // Exactly one write, even after an error or a lost reply: a request that may already have
        // worked is not sent again.
        QCOMPARE(env.fake.count(write), 1);
        // Only a lost reply reads the list back from the service.
        QCOMPARE(env.fake.count(list), reads + (lost ? 1 : 0));
    }

    // A refusal from the Market's menu shows the sentence the detail page and the Favorites page
    // show; the service's code never reaches a snack.
    void aRefusalFromTheMarketMenuIsASentence_data()
    {
        // The menu entry, the address it writes to and the sentence expected. The service answers
        // the same code in both rows, so the sentence must come from the action and not from the
        // code.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("snack");
        QTest::newRow("favourite") << u"Add to watchlist"_qs << u"favourite_server"_qs
                                   << u"Could not update favorites."_qs;
        QTest::newRow("blacklist") << u"Add to blacklist"_qs << u"blacklist_server"_qs
                                   << u"Could not update the block list."_qs;
    }
    void aRefusalFromTheMarketMenuIsASentence()
    {
        QFETCH(QString, entry);
        QFETCH(QString, write);
        QFETCH(QString, snack);
        // The environment is filled with rows before the market loads, so the table has a first
        // row to click on.
        ServerDetailPagesEnv env({ detailRow(1), detailRow(2) });
        env.fake.on("POST", u"/webapi/marketplace/"_qs + write)
            .replyRaw(200, js("{'status':'error','error':'list_locked'}"), "application/json");
        auto* market
            = new MarketplaceScreen(env.services(), ServerDetailPagesEnv::noDelay(), false);
        env.navigator->push(market);
        MarketplaceController* c = market->controller();
        runTask(c->_loadData());
        // The click below is aimed at a table row, so the table has to be the view on display.
        runTask(c->_setDensity(MarketplaceDensity::table));
        const QRect first = market->table()->visualRect(market->table()->model()->index(0, 1));
        // The event carries both positions: the local one finds the row, the global one places the
        // menu. It goes to the viewport because that is where a scroll area receives its mouse
        // events.
        QContextMenuEvent click(QContextMenuEvent::Mouse, first.center(),
            market->table()->viewport()->mapToGlobal(first.center()));
        QApplication::sendEvent(market->table()->viewport(), &click);
        QVERIFY(market->contextMenu() && market->contextMenu()->isVisible());
        choose(market->contextMenu(), entry);
        QTRY_COMPARE(env.snack(), snack);
        QCOMPARE(int(SnackBarHost::of(env.navigator)->current()->message().kind),
            int(SnackBarKind::Error));
        // The raw code must not appear in the sentence shown to the user.
        QVERIFY(!env.snack().contains(u"list_locked"_qs));
        QCOMPARE(env.fake.count(u"/webapi/marketplace/"_qs + write), 1);
    }

    // Follows one note through its life on a single page: added, opened and cancelled, then
    // removed by saving blanks. Each step relies on the one before it.
    void noteFromTheHeader()
    {
        ServerDetailPagesEnv env;
        ServerDetailScreen* page = env.detail(detailServer(5));
        QCOMPARE(page->actionIcon(u"note"_qs)->toolTip(), u"Add note"_qs);
        QTest::mouseClick(page->actionIcon(u"note"_qs), Qt::LeftButton);
        auto* dialog = overlayContent<ServerNoteDialog>(env.window.get());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->field(), u"fast disk"_qs);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(env.snack(), u"Note saved"_qs);
        QCOMPARE(page->actionIcon(u"note"_qs)->toolTip(), u"Edit note"_qs);
        // Counted here, before the next steps, so it covers the first save alone.
        QCOMPARE(env.fake.requests("/webapi/marketplace/set_note").size(), 1);

        // Cancel: no call, no snack.
        env.clearSnacks();
        QTest::mouseClick(page->actionIcon(u"note"_qs), Qt::LeftButton);
        dialog = overlayContent<ServerNoteDialog>(env.window.get());
        // The dialog opens with the stored text, which shows that the first save reached the notes
        // service and not just the icon.
        QCOMPARE(dialog->field()->toPlainText(), u"fast disk"_qs);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!overlayContent<ServerNoteDialog>(env.window.get()));
        QCOMPARE(env.snack(), QString());

        // Only blanks: removed. The service counts UTF-16 units and refuses a long one.
        QTest::mouseClick(page->actionIcon(u"note"_qs), Qt::LeftButton);
        dialog = overlayContent<ServerNoteDialog>(env.window.get());
        dialog->field()->setPlainText(u"   "_qs);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(env.snack(), u"Note removed"_qs);
    }

    // The controller can go while its request is still on the way. The coroutine then has to run
    // to its end without touching the destroyed object or reporting a change.
    void lateAnswerAfterThePageClosedChangesNothing()
    {
        ServerDetailPagesEnv env;
        // The reply is held back until releaseHeld(), which makes the order certain: request sent,
        // controller destroyed, answer delivered.
        env.fake.on("POST", "/webapi/marketplace/favourite_server")
            .replyRaw(200, js("{'status':'ok'}"), "application/json")
            .held();
        auto controller = std::make_unique<ServerDetailController>(
            detailServer(5), 0.5, 50000, RenterFees::defaults(), env.detailServices());
        int changes = 0;
        QObject::connect(
            controller.get(), &ServerDetailController::changed, [&changes] { ++changes; });
        auto finished = std::make_shared<Done>();
        runDetached(markDone(controller->_toggleFavorite(), finished));
        // Wait until the request has reached the service. Destroying the controller earlier would
        // test a call that had not been sent.
        QTRY_COMPARE(env.fake.heldCount(), 1);
        controller.reset();
        env.fake.releaseHeld();
        // Finishing is part of the test: a coroutine that hung after its owner had gone would fail
        // here.
        QTRY_VERIFY(finished->done);
        // The count covers the whole run, so no change was reported before the answer either.
        QCOMPARE(changes, 0);
    }

    // Tests the controller's part alone: the two handoffs replace the spinner and the dialog, so
    // what would be shown can be read from plain variables.
    void uptimeChartFromTheDetailPage()
    {
        ServerDetailPagesEnv env;
        ServerDetailScreen* page = env.detail(detailServer(5));
        std::optional<QString> handed;
        int dialogs = 0;
        ServerDetailController::Handoffs handoffs;
        bool spinner = false;
        handoffs.progress = [&spinner](bool shown) { spinner = shown; };
        // Stores the reply as it arrives and returns a finished task, because the controller
        // expects one from the dialog.
        handoffs.uptimeDialog = [&](std::optional<QString> reply, qint64) {
            handed = reply;
            ++dialogs;
            return nothing();
        };
        page->controller()->setHandoffs(handoffs);
        env.fake.on("POST", "/webapi/get_uptime_chart")
            .replyRaw(200, js("{'status':'ok','grafana':'no-graph'}"), "application/json");
        runTask(page->controller()->_openUptimeChart());
        QCOMPARE(dialogs, 1);
        // The marker word is passed on unchanged. Deciding that it means "no data" is the dialog's
        // job.
        QCOMPARE(handed, std::optional<QString>(u"no-graph"_qs));
        QVERIFY(!spinner);
        // A failed request opens no dialog, so the count stays at 1, and a snack reports it
        // instead. The spinner must be off on this path as well.
        env.fake.on("POST", "/webapi/get_uptime_chart").replyRaw(500, "{}", "application/json");
        runTask(page->controller()->_openUptimeChart());
        QCOMPARE(dialogs, 1);
        QVERIFY(!spinner);
        QTRY_COMPARE(env.snack(), u"Could not load uptime chart"_qs);
    }

    // The dialog builds the address from the reply and the chosen time range and checks it before
    // anything is opened. The recorder shows what would have gone to the browser.
    void uptimeDialogOpensOnlyAGoodLink()
    {
        ServerDetailPagesEnv env;
        runDetached(showUptimeChartDialog(
            env.navigator, u"https://grafana.mexal.example/d/u?var-server=5"_qs, 5));
        auto* dialog = overlayContent<UptimeChartDialog>(env.window.get());
        QVERIFY(dialog && dialog->timeframeRow()->isVisibleTo(dialog));
        // Seven days are selected at first; choosing 14 has to move the selection, so that one
        // chip is lit and the link carries the new range.
        QCOMPARE(dialog->timeframe(), u"7d"_qs);
        QVERIFY(dialog->chip(u"7d"_qs)->isSelected());
        QTest::mouseClick(dialog->chip(u"14d"_qs), Qt::LeftButton);
        QVERIFY(dialog->chip(u"14d"_qs)->isSelected());
        QVERIFY(!dialog->chip(u"7d"_qs)->isSelected());
        QTest::mouseClick(dialog->openButton(), Qt::LeftButton);
        QTRY_COMPARE(_urls.opened.size(), 1);
        QCOMPARE(_urls.opened.first().toString(),
            u"https://grafana.mexal.example/d/u?var-server=5&from=now-14d&to=now"_qs);
        QVERIFY(OverlayDialog::of(dialog)); // stays open after a launch
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        // Wait until the first dialog is gone, so the lookup below cannot find it instead of the
        // second one.
        QTRY_VERIFY(!overlayContent<UptimeChartDialog>(env.window.get()));

        // A link off the service's hosts reads as no data and offers nothing to open.
        runDetached(showUptimeChartDialog(env.navigator, u"https://evilmexal.example/d?x=1"_qs, 5));
        dialog = overlayContent<UptimeChartDialog>(env.window.get());
        QVERIFY(!dialog->timeframeRow()->isVisibleTo(dialog));
        QVERIFY(!dialog->openButton()->isVisibleTo(dialog));
        QCOMPARE(dialog->bodyText()->text(), u"No uptime data"_qs);
        // Calls the action directly, past the hidden button: it must refuse on its own and answer
        // false. The recorder still holds just the one link from before.
        QVERIFY(!runTask(dialog->openExternally()));
        QCOMPARE(_urls.opened.size(), 1);
    }

    // Walks through the market's exits in one session: menu, note dialog, detail page, quick
    // deploy, comparison. After each it returns to the market page, since the next step starts
    // from there.
    void marketHandOffs()
    {
        // The third of the four servers is rented; the part about the missing rent button picks it
        // by its index.
        ServerDetailPagesEnv env({ detailRow(1), detailRow(2), detailRow(3, true), detailRow(4) });
        // The quick deploy page asks for this when it opens, so the answer is set up before the
        // walk reaches it.
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200, js("{'status':'ok','user_templates':[],'creation_fees':{}}"),
                "application/json");
        auto* market
            = new MarketplaceScreen(env.services(), ServerDetailPagesEnv::noDelay(), false);
        env.navigator->push(market);
        MarketplaceController* c = market->controller();
        runTask(c->_loadData());
        QCOMPARE(c->allServers().size(), size_t(4));

        // Right click in the table and in the card list opens the menu with the markers' state.
        runTask(c->_setDensity(MarketplaceDensity::table));
        market->table()->scrollToTop();
        const QRect first = market->table()->visualRect(market->table()->model()->index(0, 1));
        QContextMenuEvent tableClick(QContextMenuEvent::Mouse, first.center(),
            market->table()->viewport()->mapToGlobal(first.center()));
        QApplication::sendEvent(market->table()->viewport(), &tableClick);
        QVERIFY(market->contextMenu() && market->contextMenu()->isVisible());
        QCOMPARE(market->contextMenu()->panel()->mapToGlobal(QPoint(0, 0)), tableClick.globalPos());
        QVERIFY(menuRow(market->contextMenu(), u"Add to watchlist"_qs) >= 0);
        choose(market->contextMenu(), u"Add to watchlist"_qs);
        // The click was on the first visible row, so that is the server that must have become a
        // favourite.
        QTRY_VERIFY(c->isFavorite(c->visibleAt(0).id()));

        runTask(c->_setDensity(MarketplaceDensity::cards));
        const QRect card
            = market->listView()->visualRect(market->listView()->listModel()->index(0));
        const QPoint at(card.left() + 80, card.top() + 20);
        QContextMenuEvent cardClick(
            QContextMenuEvent::Mouse, at, market->listView()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(market->listView()->viewport(), &cardClick);
        // The menu opened from the table is finished with by now, so this waits for the one that
        // belongs to the card.
        QTRY_VERIFY(market->contextMenu() && market->contextMenu()->isVisible());
        QCOMPARE(market->contextMenu()->panel()->mapToGlobal(QPoint(0, 0)), cardClick.globalPos());
        // The first card is the server marked in the table, so the entry has turned into its
        // opposite: both views read the same state.
        QVERIFY(menuRow(market->contextMenu(), u"Remove from watchlist"_qs) >= 0);
        choose(market->contextMenu(), u"Add note"_qs);
        QTRY_VERIFY(overlayContent<ServerNoteDialog>(env.window.get()));
        QTest::mouseClick(
            overlayContent<ServerNoteDialog>(env.window.get())->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!overlayContent<ServerNoteDialog>(env.window.get()));

        // The detail page, and renting from it: it closes first, then quick deploy opens.
        const MarketplaceServer free = c->allServers()[1];
        // Started without waiting for its end, since the page it opens has to be operated first.
        // The page is already the current one on the next line.
        runDetached(c->_openServerDetail(free));
        auto* detail = qobject_cast<ServerDetailScreen*>(env.navigator->currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->controller()->server().id(), free.id());
        // The page gets the market's current rate, so both show the same USD amounts.
        QCOMPARE(detail->controller()->mexalUsdPrice(), c->prices().mexalUsd());
        QVERIFY(detail->rentButton());
        QTest::mouseClick(detail->rentButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<QuickDeployScreen*>(env.navigator->currentPage()));
        QCOMPARE(env.navigator->depth(), 3); // root, market, quick deploy: the detail page is gone
        auto* deploy = qobject_cast<QuickDeployScreen*>(env.navigator->currentPage());
        // The templates are still loading when the page appears. Let that finish before the page
        // is popped.
        QTRY_VERIFY(!deploy->controller()->loadingUserTemplates());
        env.navigator->pop();
        QTRY_COMPARE(env.navigator->currentPage(), market);

        // A rented server's detail page offers no rent.
        const MarketplaceServer rented = c->allServers()[2];
        // Checks the sample itself: if the order of the list changed, the missing rent button
        // would otherwise be tested on the wrong server.
        QVERIFY(rented.rented());
        runDetached(c->_openServerDetail(rented));
        detail = qobject_cast<ServerDetailScreen*>(env.navigator->currentPage());
        QVERIFY(detail && !detail->rentButton());
        QTest::mouseClick(detail->backButton(), Qt::LeftButton);
        QTRY_COMPARE(env.navigator->currentPage(), market);

        // The comparison of three servers.
        c->_toggleComparisonMode();
        for (qsizetype i = 0; i < 3; ++i)
            c->_toggleComparisonSelection(c->allServers()[size_t(i)].id());
        c->_openComparison();
        auto* comparison = qobject_cast<ServerComparisonScreen*>(env.navigator->currentPage());
        QVERIFY(comparison);
        QCOMPARE(comparison->servers().size(), size_t(3));
        QTest::mouseClick(comparison->backButton(), Qt::LeftButton);
        QTRY_COMPARE(env.navigator->currentPage(), market);
        settleEvents();
    }
};

// Widgets need a full QApplication, and initTestCase dereferences the instance as one, so this
// cannot be the guiless main. The moc include below covers both Q_OBJECT types defined here.
QTEST_MAIN(TestServerDetailPages)
#include "test_server_detail_pages.moc"
