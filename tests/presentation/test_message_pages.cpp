/*
 * Checks the message thread page, the inbox and the list view that paints the bubbles. Most tests
 * push a page onto a Navigator in a real window and let a MessagesEnv answer its requests, then
 * compare what is shown with the number of requests made. The tests on long threads look at how
 * many rows were laid out and where the bubbles lie, as a poll must neither repeat finished work
 * nor move what the user is reading. Replies arrive through the event loop, so the tests wait for
 * a state before they count.
 */
#include "platform/ui/navigator.h"
#include "presentation/controllers/messages_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/pages/message_list_view.h"
#include "presentation/pages/message_thread_screen.h"
#include "presentation/pages/messages_screen.h"
#include "support/messages_env.h"
#include "support/task_runner.h"
#include "support/waits.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// A main window with a navigator and an empty page at the bottom, so that a page under test has
// something to go back to when it is popped.
struct Window {
    QMainWindow window;
    Navigator* navigator = new Navigator;

    Window()
    {
        // The main window takes ownership of the navigator here, which is why the pointer is never
        // deleted by hand.
        window.setCentralWidget(navigator);
        navigator->push(new QWidget);
        window.resize(1000, 760);
        window.show();
    }
};

// Several buttons may share one object name, so the texts are gathered from all of them under the
// page.
QStringList buttonTexts(const QWidget* page, const QString& name)
{
    QStringList found;
    for (const auto* button : page->findChildren<QPushButton*>(name))
        found.append(button->text());
    return found;
}

// A thread reply of `count` messages "Message <n>", a minute apart, every third one the hoster's.
json::Value longThread(int count, const QMap<int, QString>& changed = {})
{
    // The text of message i can be replaced through changed, while its time and sender stay the
    // same. Two replies then differ in exactly the rows a test names.
    json::Array messages;
    for (int i = 0; i < count; ++i) {
        // Rows 1, 4, 7 and so on are the hoster's, the rest the renter's.
        const bool mine = i % 3 != 1;
        const QString text = changed.value(i, u"Message "_qs + QString::number(i));
        messages.emplace_back(json::Object { { "text", json::fromQString(text) },
            { "sender_role", mine ? "renter" : "hoster" },
            { "created_at", 1700000000000 + qint64(i) * 60000 }, { "is_mine", mine } });
    }
    return json::Object { { "status", "ok" },
        { "order",
            json::Object { { "order_id", 501 }, { "server_id", 77 }, { "status", "active" },
                { "messaging_enabled", true } } },
        { "messages", std::move(messages) } };
}

// The same messages as in longThread, but as ready objects, for tests that fill a view directly
// without a page or a service.
QList<ChatMessage> chatMessages(int count)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.text = u"Message "_qs + QString::number(i);
        message.createdAt = 1700000000000 + qint64(i) * 60000;
        message.isMine = i % 3 != 1;
        message.senderRole = message.isMine ? MessageRole::renter : MessageRole::hoster;
        messages.append(message);
    }
    return messages;
}

// A text that wraps over several lines of a bubble.
QString longText(int row)
{
    // Twelve copies joined by blanks. The row number is part of the text, so it is distinct from
    // that of other rows.
    return QStringList(12, u"Changed message "_qs + QString::number(row)).join(u' ');
}

// Each bubble's place relative to the first one's; the same for two views that laid out the same
// messages alike.
QList<QRect> shape(const MessageListView& view)
{
    QList<QRect> rects;
    // Bubble positions shift with scrolling, so two views scrolled differently would never match
    // directly. With the first bubble at (0, 0), only sizes and distances count. There must be at
    // least one row.
    const QPoint origin = view.bubbleRect(0).topLeft();
    for (int row = 0; row < view.rowCount(); ++row)
        rects.append(view.bubbleRect(row).translated(-origin));
    return rects;
}

// The first row whose bubble starts inside the view.
int firstRowInView(const MessageListView& view)
{
    for (int row = 0; row < view.rowCount(); ++row) {
        // The top of the view is y = 0, so a bubble cut off by the upper edge has a negative top
        // and is passed over.
        if (view.bubbleRect(row).top() >= 0)
            return row;
    }
    return -1;
}

} // namespace

// Tests of the message pages. Each sets up its own environment and window or view, so the request
// counts start from zero every time.
class TestMessagePages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threadShowsItsMessagesAndHandsBackTheChange()
    {
        MessagesEnv env;
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        QSignalSpy closed(page, &MessageThreadScreen::closed);
        shell.navigator->push(page);
        QTRY_COMPARE(page->messageList()->rowCount(), 2);
        // Only the first 20 characters are compared, exactly the length of the expected text,
        // since the label goes on after it.
        QCOMPARE(page->messageList()->paintedRowLabel(1).left(20), u"Hoster: Server is up"_qs);
        QCOMPARE(page->titleText(), u"Order #501  |  Server #77"_qs);
        QCOMPARE(page->findChild<QLabel*>(u"threadBadge"_qs)->text(), u"Active"_qs);
        QCOMPARE(env.count("read"), 1);
        // Only "general" templates without placeholders are chips; the rest are under "More".
        QCOMPARE(buttonTexts(page, u"templateChip"_qs), QStringList { u"Thank you!"_qs });
        QVERIFY(page->findChild<QPushButton*>(u"moreTemplates"_qs));
        QVERIFY(page->controller()->isPolling());

        // The next send is refused. The error code must come out as a sentence for the user, not
        // as the raw code.
        env.serve("send", "{'status':'error','error':'rate_limit_hour'}");
        page->findChild<QPushButton*>(u"templateChip"_qs)->click();
        QTRY_VERIFY(page->findChild<QLabel*>(u"sendError"_qs));
        QCOMPARE(page->findChild<QLabel*>(u"sendError"_qs)->text(),
            u"Too many messages. Please wait a bit before sending again."_qs);

        page->backButton()->click();
        QTRY_COMPARE(closed.size(), 1);
        // The signal carries whether anything changed. No message was sent, so the true stems from
        // the thread having been marked read, which the inbox has to show.
        QCOMPARE(closed.first().first().toBool(), true);
    }

    // The poll stops while the window is minimised or hidden and comes back with one load when
    // the window is shown again.
    void thePollFollowsTheWindow_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("minimised") << true;
        QTest::newRow("hidden") << false;
    }
    void thePollFollowsTheWindow()
    {
        QFETCH(bool, minimise);
        MessagesEnv env;
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        QTRY_COMPARE(page->messageList()->rowCount(), 2);
        // The first load must be over before the count is taken. Otherwise a request still on its
        // way could be mistaken for one made by the poll.
        QTRY_VERIFY(!page->controller()->isLoadInFlight());
        QVERIFY(page->controller()->isPolling());
        const int loads = env.count("thread");

        if (minimise)
            shell.window.showMinimized();
        else
            shell.window.hide();
        // Checked once with no events run in between, so the poll has to stop as the window goes
        // away, and again after some turns, so it must not start by itself.
        QVERIFY(!page->controller()->isPolling());
        settleEventsLocal();
        QVERIFY(!page->controller()->isPolling());
        QCOMPARE(env.count("thread"), loads);

        if (minimise)
            shell.window.showNormal();
        else
            shell.window.show();
        QVERIFY(page->controller()->isPolling());
        // First wait for the one load that showing the window causes, then let events settle and
        // count again. The second count would catch an extra load that came later.
        QTRY_COMPARE(env.count("thread"), loads + 1);
        QTRY_VERIFY(!page->controller()->isLoadInFlight());
        settleEventsLocal();
        QCOMPARE(env.count("thread"), loads + 1);
        QVERIFY(page->controller()->isPolling());
    }

    // Refresh is usable whenever no load runs; a press loads the thread once.
    void refreshLoadsWheneverNoLoadRuns()
    {
        MessagesEnv env;
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        QTRY_COMPARE(page->messageList()->rowCount(), 2);
        QTRY_VERIFY(page->refreshButton()->isEnabled());
        QCOMPARE(env.count("thread"), 1);
        // The first load made one request, so the two presses must bring the count to 2 and then
        // 3. Waiting for the button in each round makes sure the next press is not ignored.
        for (int loads = 2; loads <= 3; ++loads) {
            page->refreshButton()->click();
            QTRY_COMPARE(env.count("thread"), loads);
            QTRY_VERIFY(page->refreshButton()->isEnabled());
        }
        // The thread was loaded three times but marked read only once.
        QCOMPARE(env.count("read"), 1);

        // While a load is held the button is off and a press does nothing.
        env.serve("thread",
               "{'status':'ok','order':{'order_id':501,'server_id':77,'status':'active',"
               "'messaging_enabled':true},'messages':[{'text':'Hello','sender_role':'renter'}]}")
            .held();
        page->refreshButton()->click();
        // The request must have arrived before the button is checked, so that the load is known to
        // be running.
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 4));
        QVERIFY(!page->refreshButton()->isEnabled());
        page->refreshButton()->click();
        // Exactly one reply was waiting, so the press on the disabled button sent nothing.
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_COMPARE(page->messageList()->rowCount(), 1);
        QTRY_VERIFY(page->refreshButton()->isEnabled());
        QCOMPARE(env.count("thread"), 4);
    }

    // Template texts show as written: the "&" of a chip is no Alt shortcut that sends it.
    void templateTextsShowAsWritten()
    {
        MessagesEnv env;
        // One template of each kind: the general one becomes a chip, the other is listed in the
        // picker. Both hold characters that a widget could take for a shortcut or for markup.
        env.serve("templates",
            "{'status':'ok','templates':{'general':[{'id':'qa','text':'Q&A session at 5'}],"
            "'issues':[{'id':'slow','text':'<b>Slow</b> & stuck'}]}}");
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        QTRY_VERIFY(page->findChild<QPushButton*>(u"templateChip"_qs));
        auto* chip = page->findChild<QPushButton*>(u"templateChip"_qs);
        QCOMPARE(plainTextOf(chip), u"Q&A session at 5"_qs);
        shell.window.activateWindow();
        // Qt looks for shortcuts in the active window, so without this wait the key press could go
        // nowhere and the test would pass for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        QSignalSpy pressed(chip, &QPushButton::pressed);
        // In the text of a Qt button a single "&" makes the next letter an Alt shortcut. Left as
        // it is, "Q&A" would react to Alt+A and send the message.
        QTest::keyClick(&shell.window, Qt::Key_A, Qt::AltModifier);
        settleEventsLocal();
        QCOMPARE(pressed.size(), 0);
        QCOMPARE(env.count("send"), 0);

        page->findChild<QPushButton*>(u"moreTemplates"_qs)->click();
        QTRY_VERIFY(shell.window.findChild<QPushButton*>(u"templateRow"_qs));
        QCOMPARE(plainTextOf(shell.window.findChild<QPushButton*>(u"templateRow"_qs)),
            u"<b>Slow</b> & stuck"_qs);
    }

    // The template picker begins with the handle bar the other sheets have, above its title.
    void templatePickerHasTheSheetsHandle()
    {
        MessagesEnv env;
        env.serve("templates",
            "{'status':'ok','templates':{'general':[{'id':'qa','text':'Q&A session at 5'}],"
            "'issues':[{'id':'slow','text':'Slow and stuck'}]}}");
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        QTRY_VERIFY(page->findChild<QPushButton*>(u"moreTemplates"_qs));
        page->findChild<QPushButton*>(u"moreTemplates"_qs)->click();
        QTRY_VERIFY(shell.window.findChild<QWidget*>(u"templatePicker"_qs));
        QWidget* picker = shell.window.findChild<QWidget*>(u"templatePicker"_qs);
        BottomSheet* sheet = BottomSheet::of(picker);
        QVERIFY(sheet);
        auto* handle = sheet->findChild<SheetDragHandle*>();
        QVERIFY(handle);
        QTRY_VERIFY(handle->isVisible());
        // Both heights are taken in the sheet's coordinates, as the handle and the label have
        // different parents and their own y values cannot be compared.
        QVERIFY(handle->mapTo(sheet, handle->barRect().bottomLeft()).y()
            < picker->mapTo(sheet, QPoint()).y() + picker->findChild<QLabel*>()->y());
    }

    void aPollLaysOutOnlyTheNewMessage()
    {
        MessagesEnv env;
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        QTRY_COMPARE(page->messageList()->rowCount(), 2);
        // laidOutCount goes up with each bubble that is laid out and never starts again, so the
        // tests compare the difference. laidOutRows, used further down, says how many rows are
        // ready at present.
        const int laidOut = page->messageList()->laidOutCount();
        env.serve("thread",
            "{'status':'ok','order':{'order_id':501,'server_id':77,'status':'active',"
            "'messaging_enabled':true},'messages':["
            "{'text':'Hello','sender_role':'renter','created_at':1700000000000,'is_mine':true},"
            "{'text':'Server is up','sender_role':'hoster','created_at':1700000060000},"
            "{'text':'Thanks','sender_role':'renter','created_at':1700000120000,'is_mine':true}]}");
        // Runs a load directly and waits for it, which is quicker and steadier than waiting for
        // the poll's timer.
        runTask(page->controller()->_loadData(false, false));
        QCOMPARE(page->messageList()->rowCount(), 3);
        QCOMPARE(page->messageList()->laidOutCount(), laidOut + 1);
        // A changed earlier message lays out from there on.
        env.serve("thread",
            "{'status':'ok','order':{'order_id':501,'server_id':77,'status':'active',"
            "'messaging_enabled':true},'messages':["
            "{'text':'Hello','sender_role':'renter','created_at':1700000000000,'is_mine':true},"
            "{'text':'Server is down','sender_role':'hoster','created_at':1700000060000}]}");
        runTask(page->controller()->_loadData(false, false));
        QCOMPARE(page->messageList()->rowCount(), 2);
        // The first message is unchanged and keeps its layout, the second is laid out again, and
        // the third is gone. That adds one to the earlier one, so laidOut + 2 in all.
        QCOMPARE(page->messageList()->laidOutCount(), laidOut + 2);
        QCOMPARE(page->messageList()->paintedRowLabel(1).left(22), u"Hoster: Server is down"_qs);
    }

    void aPlaceholderNamedTwiceSharesOneField()
    {
        MessagesEnv env;
        Window shell;
        auto* page = new MessageThreadScreen(501, std::nullopt, env.dio);
        shell.navigator->push(page);
        QCOMPARE(page->titleText(), u"Order #501"_qs);
        // The same name stands twice in the text and twice in the list of placeholders, so the
        // prompt shows two fields for one value.
        const MessageTemplate port { u"p"_qs, u"Open {port} and {port}"_qs,
            { u"port"_qs, u"port"_qs } };
        std::optional<QMap<QString, QString>> values;
        bool done = false;
        // The coroutine writes its result through pointers to the two locals above, so the test
        // waits for done before it leaves their scope.
        auto task
            = [](MessageThreadScreen* screen, MessageTemplate message,
                  std::optional<QMap<QString, QString>>* out, bool* finished) -> QCoro::Task<> {
            *out = co_await screen->_promptPlaceholders(std::move(message));
            *finished = true;
        }(page, port, &values, &done);
        QTRY_COMPARE(shell.window.findChildren<QLineEdit*>(u"placeholderField"_qs).size(), 2);
        const auto fields = shell.window.findChildren<QLineEdit*>(u"placeholderField"_qs);
        // Typing in the second field must show up in the first, blanks included. They are trimmed
        // only when the value is handed back, as 8080 under one key.
        QTest::keyClicks(fields[1], u" 8080 "_qs);
        QCOMPARE(fields[0]->text(), u" 8080 "_qs);
        shell.window.findChild<QPushButton*>(u"send"_qs)->click();
        QTRY_VERIFY(done);
        QCOMPARE(values,
            (std::optional<QMap<QString, QString>>(
                QMap<QString, QString> { { u"port"_qs, u"8080"_qs } })));
    }

    void aThreadWithoutOrderCannotBeMessaged()
    {
        MessagesEnv env;
        // A reply that is ok but has no order is treated as an ended order. The badge still reads
        // "Active", the text shown when no status is known, and templates are not asked for as
        // nothing can be sent.
        env.serve("thread", "{'status':'ok','messages':[]}");
        Window shell;
        auto* page = new MessageThreadScreen(9, 3, env.dio);
        shell.navigator->push(page);
        QTRY_VERIFY(page->findChild<QLabel*>(u"messagingDisabled"_qs));
        QCOMPARE(page->findChild<QLabel*>(u"messagingDisabled"_qs)->text(),
            u"This order has ended. Messaging is disabled."_qs);
        QCOMPARE(page->findChild<QLabel*>(u"threadBadge"_qs)->text(), u"Active"_qs);
        QCOMPARE(env.count("templates"), 0);
    }

    void inboxReloadsOnlyAfterAChange()
    {
        MessagesEnv env;
        Window shell;
        auto* inbox = new MessagesScreen(env.dio);
        shell.navigator->push(inbox);
        QTRY_COMPARE(inbox->findChildren<QWidget*>(u"conversationTile"_qs).size(), 3);
        QCOMPARE(env.count("conversations"), 1);

        // With the read request refused, opening the thread changes nothing, so going back must
        // not load the inbox again.
        env.serve("read", "{'status':'error'}");
        inbox->_openThread(inbox->controller()->entries().first());
        auto* thread = qobject_cast<MessageThreadScreen*>(shell.navigator->currentPage());
        QVERIFY(thread);
        QCOMPARE(thread->orderId(), qint64(501));
        // Leaving too early would prove nothing: the thread has to be loaded first.
        QTRY_VERIFY(!thread->controller()->isLoadInFlight() && thread->controller()->thread());
        // The pointer turns null when the page is deleted. Only after that, and a few more turns,
        // is it certain that the inbox did not ask for a reload.
        QPointer<MessageThreadScreen> gone(thread);
        shell.navigator->pop();
        QTRY_VERIFY(!gone);
        settleEventsLocal();
        QCOMPARE(env.count("conversations"), 1);

        env.serve("read", "{'status':'ok'}");
        inbox->_openThread(inbox->controller()->entries().first());
        thread = qobject_cast<MessageThreadScreen*>(shell.navigator->currentPage());
        // This time the read request succeeds and marks the thread as changed. The wait makes sure
        // that happens before the page is popped, and the inbox then loads a second time.
        QTRY_VERIFY(thread->controller()->hasChanged());
        shell.navigator->pop();
        QTRY_COMPARE(env.count("conversations"), 2);
    }

    // A poll that changes one message lays out that one alone; the messages in view stay where
    // they are, whether the change is above or below them.
    void aPollChangingOneMessageKeepsTheView_data()
    {
        QTest::addColumn<int>("changed");
        // Rows 12 and 380 of 400 lie far on either side of the middle, where the test scrolls to.
        QTest::newRow("above the view") << 12;
        QTest::newRow("below the view") << 380;
    }

    void aPollChangingOneMessageKeepsTheView()
    {
        QFETCH(int, changed);
        constexpr int count = 400;
        MessagesEnv env;
        env.fake.on("POST", MessagesEnv::pathOf("thread")).reply(200, longThread(count));
        Window shell;
        auto* page = new MessageThreadScreen(501, 77, env.dio);
        shell.navigator->push(page);
        MessageListView* list = page->messageList();
        // The whole thread must be laid out first. While earlier messages are still coming in,
        // both the count and the scroll range change by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(list->laidOutRows(), count, TestWaits::longMs);
        QTRY_VERIFY(!page->isPinnedToEnd());
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int shown = firstRowInView(*list);
        // Makes sure the changed row really is outside the view, above or below it. If sizes or
        // fonts moved the middle past it, the rest of the test would mean nothing.
        QVERIFY(shown > 12 && shown < 380);
        const QRect before = list->bubbleRect(shown);
        const int laidOut = list->laidOutCount();

        env.fake.on("POST", MessagesEnv::pathOf("thread"))
            .reply(200, longThread(count, { { changed, longText(changed) } }));
        runTask(page->controller()->_loadData(false, false));
        QCOMPARE(list->rowCount(), count);
        QCOMPARE(list->laidOutCount(), laidOut + 1);
        QVERIFY(list->paintedRowLabel(changed).contains(longText(changed)));
        // The same row is compared at its place in the view. For a change above, the scroll
        // position has to grow by as much as the bubble did, or the text would jump while being
        // read.
        QCOMPARE(list->bubbleRect(shown), before);
        // The changed bubble grew and the ones after it moved by as much.
        QVERIFY(list->bubbleRect(changed).height() > list->bubbleRect(changed - 1).height());
        // QRect::bottom() is the last line inside the rectangle, so + 9 means a gap of 8 pixels. A
        // bubble at top 0 with height 40 has its bottom at 39, and the next one starts at 48.
        QCOMPARE(list->bubbleRect(changed + 1).top(), list->bubbleRect(changed).bottom() + 9);
    }

    // A long thread shows its end first and lays out the earlier messages on later turns; the end
    // stays in view meanwhile. A poll in the middle of it neither doubles nor drops a message:
    // the result is laid out as a thread read at once would be.
    void aPollWhileTheThreadComesInLosesNothing_data()
    {
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("added");
        // Whether the last message of before stays where it was shown.
        QTest::addColumn<bool>("endStays");
        // For changed, -1 means that no message is altered. For added, 1 appends a message and -1
        // takes the last one away.
        QTest::newRow("one new message") << -1 << 1 << true;
        QTest::newRow("a change not laid out yet") << 40 << 0 << true;
        // Row 2998 is the last but one of 3000, so it is in view when the list is scrolled to its
        // end. As it grows, the last bubble cannot be expected to stay in place.
        QTest::newRow("a change in view") << 2998 << 0 << false;
        QTest::newRow("a change and a new message") << 40 << 1 << true;
        QTest::newRow("the last message gone") << -1 << -1 << false;
    }

    void aPollWhileTheThreadComesInLosesNothing()
    {
        QFETCH(int, changed);
        QFETCH(int, added);
        QFETCH(bool, endStays);
        constexpr int count = 3000;
        MessageListView view;
        view.resize(700, 600);
        view.show();
        view.setMessages(chatMessages(count));
        // The scroll bar that the long list brings narrows the view (a posted event, no timer).
        QCoreApplication::sendPostedEvents();
        // The end at once, the rest later.
        QVERIFY(view.laidOutRows() > 0);
        // Fewer rows than messages proves that the layout is still going on, which is the state
        // the poll has to arrive in.
        QVERIFY(view.laidOutRows() < count);
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(bar->maximum());
        // The place of the last bubble before the poll, kept to compare it afterwards.
        const QRect last = view.bubbleRect(count - 1);
        QVERIFY(view.viewport()->rect().contains(last));

        // A removed message is taken off below, so the list is built with at least count entries:
        // 3001 for one new message, otherwise 3000.
        QList<ChatMessage> polled = chatMessages(count + std::max(0, added));
        if (added < 0)
            polled.removeLast();
        if (changed >= 0)
            polled[changed].text = longText(changed);
        // The second list comes in while the first is still being laid out. Rows done so far and
        // rows yet to do must be matched to the new list without a gap or a repeat.
        view.setMessages(polled);
        QTRY_COMPARE_WITH_TIMEOUT(view.laidOutRows(), int(polled.size()), TestWaits::longMs);
        QCOMPARE(view.rowCount(), int(polled.size()));
        // When the last message was removed, row 2999 no longer exists, and endStays is false for
        // that case.
        if (endStays)
            QCOMPARE(view.bubbleRect(count - 1), last);

        // A second view gets the final list in one go and serves as the reference. It has the same
        // size, as the width decides where the texts wrap.
        MessageListView fresh;
        fresh.resize(700, 600);
        fresh.show();
        fresh.setMessages(polled);
        QTRY_COMPARE_WITH_TIMEOUT(fresh.laidOutRows(), int(polled.size()), TestWaits::longMs);
        QCOMPARE(shape(view), shape(fresh));
        // The first row, the row that two of the cases change, and the last one. The shapes above
        // cover the geometry of all rows, this covers the text of a few.
        for (int row : { 0, 40, int(polled.size()) - 1 })
            QCOMPARE(view.paintedRowLabel(row), fresh.paintedRowLabel(row));
    }

private:
    static void settleEventsLocal()
    {
        // Handling one event may post another, so a single pass may not be enough. Nothing is
        // waited for here: what a reply or timer brings later needs one of the QTRY checks.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestMessagePages)
#include "test_message_pages.moc"
