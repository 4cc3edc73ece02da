/*
 * Drives a WithdrawController against a fake HTTP service and checks both the texts it shows and
 * the request bodies it sends. The usual path builds a WalletEnv, sets up replies, gets a
 * controller from started(), fills in the form and runs submit(). The outcome is then read from
 * error(), the signals, the notices or the requests the fake recorded. Replies have to be
 * configured before started(), because the network load happens there. Amount cases turn on one
 * rule: the typed amount includes the fee, and results are cut, not rounded up.
 */
#include "infrastructure/core/dio_client.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "presentation/controllers/withdraw_controller.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/waits.h"
#include "support/wallet_env.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString btcAddress = u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
// Serves as the valid address for MEXAL and USD, and as the wrong kind of address when the coin is
// bitcoin.
const QString evmAddress = u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs;

// Fills in just the key, ticker and balance. Fee, limits, networks and accepted tokens keep their
// defaults, so a test sets the ones it is about.
WithdrawDialogInputs inputsFor(const QString& coin, double balance)
{
    WithdrawDialogInputs inputs;
    inputs.coinKey = coin;
    // A coin outside these three is its own ticker: "XYZ" gives messages such as "Max 8 decimal
    // places for XYZ".
    inputs.ticker = coin == u"bitcoin" ? u"BTC"_qs
        : coin == u"MEXAL-Blockchain"  ? u"MEXAL"_qs
        : coin == u"USD-Blockchain"    ? u"USD"_qs
                                       : coin;
    inputs.balance = balance;
    return inputs;
}

QString addressFor(const QString& coin)
{
    if (coin == u"bitcoin")
        return btcAddress;
    if (coin == u"MEXAL-Blockchain" || coin == u"USD-Blockchain")
        return evmAddress;
    // Used for XYZ, the coin that stands for everything without rules of its own.
    return u"xyz-address-0000000000"_qs;
}

// A started controller with its network load settled.
std::unique_ptr<WithdrawController> started(WalletEnv& env, WithdrawDialogInputs inputs)
{
    auto controller = env.makeController(std::move(inputs));
    controller->start();
    // The spy is created after start(), so a signal emitted inside start() is not recorded. That
    // does no harm: the loop looks at isNetworkLoading() before it waits, so a load that has
    // already ended is never waited for.
    QSignalSpy changed(controller.get(), &WithdrawController::changed);
    // changed can fire for other reasons than the end of the load, hence the loop. A wait that
    // times out ends it too, and then the controller is returned still loading.
    while (controller->isNetworkLoading() && changed.wait(TestWaits::longMs)) { }
    return controller;
}

// Requests stop waiting for their reply after 200 ms.
HttpInterceptor shortReceiveTimeout()
{
    HttpInterceptor shortWait;
    shortWait.name = u"short-wait"_qs;
    // Runs on entry of each request and overwrites that request's own timeout, so a route that
    // never replies fails quickly instead of holding up the test.
    shortWait.onEnter = [](HttpRequestOptions& options) { options.receiveTimeout = 200ms; };
    return shortWait;
}

// Only sets the fields; nothing is sent until submit(). The default code has six digits, so tests
// that are not about the code get past that check.
void enterForm(WithdrawController& controller, const QString& address, const QString& amount,
    const QString& code = u"123456"_qs)
{
    controller.setAddress(address);
    controller.setAmount(amount);
    controller.setCode(code);
}
} // namespace

// Qt Test runs each private slot as a test. A slot with a _data partner runs once per row, with
// QFETCH reading a column into a local and QTEST comparing a value with the column named in its
// second argument.
class TestWithdrawController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and also before every data row, so rows of one
    // table do not share pending events.
    void init() { settleEvents(); }

    // Each row gives a typed amount and a fee, and expects the net amount in the body. For example
    // 300 typed with a fee of 2.5 sends 297.50000, because the fee comes out of the typed figure.
    void sendsTheBody_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("fee");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QStringList>("keys");
        // The amount as text with the coin's full number of decimals: 8 for bitcoin and XYZ, 5 for
        // MEXAL, 2 for USD.
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown"); // "You send"
        const QStringList plain { u"coin"_qs, u"amount"_qs, u"address"_qs, u"mfa_code"_qs,
            u"token"_qs };
        // The key lists are compared in order. Index 4 puts evm_network_id between mfa_code and
        // token, and index 5 then puts asset right after it, still ahead of token.
        QStringList evm = plain;
        evm.insert(4, u"evm_network_id"_qs);
        QStringList usd = evm;
        usd.insert(5, u"asset"_qs);
        // The spaces and the decimal comma are part of the case: " 0,0002 " has to be read as
        // 0.0002.
        QTest::newRow("bitcoin, comma") << u"bitcoin"_qs << 1.0 << 0.0 << u" 0,0002 "_qs << plain
                                        << u"0.00020000"_qs << u"0.00020000 BTC"_qs;
        QTest::newRow("mexal, net after fee")
            << u"MEXAL-Blockchain"_qs << 1000.0 << 2.5 << u"300"_qs << evm << u"297.50000"_qs
            << u"297.50000 MEXAL"_qs;
        QTest::newRow("usd") << u"USD-Blockchain"_qs << 100.0 << 0.0 << u"20.5"_qs << usd
                             << u"20.50"_qs << u"20.50 USD"_qs;
        // 10.015 cut toward zero: 10.02 and the fee would take 10.145 for a typed 10.14.
        QTest::newRow("usd fee with a third decimal")
            << u"USD-Blockchain"_qs << 100.0 << 0.125 << u"10.14"_qs << usd << u"10.01"_qs
            << u"10.01 USD"_qs;
        // 732.60 - 0.125 = 732.475, cut to 732.47. With the fee that takes 732.595, still within
        // the balance; 732.48 would take 732.605 and exceed it.
        QTest::newRow("whole balance, fee with a third decimal")
            << u"USD-Blockchain"_qs << 732.60 << 0.125 << u"732.60"_qs << usd << u"732.47"_qs
            << u"732.47 USD"_qs;
        // The balance has ten decimals and the amount is its first eight, so nearly the whole
        // balance can be sent without running into the balance check.
        QTest::newRow("balance with more decimals than the coin")
            << u"bitcoin"_qs << 0.0123456789 << 0.0 << u"0.01234567"_qs << plain << u"0.01234567"_qs
            << u"0.01234567 BTC"_qs;
        // A double holds no 8 decimals at this size: the amount goes out as typed.
        QTest::newRow("9e7 coins with 8 decimals")
            << u"XYZ"_qs << 1e9 << 0.0 << u"90000000.00000005"_qs << plain
            << u"90000000.00000005"_qs << u"90000000.00 XYZ"_qs;
        // Shown with fewer decimals than sent, cut again: never more than leaves.
        QTest::newRow("fee with more decimals than the coin")
            << u"XYZ"_qs << 10.0 << 0.000000016 << u"1"_qs << plain << u"0.99999998"_qs
            << u"0.99 XYZ"_qs;
    }
    void sendsTheBody()
    {
        QFETCH(QString, coin);
        QFETCH(double, balance);
        QFETCH(double, fee);
        QFETCH(QString, amount);
        WalletEnv env;
        // Two networks and two assets are offered and the test selects neither, so the USD rows
        // also fix the defaults: the first of each, network 1 and USDC.
        env.serveBalances(BalancesDocument().usdToken(
            { { 1, "Ethereum" }, { 56, "BNB Chain" } }, { u"USDC"_qs, u"USDT"_qs }));
        WithdrawDialogInputs inputs = inputsFor(coin, balance);
        // A fee of 0 in the table means that no fee is set at all, which is a different input from
        // a fee of zero.
        if (fee > 0)
            inputs.withdrawalFee = fee;
        inputs.mexalNetworkId = 56;
        inputs.acceptedTokens = { u"USDC"_qs, u"USDT"_qs };
        auto controller = started(env, inputs);
        // Address and code are padded with spaces here and expected without them in the body
        // below.
        enterForm(*controller, u"  "_qs + addressFor(coin) + u" "_qs, amount, u" 123456 "_qs);
        // Read before submit(), since these are the figures the user sees while deciding to send.
        const auto rows = controller->breakdownRows();
        QVERIFY(rows);
        QTEST(rows->send, "shown");
        // The spy has to exist before submit() runs, or the signal would be missed.
        QSignalSpy succeeded(controller.get(), &WithdrawController::succeeded);
        runTask(controller->submit());
        QCOMPARE(controller->error(), std::nullopt);
        QCOMPARE(succeeded.size(), 1);
        const QList<json::Object> bodies = env.withdrawBodies();
        QCOMPARE(bodies.size(), 1);
        const json::Object& body = bodies.first();
        QTEST(keysOf(body), "keys");
        QCOMPARE(json::getString(body, "coin"), std::optional(coin));
        // Compared as text, not as a number. Near 90000000 neighbouring doubles are about
        // 0.000000015 apart, so a numeric comparison could not tell whether the last of 8 decimals
        // survived.
        QTEST(json::getString(body, "amount").value_or(QString()), "sent");
        QCOMPARE(json::getString(body, "address"), std::optional(addressFor(coin)));
        QCOMPARE(json::getString(body, "mfa_code"), std::optional(u"123456"_qs));
        // The id comes from inputs.mexalNetworkId, not from the networks in the balances reply.
        if (coin == u"MEXAL-Blockchain")
            QCOMPARE(json::getInt(body, "evm_network_id"), std::optional<qint64>(56));
        if (coin == u"USD-Blockchain") {
            QCOMPARE(json::getInt(body, "evm_network_id"), std::optional<qint64>(1));
            QCOMPARE(json::getString(body, "asset"), std::optional(u"USDC"_qs));
        }
    }

    // The figure "Available" shows, typed back in, is sent: it never exceeds the balance, and
    // what leaves plus the fee never exceeds it.
    void availableTypedBackIsSent_data()
    {
        // Two cuts follow each other. In the bitcoin row the balance 0.0123456789 is shown as
        // 0.01234567, and taking off the fee of 0.00002 leaves 0.01232567 to send. In the USD row
        // 832.605 becomes 832.60, and 832.60 - 0.125 = 832.475 becomes 832.47.
        QTest::addColumn<QString>("coin");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("fee");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("sent");
        QTest::newRow("bitcoin with ten decimals")
            << u"bitcoin"_qs << 0.0123456789 << 0.00002 << u"0.01234567"_qs << u"0.01232567"_qs;
        QTest::newRow("usd with half a cent")
            << u"USD-Blockchain"_qs << 832.605 << 0.125 << u"832.60"_qs << u"832.47"_qs;
        QTest::newRow("mexal with six decimals")
            << u"MEXAL-Blockchain"_qs << 1520.499996 << 2.5 << u"1520.49999"_qs << u"1517.99999"_qs;
        // XYZ is displayed with 2 decimals but sent with 8, so 12.34 - 0.1 goes out as
        // 12.24000000.
        QTest::newRow("other coin shown with 2 of its 8 decimals")
            << u"XYZ"_qs << 12.3456789 << 0.1 << u"12.34"_qs << u"12.24000000"_qs;
    }
    void availableTypedBackIsSent()
    {
        QFETCH(QString, coin);
        QFETCH(double, balance);
        QFETCH(double, fee);
        QFETCH(QString, available);
        WalletEnv env;
        env.serveBalances(BalancesDocument().usdToken({ { 1, "Ethereum" } }));
        WithdrawDialogInputs inputs = inputsFor(coin, balance);
        inputs.withdrawalFee = fee;
        inputs.mexalNetworkId = 56;
        auto controller = started(env, inputs);
        const QString shown = controller->availableText();
        QCOMPARE(shown, u"Available: "_qs + available + u' ' + inputs.ticker);
        enterForm(*controller, addressFor(coin), available);
        // The total is what leaves the balance, fee included, so it has to equal the figure typed
        // in and not the net amount.
        QCOMPARE(controller->breakdownRows()->total, available + u' ' + inputs.ticker);
        runTask(controller->submit());
        QCOMPARE(controller->error(), std::nullopt);
        const QList<json::Object> bodies = env.withdrawBodies();
        QCOMPARE(bodies.size(), 1);
        QTEST(json::getString(bodies.first(), "amount").value_or(QString()), "sent");
    }

    // The order of the checks decides which message a user with several mistakes sees, so some
    // rows break more than one rule and expect the earlier message. Rows with a bad code work the
    // other way round: getting the code message shows that the amount got past the checks before
    // it.
    void localChecksInOrder_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("fee");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        const QString ok = u"123456"_qs;
        // Address, amount and code are all wrong here, and the address is the one reported.
        QTest::newRow("address first") << u"bitcoin"_qs << 1.0 << 0.0 << evmAddress << u"x"_qs
                                       << u"1"_qs << u"Invalid BTC address"_qs;
        QTest::newRow("not a number") << u"bitcoin"_qs << 1.0 << 0.0 << btcAddress << u"abc"_qs
                                      << ok << u"Enter a positive amount"_qs;
        QTest::newRow("zero") << u"bitcoin"_qs << 1.0 << 0.0 << btcAddress << u"0.000"_qs << ok
                              << u"Enter a positive amount"_qs;
        // Qt's number parsing would accept 1e-9. The form takes plain digits with a separator
        // only, so exponents and, in the next row, a leading sign are refused.
        QTest::newRow("exponent") << u"XYZ"_qs << 1.0 << 0.0 << addressFor(u"XYZ"_qs) << u"1e-9"_qs
                                  << ok << u"Enter a positive amount"_qs;
        QTest::newRow("sign") << u"XYZ"_qs << 1.0 << 0.0 << addressFor(u"XYZ"_qs) << u"+1"_qs << ok
                              << u"Enter a positive amount"_qs;
        // The net amount is 0, which is also below the minimum of 200; the fee message comes
        // first.
        QTest::newRow("equal to the fee")
            << u"MEXAL-Blockchain"_qs << 1000.0 << 2.5 << evmAddress << u"2.5"_qs << ok
            << u"Amount must exceed the network fee (2.5 MEXAL)"_qs;
        // 202.49999 - 2.5 = 199.99999, one step of the coin's fifth decimal below 200. The next
        // row types 202.5, nets exactly 200 and passes, so the minimum itself is allowed.
        QTest::newRow("net just under the minimum")
            << u"MEXAL-Blockchain"_qs << 1000.0 << 2.5 << evmAddress << u"202.49999"_qs << ok
            << u"Minimum withdrawal is 200 MEXAL (after fee)"_qs;
        QTest::newRow("net exactly the minimum")
            << u"MEXAL-Blockchain"_qs << 1000.0 << 2.5 << evmAddress << u"202.5"_qs << u"12345"_qs
            << u"2FA code must be 6 digits"_qs;
        // 1.123456789 is above the maximum of 0.1 and also has nine decimals where bitcoin allows
        // eight. The maximum is reported.
        QTest::newRow("maximum before decimals")
            << u"bitcoin"_qs << 5.0 << 0.0 << btcAddress << u"1.123456789"_qs << ok
            << u"Maximum withdrawal is 0.1 BTC (after fee)"_qs;
        // 20.125 lies within the bounds and the balance, so the third decimal is what stops it. No
        // network is available in this test either, so the decimals are checked before the
        // network.
        QTest::newRow("decimals after the bounds")
            << u"USD-Blockchain"_qs << 100.0 << 0.0 << evmAddress << u"20.125"_qs << ok
            << u"Max 2 decimal places for USD"_qs;
        QTest::newRow("9e7 with 9 decimals")
            << u"XYZ"_qs << 1e9 << 0.0 << addressFor(u"XYZ"_qs) << u"90000000.123456789"_qs << ok
            << u"Max 8 decimal places for XYZ"_qs;
        // The amount equals the balance of 0.5 exactly and passes. The code has the right length
        // but holds a letter, which is what gets reported.
        QTest::newRow("beyond the balance by one digit past the scale")
            << u"XYZ"_qs << 0.5 << 0.0 << addressFor(u"XYZ"_qs) << u"0.50000000"_qs << u"12a456"_qs
            << u"2FA code must be 6 digits"_qs;
        QTest::newRow("beyond the balance")
            << u"bitcoin"_qs << 0.05 << 0.0 << btcAddress << u"0.05000001"_qs << ok
            << u"Amount exceeds balance"_qs;
        // Rounded to 8 decimals the balance 0.0123456789 would be 0.01234568.
        QTest::newRow("balance never rounded up")
            << u"bitcoin"_qs << 0.0123456789 << 0.0 << btcAddress << u"0.01234568"_qs << ok
            << u"Amount exceeds balance"_qs;
        QTest::newRow("balance with more decimals than the coin")
            << u"bitcoin"_qs << 0.0123456789 << 0.0 << btcAddress << u"0.01234567"_qs << u"12345"_qs
            << u"2FA code must be 6 digits"_qs;
        // The net amount, 297.50001, would fit into the balance of 300. It is the typed 300.00001,
        // fee included, that is compared.
        QTest::newRow("balance counts the fee")
            << u"MEXAL-Blockchain"_qs << 300.0 << 2.5 << evmAddress << u"300.00001"_qs << ok
            << u"Amount exceeds balance"_qs;
        // Six characters long and readable as a number, yet refused: the code must consist of six
        // digits.
        QTest::newRow("sign in the code") << u"bitcoin"_qs << 1.0 << 0.0 << btcAddress << u"0.01"_qs
                                          << u"-12345"_qs << u"2FA code must be 6 digits"_qs;
        QTest::newRow("usd without networks") << u"USD-Blockchain"_qs << 100.0 << 0.0 << evmAddress
                                              << u"20"_qs << ok << u"Select a network"_qs;
    }
    void localChecksInOrder()
    {
        QFETCH(QString, coin);
        QFETCH(double, balance);
        QFETCH(double, fee);
        QFETCH(QString, address);
        QFETCH(QString, amount);
        QFETCH(QString, code);
        WalletEnv env;
        // An empty network list leaves USD with nothing to select, which the last row relies on.
        env.serveBalances(BalancesDocument().usdToken({}));
        WithdrawDialogInputs inputs = inputsFor(coin, balance);
        if (fee > 0)
            inputs.withdrawalFee = fee;
        inputs.mexalNetworkId = 56;
        auto controller = started(env, inputs);
        enterForm(*controller, address, amount, code);
        runTask(controller->submit());
        QTEST(controller->error().value_or(QString()), "error");
        QVERIFY(!controller->isSubmitting());
        // A local check that fails must stop the submission before any request goes out.
        QCOMPARE(env.fake.count(u"/webapi/withdraw"), 0);
    }

    // Limits from the service override the coin's built-in ones field by field. Here the minimum
    // becomes 50 while the absent maximum stays at 50000. A coin without an entry of its own gets
    // 8 decimals and a maximum of 1e9.
    void serviceLimitsReplaceOneByOne()
    {
        const auto limits = WithdrawController::coinLimits(u"USD-Blockchain"_qs,
            CoinWithdrawLimits { .withdrawalMin = 50, .withdrawalMax = std::nullopt });
        QCOMPARE(limits.minimum, 50.0);
        QCOMPARE(limits.maximum, 50000.0);
        QCOMPARE(limits.decimals, 2);
        const auto other = WithdrawController::coinLimits(u"XYZ"_qs, std::nullopt);
        QCOMPARE(other.decimals, 8);
        QCOMPARE(other.maximum, 1e9);

        WalletEnv env;
        env.serveBalances(BalancesDocument().usdToken({ { 1, "Ethereum" } }));
        WithdrawDialogInputs inputs = inputsFor(u"USD-Blockchain"_qs, 100);
        inputs.limits = CoinWithdrawLimits { .withdrawalMin = 50, .withdrawalMax = std::nullopt };
        auto controller = started(env, inputs);
        enterForm(*controller, evmAddress, u"49.99"_qs);
        runTask(controller->submit());
        QCOMPARE(
            controller->error(), std::optional(u"Minimum withdrawal is 50 USD (after fee)"_qs));
    }

    // The service's bounds are compared as sent, never rounded to the coin's decimals first.
    void serviceBoundsAreExact_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("error");
        // 10 is below 10.001, although the message prints the limit with two decimals as 10.
        // Rounding the limit before comparing would let this amount through.
        QTest::newRow("minimum finer than the coin")
            << 10.001 << 50000.0 << u"10"_qs << u"Minimum withdrawal is 10 USD (after fee)"_qs;
        QTest::newRow("above a finer minimum")
            << 10.001 << 50000.0 << u"10.01"_qs << u"2FA code must be 6 digits"_qs;
        // 20.01 is above 20.0051 and is refused, while the message rounds the limit to 20.01. The
        // text can therefore name the very amount that was typed.
        QTest::newRow("maximum finer than the coin")
            << 10.0 << 20.0051 << u"20.01"_qs << u"Maximum withdrawal is 20.01 USD (after fee)"_qs;
        QTest::newRow("below a finer maximum")
            << 10.0 << 20.0051 << u"20"_qs << u"2FA code must be 6 digits"_qs;
    }
    void serviceBoundsAreExact()
    {
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(QString, amount);
        WalletEnv env;
        env.serveBalances(BalancesDocument().usdToken({ { 1, "Ethereum" } }));
        WithdrawDialogInputs inputs = inputsFor(u"USD-Blockchain"_qs, 100);
        inputs.limits = CoinWithdrawLimits { .withdrawalMin = minimum, .withdrawalMax = maximum };
        auto controller = started(env, inputs);
        // The code is one digit short on purpose. Reaching its message proves that the amount
        // passed both bounds, and no row gets as far as sending.
        enterForm(*controller, evmAddress, amount, u"12345"_qs);
        runTask(controller->submit());
        QTEST(controller->error().value_or(QString()), "error");
    }

    // These replies arrive with HTTP status 200, so the refusal has to be recognised from the body
    // alone. Optional figures go into the message only when they are usable; otherwise a general
    // sentence is shown.
    void refusals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        // Once there are days the minutes are left out: 2 days, 5 hours and 9 minutes read "2d
        // 5h".
        QTest::newRow("new account with cooldown")
            << u"{'error':'new_account','result':{'days':2,'hours':5,'minutes':9}}"_qs
            << u"Account too new. Wait 2d 5h before withdrawing."_qs;
        // The fraction of 3.7 hours is dropped, not turned into minutes, and the missing minutes
        // count as 0.
        QTest::newRow("new account, hours")
            << u"{'error':'new_account','result':{'hours':3.7}}"_qs
            << u"Account too new. Wait 3h 0m before withdrawing."_qs;
        QTest::newRow("new account, all zero")
            << u"{'error':'new_account','result':{'days':0,'hours':0,'minutes':0}}"_qs
            << u"Withdrawals locked for new accounts."_qs;
        QTest::newRow("new account, no object") << u"{'error':'new_account','result':'soon'}"_qs
                                                << u"Withdrawals locked for new accounts."_qs;
        QTest::newRow("too high with maximum")
            << u"{'error':'amount_too_high','max_withdraw_amount':0.05}"_qs
            << u"Maximum withdrawal is 0.05 BTC."_qs;
        // The maximum is a string here. It is not converted to a number, so the message does
        // without it.
        QTest::newRow("too high as text")
            << u"{'error':'amount_too_high','max_withdraw_amount':'1'}"_qs
            << u"Amount above maximum withdrawal."_qs;
        QTest::newRow("too low") << u"{'error':'amount_too_low','min_withdraw_amount':0.001}"_qs
                                 << u"Minimum withdrawal is 0.001 BTC."_qs;
        QTest::newRow("per day")
            << u"{'error':'amount_too_high_per_day','max_withdraw_per_day':1}"_qs
            << u"Daily withdrawal limit is 1 BTC."_qs;
        QTest::newRow("per day, none")
            << u"{'error':'amount_too_high_per_day'}"_qs << u"Daily withdrawal limit reached."_qs;
        QTest::newRow("authenticator")
            << u"{'error':'invalid-authenticator'}"_qs << u"Invalid 2FA code."_qs;
        QTest::newRow("maintenance")
            << u"{'error':'maintenance'}"_qs << u"Withdrawals temporarily disabled. Try later."_qs;
        QTest::newRow("unlisted") << u"{'error':'foo'}"_qs << u"Withdrawal failed (foo)."_qs;
        // A numeric error code is still shown, as text. Without a code, or when the reply is no
        // object, "unknown_error" takes its place.
        QTest::newRow("number code")
            << u"{'status':'error','error':42}"_qs << u"Withdrawal failed (42)."_qs;
        QTest::newRow("no error") << u"{'status':'error'}"_qs
                                  << u"Withdrawal failed (unknown_error)."_qs;
        QTest::newRow("not an object") << u"[1]"_qs << u"Withdrawal failed (unknown_error)."_qs;
    }
    void refusals()
    {
        QFETCH(QString, reply);
        WalletEnv env;
        // The table writes JSON with single quotes to stay readable; they become double quotes
        // here, so no row can contain an apostrophe in its text.
        env.withdrawRoute().replyRaw(200, reply.replace(u'\'', u'"').toUtf8(), "application/json");
        auto controller = started(env, inputsFor(u"bitcoin"_qs, 1));
        enterForm(*controller, btcAddress, u"0.01"_qs);
        QSignalSpy succeeded(controller.get(), &WithdrawController::succeeded);
        runTask(controller->submit());
        QTEST(controller->error().value_or(QString()), "error");
        QVERIFY(!controller->isSubmitting());
        QCOMPARE(succeeded.size(), 0);
    }

    // The service takes no key that makes a second withdrawal safe: once the request may have
    // reached it, trying again could pay twice.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("failure");
        // How often the fake service saw the request. The value 1 also shows that a failed
        // withdrawal is not repeated automatically.
        QTest::addColumn<int>("arrivals");
        QTest::addColumn<QString>("error");
        const QString again = u"Network error. Please try again."_qs;
        const QString unknown = u"The withdrawal may have gone through. Check your transaction "
                                u"history before trying again."_qs;
        QTest::newRow("server error") << u"500"_qs << 1 << again;
        QTest::newRow("service down") << u"refused"_qs << 0 << again;
        QTest::newRow("dropped after reading") << u"drop"_qs << 1 << unknown;
        QTest::newRow("no reply in time") << u"never"_qs << 1 << unknown;
    }
    void transportFailures()
    {
        QFETCH(QString, failure);
        QFETCH(int, arrivals);
        WalletEnv env;
        if (failure == u"drop")
            env.withdrawRoute().drop();
        else if (failure == u"never")
            env.withdrawRoute().never();
        else if (failure == u"500")
            env.withdrawRoute().reply(500, json::Object { { "status", "ok" } });
        auto controller = started(env, inputsFor(u"bitcoin"_qs, 1));
        enterForm(*controller, btcAddress, u"0.01"_qs);
        // Added after started(), so the short timeout does not touch requests made while the
        // controller was starting.
        if (failure == u"never")
            env.dio->dio().addInterceptor(shortReceiveTimeout());
        QTcpServer closed;
        if (failure == u"refused") {
            // Listening on port 0 makes the system pick a free port. The number must be read
            // before close(), because a closed server reports port 0; after closing, connections
            // to that port are refused.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
            closed.close();
        }
        runTask(controller->submit());
        QTEST(controller->error().value_or(QString()), "error");
        QVERIFY(!controller->isSubmitting());
        QCOMPARE(env.fake.count(u"/webapi/withdraw"), arrivals);
    }

    void successNoticeGoesOut()
    {
        WalletEnv env;
        auto controller = started(env, inputsFor(u"bitcoin"_qs, 1));
        QStringList notices;
        // The suffix records the success flag along with the text, so one string comparison checks
        // both.
        controller->setOutcomeNotice([&notices](const QString& text, bool success) {
            notices << text + (success ? u"+" : u"-");
        });
        enterForm(*controller, btcAddress, u"0.01"_qs);
        runTask(controller->submit());
        QCOMPARE(notices, QStringList { u"Withdrawal requested+"_qs });
    }

    void noDismissalWhileSending()
    {
        WalletEnv env;
        // The reply is held back until releaseHeld(), which keeps the submission in flight while
        // the test looks at the controller.
        env.withdrawRoute().reply(200, json::Object { { "error", "invalid_2fa" } }).held();
        auto controller = started(env, inputsFor(u"bitcoin"_qs, 1));
        QStringList notices;
        controller->setOutcomeNotice([&notices](const QString& text, bool success) {
            notices << text + (success ? u"+" : u"-");
        });
        enterForm(*controller, btcAddress, u"0.01"_qs);
        QVERIFY(controller->canDismiss());
        // Detached because the reply is still held: the test has to go on while submit() waits.
        // The checks that follow expect the sending state to be set as soon as this returns.
        runDetached(controller->submit());
        QVERIFY(controller->isSubmitting());
        QVERIFY(!controller->canDismiss());
        // The request must have reached the service before dismiss(), or the test would not cover
        // a withdrawal already under way.
        QVERIFY(env.fake.waitForRequests(u"/webapi/withdraw", 1));
        // The owner goes away anyway: the outcome still reaches the window.
        QSignalSpy settled(controller.get(), &WithdrawController::settled);
        controller->dismiss();
        // Dismissing does not settle the submission; that happens only once the reply has come in.
        QCOMPARE(settled.size(), 0);
        env.fake.releaseHeld();
        QVERIFY(settled.wait(TestWaits::longMs));
        QCOMPARE(notices, QStringList { u"Invalid 2FA code.-"_qs });
        // After dismissal the refusal goes to the notice alone and the form's error stays empty.
        QCOMPARE(controller->error(), std::nullopt);
    }

    void mexalNetworkLoadReplacesTheFee()
    {
        WalletEnv env;
        // The network id arrives as 56.9 and is expected as 56: the fraction is cut off, not
        // rounded to 57.
        env.serveBalances(BalancesDocument().mexalToken(json::Value(56.9)));
        WithdrawDialogInputs inputs = inputsFor(u"MEXAL-Blockchain"_qs, 1000);
        inputs.withdrawalFee = 1.0;
        auto controller = started(env, inputs);
        QCOMPARE(env.fake.count(u"/webapi/balances"), 1);
        QCOMPARE(controller->selectedNetworkId(), std::optional<qint64>(56));
        // The token's missing fee replaces the wallet's.
        QCOMPARE(controller->effectiveFee(), std::nullopt);
        QCOMPARE(controller->addressHint(), u"0x... (BEP20 address)"_qs);
    }

    // With the network id already in the inputs no balances request is made, and the MEXAL fee
    // given next to it is the one in effect.
    void mexalNetworkFromThePage()
    {
        WalletEnv env;
        WithdrawDialogInputs inputs = inputsFor(u"MEXAL-Blockchain"_qs, 1000);
        inputs.mexalNetworkId = 1;
        inputs.mexalWithdrawalFee = 3;
        auto controller = started(env, inputs);
        QCOMPARE(env.fake.count(u"/webapi/balances"), 0);
        QCOMPARE(controller->effectiveFee(), std::optional(3.0));
        QCOMPARE(controller->selectedNetworkId(), std::optional<qint64>(1));
    }

    // A failed load keeps the wallet's fee of 1.0 but leaves no network selected. The 300 typed
    // nets 299, above the minimum of 200, so the missing network is what stops the submission.
    void mexalNetworkLoadFails()
    {
        WalletEnv env;
        env.fake.on("POST", "/webapi/balances").reply(500);
        WithdrawDialogInputs inputs = inputsFor(u"MEXAL-Blockchain"_qs, 1000);
        inputs.withdrawalFee = 1.0;
        auto controller = started(env, inputs);
        QCOMPARE(controller->selectedNetworkId(), std::nullopt);
        QCOMPARE(controller->effectiveFee(), std::optional(1.0));
        enterForm(*controller, evmAddress, u"300"_qs);
        runTask(controller->submit());
        QCOMPARE(controller->error(), std::optional(u"Select a network"_qs));
    }

    void usdNetworksAndAssets()
    {
        WalletEnv env;
        env.serveBalances(BalancesDocument().usdToken({ { 56, "BNB Chain" }, { 137, "Polygon" } }));
        auto controller = started(env, inputsFor(u"USD-Blockchain"_qs, 100));
        QCOMPARE(controller->selectedNetworkId(), std::optional<qint64>(56));
        const auto entries = controller->networkEntries();
        QCOMPARE(entries.size(), 2);
        // Network 56 gets its token standard added to the label, while 137 is shown by its plain
        // name.
        QCOMPARE(entries[0].label, u"BNB Chain (BEP20)"_qs);
        QCOMPARE(entries[1].label, u"Polygon"_qs);
        QCOMPARE(controller->assetEntries(), (QStringList { u"USDT"_qs, u"USDC"_qs }));
        QCOMPARE(controller->selectedAsset(), u"USDT"_qs);
        // USDC is chosen first so that the fallback can be seen: a null asset returns the
        // selection to the first entry, USDT.
        controller->selectAsset(u"USDC"_qs);
        controller->selectAsset(QString());
        QCOMPARE(controller->selectedAsset(), u"USDT"_qs);

        WithdrawDialogInputs only = inputsFor(u"USD-Blockchain"_qs, 100);
        // The accepted tokens in the inputs narrow the choice, and the selection follows what is
        // left.
        only.acceptedTokens = { u"USDC"_qs };
        auto second = started(env, only);
        QCOMPARE(second->assetEntries(), QStringList { u"USDC"_qs });
        QCOMPARE(second->selectedAsset(), u"USDC"_qs);
    }

    void dismissedLoadIsDropped()
    {
        WalletEnv env;
        env.fake.on("POST", "/webapi/balances")
            .reply(200, BalancesDocument().usdToken({ { 1, "Ethereum" } }).build())
            .held();
        auto controller = env.makeController(inputsFor(u"USD-Blockchain"_qs, 100));
        controller->start();
        QVERIFY(controller->isNetworkLoading());
        // Waits for the request to arrive, so that dismiss() meets a load whose reply is still
        // outstanding.
        QVERIFY(env.fake.waitForRequests(u"/webapi/balances", 1));
        controller->dismiss();
        env.fake.releaseHeld();
        // Gives the released reply a chance to be processed; checking at once would pass even if a
        // late reply were still applied.
        QTest::qWait(0);
        settleEvents();
        QVERIFY(controller->usdNetworks().isEmpty());
        // The loading flag stays set as well: after dismissal the reply changes no state at all.
        QVERIFY(controller->isNetworkLoading());
    }

    void breakdownAndFeeLine()
    {
        WalletEnv env;
        WithdrawDialogInputs inputs = inputsFor(u"MEXAL-Blockchain"_qs, 1000);
        inputs.withdrawalFee = 2.5;
        inputs.mexalNetworkId = 56;
        auto controller = started(env, inputs);
        QCOMPARE(controller->availableText(), u"Available: 1000.00000 MEXAL"_qs);
        // The amount equals the fee, so nothing would be left to send. There is no breakdown then,
        // and the separate fee line appears in its place.
        controller->setAmount(u"2.5"_qs);
        QCOMPARE(controller->breakdownRows().has_value(), false);
        QCOMPARE(controller->feeLine(), std::optional(u"Network fee: 2.50000 MEXAL"_qs));
        // 10.5 - 2.5 = 8, far below the minimum of 200, and the breakdown is still shown: it does
        // not depend on the withdrawal limits.
        controller->setAmount(u"10,5"_qs);
        QCOMPARE(controller->feeLine(), std::nullopt);
        const auto rows = controller->breakdownRows();
        QVERIFY(rows);
        QCOMPARE(rows->send, u"8.00000 MEXAL"_qs);
        QCOMPARE(rows->fee, u"2.50000 MEXAL"_qs);
        QCOMPARE(rows->total, u"10.50000 MEXAL"_qs);
    }

    // Limits are printed without trailing zeros, and 200 keeps the zeros that belong to the whole
    // number. Unlike amounts they are rounded, so 0.123456789 ends in 79 and not in 78.
    void limitTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("mexal") << 200.0 << 5 << u"200"_qs;
        QTest::newRow("bitcoin") << 0.0001 << 8 << u"0.0001"_qs;
        QTest::newRow("usd") << 2.5 << 2 << u"2.5"_qs;
        QTest::newRow("rounded") << 0.123456789 << 8 << u"0.12345679"_qs;
        QTest::newRow("zero") << 0.0 << 8 << u"0"_qs;
    }
    void limitTexts()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QTEST(WithdrawController::formatLimit(value, decimals), "text");
    }
};

// Generates main() for the test class. The .moc include after it is needed because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestWithdrawController)
#include "test_withdraw_controller.moc"
