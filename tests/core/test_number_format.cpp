/*
 * Checks how doubles turn into text: fixed decimals, thousands groups, trimmed zeros, dollar
 * amounts, balances and the plain form, and which values count as money at all. The tests with a
 * table work in pairs: a _data slot fills the rows, and Qt Test then runs the slot of the same
 * base name once per row. QFETCH finds a column by its name and type, so both halves have to agree
 * on them, and the values streamed into a row must follow the order of the addColumn calls. No
 * state is carried from one row to the next.
 */
#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"

#include <QTest>

#include <limits>

using Format::Grouping;

// Qt Test finds tests through the meta-object, so a test has to be a private slot. A plain member
// function would compile and silently not run.
class TestNumberFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        // Exact ties round away from zero (printf would give 0.12, 2, -0.12).
        QTest::newRow("tie up") << 0.125 << 2 << u"0.13"_qs;
        // Rounding half to even would give 2 here. The next row, 3.5, gives 4 under both rules, so
        // it is this one that tells them apart.
        QTest::newRow("tie to odd") << 2.5 << 0 << u"3"_qs;
        QTest::newRow("tie 3.5") << 3.5 << 0 << u"4"_qs;
        QTest::newRow("negative tie") << -0.125 << 2 << u"-0.13"_qs;
        QTest::newRow("negative tie whole") << -2.5 << 0 << u"-3"_qs;
        // Still an exact tie: the whole part needs 27 bits and .125 three more, well within the 53
        // bits of a double.
        QTest::newRow("tie in a large number") << 123456789.125 << 2 << u"123456789.13"_qs;
        QTest::newRow("tie carries") << 99.5 << 0 << u"100"_qs;
        // Values stored just above or below a decimal tie round by what is stored.
        QTest::newRow("0.135 is stored above") << 0.135 << 2 << u"0.14"_qs;
        // The stored value is about 2.67499999999999982. Scaling by 100 first would land on
        // exactly 267.5 and give 2.68, so the rounding must look at the stored digits themselves.
        QTest::newRow("2.675 is stored below") << 2.675 << 2 << u"2.67"_qs;
        QTest::newRow("1.005 is stored below") << 1.005 << 2 << u"1.00"_qs;
        QTest::newRow("1.45 is stored below") << 1.45 << 1 << u"1.4"_qs;
        QTest::newRow("carry into new digit") << 9.9999999 << 2 << u"10.00"_qs;
        QTest::newRow("padding") << 1.5 << 5 << u"1.50000"_qs;
        QTest::newRow("zero") << 0.0 << 2 << u"0.00"_qs;
        // The sign depends on the rounded digits, not on the input: -0.001 becomes 0.00, and
        // "-0.00" would be wrong.
        QTest::newRow("negative zero result has no sign") << -0.001 << 2 << u"0.00"_qs;
        QTest::newRow("smallest double") << 5e-324 << 5 << u"0.00000"_qs;
        QTest::newRow("eight decimals, stored below") << 0.000012345 << 8 << u"0.00001234"_qs;
        // 0.00390625 is 2 to the power -8, so cutting its eighth decimal, a 5, is a true tie and
        // rounds up.
        QTest::newRow("eight decimals, exact tie") << 0.00390625 << 7 << u"0.0039063"_qs;
        QTest::newRow("large") << 1e20 << 2 << u"100000000000000000000.00"_qs;
        // From here on the decimals argument has no effect. The row above, 1e20, still writes out
        // its digits with two decimals.
        QTest::newRow("from 1e21 the plain form") << 1e21 << 2 << u"1e+21"_qs;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2 << u"NaN"_qs;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << u"Infinity"_qs;
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        // Without a third argument there is no grouping, as the nine-digit row expects no commas.
        QCOMPARE(Format::fixed(value, decimals), expected);
    }

    void grouping_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three digits") << 123.0 << 0 << u"123"_qs;
        QTest::newRow("four digits") << 1234.0 << 0 << u"1,234"_qs;
        QTest::newRow("millions") << 1234567.891 << 2 << u"1,234,567.89"_qs;
        QTest::newRow("stored below the tie") << 999999.995 << 2 << u"999,999.99"_qs;
        // Rounding has to come before grouping. 999.9999 has three whole digits until it rounds to
        // 1000.00, so separators placed earlier would miss the comma.
        QTest::newRow("carry adds a group") << 999.9999 << 2 << u"1,000.00"_qs;
        // Two rules at once: -1234.5 is a tie and goes away from zero to -1235, and the minus sign
        // is not counted as a digit when groups are formed.
        QTest::newRow("negative") << -1234.5 << 0 << u"-1,235"_qs;
    }
    void grouping()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(Format::fixed(value, decimals, Grouping::Thousands), expected);
    }

    void trimmedAndDollars()
    {
        // The second argument is the largest number of decimals, the third the smallest. Grouping
        // is on by default here, unlike in fixed and dollars.
        QCOMPARE(Format::trimmed(12345, 3), u"12,345"_qs);
        QCOMPARE(Format::trimmed(0.1234, 3), u"0.123"_qs);
        QCOMPARE(Format::trimmed(1.5, 3), u"1.5"_qs);
        // In full this is 2.000; trailing zeros go until the one required decimal is left.
        QCOMPARE(Format::trimmed(2, 3, 1), u"2.0"_qs);
        QCOMPARE(Format::trimmed(1234.5678, 2, 0, Grouping::None), u"1234.57"_qs);
        QCOMPARE(Format::dollars(1234.5, 2, Grouping::Thousands), u"$1,234.50"_qs);
        QCOMPARE(Format::dollars(12), u"$12.00"_qs);
        QCOMPARE(Format::dollars(0.125), u"$0.13"_qs);
        // The minus stands before the dollar sign, and in the next line it disappears because the
        // amount rounds to zero.
        QCOMPARE(Format::dollars(-3), u"-$3.00"_qs);
        QCOMPARE(Format::dollars(-0.001), u"$0.00"_qs);
    }

    // What a money figure may print: real amounts exactly, nonsense never.
    void money_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        // This text comes from dollars(value) with its default two decimals, so the decimals
        // column does not affect it. That is why one satoshi reads 0.00000001 in one column and
        // $0.00 in the other.
        QTest::addColumn<QString>("dollars");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << 2 << u"0.00"_qs << u"$0.00"_qs;
        QTest::newRow("one satoshi") << 1e-8 << 8 << u"0.00000001"_qs << u"$0.00"_qs;
        QTest::newRow("large balance")
            << 12345678901234.5 << 2 << u"12345678901234.50"_qs << u"$12345678901234.50"_qs;
        QTest::newRow("just below the limit")
            << 999999999999999.0 << 0 << u"999999999999999"_qs << u"$999999999999999.00"_qs;
        QTest::newRow("negative keeps its sign") << -3.0 << 2 << u"-3.00"_qs << u"-$3.00"_qs;
        // The limit itself is already out of range and prints as a dash, without a dollar sign or
        // decimals.
        QTest::newRow("the limit") << money::limit << 2 << u"\u2014"_qs << u"\u2014"_qs;
        QTest::newRow("309 digits") << 1e308 << 2 << u"\u2014"_qs << u"\u2014"_qs;
        QTest::newRow("huge negative") << -1e300 << 2 << u"\u2014"_qs << u"\u2014"_qs;
        QTest::newRow("infinity") << inf << 2 << u"\u2014"_qs << u"\u2014"_qs;
        QTest::newRow("negative infinity") << -inf << 2 << u"\u2014"_qs << u"\u2014"_qs;
        // NaN makes every ordered comparison false, so a check that refuses values at or above the
        // limit would let it through. The test has to accept what is in range instead.
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << 2 << u"\u2014"_qs << u"\u2014"_qs;
    }
    // This slot shares its name with the namespace money. money::limit still resolves inside the
    // class, because lookup of a name before :: ignores functions.
    void money()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QFETCH(QString, dollars);
        QCOMPARE(Format::money(value, decimals), expected);
        QCOMPARE(Format::dollars(value), dollars);
    }

    // A balance is never shown above what it holds: its shortest decimal cut toward zero.
    void balance_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("expected");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("half a cent") << 832.605 << 2 << false << u"832.60"_qs;
        // The cut drops the final 89; rounding would end in 68 and show more than is held.
        QTest::newRow("more decimals than shown") << 0.0123456789 << 8 << false << u"0.01234567"_qs;
        // Stored above the tie: rounded it reads 0.14.
        QTest::newRow("stored above the tie") << 0.135 << 2 << false << u"0.13"_qs;
        // Stored below 0.29: cutting the binary value would show 0.28.
        QTest::newRow("stored below its decimal") << 0.29 << 2 << false << u"0.29"_qs;
        QTest::newRow("padded") << 1520.5 << 5 << false << u"1520.50000"_qs;
        QTest::newRow("grouped") << 1234567.891 << 2 << true << u"1,234,567.89"_qs;
        QTest::newRow("no decimals") << 7.99 << 0 << false << u"7"_qs;
        QTest::newRow("one satoshi") << 1e-8 << 8 << false << u"0.00000001"_qs;
        // Rounded to eight decimals this would read as one whole satoshi.
        QTest::newRow("below one satoshi") << 9e-9 << 8 << false << u"0.00000000"_qs;
        QTest::newRow("zero") << 0.0 << 2 << false << u"0.00"_qs;
        QTest::newRow("negative cut to zero has no sign") << -0.005 << 2 << false << u"0.00"_qs;
        // The cut goes toward zero, not down: -3.456 gives -3.45, where a floor would give -3.46.
        QTest::newRow("negative") << -3.456 << 2 << false << u"-3.45"_qs;
        QTest::newRow("large") << 12345678901234.5 << 2 << false << u"12345678901234.50"_qs;
        QTest::newRow("the limit") << money::limit << 2 << false << u"\u2014"_qs;
        QTest::newRow("infinity") << inf << 2 << false << u"\u2014"_qs;
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << 2 << false << u"\u2014"_qs;
    }
    void balance()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, grouped);
        // QTEST fetches the expected column of the current row itself, so there is no QFETCH for
        // it above.
        QTEST(Format::balance(
                  value, decimals, grouped ? Format::Grouping::Thousands : Format::Grouping::None),
            "expected");
    }

    // Which values the readers take as an amount (not negative) or a signed figure.
    void amounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("figure");
        QTest::addColumn<bool>("amount");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << true << true;
        // Negative zero compares equal to zero and so counts as not negative; a test of the sign
        // bit would refuse it.
        QTest::newRow("negative zero") << -0.0 << true << true;
        QTest::newRow("smallest double") << 5e-324 << true << true;
        QTest::newRow("plausible") << 250000.75 << true << true;
        // This is stored as 999999999999999.875, the last double before 1e15, so this row and the
        // next pin the bound to a single step.
        QTest::newRow("below the limit") << 999999999999999.9 << true << true;
        QTest::newRow("the limit") << 1e15 << false << false;
        QTest::newRow("negative") << -0.01 << true << false;
        QTest::newRow("negative at the limit") << -1e15 << false << false;
        QTest::newRow("infinity") << inf << false << false;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false << false;
    }
    void amounts()
    {
        QFETCH(double, value);
        QFETCH(bool, figure);
        QFETCH(bool, amount);
        QCOMPARE(money::isFigure(value), figure);
        QCOMPARE(money::isAmount(value), amount);
        // The readers that return an optional must be empty exactly where the matching predicate
        // says no.
        QCOMPARE(money::amountOf(value).has_value(), amount);
        QCOMPARE(money::figureOf(value).has_value(), figure);
    }

    void plain_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole keeps a decimal") << 2.0 << u"2.0"_qs;
        QTest::newRow("fraction") << 12.2 << u"12.2"_qs;
        // The sum is not the double nearest to 0.3, and it takes 17 significant digits to read
        // back as the same value.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << u"0.30000000000000004"_qs;
        QTest::newRow("small fixed") << 0.000001 << u"0.000001"_qs;
        // The change to an exponent lies between 0.000001, still written out above, and this
        // value. For large numbers it comes at 1e21.
        QTest::newRow("small exponent") << 1.5e-7 << u"1.5e-7"_qs;
        // The 17 significant digits are followed by zeros up to the decimal point, not by the
        // exact binary value.
        QTest::newRow("large fixed") << 1.2345678901234568e20 << u"123456789012345680000.0"_qs;
        QTest::newRow("large exponent") << 1e21 << u"1e+21"_qs;
        // Unlike fixed, the plain form keeps the sign of a zero.
        QTest::newRow("negative zero") << -0.0 << u"-0.0"_qs;
        QTest::newRow("negative infinity")
            << -std::numeric_limits<double>::infinity() << u"-Infinity"_qs;
    }
    void plain()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(Format::plain(value), expected);
    }

    // The expected month and day names are English, so the result must not follow the locale of
    // the machine that runs the test.
    void datesInUsEnglish()
    {
        const QDateTime moment(QDate(2025, 3, 7), QTime(15, 5));
        QCOMPARE(Format::date(moment.date(), u"MMM d, yyyy"), u"Mar 7, 2025"_qs);
        QCOMPARE(Format::dateTime(moment, u"dddd h:mm AP"), u"Friday 3:05 PM"_qs);
    }
};

// Starts a QCoreApplication, so no display is needed. The .moc include below has to stay, because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNumberFormat)
#include "test_number_format.moc"
