#include "infrastructure/services/data_export_service.h"

#include "support/task_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestDataExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(false);
    }

    void textCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << "ubuntu:22.04"
                               << "\"ubuntu:22.04\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+1"
                              << "\"'+1\"";
        QTest::newRow("minus") << "-2"
                               << "\"'-2\"";
        QTest::newRow("at") << "@SUM(A1)"
                            << "\"'@SUM(A1)\"";
        QTest::newRow("inner equals") << "a=b"
                                      << "\"a=b\"";
        QTest::newRow("newline") << "a\nb"
                                 << "\"a\nb\"";
    }
    void textCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(DataExportService::textCell(text), cell);
    }

    void rows()
    {
        Order o;
        o.id = 5;
        o.si = 77;
        o.status = u"Deployed"_qs;
        o.image = u"img \"x\""_qs;
        o.currency = u"MEXAL-Blockchain"_qs;
        o.price = 2;
        o.spend = 0.5;
        o.mrl = 7200 + 1800;
        o.ct = 1'700'000'000;
        o.online = true;
        o.specs = boost::json::parse(R"({"gpu":"=2x RTX, 4090","ram":64})").as_object();
        Order n;
        n.id = 6;
        n.currency = u"dogecoin"_qs;
        n.price = 1;
        const QByteArray csv = DataExportService::ordersCsv(
            { o, n }, UsdPriceMap { { u"mexal"_qs, 0.25 }, { u"btc"_qs, 1 } });
        const QList<QByteArray> lines = csv.split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0],
            QByteArray("Order ID,Server ID,Status,Image,Currency,Price/Day,Price USD/Day,Spent,"
                       "Spent USD,GPU,RAM (GB),Max Rental (h),Created,Online,Paused"));
        const QString created = QDateTime::fromSecsSinceEpoch(1'700'000'000).toString(Qt::ISODate);
        QCOMPARE(QString::fromUtf8(lines[1]),
            u"5,77,\"Deployed\",\"img \"\"x\"\"\",\"MEXAL-Blockchain\",2.0,0.5000,0.5,0.1250,"
            "\"'=2x RTX; 4090\",64,2,"_qs
                + created + u",true,false"_qs);
        QVERIFY(lines[2].startsWith("6,0,\"unknown\",\"\",\"dogecoin\",1.0,0.0000,0.0,0.0000,"
                                    "\"N/A\",\"N/A\",0,"));
        QCOMPARE(lines[3], QByteArray());
    }

    void writesPrivateFile()
    {
        Order o;
        o.id = 1;
        const QString path = runTask(DataExportService::exportOrders({ o }, {}));
        QVERIFY(path.startsWith(_home.path()));
        QVERIFY(QFileInfo(path).fileName().startsWith(u"tavrino_orders_"));
        QVERIFY(path.endsWith(u".csv"));
        // Owner bits 0x7000, group 0x0070, others 0x0007.
        QCOMPARE(int(QFileInfo(path).permissions()) & 0x7077, 0x6000);
        const QFileInfo dir(QFileInfo(path).absolutePath());
        QCOMPARE(dir.fileName(), u"exports"_qs);
        QCOMPARE(int(dir.permissions()) & 0x7077, 0x7000);
        // A name already taken is never overwritten.
        QFile existing(dir.absoluteFilePath() + u"/taken.csv"_qs);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        QVERIFY_THROWS_EXCEPTION(
            DataExportException, DataExportService::writeExport(u"taken.csv"_qs, "new"));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep"));
    }

private:
    QTemporaryDir _home;
};

QTEST_GUILESS_MAIN(TestDataExport)
#include "test_data_export.moc"
