/*
 * Checks decimal arithmetic that works on the digits as written rather than on binary fractions.
 * Doubles enter through fromDouble() in their shortest text form, and digit strings through
 * fromDigits(). Values are then compared, subtracted exactly and turned once, at the end, into
 * whole units of a given scale. Input or results that cannot be represented give an empty
 * optional.
 */
#include "core/utils/exact_decimal.h"

#include <QTest>

#include <limits>

namespace {
ExactDecimal digits(const QString& integer, const QString& fraction = {})
{
    // Dereferences without a check, so pass plain digits; bad input is tested on fromDigits()
    // itself.
    return *ExactDecimal::fromDigits(integer, fraction);
}
} // namespace

class TestExactDecimal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the service sent, not the binary fraction next to it.
    void doublesTakeTheirShortestForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("balance with ten decimals") << 0.0123456789 << u"0.0123456789"_qs;
        // The double nearest to 2.675 lies slightly below it, but 2.675 is the shortest text that
        // reads back as the same double.
        QTest::newRow("stored below its tie") << 2.675 << u"2.675"_qs;
        // This sum is a different double from 0.3, so it needs all 17 digits to be told apart.
        QTest::newRow("sum of binary fractions") << 0.1 + 0.2 << u"0.30000000000000004"_qs;
        QTest::newRow("whole") << 1520.0 << u"1520"_qs;
        QTest::newRow("tiny") << 1e-7 << u"0.0000001"_qs;
        // Large and tiny values are written out in full, without an exponent.
        QTest::newRow("large") << 1.5e21 << u"1500000000000000000000"_qs;
        QTest::newRow("negative") << -0.125 << u"-0.125"_qs;
        QTest::newRow("negative zero") << -0.0 << u"0"_qs;
    }
    void doublesTakeTheirShortestForm()
    {
        QFETCH(double, value);
        QTEST(ExactDecimal::fromDouble(value)->toString(), "text");
    }

    void notFiniteIsNone()
    {
        QVERIFY(!ExactDecimal::fromDouble(std::numeric_limits<double>::infinity()));
        QVERIFY(!ExactDecimal::fromDouble(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!ExactDecimal::fromDigits(u"1", u"2x"));
        // U+0661 is a digit in Unicode terms, but just the ASCII digits 0 to 9 are accepted.
        QVERIFY(!ExactDecimal::fromDigits(u"\u0661", u""));
    }

    void compares_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("one unit past the tenth decimal") << u"0.01234568"_qs << 0.0123456789 << 1;
        QTest::newRow("equal with more zeros") << u"0.0123456789000"_qs << 0.0123456789 << 0;
        QTest::newRow("below") << u"0.01234567"_qs << 0.0123456789 << -1;
        // Compared digit by digit from the left, 1 would lose to 9; the length of the integer part
        // has to decide first.
        QTest::newRow("longer integer") << u"10"_qs << 9.999999 << 1;
        QTest::newRow("against a negative") << u"0"_qs << -0.5 << 1;
        // Neither extra leading nor trailing zeros may affect the result.
        QTest::newRow("zero against zero") << u"000.000"_qs << 0.0 << 0;
    }
    void compares()
    {
        QFETCH(QString, a);
        QFETCH(double, b);
        // fromDigits() takes the two parts without the point, so the text is split around it.
        const qsizetype point = a.indexOf(u'.');
        const ExactDecimal left = point < 0 ? digits(a) : digits(a.left(point), a.mid(point + 1));
        const ExactDecimal right = *ExactDecimal::fromDouble(b);
        QTEST(left.compare(right), "sign");
        QCOMPARE(right.compare(left), -left.compare(right));
    }

    void subtractsAndRoundsOnce_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("exact");
        // The value times ten to the power of scale, with halves rounded away from zero: 10.015 at
        // scale 2 is 1001.5 and gives 1002.
        QTest::addColumn<qint64>("units");
        QTest::addColumn<qint64>("cut"); // toward zero
        // Rounding the fee first would give 10.14 − 0.13 = 10.01.
        QTest::newRow("fee with a third decimal")
            << 10.14 << 0.125 << 2 << u"10.015"_qs << qint64(1002) << qint64(1001);
        // The exact difference gives 267.5 units and so 268; rounding the double 2.675, stored
        // just below the tie, would give 267.
        QTest::newRow("stored below the tie, taken as written")
            << 5.0 << 2.325 << 2 << u"2.675"_qs << qint64(268) << qint64(267);
        QTest::newRow("below half")
            << 1.0 << 0.000000016 << 8 << u"0.999999984"_qs << qint64(99999998) << qint64(99999998);
        // The result is -12.5 units: rounding moves away from zero to -13, cutting moves toward it
        // to -12.
        QTest::newRow("negative rounds away from zero")
            << 0.1 << 0.225 << 2 << u"-0.125"_qs << qint64(-13) << qint64(-12);
        QTest::newRow("minus a negative")
            << 1.5 << -0.25 << 1 << u"1.75"_qs << qint64(18) << qint64(17);
        QTest::newRow("equal") << 0.3 << 0.3 << 8 << u"0"_qs << qint64(0) << qint64(0);
        // At scale 8 this is 99999999.51 units, so rounding up carries through all the nines and
        // adds a digit.
        QTest::newRow("carry through nines") << 1.0 << 0.0000000049 << 8 << u"0.9999999951"_qs
                                             << qint64(100000000) << qint64(99999999);
        QTest::newRow("nothing to cut")
            << 1.0 << 0.25 << 3 << u"0.75"_qs << qint64(750) << qint64(750);
    }
    void subtractsAndRoundsOnce()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, scale);
        const ExactDecimal difference = *ExactDecimal::fromDouble(a) - *ExactDecimal::fromDouble(b);
        QTEST(difference.toString(), "exact");
        // No row expects -999, so a missing result fails the comparison instead of dereferencing
        // an empty optional.
        QTEST(difference.roundedUnits(scale).value_or(-999), "units");
        QTEST(difference.truncatedUnits(scale).value_or(-999), "cut");
    }

    void unitsBeyondRange()
    {
        const ExactDecimal huge = digits(u"99999999999999999999"_qs);
        QCOMPARE(huge.roundedUnits(0), std::nullopt);
        // One at scale 19 would be 10^19 units, above the qint64 limit of about 9.22 * 10^18.
        QCOMPARE(digits(u"1"_qs).roundedUnits(19), std::nullopt);
        QCOMPARE(digits(u"1"_qs).roundedUnits(-1), std::nullopt);
        // The largest that fits, and the one that rounds past it.
        QCOMPARE(digits(u"9223372036854775807"_qs).roundedUnits(0),
            std::optional(std::numeric_limits<qint64>::max()));
        QCOMPARE(digits(u"9223372036854775807"_qs, u"5"_qs).roundedUnits(0), std::nullopt);
        // Cutting drops the fraction, so the same integer part that overflows when rounded up
        // still fits.
        QCOMPARE(digits(u"9223372036854775807"_qs, u"9"_qs).truncatedUnits(0),
            std::optional(std::numeric_limits<qint64>::max()));
        QCOMPARE(huge.truncatedUnits(0), std::nullopt);
        // The lowest qint64 has no positive counterpart, so simply negating it to get its digits
        // would overflow.
        QCOMPARE(ExactDecimal::fromUnits(std::numeric_limits<qint64>::min(), 0).toString(),
            u"-9223372036854775808"_qs);
        QCOMPARE(ExactDecimal::fromUnits(20000, 8).toString(), u"0.0002"_qs);
        // Going to a finer scale pads with zeros: 5 whole units are 500 hundredths.
        QCOMPARE(ExactDecimal::fromUnits(5, 0).roundedUnits(2), std::optional<qint64>(500));
    }
};

QTEST_GUILESS_MAIN(TestExactDecimal)
#include "test_exact_decimal.moc"
