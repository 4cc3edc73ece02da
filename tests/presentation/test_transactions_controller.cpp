/*
 * Exercises the transactions history from the controller up to the page, against a fake wallet
 * service that answers with prepared replies. The controller tests run its loads to their end with
 * runTask and then read rows, offsets and the requests that were sent. The page tests show a real
 * TransactionsScreen, click on it and wait in the event loop for the result. Held replies keep a
 * request open, so that a newer load can overtake it or the loading state can be looked at.
 * Rejected rows run through many of the tests, because they are missing from the list but still
 * count towards the next offset.
 */
#include "infrastructure/repositories/transactions_repository_impl.h"
#include "platform/async.h"
#include "presentation/controllers/transactions_controller.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/date_picker.h"
#include "presentation/kit/popup_list.h"
#include "presentation/pages/transactions_list_view.h"
#include "presentation/pages/transactions_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/waits.h"
#include "support/wallet_env.h"

#include <QAccessible>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// The transaction ids in list order, so one comparison covers content, order and number of rows.
QStringList txidsOf(const TransactionsController& controller)
{
    QStringList ids;
    for (const TransactionEntity& row : controller.rows())
        ids.append(row.txid);
    return ids;
}

// An object row whose amount is text instead of a number. The tests rely on the history turning it
// down while still counting it as an object row.
json::Value badRow()
{
    return json::Object { { "amount", "5" }, { "coin", "bitcoin" }, { "type", "deposit" } };
}

// `count` deposits "t<n>" completed at 10,000,000 − n, so that the list shows them by n; the reply
// sends each pair the other way round, a row the history rejects and a bare number every 5,000
// rows, and at its end one row still without a completion time, which the list shows first.
TransactionsReply longReply(int count)
{
    TransactionsReply reply;
    for (int position = 0; position < count; ++position) {
        // Flipping the lowest bit swaps neighbours: positions 0, 1, 2, 3 send n = 1, 0, 3, 2. Use
        // an even count; with 3 the ids would be t1, t0 and t3, leaving a gap.
        const int n = position ^ 1;
        reply.raw(json::Object { { "amount", 1 }, { "coin", "MEXAL-Blockchain" },
            { "type", "deposit" }, { "txid", json::fromQString(u"t"_qs + QString::number(n)) },
            { "completed", 10000000 - n } });
        // Fires at positions 4999, 9999 and so on, after the good row there. A count of 50,000
        // gives ten such places, and so ten bad objects and ten bare numbers.
        if (position % 5000 == 4999)
            reply.raw(badRow()).raw(7);
    }
    // The total is set higher than what is sent, and more rows are announced, so the page has a
    // reason to offer the next page after the long one.
    return reply.row("pending").total(count + 100).hasMore(true);
}

// What the list held each time the page was told about a change once the load had ended.
struct Fill {
    // The three lists grow together, one entry for each notification, so equal indexes describe
    // the same moment.
    QList<int> rows;
    QList<int> listed;
    QList<bool> loadMoreShown;
};

// The list's rows as they show now.
QImage rendered(TransactionsListView* list)
{
    // Layout and update events that are still queued are delivered first, or the picture could
    // show the list before its latest change.
    QCoreApplication::sendPostedEvents();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing it first makes two pictures comparable even
    // where the list paints nothing.
    image.fill(Qt::transparent);
    list->viewport()->render(&image);
    return image;
}

struct TransactionsControllerEnv : WalletEnv {
    // The repository is built from the base class's connection. Bases are constructed before
    // members and destroyed after them, so the connection is there for the controller's whole
    // life.
    TransactionsController controller { std::make_shared<HttpTransactionsRepository>(dio) };
    QList<json::Object> requests() const { return bodies(u"/webapi/transactions"); }
};

} // namespace

// Tests that talk to the service create an environment of their own, so request counts and offsets
// start from zero in each and the tests do not depend on their order.
class TestTransactionsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offsetsCountRejectedRows()
    {
        TransactionsControllerEnv env;
        env.serveTransactions({ TransactionsReply()
                                    .row("a", 300)
                                    .raw(badRow())
                                    .raw(7)
                                    .row("b", 100)
                                    .total(60)
                                    .hasMore(true),
            TransactionsReply().row("c", 50).hasMore(true) });
        // The reply holds four elements: two good rows, a rejected object and a bare number.
        runTask(env.controller._loadFresh());
        QCOMPARE(txidsOf(env.controller), (QStringList { u"a"_qs, u"b"_qs }));
        // Three of the four elements are objects, and those are what the offset counts. The bare
        // number adds nothing to it, although it does count as skipped below.
        QCOMPARE(env.controller.nextOffset(), 3);
        QCOMPARE(env.controller.total(), std::optional<qint64>(60));
        // The rejected row and the bare number are left out, and counted for the page.
        QCOMPARE(env.controller.skipped(), 2);
        runTask(env.controller._loadMore());
        QCOMPARE(txidsOf(env.controller), (QStringList { u"a"_qs, u"b"_qs, u"c"_qs }));
        // The next page adds its single object row: 3 + 1 = 4.
        QCOMPARE(env.controller.nextOffset(), 4);
        QCOMPARE(env.controller.skipped(), 2);
        const QList<json::Object> sent = env.requests();
        QCOMPARE(sent.size(), 2);
        // Without filters the request carries just the token and the offset, with no empty filter
        // fields.
        QCOMPARE(keysOf(sent[0]), (QStringList { u"token"_qs, u"offset"_qs }));
        QCOMPARE(sent[0].at("token").as_string(), "tok");
        // The second request starts at 3, not at 2, the number of rows on show. Starting at 2
        // would fetch row "b" a second time.
        QCOMPARE(sent[1].at("offset").as_int64(), 3);
    }

    void loadMoreEndsOnAPageWithoutObjectRows()
    {
        TransactionsControllerEnv env;
        // The second page claims that more follows but holds no object row, so it cannot move the
        // offset. Going on would ask for the same page again and again.
        env.serveTransactions({ TransactionsReply().row("a", 1).hasMore(true),
            TransactionsReply().raw(3).hasMore(true) });
        runTask(env.controller._loadFresh());
        QVERIFY(env.controller.moreAvailable());
        runTask(env.controller._loadMore());
        QVERIFY(!env.controller.moreAvailable());
        runTask(env.controller._loadMore());
        // Three loads were started but two requests went out: once the end is known, a further
        // call sends nothing.
        QCOMPARE(env.requests().size(), 2);
    }

    void nextPagesLeaveHeldRowsInPlace()
    {
        // Moving a long list on every next page stalls the page for a long time.
        TransactionsControllerEnv env;
        QList<TransactionsReply> pages { TransactionsReply().row("a", 900).row("b", 800).hasMore(
            true) };
        for (int page = 0; page < 6; ++page)
            pages.append(TransactionsReply().row("n", 700 - page).hasMore(true));
        env.serveTransactions(pages);
        runTask(env.controller._loadFresh());
        // The addresses are kept to be compared, not read through. If adding a page moved the held
        // rows to new storage, the comparison would fail without touching the old memory.
        const TransactionEntity* first = &env.controller.rows()[0];
        const TransactionEntity* second = &env.controller.rows()[1];
        for (int page = 0; page < 6; ++page) {
            runTask(env.controller._loadMore());
            // Two rows from the first load plus one for each page: 3 after the first pass, 8 after
            // the sixth.
            QCOMPARE(env.controller.rows().size(), 3 + page);
            QCOMPARE(&env.controller.rows()[0], first);
            QCOMPARE(&env.controller.rows()[1], second);
        }
        QCOMPARE(
            txidsOf(env.controller), QStringList({ u"a"_qs, u"b"_qs }) + QStringList(6, u"n"_qs));
    }

    void onlyRejectedRowsLeaveTheListEmpty()
    {
        TransactionsControllerEnv env;
        env.serveTransactions({ TransactionsReply().raw(badRow()).hasMore(true) });
        runTask(env.controller._loadFresh());
        QVERIFY(env.controller.rows().isEmpty());
        // The list is empty, yet the offset has moved past the rejected object, so a next page
        // would not start with it again.
        QCOMPARE(env.controller.nextOffset(), 1);
    }

    void filtersAndResetReloadFromZero()
    {
        TransactionsControllerEnv env;
        env.serveTransactions({ TransactionsReply().row("a", 1).row("b", 2).hasMore(true) });
        runTask(env.controller._loadFresh());
        // Loading a next page first moves the offset off zero and makes the return to zero below a
        // real change.
        runTask(env.controller._loadMore());
        // A row is opened so that the reload has something to fold: expansion is held by position,
        // and after a filter the same position may hold another row.
        env.controller.toggleExpanded(1);
        // Keep leaves the first filter as it is, while the second argument sets the coin. Later
        // arguments are left to their defaults.
        runTask(env.controller._applyFilters(
            TransactionFilters::none().copyWith(TransactionFilters::Keep {}, u"bitcoin"_qs)));
        QCOMPARE(env.controller.expandedCount(), 0);
        runTask(env.controller._applyFilters(TransactionFilters::none()));
        const QList<json::Object> sent = env.requests();
        QCOMPARE(sent.size(), 4);
        // Indexes 0 and 1 are the fresh load and its next page, 2 is the filtered load and 3 the
        // reset. The coin is sent at index 2 and is gone again at 3.
        QCOMPARE(keysOf(sent[2]), (QStringList { u"token"_qs, u"offset"_qs, u"coin"_qs }));
        QCOMPARE(sent[2].at("offset").as_int64(), 0);
        QCOMPARE(keysOf(sent[3]), (QStringList { u"token"_qs, u"offset"_qs }));
    }

    void failuresOfFreshAndNextPages()
    {
        TransactionsControllerEnv env;
        env.serveTransactions({ TransactionsReply().row("a", 1).hasMore(true) });
        runTask(env.controller._loadFresh());
        // A broken connection on a next page costs nothing that is already shown: the rows stay,
        // no error takes their place, and the page can be asked for again because the loading flag
        // is cleared.
        env.transactionsRoute().drop();
        runTask(env.controller._loadMore());
        QCOMPARE(txidsOf(env.controller), QStringList { u"a"_qs });
        QVERIFY(!env.controller.error());
        QVERIFY(env.controller.moreAvailable());
        QVERIFY(!env.controller.loadingMore());
        // The transport succeeds with status 200 and the body reports the error. A failed fresh
        // load is treated more strictly than a failed next page: it clears the rows and sets the
        // error text.
        env.transactionsRoute().reply(200, json::Object { { "status", "error" } });
        runTask(env.controller._loadFresh());
        QCOMPARE(
            env.controller.error(), std::optional<QString>(TransactionsController::loadFailedText));
        QVERIFY(env.controller.rows().isEmpty());
    }

    void olderFreshLoadIsDropped()
    {
        TransactionsControllerEnv env;
        // The first reply is held back, so the older load is still waiting when the newer one runs
        // from start to end.
        env.transactionsRoute()
            .reply(200, TransactionsReply().row("old", 1).total(9).build())
            .held();
        auto first = env.controller._loadFresh();
        // Nothing has awaited the load yet, so the request that arrives here shows that it starts
        // as soon as it is called. Waiting for it also makes sure the held reply goes to the older
        // load.
        QVERIFY(env.fake.waitForRequests("/webapi/transactions", 1));
        env.serveTransactions({ TransactionsReply().row("new", 1).total(1) });
        runTask(env.controller._loadFresh());
        QCOMPARE(env.fake.releaseHeld(), 1);
        // The older load has to run to its end before the checks, so that its late result has had
        // its chance to do harm.
        runTask(std::move(first));
        QCOMPARE(txidsOf(env.controller), QStringList { u"new"_qs });
        // The total is checked as well as the rows: the late reply carries 9, which would show up
        // here if part of it were taken over.
        QCOMPARE(env.controller.total(), std::optional<qint64>(1));
    }

    void olderNextPageIsDropped()
    {
        TransactionsControllerEnv env;
        env.serveTransactions({ TransactionsReply().row("a", 1).hasMore(true) });
        runTask(env.controller._loadFresh());
        // The late page differs from the fresh one in each value checked below: it has another
        // row, would move the offset and says that nothing more follows.
        env.transactionsRoute()
            .reply(200, TransactionsReply().row("late", 1).raw(1).hasMore(false).build())
            .held();
        auto more = env.controller._loadMore();
        QVERIFY(env.fake.waitForRequests("/webapi/transactions", 2));
        env.serveTransactions({ TransactionsReply().row("fresh", 1).hasMore(true) });
        runTask(env.controller._loadFresh());
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(more));
        QCOMPARE(txidsOf(env.controller), QStringList { u"fresh"_qs });
        // One object row from the fresh load gives 1. Had the late page been counted too, this
        // would be 2.
        QCOMPARE(env.controller.nextOffset(), 1);
        QVERIFY(env.controller.moreAvailable());
        // The overtaken load must not leave its busy flag set, or the next page could not be asked
        // for again.
        QVERIFY(!env.controller.loadingMore());
    }

    void expansionFollowsPositions()
    {
        TransactionsControllerEnv env;
        // The same txid at the same index on two pages gives the same id.
        env.serveTransactions(
            { TransactionsReply().row("x", 1).hasMore(true), TransactionsReply().row("x", 1) });
        runTask(env.controller._loadFresh());
        runTask(env.controller._loadMore());
        // Two rows may share an id, so expansion cannot be keyed on it: opening position 1 would
        // open position 0 as well.
        QCOMPARE(env.controller.rows()[0].id, env.controller.rows()[1].id);
        env.controller.toggleExpanded(1);
        QVERIFY(!env.controller.isExpanded(0));
        QVERIFY(env.controller.isExpanded(1));
        env.controller.toggleExpanded(1);
        QCOMPARE(env.controller.expandedCount(), 0);
    }

    void tileTexts_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<uint>("colour");
        // Zero takes the minus sign and the outgoing colour although the type says deposit: the
        // sign follows the amount, and zero does not count as incoming.
        QTest::newRow("zero") << QByteArray(
            R"({"amount": 0, "coin": "bitcoin", "type": "deposit"})")
                              << u"- 0.00000000 BTC"_qs << 0xFFFFB020u;
        QTest::newRow("mexal in") << QByteArray(
            R"({"amount": 12.5, "coin": "MEXAL-Blockchain", "type": "deposit"})")
                                  << u"+ 12.50000 MEXAL"_qs << 0xFF46CA93u;
        // Amounts of this coin are whole hundredths, so -1234 is shown as 12.34. The sign stands
        // apart from the digits, as in "- 12.34 USD".
        QTest::newRow("usd cents") << QByteArray(
            R"({"amount": -1234, "coin": "usd-earnings", "type": "withdraw", "withdrawal_status": "success"})")
                                   << u"- 12.34 USD"_qs << 0xFFFFB020u;
        // An unknown coin gets its plain number, with no unit and no fixed count of decimals.
        QTest::newRow("other coin")
            << QByteArray(R"({"amount": 5, "coin": "XYZ", "type": "deposit"})") << u"+ 5"_qs
            << 0xFF46CA93u;
        // The failed status decides the colour, while the sign still follows the amount: 3 stays
        // "+" even on a withdrawal.
        QTest::newRow("failed") << QByteArray(
            R"({"amount": 3, "coin": "USD-Blockchain", "type": "withdraw", "withdrawal_status": "failed"})")
                                << u"+ 3.00 USD"_qs << 0xFFFF4444u;
    }

    void tileTexts()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, amount);
        QFETCH(uint, colour);
        const TransactionEntity entity
            = TransactionEntity::fromJson(json::parse(row).as_object(), 0, {});
        QCOMPARE(TransactionsController::amountText(entity), amount);
        QCOMPARE(TransactionsController::_accentColor(entity), QRgb(colour));
    }

    void detailLinesOfWithdrawals()
    {
        // The templates are looked up in two steps, first by coin and then by network id, and the
        // placeholder in the found text is replaced by the transaction id.
        const ExplorerTemplates templates { { u"USD-Blockchain"_qs,
            { { u"1"_qs, u"https://e/{id}"_qs } } } };
        // Returns the detail lines as "label=value" texts together with the explorer link, since
        // the two depend on the same state of the row.
        const auto linesOf = [&](const char* text) {
            const TransactionEntity row = TransactionEntity::fromJson(
                json::parse(QByteArray(text)).as_object(), 0, templates);
            QStringList lines;
            for (const auto& line : TransactionsController::detailLines(row))
                lines.append(line.label + u'=' + line.value);
            return std::pair { lines, TransactionsController::explorerLink(row) };
        };
        // A failed withdrawal shows its reason alone. The id in the row is left out and yields no
        // link.
        auto [failed, failedLink] = linesOf(
            R"({"amount": -5, "coin": "USD-Blockchain", "type": "withdraw", "txid": "0xab", "withdrawal_status": "failed"})");
        QCOMPARE(failed, QStringList { u"Reason=Not enough money"_qs });
        QVERIFY(!failedLink);
        // While the withdrawal is being sent, a text stands in for the id "wd_1" and there is no
        // link to offer.
        auto [sending, sendingLink] = linesOf(
            R"({"amount": -5, "coin": "USD-Blockchain", "type": "withdraw", "txid": "wd_1", "withdrawal_status": "sending"})");
        QCOMPARE(sending, QStringList { u"Transaction ID=Generating..."_qs });
        QVERIFY(!sendingLink);
        // Fee and amount are both in hundredths: 34 becomes 0.34, and 1234 - 34 = 1200 becomes a
        // final amount of 12, without trailing zeros.
        auto [payout, payoutLink] = linesOf(
            R"({"amount": -1234, "coin": "usd-earnings", "type": "withdraw", "txid": "0xab", "fee": 34, "withdrawal_status": "success"})");
        QCOMPARE(payout,
            (QStringList {
                u"Transaction ID=0xab"_qs, u"Fee=0.34 USD"_qs, u"Final amount=12 USD"_qs }));
        // The network id in the row is the number 1, while the template is filed under the text
        // "1". The link shows that the two are matched.
        auto [done, doneLink] = linesOf(
            R"({"amount": -5, "coin": "USD-Blockchain", "type": "withdraw", "txid": "0xab", "withdrawal_status": "success", "evm_network_id": 1})");
        QCOMPARE(doneLink, std::optional<QString>(u"https://e/0xab"_qs));
        // An empty confirmation text on a deposit is shown as "Pending" instead of an empty value.
        auto [pending, pendingLink] = linesOf(
            R"({"amount": 5, "coin": "USD-Blockchain", "type": "deposit", "confirming": ""})");
        QCOMPARE(pending, QStringList { u"Confirmations=Pending"_qs });
    }

    // Names, networks and addresses from the service are shown without bidi or control
    // characters; addresses and ids are shown exactly as they are copied.
    void detailLinesHideNothing_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("lines");
        // Inside a raw string the escapes reach the JSON parser as text, and the parser turns them
        // into the real characters. Four fields carry marks in the middle or around the value, and
        // the address also ends in a line break.
        QTest::newRow("override in an address and a network name")
            << QByteArray(R"({"amount": 5, "coin": "USD-Blockchain", "type": "deposit",
                "completed": 1, "evm_network_name": "Eth\u202Eereum", "asset": "US\u200fDT",
                "address": "0xab\u202ecd\n", "txid": "0x\u20661\u2069"})")
            << QStringList { u"Asset=USDT"_qs, u"Network=Ethereum"_qs, u"Address=0xabcd"_qs,
                   u"Transaction ID=0x1"_qs };
        // A control character and a direction mark are cut out of "2/6". The empty transaction id
        // gives no line of its own.
        QTest::newRow("controls in the confirmations")
            << QByteArray(R"({"amount": 5, "coin": "bitcoin", "type": "deposit",
                "confirming": "2\u0007/\u202e6", "txid": ""})")
            << QStringList { u"Confirmations=2/6"_qs };
    }
    void detailLinesHideNothing()
    {
        QFETCH(QByteArray, row);
        QStringList lines;
        for (const auto& line : TransactionsController::detailLines(
                 TransactionEntity::fromJson(json::parse(row).as_object(), 0, {})))
            lines.append(line.label + u'=' + line.value);
        // Compares the collected lines with the column of that name in the current data row, order
        // included.
        QTEST(lines, "lines");
    }

    // Rows that could not be read are owned up to; "No transactions" is kept for a history that
    // is empty.
    void aPageOfUnreadableRowsSaysSo_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("only unreadable rows") << true;
        QTest::newRow("no rows at all") << false;
    }
    void aPageOfUnreadableRowsSaysSo()
    {
        QFETCH(bool, unreadable);
        WalletEnv env;
        TransactionsReply reply;
        // Two rows that are refused for different reasons: one amount is text, the other is a
        // number of a size the history does not take. In the other case the reply stays without
        // rows.
        if (unreadable)
            reply.raw(badRow()).raw(
                json::Object { { "amount", 1e308 }, { "coin", "bitcoin" }, { "type", "deposit" } });
        env.serveTransactions({ reply });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 700);
        screen.show();
        QTRY_VERIFY(!screen.controller()->loading());
        // The banner and the choice of body go together: with unreadable rows the list stays in
        // place under the banner, without any rows another body is shown and no banner.
        QCOMPARE(screen.partialBanner()->isVisible(), unreadable);
        QCOMPARE(screen.currentBody() == screen.listView(), unreadable);
        QCOMPARE(screen.controller()->skipped(), unreadable ? 2 : 0);
    }

    void aClickOnTheHeaderTogglesTheTile()
    {
        const TransactionEntity row = TransactionEntity::fromJson(
            json::parse(QByteArray(R"({"amount": 1, "coin": "bitcoin", "type": "deposit"})"))
                .as_object(),
            0, {});
        // Declared before the window, so it outlives the tile whose callback refers to it.
        int toggles = 0;
        // Inside a scroll area, as on the page: its viewport takes a press nobody else takes.
        QScrollArea window;
        // The scroll area takes ownership of the tile in setWidget, so it is not deleted here.
        auto* tile = new TransactionTile(row, false, [&toggles] { ++toggles; });
        window.setWidget(tile);
        window.setWidgetResizable(true);
        window.resize(600, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The tile is as wide as the 600 pixel window allows, so the point is near its middle, 20
        // pixels down, inside the header.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(300, 20));
        // Exactly one call: a click that toggled on both press and release would fold the row
        // straight back.
        QCOMPARE(toggles, 1);
    }

    void anExpandedRowFitsANarrowList()
    {
        // Hashes and addresses have no spaces; on one line they are wider than a narrow list.
        const TransactionEntity row = TransactionEntity::fromJson(
            json::parse(QByteArray(R"({"amount": 1, "coin": "USD-Blockchain", "type": "deposit",
                "txid": "0x814db870bf26d4e92b3e5fadb173e90a41b27060b11d87b468f9937ac2b0e569",
                "address": "0x32edd00bde447dade2353517e908f8bc93da3a72"})"))
                .as_object(),
            0, {});
        TransactionTile tile(row, true, {});
        // The tile is not shown, so its style has to be applied by hand. Without that the size
        // hint could be worked out with other fonts and margins than the page uses.
        tile.ensurePolished();
        // The transaction id has 66 characters. The minimum width stays within 400 pixels if such
        // a text can be broken over several lines.
        QVERIFY2(tile.minimumSizeHint().width() <= 400,
            qPrintable(QString::number(tile.minimumSizeHint().width())));
    }

    // The date chips open the picker under themselves; it picks a day up to today, and the chip's
    // own "×" clears the day again.
    void dateChipsPickPastDaysOnly()
    {
        WalletEnv env;
        env.transactionsRoute().reply(200, TransactionsReply().row("0xa", 1).build());
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(900, 700);
        screen.show();
        QTRY_VERIFY(!screen.controller()->loading());
        // The chip is found by its label while no day is set. Once a day is chosen the label
        // becomes that date, so the pointer is kept for the rest of the test.
        ChipButton* from = nullptr;
        for (ChipButton* chip : screen.filterChips()) {
            if (chip->label() == u"From")
                from = chip;
        }
        QVERIFY(from);
        QVERIFY(!from->isClosable());
        QTest::mouseClick(from, Qt::LeftButton);
        DatePickerPopup* popup = nullptr;
        // The assignment inside the check is meant: the search is repeated until the popup exists,
        // and the last result is kept.
        QTRY_VERIFY((popup = screen.window()->findChild<DatePickerPopup*>()));
        DatePicker* picker = popup->picker();
        // At its chip, not in the middle of the window.
        const QPoint chipBottom = from->mapTo(screen.window(), QPoint(0, from->height()));
        // Chip and panel are both mapped to window coordinates, so their positions can be compared
        // even though they have different parents.
        const QRect panel(
            popup->panel()->mapTo(screen.window(), QPoint(0, 0)), popup->panel()->size());
        QCOMPARE(panel.left(), chipBottom.x());
        // The panel may touch the chip or leave a gap of up to 8 pixels, but must not cover it.
        QVERIFY2(panel.top() >= chipBottom.y() && panel.top() <= chipBottom.y() + 8,
            qPrintable(QString::number(panel.top() - chipBottom.y())));

        const QDate today = QDate::currentDate();
        QCOMPARE(picker->selectedDate(), today);
        // Tomorrow looks out of reach and takes no click (next month's days are on its page).
        const QDate tomorrow = today.addDays(1);
        QVERIFY(!picker->isPickable(tomorrow));
        QVERIFY(picker->dayColor(tomorrow).alpha() < picker->dayColor(today).alpha());
        // On the last day of a month tomorrow is not on the page shown, so there is no cell to
        // click and this step is left out.
        if (tomorrow.month() == today.month()) {
            QTest::mouseClick(picker, Qt::LeftButton, {}, picker->dayRect(tomorrow).center());
            // Lets a wrongly accepted click take effect before the filter and the popup are
            // checked. Without it the checks could pass too early.
            QCoreApplication::processEvents();
            QVERIFY(!screen.controller()->filters().dateFrom);
            QVERIFY(popup->isVisible());
        }
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->dayRect(today).center());
        // Choosing the day sets the filter and starts a reload. The chip is looked at after that
        // load has ended.
        QTRY_COMPARE(screen.controller()->filters().dateFrom, std::optional<QDate>(today));
        QTRY_VERIFY(!screen.controller()->loading());
        QTRY_VERIFY(from->isClosable());
        QCOMPARE(from->label(), today.toString(u"dd.MM.yy"));

        // A click on the chip's "×" clears the day without opening the picker again.
        QTRY_VERIFY(!screen.window()->findChild<DatePickerPopup*>());
        // The close mark is a part of the chip, not a widget of its own, so the click goes to the
        // chip at the middle of that rectangle. The popup search above has already made sure that
        // an old picker cannot be mistaken for a new one.
        QTest::mouseClick(from, Qt::LeftButton, {}, from->closeRect().center());
        QTRY_VERIFY(!screen.controller()->filters().dateFrom);
        QTRY_VERIFY(!from->isClosable());
        QCOMPARE(from->label(), u"From"_qs);
        QVERIFY(!screen.window()->findChild<DatePickerPopup*>());
        QTRY_VERIFY(!screen.controller()->loading());
    }

    // A filter's menu is the app's popup list, under its chip, with the value in force marked;
    // a choice applies that one field.
    void filterMenusMarkTheValueInForce()
    {
        // The chip is picked by position here, and its label is checked right after, so a changed
        // order of chips fails at once.
        WalletEnv env;
        env.serveTransactions({ TransactionsReply().row("0xa", 1) });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(900, 700);
        screen.show();
        QTRY_VERIFY(!screen.controller()->loading());
        ChipButton* coin = screen.filterChips().at(1);
        QCOMPARE(coin->label(), u"All coins"_qs);

        QTest::mouseClick(coin, Qt::LeftButton);
        PopupList* menu = nullptr;
        QTRY_VERIFY((menu = screen.window()->findChild<PopupList*>()));
        QCOMPARE(menu->labels(),
            (QStringList { u"All coins"_qs, u"MEXAL"_qs, u"Bitcoin"_qs, u"USD"_qs }));
        // Without a filter the first entry, "All coins", is the one in force and carries the
        // accent colour.
        QCOMPARE(menu->currentIndex(), 0);
        QCOMPARE(menu->itemColor(0), TavrinoColors::accent());
        QVERIFY(menu->panel()->mapTo(screen.window(), QPoint(0, 0)).y()
            >= coin->mapTo(screen.window(), QPoint(0, coin->height())).y());
        // A simulated click goes straight to the widget it is given, with no search for the one
        // under the pointer. The child at the row's centre is therefore looked up first and the
        // point mapped into it.
        const QPoint row2 = menu->itemRect(2).center();
        QWidget* under2 = menu->childAt(row2);
        QVERIFY(under2);
        QTest::mouseClick(under2, Qt::LeftButton, {}, under2->mapFrom(menu, row2));
        // The filter holds the coin's identifier "bitcoin", not the label "Bitcoin" shown in the
        // menu.
        QTRY_COMPARE(screen.controller()->filters().coin, std::optional<QString>(u"bitcoin"_qs));
        QTRY_VERIFY(!screen.window()->findChild<PopupList*>());
        QTRY_VERIFY(!screen.controller()->loading());

        QTest::mouseClick(coin, Qt::LeftButton);
        // The menu was closed and is gone, as checked above, so the old pointer must not be used.
        // This search gives the new menu.
        QTRY_VERIFY((menu = screen.window()->findChild<PopupList*>()));
        QCOMPARE(menu->currentIndex(), 2);
        // The accent has moved on with the choice: the first entry is plain again and the current
        // index is 2.
        QCOMPARE(menu->itemColor(0), TavrinoColors::white());
        const QPoint row0 = menu->itemRect(0).center();
        QWidget* under0 = menu->childAt(row0);
        QVERIFY(under0);
        QTest::mouseClick(under0, Qt::LeftButton, {}, under0->mapFrom(menu, row0));
        // The first entry stands for no coin at all, so choosing it empties the optional instead
        // of storing a value.
        QTRY_VERIFY(!screen.controller()->filters().coin);
        QTRY_VERIFY(!screen.controller()->loading());
    }

    void theListKeepsItsHeightWhileTheNextPageLoads()
    {
        WalletEnv env;
        // Twelve rows with falling times, 300 down to 289, are enough to make the list taller than
        // the window, so it can be scrolled to its end.
        TransactionsReply first;
        for (int i = 0; i < 12; ++i)
            first.row("0xa", 300 - i);
        // The second reply is held, which keeps the page in its loading state for as long as the
        // height checks need.
        env.transactionsRoute()
            .reply(200, first.total(20).hasMore(true).build())
            .reply(200, TransactionsReply().row("0xb", 1).build())
            .held();
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 500);
        screen.show();
        TransactionsListView* list = screen.listView();
        QTRY_COMPARE(list->rowCount(), 12);
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Remembered before the click. A ring lower than the button would shrink the range and
        // pull the view up by the difference.
        const int end = bar->maximum();
        // Scrolled to the end, the list must not move when the button gives way to the ring.
        QTest::mouseClick(screen.loadMoreButton(), Qt::LeftButton);
        QTRY_VERIFY(screen.controller()->loadingMore());
        // Posted layout requests are delivered now, so a change in height would already show in
        // the two checks that follow.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(bar->maximum(), end);
        QCOMPARE(bar->value(), end);
        QVERIFY(env.fake.waitForRequests("/webapi/transactions", 2));
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_COMPARE(list->rowCount(), 13);
    }

    void thePageExpandsRowsAndKeepsThemAcrossNextPages()
    {
        WalletEnv env;
        env.serveTransactions({ TransactionsReply()
                                    .row("0xa1", 300, "bitcoin")
                                    .row("0xa2", 200)
                                    .row("0xa3", 100)
                                    .total(5)
                                    .hasMore(true),
            TransactionsReply().row("0xa4", 50).row("0xa5", 40).total(5).hasMore(false) });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 700);
        screen.show();
        TransactionsListView* list = screen.listView();
        QTRY_COMPARE(list->rowCount(), 3);
        QCOMPARE(screen.currentBody(), list);
        // Rows are painted, one item each for assistive technology.
        QVERIFY(list->openTiles().isEmpty());
        // The rows have no widgets of their own, so the list has to describe them to assistive
        // technology itself: one child for each row, with the amount in its name.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(accessible->childCount(), 3);
        QVERIFY(accessible->child(0)->text(QAccessible::Name).contains(u"+ 1.00000000"_qs));

        // A click on a row expands it into a real tile; rows below move down.
        const int below = list->rowRect(2).top();
        // The row is painted on the viewport, so that is where the click goes. Row rectangles are
        // given in the same coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
        QTRY_VERIFY(screen.controller()->isExpanded(1));
        QTRY_COMPARE(list->openTiles().keys(), QList<int> { 1 });
        // Kept to be compared by address later on: the next page must leave this very tile in
        // place, not build an equal one.
        TransactionTile* tile = list->openTiles().value(1);
        QVERIFY(tile->expanded());
        // The tile lies exactly over the space the list has set aside for its row. If the two
        // drifted apart, it would cover neighbours or leave a gap.
        QCOMPARE(tile->geometry(), list->rowRect(1));
        QVERIFY(list->rowRect(2).top() > below);

        // The next page is laid out below; the expanded row stays as it is.
        QTest::mouseClick(screen.loadMoreButton(), Qt::LeftButton);
        QTRY_COMPARE(list->rowCount(), 5);
        // The same object as before, so its state survives while two rows are laid out below it.
        QCOMPARE(list->openTiles().value(1), tile);
        QVERIFY(screen.controller()->isExpanded(1));
        QTRY_VERIFY(!screen.loadMoreButton()->isVisible());

        // A click on the tile's header folds it again.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, 20));
        // The click is on the tile now, since it covers the row. After folding, the tile is gone
        // and the row is painted again.
        QTRY_VERIFY(list->openTiles().isEmpty());
        // The row below returns to its exact old place, so the height of the expanded row has not
        // been left behind in the layout.
        QCOMPARE(list->rowRect(2).top(), below);
    }

    // Rows are painted once and copied while they stay in view: what shows must follow the rows
    // and the width, as in a list that never painted before.
    void paintedRowsFollowTheirRowsAndWidth_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<int>("width");
        QTest::newRow("a fresh load with other rows") << true << 800;
        QTest::newRow("a narrower list") << false << 560;
    }
    void paintedRowsFollowTheirRowsAndWidth()
    {
        QFETCH(bool, reload);
        QFETCH(int, width);
        // Both replies have two rows, so the row count cannot tell them apart. The test below
        // therefore waits for the ids after a reload.
        const TransactionsReply before
            = TransactionsReply().row("0xa", 300, "bitcoin", 2).row("0xb", 200);
        const TransactionsReply after = TransactionsReply()
                                            .row("0xc", 300, "MEXAL-Blockchain", -7)
                                            .row("0xd", 250, "bitcoin", 0.5);
        WalletEnv env;
        env.serveTransactions({ before, after });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 500);
        screen.show();
        TransactionsListView* list = screen.listView();
        QTRY_COMPARE(list->rowCount(), 2);
        // This first picture also makes the list paint its rows, so there are kept drawings that
        // could wrongly be used again.
        const QImage first = rendered(list);
        if (reload) {
            runTask(screen.controller()->_loadFresh());
            QTRY_COMPARE(txidsOf(*screen.controller()), (QStringList { u"0xc"_qs, u"0xd"_qs }));
        }
        screen.resize(width, 500);

        // A second page with its own service starts at the final rows and width. It serves as the
        // reference, as nothing in it was painted under other conditions.
        WalletEnv freshEnv;
        freshEnv.serveTransactions({ reload ? after : before });
        TransactionsScreen fresh(std::make_shared<HttpTransactionsRepository>(freshEnv.dio));
        fresh.resize(width, 500);
        fresh.show();
        TransactionsListView* freshList = fresh.listView();
        QTRY_COMPARE(freshList->rowCount(), 2);
        // The pictures take the size of the viewports, so both must have settled at the same size
        // before they are compared.
        QTRY_COMPARE(list->viewport()->size(), freshList->viewport()->size());
        const QImage now = rendered(list);
        // Makes sure the change can be seen at all. If both states looked alike, a stale drawing
        // would pass the next comparison.
        QVERIFY(now != first);
        QCOMPARE(now, rendered(freshList));
    }

    // A long reply goes into the list a slice at a time: its first rows show at once, the rest
    // follow in order, none lost or doubled, and a next page waits until they are all in.
    void aLongReplyShowsItsFirstRowsThenTheRest()
    {
        constexpr int count = 50000;
        WalletEnv env;
        env.serveTransactions({ longReply(count), TransactionsReply().row("next", 5) });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 700);
        TransactionsController* controller = screen.controller();
        Fill fill;
        // Connected after the page was built. Direct slots run in the order they were connected,
        // so a slot the page connected while it was built has already brought the list up to date
        // when the numbers are taken.
        connect(controller, &TransactionsController::changed, &screen, [&] {
            // Notifications during the load itself are left out, so the first entry describes the
            // first slice of rows.
            if (controller->loading())
                return;
            fill.rows.append(int(controller->rows().size()));
            fill.listed.append(screen.listView()->rowCount());
            fill.loadMoreShown.append(screen.loadMoreButton()->isVisibleTo(&screen));
            // Asked for while rows still go in, the next page is not fetched.
            if (controller->inserting())
                runDetached(controller->_loadMore());
        });
        screen.show();
        // Both parts are needed: before the reply arrives nothing is being inserted either, and
        // the filled list shows that the load did happen.
        QTRY_VERIFY_WITH_TIMEOUT(
            !fill.rows.isEmpty() && !controller->inserting(), TestWaits::longMs);

        // At least three notifications: the rows came in slices and not in one long step.
        QVERIFY(fill.rows.size() > 2);
        QCOMPARE(fill.rows.first(), TransactionsController::firstSlice);
        // At each notification the list on screen had as many rows as the controller, so the two
        // did not drift apart between slices.
        QCOMPARE(fill.listed, fill.rows);
        QVERIFY(std::is_sorted(fill.rows.cbegin(), fill.rows.cend()));
        // The button stays hidden while rows are still going in and shows at the end, when a next
        // page may be asked for.
        QVERIFY(!fill.loadMoreShown.first());
        QVERIFY(fill.loadMoreShown.last());
        // The handler asked for a next page during the filling, and still the first load is the
        // single request that went out.
        QCOMPARE(env.bodies(u"/webapi/transactions").size(), 1);

        const QStringList ids = txidsOf(*controller);
        QCOMPARE(ids.size(), count + 1);
        // A set drops repeats, so an equal size proves that no row went in twice. Together with
        // the count above it also rules out lost rows.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), count + 1);
        QCOMPARE(ids.first(), u"pending"_qs);
        // The reply sent t1 ahead of t0. Finding t0 first shows that the rows are ordered by
        // completion time, with the row that has none ahead of both.
        QCOMPARE(ids[1], u"t0"_qs);
        QCOMPARE(ids[2], u"t1"_qs);
        QCOMPARE(ids.last(), u"t"_qs + QString::number(count - 1));
        // Two skipped elements at each of 50,000 / 5,000 = 10 places, 20 in all.
        QCOMPARE(controller->skipped(), 2 * (count / 5000));
        QCOMPARE(screen.listView()->rowCount(), count + 1);
        QCOMPARE(screen.showingText(), u"Showing 50001 of 50100"_qs);

        // The next page starts after every row of the reply, rejected ones included.
        QTest::mouseClick(screen.loadMoreButton(), Qt::LeftButton);
        QTRY_COMPARE(screen.listView()->rowCount(), count + 2);
        QCOMPARE(env.bodies(u"/webapi/transactions").size(), 2);
        // 50,000 rows, the pending one and 10 rejected objects make 50,011. The 10 bare numbers
        // are skipped but do not move the offset.
        QCOMPARE(env.bodies(u"/webapi/transactions")[1].at("offset").as_int64(),
            count + 1 + count / 5000);
        QCOMPARE(txidsOf(*controller).last(), u"next"_qs);
    }

    // A fresh load while a long reply still goes in starts the list again: nothing of the older
    // reply joins it.
    void aFreshLoadStopsTheRowsStillGoingIn()
    {
        WalletEnv env;
        // The first reply is long enough to go in over several steps, which gives the handler
        // below a moment to start the fresh load in between.
        env.serveTransactions({ longReply(20000),
            TransactionsReply().row("a", 30).row("b", 20).row("c", 10).total(3) });
        TransactionsScreen screen(std::make_shared<HttpTransactionsRepository>(env.dio));
        screen.resize(800, 700);
        TransactionsController* controller = screen.controller();
        bool refreshed = false;
        connect(controller, &TransactionsController::changed, &screen, [&] {
            // Reacts once, at the first notification that comes while rows are still going in.
            // Without the flag, later notifications could start further loads.
            if (!refreshed && controller->inserting()) {
                // Set before the load is started, because that call may send the same notification
                // again while it is still running.
                refreshed = true;
                runDetached(controller->_loadFresh());
            }
        });
        screen.show();
        // Waiting for the end of loading alone could succeed before the second load has begun, so
        // the flag is part of the condition.
        QTRY_VERIFY_WITH_TIMEOUT(refreshed && !controller->loading(), TestWaits::longMs);
        QCOMPARE(txidsOf(*controller), (QStringList { u"a"_qs, u"b"_qs, u"c"_qs }));
        QVERIFY(!controller->inserting());
        QCOMPARE(screen.listView()->rowCount(), 3);
        // Later turns add nothing of the older reply.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        // The counts are taken again after ten more turns of the event loop, in which a slice
        // still queued from the older reply would have had time to arrive.
        QCOMPARE(screen.listView()->rowCount(), 3);
        QCOMPARE(controller->rows().size(), 3);
        // The offset belongs to the new reply as well: three object rows, with nothing carried
        // over from the long one.
        QCOMPARE(controller->nextOffset(), 3);
    }
};

// Supplies main() with a QApplication for the page tests. The generated meta-object code has to
// come after the class it describes.
QTEST_MAIN(TestTransactionsController)
#include "test_transactions_controller.moc"
