#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/order_logs_session.h"
#include "platform/service_hosts.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/order_logs_dialog.h"
#include "support/fake_log_server.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/snack_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

namespace {

struct Window {
    QMainWindow window;
    QWidget* central = new QWidget;
    Window()
    {
        window.setCentralWidget(central);
        window.resize(900, 700);
        window.show();
    }
};

Order orderOf(const QByteArray& text) { return Order::fromJson(jsObject(text)); }

// The dialog's outcome: "none" when dismissed, else the result's text.
QString closeOutcome(QSignalSpy& closed)
{
    if (closed.isEmpty())
        return u"open"_qs;
    if (!closed.first().at(0).toBool())
        return u"none"_qs;
    return closed.first().at(1).toString();
}

QString litStars(CancelOrderDialog* dialog)
{
    QString lit;
    for (int n = 1; n <= 5; ++n)
        lit += dialog->star(n)->property("lit").toBool() ? u'*' : u'.';
    return lit;
}

} // namespace

class TestOrderDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    // ---- cancel ----

    void cancelRating_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<bool>("askRating");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("lit");
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QString>("result");
        QTest::newRow("3.5 lights four")
            << QByteArray("{'id':1,'si':2,'my_past_rating':3.5}") << true
            << u"Update your rating"_qs << u"****."_qs << QList<int> {} << u"4"_qs;
        QTest::newRow("0.4 lights none but was rated")
            << QByteArray("{'id':1,'si':2,'my_past_rating':0.4}") << true
            << u"Update your rating"_qs << u"....."_qs << QList<int> {} << u"0"_qs;
        QTest::newRow("above five clamps")
            << QByteArray("{'id':1,'si':2,'my_past_rating':7}") << true << u"Update your rating"_qs
            << u"*****"_qs << QList<int> {} << u"5"_qs;
        QTest::newRow("no past rating")
            << QByteArray("{'id':1,'si':2}") << true << u"Rate this machine"_qs << u"....."_qs
            << QList<int> { 2 } << u"2"_qs;
        QTest::newRow("tapping the highest lit star clears")
            << QByteArray("{'id':1,'si':2,'my_past_rating':3}") << true << u"Update your rating"_qs
            << u"***.."_qs << QList<int> { 3 } << u"0"_qs;
        QTest::newRow("tapping the fifth lights all")
            << QByteArray("{'id':1,'si':2,'my_past_rating':3}") << true << u"Update your rating"_qs
            << u"***.."_qs << QList<int> { 5 } << u"5"_qs;
        QTest::newRow("tapping a lower star lowers")
            << QByteArray("{'id':1,'si':2,'my_past_rating':4}") << true << u"Update your rating"_qs
            << u"****."_qs << QList<int> { 2 } << u"2"_qs;
        QTest::newRow("young order: no stars, always 0")
            << QByteArray("{'id':1,'si':2,'my_past_rating':4}") << false << QString() << QString()
            << QList<int> {} << u"0"_qs;
    }
    void cancelRating()
    {
        QFETCH(QByteArray, order);
        QFETCH(bool, askRating);
        QFETCH(QString, caption);
        QFETCH(QString, lit);
        QFETCH(QList<int>, taps);
        QFETCH(QString, result);
        Window host;
        OverlayDialog* dialog = CancelOrderDialog::open(host.central, orderOf(order), askRating);
        auto* content = static_cast<CancelOrderDialog*>(dialog->content());
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QCOMPARE(content->caption(), caption);
        QCOMPARE(content->star(1) != nullptr, askRating);
        if (askRating)
            QCOMPARE(litStars(content), lit);
        for (int n : taps)
            QTest::mouseClick(content->star(n), Qt::LeftButton);
        QTest::mouseClick(content->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(closeOutcome(closed), result);
    }

    void cancelTextAndKeep()
    {
        Window host;
        OverlayDialog* dialog
            = CancelOrderDialog::open(host.central, orderOf("{'id':77,'si':12}"), true);
        auto* content = static_cast<CancelOrderDialog*>(dialog->content());
        QCOMPARE(content->findChild<QLabel*>(u"dialogText"_qs)->text(),
            u"Cancel order #77 on server #12?\n\nThis action cannot be undone."_qs);
        QCOMPARE(content->confirmButton()->text(), u"Cancel Order"_qs);
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QTest::mouseClick(content->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(closeOutcome(closed), u"none"_qs);
    }

    // ---- spot price ----

    void spotPriceOpensWithThePrice_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("bitcoin") << QByteArray("{'id':1,'price':0.00012,'currency':'bitcoin'}")
                                 << u"0.00012000"_qs << u"BTC/day"_qs;
        QTest::newRow("service coin")
            << QByteArray("{'id':1,'price':2,'currency':'MEXAL-Blockchain'}") << u"2.00000"_qs
            << u"MEXAL/day"_qs;
        QTest::newRow("USD token") << QByteArray("{'id':1,'price':1.5,'currency':'USD-Blockchain'}")
                                   << u"1.50"_qs << u"USD/day"_qs;
        QTest::newRow("other coin") << QByteArray("{'id':1,'price':1.5,'currency':'doge'}")
                                    << u"1.5000"_qs << u"doge/day"_qs;
    }
    void spotPriceOpensWithThePrice()
    {
        QFETCH(QByteArray, order);
        QFETCH(QString, text);
        QFETCH(QString, suffix);
        Window host;
        OverlayDialog* dialog = SpotPriceDialog::open(host.central, orderOf(order));
        auto* content = static_cast<SpotPriceDialog*>(dialog->content());
        QCOMPARE(content->field()->text(), text);
        QCOMPARE(content->findChild<QLabel*>(u"spotPriceSuffix"_qs)->text(), suffix);
        QTRY_VERIFY(content->field()->hasFocus());
    }

    void spotPriceSubmit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("comma") << u"0,75"_qs << u"0.75"_qs;
        QTest::newRow("upper bound") << u"1000000"_qs << u"1e+06"_qs;
        QTest::newRow("blanks trimmed") << u" 2.5 "_qs << u"2.5"_qs;
        QTest::newRow("above the bound") << u"1000000.01"_qs << u"open"_qs;
        QTest::newRow("zero") << u"0"_qs << u"open"_qs;
        QTest::newRow("empty") << QString() << u"open"_qs;
        QTest::newRow("two points") << u"1.2.3"_qs << u"open"_qs;
        QTest::newRow("a lone point") << u"."_qs << u"open"_qs;
    }
    void spotPriceSubmit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        Window host;
        OverlayDialog* dialog = SpotPriceDialog::open(
            host.central, orderOf("{'id':3,'price':1,'currency':'MEXAL-Blockchain'}"));
        auto* content = static_cast<SpotPriceDialog*>(dialog->content());
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        // Set directly: blanks never get in by typing.
        content->field()->setText(typed);
        QTest::keyClick(content->field(), Qt::Key_Return);
        if (result == u"open") {
            QCOMPARE(content->error(), u"Enter a valid price greater than 0."_qs);
            settleEvents();
            QVERIFY(closed.isEmpty());
            // The error stays while the user types.
            QTest::keyClicks(content->field(), u"1"_qs);
            QCOMPARE(content->error(), u"Enter a valid price greater than 0."_qs);
        } else {
            QTRY_COMPARE(closeOutcome(closed), result);
        }
    }

    void spotPriceFieldKeepsOnlyDecimalCharacters()
    {
        Window host;
        OverlayDialog* dialog = SpotPriceDialog::open(
            host.central, orderOf("{'id':3,'price':1,'currency':'MEXAL-Blockchain'}"));
        auto* content = static_cast<SpotPriceDialog*>(dialog->content());
        QLineEdit* field = content->field();
        field->clear();
        QTest::keyClicks(field, u"1a,b5-e"_qs);
        QCOMPARE(field->text(), u"1,5"_qs);
        // A paste keeps the allowed characters instead of refusing the whole text.
        QApplication::clipboard()->setText(u"price: 2.25 BTC"_qs);
        field->selectAll();
        field->paste();
        QTRY_COMPARE(field->text(), u"2.25"_qs);
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QTest::mouseClick(content->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(closeOutcome(closed), u"2.25"_qs);
    }

    // ---- overclock ----

    void priceLabels_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QString>("label");
        QTest::newRow("stock") << u"bitcoin"_qs << QByteArray("{}") << u"No extra cost"_qs;
        QTest::newRow("service coin")
            << u"MEXAL-Blockchain"_qs << QByteArray("{'id':1,'MEXAL-Blockchain':0.5}")
            << u"+0.50000 MEXAL / day"_qs;
        QTest::newRow("service coin, bitcoin price only")
            << u"MEXAL-Blockchain"_qs << QByteArray("{'id':1,'btc':0.5}") << u"No extra cost"_qs;
        QTest::newRow("bitcoin") << u"bitcoin"_qs << QByteArray("{'id':1,'btc':0.0001}")
                                 << u"+0.00010000 BTC / day"_qs;
        QTest::newRow("USD token")
            << u"USD-Blockchain"_qs << QByteArray("{'id':1,'USD-Blockchain':0.255}")
            << u"+0.26 USD / day"_qs;
        QTest::newRow("zero price")
            << u"USD-Blockchain"_qs << QByteArray("{'id':1,'USD-Blockchain':0}")
            << u"No extra cost"_qs;
        QTest::newRow("other coin uses the service coin's price")
            << u"doge"_qs << QByteArray("{'id':1,'MEXAL-Blockchain':0.5}")
            << u"+0.5000 MEXAL / day"_qs;
    }
    void priceLabels()
    {
        QFETCH(QString, coin);
        QFETCH(QByteArray, profile);
        QFETCH(QString, label);
        OrdersEnv env;
        env.serve("get_server_oc_profiles",
            QByteArray(QByteArray("{'oc':[") + profile + "]}").constData());
        const QList<OcProfileOption> options = runTask(env.repository->fetchOcProfiles(1));
        QCOMPARE(OverclockDialog::_priceLabel(options.last(), coin), label);
    }

    void overclockAppliesTheChosenProfile()
    {
        OrdersEnv env;
        env.fake.on("POST", OrdersEnv::pathOf("get_server_oc_profiles"))
            .replyRaw(200, js("{'oc':[{'id':4,'MEXAL-Blockchain':0.5}]}"), "application/json")
            .held();
        Window host;
        OverlayDialog* dialog = OverclockDialog::open(host.central,
            orderOf("{'id':31,'si':8,'currency':'MEXAL-Blockchain'}"), env.repository);
        auto* content = static_cast<OverclockDialog*>(dialog->content());
        QVERIFY(content->isLoading());
        QVERIFY(!content->confirmButton()->isEnabled());
        QTRY_COMPARE(env.fake.heldCount(), 1);
        env.fake.releaseHeld();
        QTRY_VERIFY(!content->isLoading());
        QCOMPARE(content->rows().size(), 2);
        QCOMPARE(content->selected()->label, u"Stock"_qs);
        QCOMPARE(content->rows()[1]->findChild<QLabel*>(u"profilePrice"_qs)->text(),
            u"+0.50000 MEXAL / day"_qs);
        QTest::mouseClick(content->rows()[1], Qt::LeftButton);
        QCOMPARE(content->selected()->id, 4);

        env.fake.on("POST", OrdersEnv::pathOf("set_order_oc_profile"))
            .replyRaw(200, js("{'status':'ok'}"), "application/json")
            .held();
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QTest::mouseClick(content->confirmButton(), Qt::LeftButton);
        QVERIFY(content->isApplying());
        QVERIFY(!content->closeButton()->isEnabled() && !content->confirmButton()->isEnabled());
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QCOMPARE(env.fake.requests(OrdersEnv::pathOf("set_order_oc_profile"))
                     .last()
                     .jsonObject()
                     ->at("oc_profile"),
            json::parse(js("{'id':4,'MEXAL-Blockchain':0.5}")));
        env.fake.releaseHeld();
        QTRY_COMPARE(closeOutcome(closed), u"true"_qs);
    }

    void overclockStockOnlyAndFailures()
    {
        OrdersEnv env;
        env.serve("get_server_oc_profiles", "{'status':'ok'}");
        env.serve("set_order_oc_profile", "{'status':'error'}");
        Window host;
        OverlayDialog* dialog = OverclockDialog::open(
            host.central, orderOf("{'id':31,'si':8,'currency':'bitcoin'}"), env.repository);
        auto* content = static_cast<OverclockDialog*>(dialog->content());
        QTRY_VERIFY(!content->isLoading());
        QCOMPARE(content->rows().size(), 1);
        QCOMPARE(content->rows()[0]->findChild<QLabel*>(u"profilePrice"_qs)->text(),
            u"No extra cost"_qs);
        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QTest::mouseClick(content->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(&host.window), u"Failed to apply overclock profile"_qs);
        QCOMPARE(SnackBarHost::of(&host.window)->current()->message().kind, SnackBarKind::Error);
        QVERIFY(!content->isApplying());
        QVERIFY(content->confirmButton()->isEnabled() && content->closeButton()->isEnabled());
        QVERIFY(closed.isEmpty());
        QCOMPARE(env.fake.requests(OrdersEnv::pathOf("set_order_oc_profile"))
                     .last()
                     .jsonObject()
                     ->at("oc_profile"),
            json::Value(json::Object {}));

        // A failed load: the error text, Apply off for good, Close still works.
        env.serve("get_server_oc_profiles", "[]");
        OverlayDialog* failing = OverclockDialog::open(
            host.central, orderOf("{'id':31,'si':8,'currency':'bitcoin'}"), env.repository);
        auto* failed = static_cast<OverclockDialog*>(failing->content());
        QTRY_VERIFY(!failed->isLoading());
        QCOMPARE(failed->error(), u"Could not load overclock profiles"_qs);
        QVERIFY(!failed->confirmButton()->isEnabled());
        QSignalSpy failedClosed(failing, &OverlayDialog::closed);
        QTest::mouseClick(failed->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(closeOutcome(failedClosed), u"none"_qs);
    }

    void overclockDismissedWhileApplying()
    {
        OrdersEnv env;
        env.serve("get_server_oc_profiles", "{'oc':[]}");
        env.fake.on("POST", OrdersEnv::pathOf("set_order_oc_profile"))
            .replyRaw(200, js("{'status':'error'}"), "application/json")
            .held();
        Window host;
        QPointer<OverlayDialog> dialog
            = OverclockDialog::open(host.central, orderOf("{'id':31,'si':8}"), env.repository);
        auto* content = static_cast<OverclockDialog*>(dialog->content());
        QTRY_VERIFY(!content->isLoading());
        QSignalSpy closed(dialog.data(), &OverlayDialog::closed);
        QTest::mouseClick(content->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(env.fake.heldCount(), 1);
        dialog->dismiss();
        QTRY_VERIFY(!dialog);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().at(0).toBool(), false);
        env.fake.releaseHeld();
        QTest::qWait(100);
        // The failure after dismissal shows nothing.
        QVERIFY(snackText(&host.window).isEmpty());
    }

    // ---- logs ----

    void logsDialogShowsTheLiveText()
    {
        OrdersEnv env;
        FakeLogServer server;
        server.setAutoReady(true);
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        Window host;
        OverlayDialog* dialog = OrderLogsDialog::open(
            host.central, orderOf("{'id':12,'mon_container':2}"), env.repository, true);
        auto* content = static_cast<OrderLogsDialog*>(dialog->content());
        QCOMPARE(content->bodyState(), u"spinner"_qs);
        QVERIFY(server.waitForFrames(1));
        QCOMPARE(server.texts(0), QStringList { u"order12"_qs });
        server.send(0, u"{\"logs\":{\"logs\":{\"container\":{\"log\":\"booting\\nready\"}}}}"_qs);
        QTRY_COMPARE(content->bodyState(), u"logs"_qs);
        QCOMPARE(content->logView()->toPlainText(), u"booting\nready"_qs);
        QVERIFY(content->logView()->isReadOnly());
        // Lines 1.4 times the font's size apart, wider than the font's own spacing.
        const QFont font = content->logView()->font();
        const int pitch = OrderLogsDialog::linePitch(font);
        QCOMPARE(pitch, qRound(1.4 * QFontInfo(font).pixelSize()));
        QVERIFY(pitch > QFontMetrics(font).height());
        const QTextBlock first = content->logView()->document()->firstBlock();
        QCOMPARE(qRound(content->logView()
                            ->document()
                            ->documentLayout()
                            ->blockBoundingRect(first)
                            .height()),
            pitch);

        // The tab already shown: nothing happens.
        QVERIFY(content->containerTab()->isSelected() && !content->deploymentTab()->isSelected());
        QTest::mouseClick(content->containerTab(), Qt::LeftButton);
        QCOMPARE(content->bodyState(), u"logs"_qs);
        QCOMPARE(server.connectionCount(), 1);
        // The other tab: spinner, empty text, a new session asking for the deployment log.
        QTest::mouseClick(content->deploymentTab(), Qt::LeftButton);
        QVERIFY(!content->isContainer());
        QVERIFY(content->deploymentTab()->isSelected() && !content->containerTab()->isSelected());
        QCOMPARE(content->bodyState(), u"spinner"_qs);
        QVERIFY(content->logs().isEmpty());
        QVERIFY(server.waitForConnections(2));
        QVERIFY(server.waitForFrames(2));
        QCOMPARE(server.texts(1), QStringList { u"order12"_qs });
        server.send(1, u"{\"logs\":{\"logs\":{\"deployment\":\"pulled\"}}}"_qs);
        QTRY_COMPARE(content->logs(), u"pulled"_qs);
        // Refresh: a fresh session whose first (unchanged) snapshot still shows.
        QTest::mouseClick(content->refreshButton(), Qt::LeftButton);
        QCOMPARE(content->bodyState(), u"spinner"_qs);
        QVERIFY(server.waitForFrames(3));
        server.send(2, u"{\"logs\":{\"logs\":{\"deployment\":\"pulled\"}}}"_qs);
        QTRY_COMPARE(content->bodyState(), u"logs"_qs);
        QCOMPARE(content->logs(), u"pulled"_qs);
        QTRY_VERIFY(!server.isConnected(0) && !server.isConnected(1));

        QSignalSpy closed(dialog, &OverlayDialog::closed);
        QTest::mouseClick(content->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(closeOutcome(closed), u"none"_qs);
        QTRY_VERIFY(!server.isConnected(2));
    }

    // A long first snapshot goes into the view a piece per turn of the event loop, and a line
    // too long to lay out at once goes in as blocks of a bounded length; the text itself stays.
    void logsDialogLaysOutLongTextsInPieces_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line of ten megabytes") << QString(10 << 20, u'x') << 1;
        QTest::newRow("many short lines") << u"step 12: loss 0.1234"_qs << 40000;
    }
    void logsDialogLaysOutLongTextsInPieces()
    {
        QFETCH(QString, line);
        QFETCH(int, lines);
        OrdersEnv env;
        FakeLogServer server;
        server.setAutoReady(true);
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        Window host;
        OverlayDialog* dialog = OrderLogsDialog::open(
            host.central, orderOf("{'id':12,'mon_container':2}"), env.repository, true);
        auto* content = static_cast<OrderLogsDialog*>(dialog->content());
        QVERIFY(server.waitForFrames(1));
        QString log;
        for (int i = 0; i < lines; ++i)
            log += line + u'\n';
        server.send(0,
            u"{\"logs\":{\"logs\":{\"container\":{\"log\":\""_qs
                + QString(log).replace(u'\n', u"\\n"_qs) + u"\"}}}}"_qs);
        // One pass of the event loop at a time, to see the view as the text arrives.
        QElapsedTimer waited;
        waited.start();
        while (content->logs().isEmpty() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCOMPARE(content->bodyState(), u"logs"_qs);
        const QString shown = content->logs();
        QCOMPARE(shown, OrderLogsMachine::tailOf(log, OrderLogsMachine::firstLength));
        // A piece or two at first, the rest on later turns.
        QVERIFY(!content->isLaidOut());
        QVERIFY(content->logView()->document()->characterCount()
            <= 2 * OrderLogsDialog::pieceLength + OrderLogsDialog::pieceLength / 64 + 2);
        QTRY_VERIFY_WITH_TIMEOUT(content->isLaidOut(), 30000);
        QString text = content->logView()->toPlainText();
        for (QTextBlock block = content->logView()->document()->firstBlock(); block.isValid();
             block = block.next())
            QVERIFY(block.length() <= OrderLogsDialog::blockLength + 1);
        if (lines > 1)
            QCOMPARE(text, shown);
        else
            QCOMPARE(text.remove(u'\n'), QString(shown).remove(u'\n'));
    }

    void logsDialogWaitsThenSaysNoLogs()
    {
        OrdersEnv env;
        FakeLogServer server;
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        Window host;
        OverlayDialog* dialog
            = OrderLogsDialog::open(host.central, orderOf("{'id':12}"), env.repository, false);
        auto* content = static_cast<OrderLogsDialog*>(dialog->content());
        content->setWaitInterval(std::chrono::milliseconds(150));
        QCOMPARE(content->bodyState(), u"spinner"_qs);
        QVERIFY(server.waitForConnections(1));
        QTRY_COMPARE(content->bodyState(), u"empty"_qs);
        // Text that comes later still shows.
        server.send(0, u"ready"_qs);
        QTRY_VERIFY(server.frames().size() >= 1);
        server.send(0, u"{\"logs\":{\"logs\":{\"deployment\":\"late\"}}}"_qs);
        QTRY_COMPARE(content->bodyState(), u"logs"_qs);
    }

    void logsDialogWithoutTokenLeavesTheSpinnerAtOnce()
    {
        OrdersEnv env;
        env.removeToken();
        FakeLogServer server;
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        Window host;
        OverlayDialog* dialog
            = OrderLogsDialog::open(host.central, orderOf("{'id':12}"), env.repository, true);
        auto* content = static_cast<OrderLogsDialog*>(dialog->content());
        QTRY_COMPARE(content->bodyState(), u"empty"_qs);
        QCOMPARE(server.connectionCount(), 0);
    }

    void logsDialogClosedWhileConnecting()
    {
        OrdersEnv env;
        FakeLogServer server;
        server.setAutoReady(true);
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        Window host;
        QPointer<OverlayDialog> dialog
            = OrderLogsDialog::open(host.central, orderOf("{'id':12}"), env.repository, true);
        QTRY_VERIFY(static_cast<OrderLogsDialog*>(dialog->content())->session());
        dialog->dismiss();
        QTRY_VERIFY(!dialog);
        QTest::qWait(500);
        QVERIFY(server.frames().isEmpty());
        QVERIFY(server.connectionCount() == 0 || !server.isConnected(0));
    }
};

QTEST_MAIN(TestOrderDialogs)
#include "test_order_dialogs.moc"
