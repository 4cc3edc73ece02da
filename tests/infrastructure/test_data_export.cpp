/*
 * Tests the CSV export of orders and of daily spending, from the text of a single cell up to the
 * files on disk. The first tests call the pure functions with fixed orders, prices, time zones and
 * moments, and compare their output with literal text or read it back through a strict CSV reader.
 * The later ones run the export and cleanup tasks against temporary folders, reached through
 * XDG_DATA_HOME and TMPDIR. Those variables belong to the whole process, so a test that points
 * XDG_DATA_HOME elsewhere sets it back to the shared folder at its end.
 */
#include "infrastructure/services/data_export_service.h"

#include "support/file_limits.h"
#include "support/scoped_time_zone.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Builds an order with id 7 and si 70, numbers that the expected spending rows repeat literally.
// Status, image and price keep their defaults, so a test that needs them sets them afterwards. The
// specs text must be a JSON object once its quotes are swapped, otherwise Boost.JSON throws.
Order exportedOrder(qint64 ct, qint64 mrl, double spend, const QString& currency,
    const char* specs = "{'gpu':'RTX 4090'}")
{
    Order o;
    o.id = 7;
    o.si = 70;
    o.ct = ct;
    o.mrl = mrl;
    o.spend = spend;
    o.currency = currency;
    // Written with single quotes, to keep raw strings out of a file moc reads.
    o.specs = boost::json::parse(QByteArray(specs).replace('\'', '"').toStdString()).as_object();
    return o;
}

// Keys are short lower-case names: an order in "MEXAL-Blockchain" is priced by "mexal" and one in
// "bitcoin" by "btc". A currency without an entry, such as dogecoin, comes out as 0.0000 in the
// USD columns.
const UsdPriceMap prices { { u"mexal"_qs, 0.5 }, { u"btc"_qs, 40000 } };
// Seconds in a day. The type matters: products such as 30 * day are streamed into qint64 columns,
// and QTest insists that a value has exactly the type of its column.
constexpr qint64 day = 86400;

// A strict RFC 4180 reader: a quote may only open a field or be doubled inside a quoted one, and
// every record ends in "\n". Answers nothing for text that breaks those rules.
std::optional<QList<QStringList>> readCsv(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool inQuotes = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes commas, line feeds and carriage returns are plain data, and only a quote
        // needs a closer look.
        if (inQuotes) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                // A doubled quote stands for one, and the extra step passes over its second half.
                // The cell "say ""hi""" is thus read as say "hi".
                field += c;
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == u'"') {
            // A quote after other characters, as in ab"c", does not open a field and makes the
            // whole text invalid.
            if (!field.isEmpty() || wasQuoted)
                return std::nullopt;
            inQuotes = true;
            wasQuoted = true;
        } else if (c == u',' || c == u'\n') {
            record.append(field);
            field.clear();
            // The flag belongs to one field. Without the reset, an unquoted field after a quoted
            // one would be rejected at its first character.
            wasQuoted = false;
            if (c == u'\n') {
                records.append(record);
                record.clear();
            }
        } else {
            // Refuses characters after a closing quote, as in "a"b, and a carriage return outside
            // quotes, so records ending in "\r\n" do not pass either.
            if (wasQuoted || c == u'\r')
                return std::nullopt;
            field += c;
        }
    }
    // Leftovers mean an open quote or a last record without its line end: "a,b" fails here,
    // "a,b\n" does not. Empty input gives an empty list, which is a valid answer.
    if (inQuotes || !field.isEmpty() || !record.isEmpty())
        return std::nullopt;
    return records;
}

// Sets a file's (or a link's own) modification time.
void touch(const QString& path, const QDateTime& when)
{
    // The system call takes the access time first and the modification time second, and both are
    // set to whole seconds. The flag AT_SYMLINK_NOFOLLOW makes it change a link itself and not the
    // file the link points to.
    timespec times[2] {};
    times[0].tv_sec = when.toSecsSinceEpoch();
    times[1].tv_sec = when.toSecsSinceEpoch();
    QVERIFY(
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// Replaces whatever the file held. A failing check in here returns from this helper only: the test
// is marked as failed, but its caller runs on.
void writeFile(const QString& path, const QByteArray& data = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A file that cannot be opened reads as empty, so comparing the result with non-empty content also
// proves that the file is there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDataExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QTest calls this once before the other tests. Without both folders the exports would
        // have nowhere of their own to go, so an invalid one ends the run here.
        QVERIFY(_home.isValid());
        QVERIFY(_temp.isValid());
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
        qputenv("TMPDIR", _temp.path().toUtf8());
        // In test mode Qt uses fixed folders of its own and disregards XDG_DATA_HOME, which would
        // defeat the redirection above.
        QStandardPaths::setTestModeEnabled(false);
    }

    // Each row gives a text, its form in a column that is quoted in any case, and its form in a
    // column quoted only when needed. A text starting like a formula gets an apostrophe in front,
    // inside the quotes if there are any. Quotes within the text are doubled: =HYPERLINK("x")
    // becomes "'=HYPERLINK(""x"")" in both forms.
    void textCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("bare");
        QTest::newRow("plain") << "ubuntu:22.04"
                               << "\"ubuntu:22.04\""
                               << "ubuntu:22.04";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << "\"'=HYPERLINK(\"\"x\"\")\""
                                 << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+1"
                              << "\"'+1\""
                              << "'+1";
        QTest::newRow("minus") << "-2"
                               << "\"'-2\""
                               << "'-2";
        QTest::newRow("at") << "@SUM(A1)"
                            << "\"'@SUM(A1)\""
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx"
                             << "\"'\tx\""
                             << "'\tx";
        // Only the first character counts for the apostrophe; an equals sign further in changes
        // nothing.
        QTest::newRow("inner equals") << "a=b"
                                      << "\"a=b\""
                                      << "a=b";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\""
                               << "\"a,b\"";
        QTest::newRow("newline") << "a\nb"
                                 << "\"a\nb\""
                                 << "\"a\nb\"";
        // A leading carriage return meets both rules: it gets the apostrophe, and as a line break
        // it also forces quotes in the bare form. The tab above gets the apostrophe alone.
        QTest::newRow("carriage return") << "\rb"
                                         << "\"'\rb\""
                                         << "\"'\rb\"";
    }
    void textCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QFETCH(QString, bare);
        QCOMPARE(DataExportService::textCell(text), cell);
        QCOMPARE(DataExportService::bareCell(text), bare);
    }

    // Ordinary rows are exactly the documented layout: only Image and GPU quoted.
    void ordersRows()
    {
        // Pinned before a clock time is turned into seconds, because the Created column shows
        // local time. A creation time of 0 therefore reads 01:00 on 1970-01-01 in Berlin, one hour
        // ahead of UTC.
        const ScopedTimeZone zone("Europe/Berlin");
        // The limit of 7199 s is one second short of two hours and is shown as 1, since hours are
        // cut and not rounded. The comma in the GPU name becomes a semicolon, and the amount 0.5
        // at a price of 0.5 gives 0.2500 USD.
        Order o = exportedOrder(local(u"2026-07-01 09:05"_qs).toSecsSinceEpoch(), 7199, 0.5,
            u"MEXAL-Blockchain"_qs, "{'gpu':'2x RTX, 4090','ram':64}");
        o.id = 5;
        o.si = 77;
        o.status = u"Deployed"_qs;
        o.image = u"nvidia/cuda:12.2"_qs;
        o.price = 2;
        o.online = true;
        // 9000 s are 2.5 hours, shown as 2. With no gpu entry the cell reads "N/A", and a memory
        // size given as text is taken over with its unit, while a number is printed as it is.
        Order n = exportedOrder(0, 7200 + 1800, 0, u"dogecoin"_qs, "{'ram':'64 GB'}");
        n.id = 6;
        n.si = 0;
        n.price = 1;
        n.paused = true;
        Order r = exportedOrder(0, 3600, 1, u"USD-Blockchain"_qs, "{'ram':12.5}");
        r.id = 8;
        const QByteArray csv = DataExportService::ordersCsv({ o, n, r }, prices);
        // Comparing line by line makes a failure point at the row that differs. The line end after
        // the last row shows up as an empty last element on both sides.
        QCOMPARE(QString::fromUtf8(csv).split(u'\n'),
            u"Order ID,Server ID,Status,Image,Currency,Price/Day,Price USD/Day,Spent,Spent USD,"
            "GPU,RAM (GB),Max Rental (h),Created,Online,Paused\n"
            "5,77,Deployed,\"nvidia/cuda:12.2\",MEXAL-Blockchain,2.0,1.0000,0.5,0.2500,"
            "\"2x RTX; 4090\",64,1,2026-07-01T09:05:00.000,true,false\n"
            "6,0,unknown,\"\",dogecoin,1.0,0.0000,0.0,0.0000,\"N/A\",64 GB,2,"
            "1970-01-01T01:00:00.000,false,true\n"
            "8,70,unknown,\"\",USD-Blockchain,0.0,0.0000,1.0,1.0000,\"N/A\",12.5,1,"
            "1970-01-01T01:00:00.000,false,false\n"_qs.split(u'\n'));
        // The three bytes are the UTF-8 byte order mark, which would otherwise become part of the
        // first column's name.
        QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));
    }

    // Texts from hosts cannot break rows or start formulas, in either export.
    void hostileTextsStayInTheirCells()
    {
        const QString gpu = u"=cmd|' /C calc'!A0, \"x\"\r\nnext"_qs;
        // The escaped single quotes turn into escaped double quotes in the JSON, so the memory
        // text is @x,"y". Created two days ago under a 30-day limit, the order has two active
        // days.
        Order o = exportedOrder(QDateTime::currentSecsSinceEpoch() - 2 * day, 30 * day, 2,
            u"+SUM(1),2"_qs, "{'gpu':'placeholder','ram':'@x,\\'y\\''}");
        // Set directly, because the helper would turn the single quotes in this text into double
        // ones.
        o.specs["gpu"] = gpu.toStdString();
        o.image = u"@img\n\"quoted\""_qs;
        o.status = u"-1,\"bad\"\r"_qs;

        const auto orders = readCsv(DataExportService::ordersCsv({ o }, prices));
        QVERIFY(orders);
        // The header and one order. The line breaks inside the texts must not add records.
        QCOMPARE(orders->size(), 2);
        const QStringList row = orders->at(1);
        QCOMPARE(row.size(), 15);
        QCOMPARE(row[2], u"'-1,\"bad\"\r"_qs);
        QCOMPARE(row[3], u"'@img\n\"quoted\""_qs);
        QCOMPARE(row[4], u"'+SUM(1),2"_qs);
        // The GPU text loses its comma to a semicolon but keeps its quotes and line break. The
        // memory text in the next check keeps its comma.
        QCOMPARE(row[9], u"'=cmd|' /C calc'!A0; \"x\"\r\nnext"_qs);
        QCOMPARE(row[10], u"'@x,\"y\""_qs);

        const auto spending
            = readCsv(DataExportService::spendingCsv({ o }, prices, QDateTime::currentDateTime()));
        QVERIFY(spending);
        // The header and one row for each of the two days.
        QCOMPARE(spending->size(), 3);
        for (const QStringList& line : spending->mid(1)) {
            QCOMPARE(line.size(), 7);
            // GPU and currency must read the same in both exports, although they sit in different
            // columns: 9 and 4 in the orders, 3 and 4 in the spending.
            QCOMPARE(line[3], row[9]);
            QCOMPARE(line[4], row[4]);
        }
    }

    // The expected number is the count of full 86400 s spans from creation to now or to the end of
    // the rental limit, whichever comes first, kept between 1 and 9999. In the first row 2 days,
    // 21 hours and 36 minutes make 2.9 days, hence 2.
    void activeDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("now");
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<int>("days");
        QTest::newRow("2.9 days") << QByteArray("UTC") << "2026-01-10 00:00"
                                  << "2026-01-12 21:36" << 30 * day << 2;
        QTest::newRow("exactly 3 days") << QByteArray("UTC") << "2026-01-10 00:00"
                                        << "2026-01-13 00:00" << 30 * day << 3;
        QTest::newRow("within a day") << QByteArray("UTC") << "2026-01-10 00:00"
                                      << "2026-01-10 23:59" << 30 * day << 1;
        QTest::newRow("mrl 0") << QByteArray("UTC") << "2026-01-01 00:00"
                               << "2026-01-10 00:00" << qint64(0) << 1;
        QTest::newRow("7199 s") << QByteArray("UTC") << "2026-01-01 00:00"
                                << "2026-01-10 00:00" << qint64(7199) << 1;
        // Ten days have passed, but the limit of three days ended the count.
        QTest::newRow("ended after 3 of 10 days") << QByteArray("UTC") << "2026-01-01 00:00"
                                                  << "2026-01-11 00:00" << 3 * day << 3;
        QTest::newRow("future") << QByteArray("UTC") << "2026-02-01 00:00"
                                << "2026-01-10 00:00" << 30 * day << 1;
        // About 13158 days have passed and the limit is longer still, at some 34722 days, so the
        // upper bound decides.
        QTest::newRow("clamped") << QByteArray("UTC") << "1990-01-01 00:00"
                                 << "2026-01-10 00:00" << qint64(3e9) << 9999;
        // 71 hours over the spring change: two whole days, though the calendar says three.
        QTest::newRow("spring forward") << QByteArray("America/New_York") << "2026-03-07 12:00"
                                        << "2026-03-10 12:00" << 30 * day << 2;
        // 72 hours over the autumn change, though the clock reads one hour short of three days.
        QTest::newRow("fall back") << QByteArray("America/New_York") << "2026-10-31 12:00"
                                   << "2026-11-03 11:00" << 30 * day << 3;
    }
    void activeDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, created);
        QFETCH(QString, now);
        QFETCH(qint64, mrl);
        QFETCH(int, days);
        // A named object, so that the zone holds for both conversions below; a temporary would be
        // gone by the end of its own line.
        const ScopedTimeZone pinned(zone.constData());
        const Order o
            = exportedOrder(local(created).toSecsSinceEpoch(), mrl, 1, u"USD-Blockchain"_qs);
        QCOMPARE(orderActiveDays(o, local(now)), days);
    }

    void activeDaysAtTheEdges()
    {
        // With these values a plain now - ct or ct + mrl does not fit into qint64. The results
        // must still land on a bound: 9999 for an endless rental begun in the remotest past, 1
        // where the limit is negative or the creation lies in the future.
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        QCOMPARE(orderActiveDays(exportedOrder(lowest, highest, 1, {}), now), 9999);
        QCOMPARE(orderActiveDays(exportedOrder(lowest, lowest, 1, {}), now), 1);
        QCOMPARE(orderActiveDays(exportedOrder(highest, highest, 1, {}), now), 1);
        QCOMPARE(orderActiveDays(exportedOrder(0, -5, 1, {}), now), 1);
    }

    // Each entry of the last column holds date, daily cost and daily cost in USD; the test fills
    // in the columns between. The spending is split evenly over the active days: 3.0 over 2 days
    // gives 1.5, or 0.7500 USD at a price of 0.5. The decimals of the cost depend on the currency:
    // five for MEXAL-Blockchain, eight for bitcoin, four for dogecoin and two for USD-Blockchain.
    void spendingRows_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("now");
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<double>("spend");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("2.9 days, two rows")
            << QByteArray("UTC") << "2026-01-10 06:00"
            << "2026-01-13 03:36" << 30 * day << 3.0 << "MEXAL-Blockchain"
            << QStringList { u"2026-01-10,1.50000,0.7500"_qs, u"2026-01-11,1.50000,0.7500"_qs };
        QTest::newRow("mrl 0, one row") << QByteArray("UTC") << "2026-01-10 23:00"
                                        << "2026-01-20 00:00" << qint64(0) << 0.001 << "bitcoin"
                                        << QStringList { u"2026-01-10,0.00100000,40.0000"_qs };
        // An order not yet begun has no spending rows, even though orderActiveDays answers 1 for
        // it.
        QTest::newRow("future, no row")
            << QByteArray("UTC") << "2026-02-10 00:00"
            << "2026-01-20 00:00" << 30 * day << 5.0 << "USD-Blockchain" << QStringList {};
        QTest::newRow("other coin")
            << QByteArray("UTC") << "2026-01-10 00:00"
            << "2026-01-12 00:00" << 30 * day << 1.0 << "dogecoin"
            << QStringList { u"2026-01-10,0.5000,0.0000"_qs, u"2026-01-11,0.5000,0.0000"_qs };
        // Rows are 24 hours apart, not one calendar day. From 23:30 on March 7, 24 hours lead
        // across the skipped hour to 00:30 on March 9, so March 8 has no row.
        QTest::newRow("spring forward skips a date")
            << QByteArray("America/New_York") << "2026-03-07 23:30"
            << "2026-03-11 12:00" << 30 * day << 3.0 << "USD-Blockchain"
            << QStringList { u"2026-03-07,1.00,1.0000"_qs, u"2026-03-09,1.00,1.0000"_qs,
                   u"2026-03-10,1.00,1.0000"_qs };
        // From 00:30 on November 1, 24 hours lead across the repeated hour to 23:30 on the same
        // date, which therefore appears twice.
        QTest::newRow("fall back repeats a date")
            << QByteArray("America/New_York") << "2026-10-31 00:30"
            << "2026-11-03 12:00" << 30 * day << 3.0 << "USD-Blockchain"
            << QStringList { u"2026-10-31,1.00,1.0000"_qs, u"2026-11-01,1.00,1.0000"_qs,
                   u"2026-11-01,1.00,1.0000"_qs };
    }
    void spendingRows()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, created);
        QFETCH(QString, now);
        QFETCH(qint64, mrl);
        QFETCH(double, spend);
        QFETCH(QString, currency);
        QFETCH(QStringList, rows);
        const ScopedTimeZone pinned(zone.constData());
        const Order o = exportedOrder(
            local(created).toSecsSinceEpoch(), mrl, spend, currency, "{'gpu':'RTX 4090, 24 GB'}");
        QString expected = u"Date,Order ID,Server ID,GPU,Currency,Daily Cost,Daily Cost USD\n"_qs;
        for (const QString& row : rows) {
            // The parts are date, cost and cost in USD. Between them go the helper's id 7 and si
            // 70 and the GPU name with its comma replaced. A case without rows leaves just the
            // header.
            const QStringList parts = row.split(u',');
            expected += parts[0] + u",7,70,\"RTX 4090; 24 GB\","_qs + currency + u',' + parts[1]
                + u',' + parts[2] + u'\n';
        }
        QCOMPARE(
            QString::fromUtf8(DataExportService::spendingCsv({ o }, prices, local(now))), expected);
    }

    void spendingRowsFollowTheOrderList()
    {
        // The rows keep the order of the list, neither sorted by date nor by id. The first order
        // has run 2.5 days, so its 2.0 make two rows of 1.00; the second is limited to one day and
        // has a single row of 4.00. The price map is empty, which shows that USD-Blockchain needs
        // no entry in it.
        const ScopedTimeZone pinned("UTC");
        const QDateTime now = local(u"2026-01-20 12:00"_qs);
        const Order late = exportedOrder(
            local(u"2026-01-18 00:00"_qs).toSecsSinceEpoch(), 30 * day, 2, u"USD-Blockchain"_qs);
        Order early = exportedOrder(
            local(u"2026-01-10 00:00"_qs).toSecsSinceEpoch(), day, 4, u"USD-Blockchain"_qs);
        early.id = 3;
        const QList<QByteArray> lines
            = DataExportService::spendingCsv({ late, early }, {}, now).split('\n');
        QCOMPARE(lines.mid(1),
            (QList<QByteArray> { "2026-01-18,7,70,\"RTX 4090\",USD-Blockchain,1.00,1.0000",
                "2026-01-19,7,70,\"RTX 4090\",USD-Blockchain,1.00,1.0000",
                "2026-01-10,3,70,\"RTX 4090\",USD-Blockchain,4.00,4.0000", "" }));
        // No orders still give a header with its line end, not an empty text.
        QCOMPARE(DataExportService::spendingCsv({}, {}, now),
            QByteArray("Date,Order ID,Server ID,GPU,Currency,Daily Cost,Daily Cost USD\n"));
    }

    void exportsArePrivate_data()
    {
        QTest::addColumn<bool>("spending");
        QTest::newRow("orders") << false;
        QTest::newRow("spending") << true;
    }
    void exportsArePrivate()
    {
        QFETCH(bool, spending);
        const Order o = exportedOrder(
            QDateTime::currentSecsSinceEpoch() - 3 * day, 30 * day, 3, u"USD-Blockchain"_qs);
        const QString path = spending ? runTask(DataExportService::exportSpending({ o }, prices))
                                      : runTask(DataExportService::exportOrders({ o }, prices));
        // The file must be in the data folder and not in the temporary one.
        QVERIFY(path.startsWith(_home.path()));
        QVERIFY(!path.startsWith(_temp.path()));
        const QString name = QFileInfo(path).fileName();
        QVERIFY(name.startsWith(spending ? u"tavrino_spending_"_qs : u"tavrino_orders_"_qs));
        QVERIFY(name.endsWith(u".csv"));
        // Owner bits 0x7000, group 0x0070, others 0x0007.
        QCOMPARE(int(QFileInfo(path).permissions()) & 0x7077, 0x6000);
        const QFileInfo dir(QFileInfo(path).absolutePath());
        QCOMPARE(dir.fileName(), u"exports"_qs);
        // The folder has all three owner bits, the file above read and write only. The mask skips
        // Qt's 0x0700 bits, which describe the user running the test.
        QCOMPARE(int(dir.permissions()) & 0x7077, 0x7000);
        const QByteArray data = readFile(path);
        // The header plus one order, or the header plus three days of spending.
        QCOMPARE(data.count('\n'), spending ? 4 : 2);
        QVERIFY(data.endsWith('\n'));
    }

    void existingNameIsNeverOverwritten()
    {
        const QString dir = DataExportService::exportDirectory();
        // Opening the file does not create folders, so this relies on exportDirectory answering
        // one that already exists.
        writeFile(dir + u"/taken.csv"_qs, "keep");
        QVERIFY_THROWS_EXCEPTION(
            DataExportException, DataExportService::writeExport(u"taken.csv"_qs, "new"));
        QCOMPARE(readFile(dir + u"/taken.csv"_qs), QByteArray("keep"));
    }

    // A folder that cannot be made fails the export without leaving a file anywhere.
    void unwritableFolderFails()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString app = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(QDir().mkpath(app));
        // A plain file takes the name the folder needs, so creating the folder fails whatever the
        // permissions are.
        writeFile(app + u"/exports"_qs);
        QVERIFY_THROWS_EXCEPTION(
            DataExportException, runTask(DataExportService::exportSpending({}, {})));
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
        // The temporary folder must not serve as a fallback. Only files are counted, because the
        // local QTemporaryDir is itself a folder in there.
        QCOMPARE(QDir(_temp.path()).entryList(QDir::Files).size(), 0);
    }

    // An export is whole or reported failed: a file system too small for the file (down to the
    // last byte) or a folder that cannot be written fails the call and leaves no file, not even
    // the temporary one.
    void incompleteExportFails_data()
    {
        QTest::addColumn<bool>("spending");
        QTest::addColumn<int>("orders");
        // How many bytes short of the file the file system is; -1: no limit.
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("written");
        // The system's reason, as the failure names it.
        QTest::addColumn<QString>("reason");
        // EFBIG is what a write beyond the process's file size limit reports, and that limit plays
        // the part of the full file system.
        const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
        const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
        // With 0 bytes missing the limit equals the file's size exactly, which must be enough.
        QTest::newRow("orders, room for it all") << false << 54 << 0 << false << true << QString();
        QTest::newRow("orders, last byte missing")
            << false << 54 << 1 << false << false << tooLarge;
        QTest::newRow("orders, half fits") << false << 54 << -2 << false << false << tooLarge;
        QTest::newRow("orders, nothing fits") << false << 54 << -3 << false << false << tooLarge;
        QTest::newRow("orders, large, half fits")
            << false << 3000 << -2 << false << false << tooLarge;
        QTest::newRow("spending, room for it all") << true << 20 << 0 << false << true << QString();
        QTest::newRow("spending, last byte missing")
            << true << 20 << 1 << false << false << tooLarge;
        QTest::newRow("spending, half fits") << true << 20 << -2 << false << false << tooLarge;
        QTest::newRow("orders, read-only folder") << false << 54 << -1 << true << false << denied;
        QTest::newRow("spending, read-only folder") << true << 20 << -1 << true << false << denied;
    }
    void incompleteExportFails()
    {
        QFETCH(bool, spending);
        QFETCH(int, orders);
        QFETCH(int, shortBy);
        QFETCH(bool, readOnly);
        QFETCH(bool, written);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString app = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(QDir().mkpath(app));
        // Ended long ago, so that its rows do not depend on today's date.
        QList<Order> list;
        // Each order ran for its full three days and ended about 37 days ago. The text measured
        // below therefore has the same size as the one written a moment later.
        const qint64 start = QDateTime::currentSecsSinceEpoch() - 40 * day;
        for (int i = 0; i < orders; ++i)
            list.append(exportedOrder(start + i, 3 * day, 3, u"USD-Blockchain"_qs));
        const qsizetype size = spending
            ? DataExportService::spendingCsv(list, prices, QDateTime::currentDateTime()).size()
            : DataExportService::ordersCsv(list, prices).size();
        // -2: half the file, -3: none of it.
        const qsizetype room = shortBy == -2 ? size / 2 : shortBy == -3 ? 0 : size - shortBy;
        QString path;
        QString failure;
        {
            // Optional, because a case needs one guard at most. Both end with this block, before
            // the folder is restored and the results are looked at.
            std::optional<ScopedFileModesHonoured> modes;
            std::optional<ScopedFileSizeLimit> limit;
            if (readOnly) {
                // Without the write bit no exports folder can be created in here, which gives
                // EACCES.
                QVERIFY(QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
                modes.emplace();
            }
            if (shortBy >= 0 || shortBy <= -2) {
                limit.emplace(rlim_t(room));
                QVERIFY(limit->isActive());
            }
            try {
                // The path is assigned only when the task succeeds, so after a failure it is still
                // empty, as checked below.
                path = spending ? runTask(DataExportService::exportSpending(list, prices))
                                : runTask(DataExportService::exportOrders(list, prices));
            } catch (const DataExportException& error) {
                failure = error.text();
            }
        }
        // Gives the write bit back, so that the temporary folder can be removed with its content.
        // For the other cases this changes nothing that matters.
        QVERIFY(QFile::setPermissions(
            app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // be noticed. A folder that does not exist gives an empty list.
        const QStringList left
            = QDir(app + u"/exports"_qs).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (written) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(left, QStringList { QFileInfo(path).fileName() });
            QCOMPARE(QFileInfo(path).size(), size);
        } else {
            QVERIFY(!failure.isEmpty());
            QVERIFY(path.isEmpty());
            QCOMPARE(left, QStringList());
            QFETCH(QString, reason);
            QVERIFY2(failure.endsWith(u": "_qs + reason), qPrintable(failure));
        }
    }

    void cleanupRemovesOnlyStaleExports()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString exports = DataExportService::exportDirectory();
        const QDateTime now = QDateTime::currentDateTime();
        // One second beyond a day of 86400 s, and on the next line one second short of it.
        const QDateTime stale = now.addSecs(-86401);
        const QDateTime fresh = now.addSecs(-86399);
        QTemporaryDir outside;
        // The target has an export's name and a stale time, so neither of these would spare it if
        // cleanup followed the links made below.
        const QString target = outside.filePath(u"tavrino_orders_target.csv"_qs);
        writeFile(target);
        touch(target, stale);
        for (const QString& dir : { exports, _temp.path() }) {
            const auto put = [&dir](const QString& name, const QDateTime& when) {
                // Written first and dated second, since writing sets the modification time to the
                // present.
                writeFile(dir + u'/' + name);
                touch(dir + u'/' + name, when);
            };
            put(u"tavrino_orders_1.csv"_qs, stale);
            put(u"tavrino_spending_2.csv"_qs, stale);
            put(u"tavrino_orders_3.csv"_qs, fresh);
            put(u"tavrino_spending_4.csv"_qs, fresh);
            // Old enough, but without the prefix; the next name contains the prefix but does not
            // start with it. Both must stay.
            put(u"other_5.csv"_qs, stale);
            put(u"xtavrino_orders_6.csv"_qs, stale);
            QVERIFY(QDir(dir).mkdir(u"tavrino_orders_dir"_qs));
            touch(dir + u"/tavrino_orders_dir"_qs, stale);
            QVERIFY(QFile::link(target, dir + u"/tavrino_spending_link.csv"_qs));
            // Dates the link itself, so that it is stale in its own right and stays for being a
            // link, not for being new.
            touch(dir + u"/tavrino_spending_link.csv"_qs, stale);
        }
        runTask(DataExportService::cleanupStaleExports());
        for (const QString& dir : { exports, _temp.path() }) {
            QStringList left = QDir(dir).entryList(
                QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            // This test's own temporary folders.
            left.removeIf([](const QString& name) { return name.startsWith(u"test_data_export"); });
            // Sorted by name, as the listing above asks for. Only the two stale regular files with
            // an export's prefix are gone from either folder.
            QCOMPARE(left,
                (QStringList { u"other_5.csv"_qs, u"tavrino_orders_3.csv"_qs,
                    u"tavrino_orders_dir"_qs, u"tavrino_spending_4.csv"_qs,
                    u"tavrino_spending_link.csv"_qs, u"xtavrino_orders_6.csv"_qs }));
        }
        QVERIFY(QFileInfo::exists(target));
        // Nothing to clean and no folder at all is no failure either.
        runTask(DataExportService::cleanupStaleExports());
        QVERIFY(DataExportService::removeStaleExports(_temp.filePath(u"missing"_qs), now, true));
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
    }

private:
    // The data folder of the whole run, deleted with its content when the test object goes.
    QTemporaryDir _home;
    // Serves as TMPDIR, so the temporary folders that tests create later lie inside it.
    QTemporaryDir _temp;
};

// Runs the tests under a QCoreApplication, without a display. The moc file is included because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataExport)
#include "test_data_export.moc"
