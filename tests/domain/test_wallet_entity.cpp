/*
 * Checks how a balances document becomes a BalancesBundle, how coins and networks are presented,
 * and how typed amounts are computed. The read is strict about money: one wrong figure makes
 * fromJson throw json::ParseError for the whole document, while a stray element among the wallets
 * or networks is dropped. The typed amount tests go from TypedAmount::parse through netUnits, with
 * a fee and a number of decimals, to unitsText, and check that binary rounding does not bend a
 * decimal text. WithdrawBreakdown gives its results as doubles.
 */
#include "domain/entities/coin_vocabulary.h"
#include "domain/entities/wallet_entity.h"

#include <QTest>

#include <limits>

namespace {
json::Value doc(const char* text) { return json::parse(QByteArray(text)); }
json::Value doc(const QByteArray& text) { return json::parse(text); }
} // namespace

class TestWalletEntity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheBalancesDocument()
    {
        // The 7 in wallets and the x in networks are not objects and are left out, so three
        // wallets and two networks remain.
        const BalancesBundle bundle = BalancesBundle::fromJson(doc(R"({"status":"ok",
            "wallets":[{"name":"bitcoin","balance":0.5,"deposit":"","no_deposit":true,
                        "withdrawal_fee":1},
                       7,
                       {"balance":2,"deposit":"0xabc","no_deposit":1},
                       {"name":"USD-Blockchain","no_deposit":"true","withdrawal_fee":null}],
            "mexal_token":{"evm_network_id":56.9,"withdrawal_fee":2.5,"withdrawal_min":100},
            "usd_token":{"withdrawal_max":900,"networks":[{"evm_network_id":1},"x",{"network":"B"}],
                         "available_tokens":["USDT",7,null]},
            "bitcoin_blockchain":{"withdrawal_min":null}})"));
        QCOMPARE(bundle.wallets.size(), 3);
        QCOMPARE(bundle.wallets[0].name, u"bitcoin"_qs);
        QCOMPARE(bundle.wallets[0].balance, 0.5);
        // An empty deposit text is present but empty, unlike the missing one of the third wallet,
        // which is none.
        QCOMPARE(bundle.wallets[0].deposit, std::optional(QString()));
        QVERIFY(bundle.wallets[0].noDeposit);
        QCOMPARE(bundle.wallets[0].withdrawalFee, std::optional(1.0));
        QCOMPARE(bundle.wallets[1].name, QString());
        // The flag needs the JSON value true; the number 1 here and the text "true" in the third
        // wallet count as false and do not fail the read.
        QVERIFY(!bundle.wallets[1].noDeposit);
        QCOMPARE(bundle.wallets[2].balance, 0.0);
        QVERIFY(!bundle.wallets[2].deposit);
        QVERIFY(!bundle.wallets[2].noDeposit);
        QVERIFY(!bundle.wallets[2].withdrawalFee);
        // The fraction is cut, not rounded: 56.9 gives 56.
        QCOMPARE(bundle.mexalNetworkId, std::optional<qint64>(56));
        QCOMPARE(bundle.mexalWithdrawalFee, std::optional(2.5));
        // These are coin keys and not the section names of the document. bitcoin has an entry
        // although its one limit is null, so an entry does not promise a limit.
        QCOMPARE(bundle.limits.keys(),
            (QStringList { u"MEXAL-Blockchain"_qs, u"USD-Blockchain"_qs, u"bitcoin"_qs }));
        QCOMPARE(bundle.limits[u"MEXAL-Blockchain"_qs].withdrawalMin, std::optional(100.0));
        QVERIFY(!bundle.limits[u"MEXAL-Blockchain"_qs].withdrawalMax);
        QCOMPARE(bundle.limits[u"USD-Blockchain"_qs].withdrawalMax, std::optional(900.0));
        QVERIFY(!bundle.limits[u"bitcoin"_qs].withdrawalMin);
        QCOMPARE(bundle.usdNetworks.size(), 2);
        // Tokens that are not texts are turned into text rather than dropped.
        QCOMPARE(bundle.availableTokens, (QStringList { u"USDT"_qs, u"7"_qs, u"null"_qs }));
    }

    void networkIdsAtOrBelowZeroAreNone_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("zero") << u"{\"evm_network_id\":0}"_qs;
        QTest::newRow("negative") << u"{\"evm_network_id\":-5}"_qs;
        // 0.9 is cut to 0 before the check, so it falls under the same rule as zero.
        QTest::newRow("below one") << u"{\"evm_network_id\":0.9}"_qs;
        QTest::newRow("missing") << u"{}"_qs;
        // Converting 1e300 to a 64-bit integer is undefined in C++, so the size has to be tested
        // first.
        QTest::newRow("too large") << u"{\"evm_network_id\":1e300}"_qs;
    }
    void networkIdsAtOrBelowZeroAreNone()
    {
        QFETCH(QString, token);
        const auto bundle = BalancesBundle::fromJson(doc(
            (u"{\"status\":\"ok\",\"mexal_token\":"_qs + token + u"}"_qs).toUtf8().constData()));
        QVERIFY(!bundle.mexalNetworkId);
    }

    void wrongTypesFailTheWholeRead_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("not ok") << u"{\"status\":\"error\",\"wallets\":[]}"_qs;
        QTest::newRow("no status") << u"{\"wallets\":[]}"_qs;
        QTest::newRow("not an object") << u"[]"_qs;
        QTest::newRow("wallets an object") << u"{\"status\":\"ok\",\"wallets\":{}}"_qs;
        QTest::newRow("balance as text")
            << u"{\"status\":\"ok\",\"wallets\":[{\"name\":\"bitcoin\",\"balance\":\"1\"}]}"_qs;
        QTest::newRow("name a number") << u"{\"status\":\"ok\",\"wallets\":[{\"name\":5}]}"_qs;
        QTest::newRow("deposit a number")
            << u"{\"status\":\"ok\",\"wallets\":[{\"deposit\":5}]}"_qs;
        // An address cut for its length would be a wrong one.
        QTest::newRow("deposit too long to be an address")
            << u"{\"status\":\"ok\",\"wallets\":[{\"deposit\":\""_qs + QString(70000, u'a')
                + u"\"}]}"_qs;
        QTest::newRow("fee as text")
            << u"{\"status\":\"ok\",\"wallets\":[{\"withdrawal_fee\":\"0.1\"}]}"_qs;
        QTest::newRow("limit as text")
            << u"{\"status\":\"ok\",\"bitcoin_blockchain\":{\"withdrawal_max\":\"1\"}}"_qs;
        QTest::newRow("network id as text")
            << u"{\"status\":\"ok\",\"mexal_token\":{\"evm_network_id\":\"56\"}}"_qs;
    }
    void wrongTypesFailTheWholeRead()
    {
        QFETCH(QString, document);
        // constData() points into the temporary from toUtf8(), which lives until the end of the
        // full expression; storing the pointer first would leave it dangling.
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, BalancesBundle::fromJson(doc(document.toUtf8().constData())));
    }

    // Money that makes no sense fails the read as a wrong type does; real amounts stay exact.
    void amounts_data()
    {
        QTest::addColumn<QByteArray>("wallet");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("balance");
        QTest::newRow("zero") << QByteArray("{'balance':0}") << true << 0.0;
        QTest::newRow("one satoshi") << QByteArray("{'balance':1e-8}") << true << 1e-8;
        QTest::newRow("large balance")
            << QByteArray("{'balance':123456789012.5}") << true << 123456789012.5;
        // The largest whole amount below the exclusive limit of 1e15; a double holds it exactly.
        QTest::newRow("below the limit")
            << QByteArray("{'balance':999999999999999}") << true << 999999999999999.0;
        QTest::newRow("negative balance") << QByteArray("{'balance':-5}") << false << 0.0;
        QTest::newRow("309 digits") << QByteArray("{'balance':1e308}") << false << 0.0;
        QTest::newRow("infinite") << QByteArray("{'balance':1e400}") << false << 0.0;
        QTest::newRow("at the limit") << QByteArray("{'balance':1e15}") << false << 0.0;
        QTest::newRow("negative fee")
            << QByteArray("{'balance':1,'withdrawal_fee':-0.1}") << false << 0.0;
        QTest::newRow("infinite fee")
            << QByteArray("{'balance':1,'withdrawal_fee':1e999}") << false << 0.0;
    }
    void amounts()
    {
        QFETCH(QByteArray, wallet);
        QFETCH(bool, reads);
        // JSON needs double quotes, so the single quotes of the rows are exchanged here; a row
        // therefore cannot contain a real apostrophe.
        const QByteArray document
            = QByteArray("{'status':'ok','wallets':[" + wallet + "]}").replace('\'', '"');
        // Failing rows stop here, because their 0.0 in the balance column is a filler and not an
        // expected result.
        if (!reads) {
            QVERIFY_THROWS_EXCEPTION(json::ParseError, BalancesBundle::fromJson(doc(document)));
            return;
        }
        const BalancesBundle bundle = BalancesBundle::fromJson(doc(document));
        QCOMPARE(bundle.wallets.size(), 1);
        QTEST(bundle.wallets.first().balance, "balance");
    }

    void limitsAndTokenFeeMustBeAmounts_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("negative minimum")
            << QByteArray("{'status':'ok','bitcoin_blockchain':{'withdrawal_min':-1}}");
        QTest::newRow("infinite maximum")
            << QByteArray("{'status':'ok','usd_token':{'withdrawal_max':1e400}}");
        QTest::newRow("absurd token fee")
            << QByteArray("{'status':'ok','mexal_token':{'withdrawal_fee':1e300}}");
    }
    void limitsAndTokenFeeMustBeAmounts()
    {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, BalancesBundle::fromJson(doc(document.replace('\'', '"'))));
    }

    void breakdown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fee");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("receive");
        QTest::addColumn<double>("total");
        // total is the typed amount and receive is what the fee leaves: 1.5 - 0.5 = 1.0. A comma
        // works as the decimal sign.
        QTest::newRow("comma") << u"1,5"_qs << 0.5 << true << 1.0 << 1.5;
        QTest::newRow("blanks") << u" 2 "_qs << 0.0 << true << 2.0 << 2.0;
        // The amount must exceed the fee, since an equal one leaves nothing to receive. The row
        // with 0 and no fee fails by the same rule.
        QTest::newRow("equal to fee") << u"0.5"_qs << 0.5 << false << 0.0 << 0.0;
        // As a double the amount reads as 0.5 itself.
        QTest::newRow("above the fee past a double's digits")
            << u"0.50000000000000000001"_qs << 0.5 << true << 0.0 << 0.5;
        QTest::newRow("not a number") << u"abc"_qs << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("zero") << u"0"_qs << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("exponent") << u"1e-9"_qs << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("sign") << u"-1"_qs << 0.0 << false << 0.0 << 0.0;
    }
    void breakdown()
    {
        QFETCH(QString, text);
        QFETCH(double, fee);
        QFETCH(bool, present);
        const auto breakdown = WithdrawBreakdown::fromAmount(text, fee);
        QCOMPARE(breakdown.has_value(), present);
        if (!present)
            return;
        QTEST(breakdown->receive, "receive");
        QCOMPARE(breakdown->fee, fee);
        QTEST(breakdown->total, "total");
    }

    void networkStandards()
    {
        QCOMPARE(networkLabelWithStandard(u"BNB"_qs, 56), u"BNB (BEP20)"_qs);
        QCOMPARE(networkLabelWithStandard(u"Sepolia"_qs, 11155111), u"Sepolia (ERC20)"_qs);
        // A network without a known standard keeps its bare label, with no empty brackets.
        QCOMPARE(networkLabelWithStandard(u"Polygon"_qs, 137), u"Polygon"_qs);
        QCOMPARE(tokenStandardFor(std::nullopt), std::nullopt);
        QCOMPARE(tokenStandardFor(97), std::optional(u"BEP20"_qs));
        QCOMPARE(tokenStandardFor(1), std::optional(u"ERC20"_qs));
    }

    void coinPresentationFallsBackToTheKey()
    {
        const CoinPresentation other = coinPresentation(u"Dogecoin");
        QCOMPARE(other.displayName, u"Dogecoin"_qs);
        QCOMPARE(other.ticker, u"Dogecoin"_qs);
        // The price key is the coin key in lower case, while name and ticker keep its spelling.
        QCOMPARE(other.priceKey, std::optional(u"dogecoin"_qs));
        QCOMPARE(other.colour, QRgb(0xFF4DA6FF));
        QCOMPARE(other.decimals, 4);
        // USD has no price key, so a caller must handle none before looking up a price.
        QCOMPARE(coinPresentation(CoinKey::usd).priceKey, std::nullopt);
        QCOMPARE(coinPresentation(CoinKey::bitcoin).displayName, u"Bitcoin"_qs);
        // An unknown key is shown without what could reorder it; its price key stays exact.
        const CoinPresentation hidden = coinPresentation(u"XY\u202EZ");
        QCOMPARE(hidden.displayName, u"XYZ"_qs);
        QCOMPARE(hidden.ticker, u"XYZ"_qs);
        QCOMPARE(hidden.priceKey, std::optional(u"xy\u202Ez"_qs));
        QVERIFY(
            isEvmCoin(CoinKey::usd) && isEvmCoin(CoinKey::mexal) && !isEvmCoin(CoinKey::bitcoin));
    }

    void typedAmountsAreExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fee");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("net");
        QTest::newRow("bitcoin comma") << u"0,0002"_qs << 0.0 << 8 << u"0.00020000"_qs;
        // A double cannot hold 8 decimals of 9e7 coins.
        QTest::newRow("large with 8 decimals")
            << u"90000000.12345678"_qs << 0.0 << 8 << u"90000000.12345678"_qs;
        // 9.999986 cut once; rounding the fee to 0.00001 first would give 9.99999.
        QTest::newRow("fee taken exactly") << u"10"_qs << 0.000014 << 5 << u"9.99998"_qs;
        // The net is cut toward zero: net + fee never exceeds what was typed (the balance).
        QTest::newRow("fee with a third decimal") << u"10.14"_qs << 0.125 << 2 << u"10.01"_qs;
        // 732.60 - 0.125 = 732.475, cut to 732.47. Rounded up to 732.48, net and fee would come to
        // 732.605, more than the balance.
        QTest::newRow("whole balance, fee with a third decimal")
            << u"732.60"_qs << 0.125 << 2 << u"732.47"_qs;
        // 0.9995 would round to 1.000, as if no fee were taken; the cut gives 0.999.
        QTest::newRow("finer fee, 3 decimals") << u"1"_qs << 0.0005 << 3 << u"0.999"_qs;
        QTest::newRow("cut at half") << u"1.000005"_qs << 0.0 << 5 << u"1.00000"_qs;
        QTest::newRow("cut above half") << u"1.0000099"_qs << 0.0 << 5 << u"1.00000"_qs;
        QTest::newRow("nothing to cut") << u"10.14"_qs << 0.12 << 2 << u"10.02"_qs;
        // The double nearest to 0.1 lies slightly above it. Subtracting its exact binary value
        // would give just under 0.4, which the cut would turn into 0.39, so the fee has to be
        // taken as the decimal 0.1.
        QTest::newRow("leading point") << u".5"_qs << 0.1 << 2 << u"0.40"_qs;
        QTest::newRow("1.1 minus 1 is exact") << u"1.1"_qs << 1.0 << 8 << u"0.10000000"_qs;
    }
    void typedAmountsAreExact()
    {
        QFETCH(QString, text);
        QFETCH(double, fee);
        QFETCH(int, scale);
        const auto amount = TypedAmount::parse(text);
        QVERIFY(amount);
        // The result is a whole number of units of the last decimal: 9.99998 at scale 5 is 999998
        // units. unitsText needs the same scale to put the point back.
        const auto net = amount->netUnits(fee, scale);
        QVERIFY(net);
        QTEST(unitsText(*net, scale), "net");
    }

    void typedAmountForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::newRow("exponent") << u"1e-9"_qs << false;
        QTest::newRow("plus") << u"+1"_qs << false;
        QTest::newRow("minus") << u"-1"_qs << false;
        QTest::newRow("two points") << u"1.2.3"_qs << false;
        QTest::newRow("point and comma") << u"1,2.3"_qs << false;
        QTest::newRow("only a point") << u"."_qs << false;
        QTest::newRow("empty") << u"  "_qs << false;
        QTest::newRow("inner blank") << u"1 000"_qs << false;
        QTest::newRow("infinity") << u"inf"_qs << false;
        // U+0661 is a digit in Unicode, so a test with QChar::isDigit would let it through.
        QTest::newRow("arabic digits") << u"\u0661"_qs << false;
        // A point needs a digit on one side: 5. and .5 are read, a lone point is not.
        QTest::newRow("trailing point") << u"5."_qs << true;
        QTest::newRow("long fraction") << u"0.0000000000000000000000000000001"_qs << true;
    }
    void typedAmountForms()
    {
        QFETCH(QString, text);
        QTEST(TypedAmount::parse(text).has_value(), "reads");
    }

    void comparesExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("other");
        QTest::addColumn<int>("sign");
        // Both sides compare as decimals. The double 0.1 is slightly more than 0.1, so comparing
        // with its binary value would give -1 instead of equal.
        QTest::newRow("equal") << u"0.1"_qs << 0.1 << 0;
        QTest::newRow("beyond the eighth decimal") << u"0.100000001"_qs << 0.1 << 1;
        QTest::newRow("trailing zeros") << u"0.1000000000"_qs << 0.1 << 0;
        QTest::newRow("below") << u"0.09999999"_qs << 0.1 << -1;
        // Rounded to 5 decimals the other would be 1520.50000.
        QTest::newRow("other never rounded up") << u"1520.5"_qs << 1520.499996 << 1;
        // Rounded to eight decimals the balance would be 0.01234568 and equal the typed amount.
        // Unrounded, the typed amount is larger by 0.0000000011.
        QTest::newRow("balance with ten decimals") << u"0.01234568"_qs << 0.0123456789 << 1;
        QTest::newRow("balance with ten decimals, below") << u"0.01234567"_qs << 0.0123456789 << -1;
        // 23 digits do not fit in a 64-bit integer, so the comparison cannot rely on units held in
        // one.
        QTest::newRow("huge amount") << u"99999999999999999999999"_qs << 1e9 << 1;
        QTest::newRow("huge other") << u"5"_qs << 1e300 << -1;
        QTest::newRow("infinite other") << u"5"_qs << std::numeric_limits<double>::infinity() << -1;
    }
    void comparesExactly()
    {
        QFETCH(QString, text);
        QFETCH(double, other);
        QTEST(TypedAmount::parse(text)->compare(other), "sign");
    }

    void unitsAndText()
    {
        QCOMPARE(roundedUnits(0.135, 2), std::optional<qint64>(14)); // 0.135 is stored above
        // 2.675 is stored slightly below its decimal value, so the nearest unit is 267 and not
        // 268. Rounding works on the binary value here, unlike the comparison of typed amounts.
        QCOMPARE(roundedUnits(2.675, 2), std::optional<qint64>(267));
        // -0.125 is exact in binary, so this is a true half: it goes away from zero, to -13.
        QCOMPARE(roundedUnits(-0.125, 2), std::optional<qint64>(-13));
        // 1e21 at two decimals would be 1e23 units, beyond the 9.2e18 or so that qint64 can hold.
        QCOMPARE(roundedUnits(1e21, 2), std::nullopt);
        QCOMPARE(roundedUnits(std::numeric_limits<double>::infinity(), 2), std::nullopt);
        QCOMPARE(unitsText(5, 2), u"0.05"_qs);
        QCOMPARE(unitsText(123456, 0), u"123456"_qs);
        // Missing places are filled with zeros up to the scale and the sign stays in front, so -5
        // at scale 3 is -0.005.
        QCOMPARE(unitsText(-5, 3), u"-0.005"_qs);
    }
};

QTEST_GUILESS_MAIN(TestWalletEntity)
#include "test_wallet_entity.moc"
