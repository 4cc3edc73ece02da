/*
 * Drives the withdrawal dialog with simulated typing and clicks against a fake HTTP service, and
 * checks what the user reads and what the service receives. Each test builds its own Harness,
 * scripts the replies it needs before opening the dialog, then fills in the form and clicks the
 * withdraw button. Replies arrive through the event loop, so their effects are awaited with the
 * QTRY macros. Outcomes are read from the dialog while it is open and from the central widget's
 * snack bar once it is gone.
 */
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/widgets/withdraw_dialog.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/wallet_env.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
const QString evmAddress = u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs;
const QString btcAddress = u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;

struct Harness {
    // Declared before the window so that it is destroyed after it: the dialog living in the window
    // was given this environment's services.
    WalletEnv env;
    QMainWindow window;
    // Owned by the window once setCentralWidget has run, so nothing here deletes it.
    QWidget* central = new QWidget;

    Harness()
    {
        window.setCentralWidget(central);
        window.resize(1000, 760);
        // isVisible() on a child is true only when its ancestors are shown too, so the visibility
        // checks in the tests depend on this.
        window.show();
    }

    OverlayDialog* open(const QString& coin, const QString& ticker, double balance,
        std::optional<double> fee = std::nullopt)
    {
        WithdrawDialogInputs inputs;
        inputs.coinKey = coin;
        inputs.ticker = ticker;
        inputs.colour = 0xFFFF4500;
        inputs.balance = balance;
        inputs.withdrawalFee = fee;
        return WithdrawDialog::open(central, inputs, env.services());
    }
};

WithdrawDialog* contentOf(OverlayDialog* dialog) { return dialog->findChild<WithdrawDialog*>(); }

void typeForm(WithdrawDialog* view, const QString& address, const QString& amount)
{
    QTest::keyClicks(view->addressField(), address);
    QTest::keyClicks(view->amountField(), amount);
    // Seven digits are typed although the field keeps six, so 1234567 ends up as 123456.
    QTest::keyClicks(view->codeField(), u"1234567"_qs);
}
} // namespace

class TestWithdrawDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void usdDialogLoadsItsNetworks()
    {
        Harness h;
        h.env.serveBalances(
            BalancesDocument().usdToken({ { 1, "Ethereum" }, { 56, "BNB Smart Chain" } }));
        // The QPointer turns null when the dialog is destroyed, which is how the tests observe
        // that it has really closed.
        QPointer<OverlayDialog> dialog = h.open(u"USD-Blockchain"_qs, u"USD"_qs, 842.75);
        WithdrawDialog* view = contentOf(dialog);
        // The menu shows up only after the balances reply has been handled, so its contents must
        // not be read earlier.
        QTRY_VERIFY(view->networkMenu()->isVisible());
        QVERIFY(view->width() <= 420);
        QCOMPARE(view->networkMenu()->count(), 2);
        QCOMPARE(view->networkMenu()->currentText(), u"Ethereum (ERC20)"_qs);
        QCOMPARE(view->assetMenu()->currentText(), u"USDT"_qs);
        QCOMPARE(view->addressField()->placeholderText(), u"0x... (ERC20 address)"_qs);
        // Index 1 is the second network served above, the one with id 56; the same id must later
        // appear in the request body.
        view->networkMenu()->setCurrentIndex(1);
        QCOMPARE(view->controller()->selectedNetworkId(), std::optional<qint64>(56));
        QCOMPARE(
            view->findChild<QLabel*>(u"withdrawAvailable"_qs)->text(), u"Available: 842.75 USD"_qs);
        typeForm(view, evmAddress, u"25"_qs);
        // The field takes no seventh digit.
        QCOMPARE(view->codeField()->text(), u"123456"_qs);
        QTest::mouseClick(view->withdrawButton(), Qt::LeftButton);
        // From here `view` dangles along with the dialog, so the remaining checks go through the
        // environment and the central widget.
        QTRY_VERIFY(!dialog);
        const auto bodies = h.env.withdrawBodies();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(json::getInt(bodies.first(), "evm_network_id"), std::optional<qint64>(56));
        SnackBarHost* snacks = SnackBarHost::of(h.central);
        QTRY_VERIFY(snacks->current());
        QCOMPARE(snacks->current()->text(), u"Withdrawal requested"_qs);
    }

    void mexalWithoutNetworkSaysSo()
    {
        Harness h;
        // With the balances call failing, the dialog gets no network to offer.
        h.env.fake.on("POST", "/webapi/balances").reply(500);
        OverlayDialog* dialog = h.open(u"MEXAL-Blockchain"_qs, u"MEXAL"_qs, 1520.5, 2.5);
        WithdrawDialog* view = contentOf(dialog);
        QTRY_VERIFY(!view->controller()->isNetworkLoading());
        auto* missing = view->findChild<QLabel*>(u"withdrawNetworkMissing"_qs);
        QTRY_VERIFY(missing->isVisible());
        QCOMPARE(missing->text(), u"MEXAL network unavailable."_qs);
        typeForm(view, evmAddress, u"300"_qs);
        QTest::mouseClick(view->withdrawButton(), Qt::LeftButton);
        // Checked without waiting: the form is refused during the click itself, and the typed
        // amount must survive the refusal.
        QCOMPARE(view->errorText(), u"Select a network"_qs);
        QCOMPARE(view->amountField()->text(), u"300"_qs);
    }

    void nothingClosesItWhileSending()
    {
        Harness h;
        // The reply is held back so that the sending state lasts until releaseHeld(). The failure
        // is carried by the body, as the status is 200.
        h.env.withdrawRoute().reply(200, json::Object { { "error", "maintenance" } }).held();
        QPointer<OverlayDialog> dialog = h.open(u"bitcoin"_qs, u"BTC"_qs, 0.05);
        WithdrawDialog* view = contentOf(dialog);
        // The amount uses a decimal comma. The request awaited below goes out only if the form
        // accepts it.
        typeForm(view, btcAddress, u"0,001"_qs);
        QTest::mouseClick(view->withdrawButton(), Qt::LeftButton);
        QVERIFY(h.env.fake.waitForRequests(u"/webapi/withdraw", 1));
        QVERIFY(!view->cancelButton()->isEnabled());
        QVERIFY(!view->closeButton()->isEnabled());
        QVERIFY(!view->withdrawButton()->isEnabled());
        // The point (4, 4) is in the overlay's corner, outside the dialog's content, where a click
        // would normally close it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(dialog, Qt::Key_Escape);
        settleEvents();
        QVERIFY(dialog && dialog->isVisible());
        h.env.fake.releaseHeld();
        QTRY_COMPARE(view->errorText(), u"Withdrawals temporarily disabled. Try later."_qs);
        QVERIFY(view->cancelButton()->isEnabled());
        // Once the outcome is in, a click outside closes it again.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!dialog);
    }

    // The service may have paid out before the connection went: the dialog stays open and says
    // so instead of inviting a second withdrawal.
    void aLostReplyIsAnUnknownOutcome()
    {
        Harness h;
        h.env.serveBalances(BalancesDocument().mexalToken(json::Value(56), 2.5));
        // Closes the connection after the request has been received, without sending any reply.
        h.env.withdrawRoute().drop();
        QPointer<OverlayDialog> dialog = h.open(u"MEXAL-Blockchain"_qs, u"MEXAL"_qs, 1520.5);
        WithdrawDialog* view = contentOf(dialog);
        QTRY_VERIFY(!view->controller()->isNetworkLoading());
        typeForm(view, evmAddress, u"300"_qs);
        QTest::mouseClick(view->withdrawButton(), Qt::LeftButton);
        QTRY_COMPARE(view->errorText(),
            u"The withdrawal may have gone through. Check your transaction history before "
            u"trying again."_qs);
        // One request in total shows that the lost one was not silently sent again.
        QCOMPARE(h.env.fake.count(u"/webapi/withdraw"), 1);
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(view->withdrawButton()->isEnabled());
    }

    void outcomeOutlivesTheDialog()
    {
        Harness h;
        h.env.withdrawRoute().reply(200, json::Object { { "error", "invalid_2fa" } }).held();
        QPointer<OverlayDialog> dialog = h.open(u"bitcoin"_qs, u"BTC"_qs, 0.05);
        WithdrawDialog* view = contentOf(dialog);
        typeForm(view, btcAddress, u"0.001"_qs);
        QTest::mouseClick(view->withdrawButton(), Qt::LeftButton);
        QVERIFY(h.env.fake.waitForRequests(u"/webapi/withdraw", 1));
        // Deleted directly, because closing is blocked while a request is in flight. The reply
        // released next has no dialog to show its error in, so the text has to reach the snack bar
        // of the central widget, which still exists.
        delete dialog.data();
        h.env.fake.releaseHeld();
        SnackBarHost* snacks = SnackBarHost::of(h.central);
        QTRY_VERIFY(snacks->current());
        QCOMPARE(snacks->current()->text(), u"Invalid 2FA code."_qs);
    }
};

QTEST_MAIN(TestWithdrawDialog)
#include "test_withdraw_dialog.moc"
