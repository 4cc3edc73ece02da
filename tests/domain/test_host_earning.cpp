/*
 * Checks how loosely typed earnings data is turned into amounts, whole numbers and records. The
 * single-value parsers come first, then the fromJson() methods are tested on rows that mix good,
 * odd and missing values. The rule throughout is to tolerate bad input: an unusable amount becomes
 * 0 and an unusable optional number becomes no value. Large finite amounts are clamped to 1e12 in
 * either direction.
 */
#include "domain/entities/host_earning_entity.h"
#include "support/json_text.h"

#include <QTest>

#include <limits>

class TestHostEarning : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows for finiteAmount(). Infinite and overflowing input is treated differently from input
    // that is merely huge: '1e400' gives 0, while '3e13' is finite and gives the limit of 1e12.
    void finiteAmount_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("expected");
        QTest::newRow("number") << QByteArray("2.25") << 2.25;
        QTest::newRow("integer") << QByteArray("7") << 7.0;
        QTest::newRow("decimal text") << QByteArray("'1.5'") << 1.5;
        QTest::newRow("signed exponent text") << QByteArray("'-2.5e-1'") << -0.25;
        QTest::newRow("word") << QByteArray("'abc'") << 0.0;
        QTest::newRow("text inf") << QByteArray("'inf'") << 0.0;
        QTest::newRow("text nan") << QByteArray("'nan'") << 0.0;
        QTest::newRow("text overflowing") << QByteArray("'1e400'") << 0.0;
        QTest::newRow("number overflowing") << QByteArray("1e400") << 0.0;
        QTest::newRow("null") << QByteArray("null") << 0.0;
        // A boolean is not taken as a number, so true gives 0 and not 1.
        QTest::newRow("bool") << QByteArray("true") << 0.0;
        QTest::newRow("list") << QByteArray("[1]") << 0.0;
        QTest::newRow("huge") << QByteArray("5e15") << 1e12;
        QTest::newRow("at the clamp") << QByteArray("1e12") << 1e12;
        QTest::newRow("below the clamp") << QByteArray("999999999999.5") << 999999999999.5;
        // The clamp keeps the sign, so -2e12 becomes -1e12.
        QTest::newRow("huge negative") << QByteArray("-2e12") << -1e12;
        QTest::newRow("huge text") << QByteArray("'3e13'") << 1e12;
    }
    void finiteAmount()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, expected);
        // Held in a local because parseFiniteAmount() takes a pointer, and the value has to stay
        // alive during the call.
        const json::Value read = jsValue(json.constData());
        QCOMPARE(parseFiniteAmount(&read), expected);
    }

    // A null pointer has to be accepted and counts as 0, the same as a JSON null.
    void finiteAmountOfNothing() { QCOMPARE(parseFiniteAmount(nullptr), 0.0); }

    void clampMagnitude()
    {
        // Infinity has to be caught before the limit is applied; a plain clamp would turn it into
        // 1e12 instead of 0.
        QCOMPARE(RevenuePeriod::_clampMagnitude(std::numeric_limits<double>::infinity()), 0.0);
        QCOMPARE(RevenuePeriod::_clampMagnitude(std::numeric_limits<double>::quiet_NaN()), 0.0);
        QCOMPARE(RevenuePeriod::_clampMagnitude(-7e20), -1e12);
        QCOMPARE(RevenuePeriod::_clampMagnitude(0.125), 0.125);
    }

    void optionalInt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("present");
        QTest::newRow("integer") << QByteArray("42") << qint64(42) << true;
        // This is 2^53 + 1, which a double cannot hold, so a path through double would return
        // 9007199254740992.
        QTest::newRow("past 2^53 kept exact")
            << QByteArray("9007199254740993") << qint64(9007199254740993) << true;
        QTest::newRow("decimal truncated") << QByteArray("12.9") << qint64(12) << true;
        // Rounding down would give -4; cutting off the fraction gives -3.
        QTest::newRow("negative truncated toward zero") << QByteArray("-3.7") << qint64(-3) << true;
        QTest::newRow("text") << QByteArray("'12'") << qint64(12) << true;
        QTest::newRow("decimal text") << QByteArray("'12.5'") << qint64(12) << true;
        // Digits after a letter do not count, and the result is no value, not 0. The 0 in such
        // rows only fills the column.
        QTest::newRow("word") << QByteArray("'x12'") << qint64(0) << false;
        QTest::newRow("null") << QByteArray("null") << qint64(0) << false;
        QTest::newRow("bool") << QByteArray("false") << qint64(0) << false;
        QTest::newRow("beyond 64 bits") << QByteArray("1e300") << qint64(0) << false;
        QTest::newRow("infinite") << QByteArray("1e400") << qint64(0) << false;
    }
    void optionalInt()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QFETCH(bool, present);
        const json::Value read = jsValue(json.constData());
        const std::optional<qint64> result = parseOptionalInt(&read);
        QCOMPARE(result.has_value(), present);
        // Reading an empty optional is undefined, so the number is compared only in rows that
        // expect one.
        if (present)
            QCOMPARE(*result, expected);
    }

    void hostServerRow()
    {
        // The id arrives as text and still has to be read as 12, and a null name becomes empty
        // text.
        const HostServer server = HostServer::fromJson(
            jsObject("{'id':'12','name':null,'public_name':'Fast','gpu_array':['RTX 4090',null,'',"
                     "3090],'online':1,'rented':'true','connected':true,'specs':{'gpu':'A100'}}"));
        QCOMPARE(server.id, 12);
        QCOMPARE(server.name, QString());
        QCOMPARE(server.publicName, std::optional<QString>(u"Fast"_qs));
        // The null and the empty text are left out, and the number 3090 is turned into text, so
        // four entries give two.
        QCOMPARE(server.gpus, QStringList({ u"RTX 4090"_qs, u"3090"_qs }));
        // Only the JSON value true counts.
        QVERIFY(!server.online);
        QVERIFY(!server.rented);
        QVERIFY(server.connected);
        QCOMPARE(json::getString(server.specs, "gpu"), std::optional<QString>(u"A100"_qs));

        // Nearly every field here has the wrong type. Nothing is thrown: the id falls back to 0,
        // the GPU text is not taken as a one-item list, and the specs list gives an empty object.
        const HostServer bare = HostServer::fromJson(
            jsObject("{'id':'x','public_name':null,'gpu_array':'RTX','specs':[1]}"));
        QCOMPARE(bare.id, 0);
        QVERIFY(!bare.publicName);
        QVERIFY(bare.gpus.isEmpty());
        QVERIFY(bare.specs.empty());
    }

    void revenueRowAndForecast()
    {
        // Amounts follow the finiteAmount() rules, so the text '1.5' is read as 1.5 and 5e15 is
        // cut to 1e12.
        const RevenuePeriod period = RevenuePeriod::fromJson(
            jsObject("{'currency':'bitcoin','payment_amount':'1.5','reward_amount':5e15}"));
        QCOMPARE(period.currency, u"bitcoin"_qs);
        QCOMPARE(period.paymentAmount, 1.5);
        QCOMPARE(period.rewardAmount, 1e12);
        QCOMPARE(RevenuePeriod::fromJson(jsObject("{'currency':null}")).currency, QString());

        const RevenueForecast forecast
            = RevenueForecast::fromJson(jsObject("{'forecast_btc':0.0001,'forecast_mexal':'12.5','"
                                                 "forecast_usd':null,'forecast_poh':3}"));
        // The braces fill the members by position, so reordering them in the struct would change
        // what this compares. The third value is 0 because forecast_usd is null.
        QCOMPARE(forecast, (RevenueForecast { 0.0001, 12.5, 0, 3 }));
    }
};

QTEST_GUILESS_MAIN(TestHostEarning)
#include "test_host_earning.moc"
