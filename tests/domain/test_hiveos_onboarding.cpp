/*
 * Checks that onboarding settings become an exact JSON text and then a token, and that limits are
 * read from a configuration object with defaults filled in. tokenBytes() follows the whole path,
 * from settings to JSON to unpadded Base64 and back again, while paddingRemoved() covers the three
 * possible padding lengths. limits() expects either a full set of numbers or a json::ParseError.
 * The comparisons of JSON are byte for byte, so key order and number format are part of what is
 * tested.
 */
#include "domain/entities/hiveos_onboarding_entity.h"
#include "support/json_text.h"

#include <QSet>
#include <QTest>

namespace {

// Uses one price for both on-demand and spot. The switches keep their defaults unless the caller
// sets them, and an auth of nullopt stands for a config without that key.
HiveosOnboardingConfig config(double price, qint64 mrl, std::optional<QString> auth)
{
    HiveosOnboardingConfig made;
    made.auth = std::move(auth);
    made.mrl = mrl;
    made.onDemand = price;
    made.spot = price;
    return made;
}

} // namespace

class TestHiveosOnboarding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenBytes_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<bool>("switches");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("defaults")
            << 5.0 << qint64(300) << u"auth-1"_qs << true
            << QByteArray("{'keep_params':true,'save_config':true,'set_stock_oc':true,"
                          "'mrl':300,'autoprice':{'usd':true,'on_demand':5,'spot':5},"
                          "'auth':'auth-1'}");
        // The null QString becomes nullopt in tokenBytes(), and the auth key must then be left out
        // altogether, not written as null or empty text.
        QTest::newRow("fraction, switches off, no auth")
            << 7.5 << qint64(12) << QString() << false
            << QByteArray("{'keep_params':false,'save_config':false,'set_stock_oc':false,"
                          "'mrl':12,'autoprice':{'usd':false,'on_demand':7.5,'spot':7.5}}");
        // 0.1 has no exact binary form; the output must be the shortest text that reads back as
        // the same number, not a long run of digits.
        QTest::newRow("shortest decimals")
            << 0.1 << qint64(6) << u"x"_qs << true
            << QByteArray("{'keep_params':true,'save_config':true,'set_stock_oc':true,'mrl':6,"
                          "'autoprice':{'usd':true,'on_demand':0.1,'spot':0.1},'auth':'x'}");
        QTest::newRow("large whole price")
            << 200.0 << qint64(3000) << u"x"_qs << true
            << QByteArray("{'keep_params':true,'save_config':true,'set_stock_oc':true,"
                          "'mrl':3000,'autoprice':{'usd':true,'on_demand':200,'spot':200},"
                          "'auth':'x'}");
        // The quote, the backslash and the control characters are escaped. The slash and the
        // letters outside ASCII must stay as they are, the latter as UTF-8 bytes.
        QTest::newRow("text escapes only what JSON needs")
            << 1.25 << qint64(6) << u"é/\"\\\n\u0001€"_qs << true
            << QByteArray("{'keep_params':true,'save_config':true,'set_stock_oc':true,'mrl':6,"
                          "'autoprice':{'usd':true,'on_demand':1.25,'spot':1.25},"
                          "'auth':'é/\\\"\\\\\\n\\u0001€'}");
    }
    void tokenBytes()
    {
        QFETCH(double, price);
        QFETCH(qint64, mrl);
        QFETCH(QString, auth);
        QFETCH(bool, switches);
        QFETCH(QByteArray, json);
        // Tests isNull(), not isEmpty(), so a row could still ask for an auth that is present but
        // empty.
        HiveosOnboardingConfig made
            = config(price, mrl, auth.isNull() ? std::nullopt : std::optional<QString>(auth));
        made.keepParams = made.saveConfig = made.setStockOc = made.usdAutoprice = switches;
        const QByteArray expected = js(json);
        QCOMPARE(made.toConfigJson(), expected);

        const QString token = made.toOnboardingToken();
        QVERIFY(!token.contains(u'='));
        QVERIFY(!token.contains(u'\n'));
        QByteArray padded = token.toLatin1();
        // Base64 text comes in groups of four, so the removed "=" signs are put back until the
        // length is a multiple of 4 before the strict decoding.
        while (padded.size() % 4 != 0)
            padded += '=';
        const auto decoded
            = QByteArray::fromBase64Encoding(padded, QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QCOMPARE(*decoded, expected);
        // Besides the missing padding, this holds the token to the standard alphabet with + and /,
        // since toBase64() uses that by default.
        QCOMPARE(token.toLatin1(), expected.toBase64().replace('=', QByteArray()));
        // The same document read back is well-formed JSON.
        QVERIFY(json::tryParse(*decoded));
    }

    // A length that is a multiple of 3 loses no "="; the others lose one or two.
    void paddingRemoved()
    {
        // Collects the padding counts met, so the final check can prove that none of the three
        // cases was missed.
        QSet<int> dropped;
        for (int length = 1; length <= 3; ++length) {
            // Each extra letter in auth lengthens the JSON by one byte. Three lengths in a row
            // therefore leave the remainders 0, 1 and 2 when divided by 3, in some order.
            const HiveosOnboardingConfig made = config(5, 300, QString(length, u'a'));
            const QByteArray bytes = made.toConfigJson();
            const QByteArray standard = bytes.toBase64();
            QCOMPARE(made.toOnboardingToken().size() + standard.count('='), standard.size());
            dropped.insert(int(standard.count('=')));
            if (bytes.size() % 3 == 0)
                QCOMPARE(made.toOnboardingToken().toLatin1(), standard);
        }
        QCOMPARE(dropped, QSet<int>({ 0, 1, 2 }));
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("minPrice");
        QTest::addColumn<double>("maxPrice");
        QTest::addColumn<qint64>("minMrl");
        QTest::addColumn<qint64>("maxMrl");
        // The minimum of 12.9 hours is cut to 12, not rounded to 13.
        QTest::newRow("all given")
            << QByteArray("{'pricing_limits':{'USD-Blockchain':{'min':1,'max':50}},"
                          "'mrl':{'min':12.9,'max':2160}}")
            << true << 1.0 << 50.0 << qint64(12) << qint64(2160);
        QTest::newRow("nothing given")
            << QByteArray("{}") << true << 0.1 << 200.0 << qint64(6) << qint64(3000);
        // Defaults apply field by field: the null minimum falls back to 6 while the given maximum
        // of 100 is kept.
        QTest::newRow("null keeps the default")
            << QByteArray("{'pricing_limits':null,'mrl':{'min':null,'max':100}}") << true << 0.1
            << 200.0 << qint64(6) << qint64(100);
        // Text is refused even when it spells a number. In the rows that must fail, the zeros only
        // fill the columns and are not compared.
        QTest::newRow("numeric text")
            << QByteArray("{'mrl':{'min':'6'}}") << false << 0.0 << 0.0 << qint64(0) << qint64(0);
        QTest::newRow("parent not an object")
            << QByteArray("{'pricing_limits':{'USD-Blockchain':[1,2]}}") << false << 0.0 << 0.0
            << qint64(0) << qint64(0);
        // 1e300 is a valid JSON number but far above the largest qint64, about 9.2e18, so it must
        // be refused before any conversion.
        QTest::newRow("hours beyond 64 bits")
            << QByteArray("{'mrl':{'max':1e300}}") << false << 0.0 << 0.0 << qint64(0) << qint64(0);
    }
    void limits()
    {
        // This local hides the config() helper inside the method, so the helper cannot be called
        // by its plain name here.
        QFETCH(QByteArray, config);
        QFETCH(bool, read);
        QFETCH(double, minPrice);
        QFETCH(double, maxPrice);
        QFETCH(qint64, minMrl);
        QFETCH(qint64, maxMrl);
        try {
            const HiveosOnboardingLimits limits
                = HiveosOnboardingLimits::fromConfig(jsObject(config.constData()));
            // Reaching this point means that nothing was thrown, so a row marked as unreadable
            // fails here; the catch block checks the opposite case.
            QVERIFY(read);
            // The fifth member has no column and is expected to be 0 in each accepted row.
            QCOMPARE(limits, (HiveosOnboardingLimits { minPrice, maxPrice, minMrl, maxMrl, 0 }));
        } catch (const json::ParseError&) {
            QVERIFY(!read);
        }
    }

    void numberText()
    {
        QCOMPARE(hiveosNumberText(0.1), u"0.1"_qs);
        QCOMPARE(hiveosNumberText(200), u"200"_qs);
        // Small values switch to an exponent of at least two digits, e-07 and not e-7, as C's
        // printf writes it.
        QCOMPARE(hiveosNumberText(2.5e-7), u"2.5e-07"_qs);
    }
};

QTEST_GUILESS_MAIN(TestHiveosOnboarding)
#include "test_hiveos_onboarding.moc"
