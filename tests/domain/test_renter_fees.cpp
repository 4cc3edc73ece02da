/*
 * Checks how a fee table changes a price and how a server's display price is picked among its
 * coins. The fee tests build a table directly or from a JSON reply; the selection tests combine a
 * table with a server's price object and its accepted coins. Tables built by fees() have no
 * balance unless a row passes one, so the reduction stays out of the plain cases. Qt Test runs a
 * slot once per row of its _data slot and matches the columns by name and type.
 */
#include "domain/entities/renter_fees.h"
#include "platform/json.h"

#include <QTest>

namespace {

boost::json::object objectOf(const char* text) { return json::parse(QByteArray(text)).as_object(); }

RenterFees fees(QMap<QString, double> base, QMap<QString, double> extra, double maxReduction = 50,
    double maxAmount = 2000000, double balance = 0)
{
    return RenterFees(std::move(base), std::move(extra), maxReduction, maxAmount, balance);
}

// The price text must be a JSON object, since as_object() throws on anything else. The other
// server values are fixed because these tests vary prices and coins.
MarketplaceServer server(const char* priceText, QStringList coins)
{
    return MarketplaceServer(1, 2, false, {}, objectOf(priceText), 0, std::move(coins));
}

} // namespace

class TestRenterFees : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applyTo_data()
    {
        QTest::addColumn<RenterFees>("table");
        QTest::addColumn<QString>("coin");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("expected");
        const QString mexal = CoinKey::mexal;
        QTest::newRow("default table adds 5 %") << RenterFees::defaults() << mexal << 20.0 << 21.0;
        QTest::newRow("default table, any coin")
            << RenterFees::defaults() << u"dogecoin"_qs << 20.0 << 21.0;
        QTest::newRow("explicit 0 means no fee")
            << fees({ { mexal, 0 } }, {}) << mexal << 20.0 << 20.0;
        // A coin missing from the base map is charged 5 %, unlike a coin listed with 0. The table
        // is not empty here, so the 5 % applies per coin.
        QTest::newRow("missing coin gets the base 5")
            << fees({ { CoinKey::usd, 0 } }, {}) << mexal << 20.0 << 21.0;
        QTest::newRow("extra on top")
            << fees({ { mexal, 2 } }, { { mexal, 1 } }) << mexal << 100.0 << 103.0;
        // Half the cap gives half of the largest reduction: 1000000 / 2000000 * 50 % = 25 %. The
        // base drops from 5 to 3.75, the extra 1 is added whole, and 10 * 1.0475 = 10.475.
        QTest::newRow("reduction on the base only") << fees({ { mexal, 5 } }, { { mexal, 1 } }, 50,
            2000000, 1000000) << mexal << 10.0 << 10.475;
        // The share is held at 1 although 1000 / 100 is 10; without that the reduction would be
        // 500 % and the fee negative.
        QTest::newRow("balance past the cap: full reduction")
            << fees({ { mexal, 4 } }, {}, 50, 100, 1000) << mexal << 100.0 << 102.0;
        QTest::newRow("no balance: no reduction")
            << fees({ { mexal, 4 } }, {}, 50, 100, 0) << mexal << 100.0 << 104.0;
        QTest::newRow("negative balance: no reduction")
            << fees({ { mexal, 4 } }, {}, 50, 100, -5) << mexal << 100.0 << 104.0;
        // A cap of 0 would make the share a division by zero, so a positive balance gets the full
        // reduction: 4 % becomes 2 %.
        QTest::newRow("cap 0: full reduction")
            << fees({ { mexal, 4 } }, {}, 50, 0, 1) << mexal << 100.0 << 102.0;
        QTest::newRow("zero price unchanged") << RenterFees::defaults() << mexal << 0.0 << 0.0;
        QTest::newRow("negative price unchanged")
            << RenterFees::defaults() << mexal << -3.0 << -3.0;
    }
    void applyTo()
    {
        QFETCH(RenterFees, table);
        QFETCH(QString, coin);
        QFETCH(double, price);
        QFETCH(double, expected);
        // qFuzzyCompare measures the difference relative to the smaller value and so cannot match
        // against 0; adding 1 to both sides keeps the zero price row usable.
        QVERIFY2(qFuzzyCompare(table.applyTo(coin, price) + 1, expected + 1),
            qPrintable(QString::number(table.applyTo(coin, price), 'g', 17)));
    }

    void fromJson()
    {
        const auto full
            = RenterFees::fromJson(objectOf("{\"status\":\"ok\",\"renter_fees\":{\"on_demand\":{"
                                            "\"base\":{\"MEXAL-Blockchain\":3,\"bitcoin\":null},"
                                            "\"extra\":{\"bitcoin\":1.5}}},\"poh_config\":{\"max_"
                                            "reduction_percent\":40,\"max_poh_amount\":null},"
                                            "\"poh_balance\":12}"));
        QVERIFY(full);
        // A null fee is stored as 0, which means no fee, while leaving bitcoin out of the map
        // would charge it 5 %.
        QCOMPARE(full->base(),
            (QMap<QString, double> { { CoinKey::mexal, 3 }, { CoinKey::bitcoin, 0 } }));
        QCOMPARE(full->extra(), (QMap<QString, double> { { CoinKey::bitcoin, 1.5 } }));
        QCOMPARE(full->maxReductionPercent(), 40.0);
        QCOMPARE(full->maxPohAmount(), 2000000.0);
        QCOMPARE(full->pohBalance(), 12.0);

        // A list or a number in place of these containers is treated as absent, so the read
        // succeeds with empty maps and default limits. A wrongly typed figure fails instead, as
        // the rows of fromJsonRejects show.
        const auto bare = RenterFees::fromJson(
            objectOf("{\"renter_fees\":{\"on_demand\":[]},\"poh_config\":5}"));
        QVERIFY(bare);
        QVERIFY(bare->base().isEmpty() && bare->extra().isEmpty());
        QCOMPARE(bare->maxReductionPercent(), 50.0);
        QCOMPARE(bare->maxPohAmount(), 2000000.0);
        QCOMPARE(bare->pohBalance(), 0.0);
    }

    // A wrongly typed value fails the read; the repository then falls back to the defaults.
    void fromJsonRejects_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("base as text")
            << u"{\"renter_fees\":{\"on_demand\":{\"base\":{\"bitcoin\":\"5\"}}}}"_qs;
        QTest::newRow("extra as bool")
            << u"{\"renter_fees\":{\"on_demand\":{\"extra\":{\"bitcoin\":true}}}}"_qs;
        QTest::newRow("cap as text") << u"{\"poh_config\":{\"max_poh_amount\":\"1\"}}"_qs;
        QTest::newRow("balance as list") << u"{\"poh_balance\":[]}"_qs;
        // 1e400 is valid JSON but beyond the range of a double.
        QTest::newRow("infinite base")
            << u"{\"renter_fees\":{\"on_demand\":{\"base\":{\"bitcoin\":1e400}}}}"_qs;
    }
    void fromJsonRejects()
    {
        QFETCH(QString, reply);
        QVERIFY(!RenterFees::fromJson(json::parse(reply.toUtf8()).as_object()));
    }

    void select_data()
    {
        QTest::addColumn<QString>("prices");
        QTest::addColumn<QStringList>("coins");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("perDay");
        QTest::addColumn<double>("usdPerDay");
        const QString all
            = u"{\"on_demand\":{\"MEXAL-Blockchain\":100,\"USD-Blockchain\":10,\"bitcoin\":0.001}}"_qs;
        // Mexal wins although bitcoin is listed first: the preference is the service's, and the
        // accepted list acts as a filter. 100 plus 5 % is 105, and at 0.2 USD a coin that is 21
        // USD.
        QTest::newRow("service coin first")
            << all << QStringList { CoinKey::bitcoin, CoinKey::mexal } << CoinKey::mexal << 105.0
            << 105.0 * 0.2;
        QTest::newRow("accepted coins before the order")
            << all << QStringList { CoinKey::bitcoin } << CoinKey::bitcoin << 0.00105
            << 0.00105 * 50000;
        QTest::newRow("zero price skipped")
            << u"{\"on_demand\":{\"MEXAL-Blockchain\":0,\"USD-Blockchain\":10}}"_qs
            << QStringList { CoinKey::mexal, CoinKey::usd } << CoinKey::usd << 10.5 << 10.5;
        // With no price for an accepted coin, a second pass looks at coins the host did not list:
        // 0.001 plus 5 % is 0.00105 bitcoin, or 52.5 USD at 50000.
        QTest::newRow("second pass ignores accepted coins")
            << u"{\"on_demand\":{\"bitcoin\":0.001}}"_qs << QStringList { CoinKey::mexal }
            << CoinKey::bitcoin << 0.00105 << 0.00105 * 50000;
        QTest::newRow("no price") << u"{\"on_demand\":{},\"spot\":{\"MEXAL-Blockchain\":5}}"_qs
                                  << QStringList { CoinKey::mexal } << CoinKey::usd << 0.0 << 0.0;
    }
    void select()
    {
        QFETCH(QString, prices);
        QFETCH(QStringList, coins);
        QFETCH(QString, key);
        QFETCH(double, perDay);
        QFETCH(double, usdPerDay);
        const MarketplaceServer s = server(prices.toUtf8().constData(), coins);
        const ServerDisplayPrice price
            = ServerDisplayPrice::select(s, RenterFees::defaults(), 50000, 0.2);
        QCOMPARE(price.currencyKey, key);
        QCOMPARE(price.symbol, coinTicker(key));
        QVERIFY(qFuzzyCompare(price.pricePerDay + 1, perDay + 1));
        QVERIFY(qFuzzyCompare(price.usdPerDay + 1, usdPerDay + 1));
    }

    void selectSpot()
    {
        const char* spot = "{\"spot\":{\"MEXAL-Blockchain\":10,\"USD-Blockchain\":2}}";
        // Both coins need an explicit 0 here, because an empty table would add 5 %.
        const RenterFees noFee = fees({ { CoinKey::mexal, 0 }, { CoinKey::usd, 0 } }, {});
        const ServerDisplayPrice mexal = ServerDisplayPrice::selectSpot(
            server(spot, { CoinKey::usd, CoinKey::mexal }), noFee, 0.5);
        QCOMPARE(mexal.currencyKey, CoinKey::mexal);
        QCOMPARE(mexal.pricePerDay, 10.0);
        QCOMPARE(mexal.usdPerDay, 5.0);
        const ServerDisplayPrice usd
            = ServerDisplayPrice::selectSpot(server(spot, { CoinKey::usd }), noFee, 0.5);
        QCOMPARE(usd.currencyKey, CoinKey::usd);
        QCOMPARE(usd.usdPerDay, 2.0);
        // No bitcoin spot price and no pass over coins the host does not accept.
        const ServerDisplayPrice none
            = ServerDisplayPrice::selectSpot(server(spot, { CoinKey::bitcoin }), noFee, 0.5);
        QCOMPARE(none.currencyKey, ServerDisplayPrice::zero().currencyKey);
        QCOMPARE(none.symbol, u"USD"_qs);
        QCOMPARE(none.pricePerDay, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestRenterFees)
#include "test_renter_fees.moc"
