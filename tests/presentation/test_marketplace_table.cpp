#include "platform/ui/bottom_sheet.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/column_picker.h"
#include "presentation/widgets/marketplace_column.h"
#include "presentation/widgets/marketplace_table_cells.h"
#include "support/server_builder.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(MarketplaceServer)

namespace {

QStringList keysOf(const std::vector<const MarketplaceColumn*>& columns)
{
    QStringList keys;
    for (const MarketplaceColumn* c : columns)
        keys.append(c->key);
    return keys;
}

QStringList labelsOf(const std::vector<const MarketplaceColumn*>& columns)
{
    QStringList labels;
    for (const MarketplaceColumn* c : columns)
        labels.append(c->label);
    return labels;
}

struct Window {
    QMainWindow window;
    QWidget* central = new QWidget;
    Window()
    {
        window.setCentralWidget(central);
        window.resize(900, 700);
        window.show();
    }
};

ColumnPicker* openPicker(QWidget* window)
{
    for (QWidget* entry : OverlayLayer::of(window)->entries()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(entry); sheet && !sheet->isClosing())
            return qobject_cast<ColumnPicker*>(sheet->content());
    }
    return nullptr;
}

void clickTile(ColumnPicker* picker, const char* key)
{
    ColumnTile* tile = picker->tile(QString::fromLatin1(key));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
}

MarketplaceTableCell cellOf(const char* key, const MarketplaceServer& server,
    const QString& price = QStringLiteral("$1.00/hr"))
{
    const MarketplaceColumn* column = MarketplaceColumn::find(QString::fromLatin1(key));
    return column ? MarketplaceTableCell::describe(*column, server, price) : MarketplaceTableCell();
}

} // namespace

class TestMarketplaceTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    void init() { UiTiming::setScale(0); }

    void catalogue()
    {
        const auto& all = MarketplaceColumn::all();
        QCOMPARE(all.size(), std::size_t(25));
        QStringList always;
        QSet<QString> keys;
        for (const MarketplaceColumn& c : all) {
            keys.insert(c.key);
            if (c.alwaysVisible)
                always.append(c.key);
        }
        QCOMPARE(keys.size(), 25);
        QCOMPARE(always,
            (QStringList { u"gpu"_qs, u"vram"_qs, u"count"_qs, u"price"_qs, u"actions"_qs }));
        QCOMPARE(MarketplaceColumn::find(u"reliability"_qs)->label, u"Reliab."_qs);
        QCOMPARE(MarketplaceColumn::find(u"country"_qs)->align, TableColumnAlign::center);
        QCOMPARE(MarketplaceColumn::find(u"actions"_qs)->label, QString());
        QVERIFY(!MarketplaceColumn::find(u"Price"_qs));

        // The default table: 13 columns, 1386 px of columns, 13 gaps and the side padding.
        const auto shown
            = MarketplaceColumn::shownColumns(MarketplaceColumn::defaultVisibleColumns());
        QCOMPARE(keysOf(shown),
            QStringList({ u"gpu"_qs, u"vram"_qs, u"count"_qs, u"cpu"_qs, u"ram"_qs, u"pcie"_qs,
                u"cuda"_qs, u"country"_qs, u"rating"_qs, u"reliability"_qs, u"mrl"_qs, u"price"_qs,
                u"actions"_qs }));
        QCOMPARE(MarketplaceColumn::tableWidth(shown, false), 1566);
        QCOMPARE(MarketplaceColumn::tableWidth(shown, true), 1566 + 36);
    }

    void storedChoice_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("headers");
        const QStringList always { u"GPU"_qs, u"VRAM"_qs, u"GPUs"_qs };
        QTest::newRow("empty list shows the five fixed columns")
            << QStringList() << QStringList() << (always + QStringList { u"Price"_qs, QString() });
        QTest::newRow("catalogue order, price once")
            << QStringList { u"price"_qs, u"host"_qs } << QStringList { u"host"_qs }
            << (always + QStringList { u"Host"_qs, u"Price"_qs, QString() });
        QTest::newRow("order kept, duplicates dropped")
            << QStringList { u"ram"_qs, u"cpu"_qs, u"ram"_qs }
            << QStringList { u"ram"_qs, u"cpu"_qs }
            << (always + QStringList { u"CPU"_qs, u"RAM"_qs, u"Price"_qs, QString() });
        QTest::newRow("unknown and fixed keys dropped")
            << QStringList { u"bogus"_qs, u"status"_qs, u"gpu"_qs, u"actions"_qs, u"Cpu"_qs }
            << QStringList { u"status"_qs }
            << (always + QStringList { u"Status"_qs, u"Price"_qs, QString() });
    }

    void storedChoice()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, headers);
        QCOMPARE(MarketplaceColumn::cleanChoice(stored), kept);
        // The raw stored list and the cleaned one show the same table.
        QCOMPARE(labelsOf(MarketplaceColumn::shownColumns(stored)), headers);
        QCOMPARE(labelsOf(MarketplaceColumn::shownColumns(kept)), headers);
    }

    void pickerWorkingCopy()
    {
        ColumnPicker picker({ u"ram"_qs, u"bogus"_qs, u"cpu"_qs });
        picker.resize(400, 1100);
        picker.show();
        QCOMPARE(picker.selected(), (QStringList { u"ram"_qs, u"cpu"_qs }));
        QVERIFY(picker.tile(u"ram"_qs)->isChecked());
        QVERIFY(!picker.tile(u"host"_qs)->isChecked());

        clickTile(&picker, "host");
        clickTile(&picker, "cpu");
        clickTile(&picker, "cuda");
        QCOMPARE(picker.selected(), (QStringList { u"ram"_qs, u"host"_qs, u"cuda"_qs }));
        QVERIFY(picker.tile(u"host"_qs)->isChecked());
        QVERIFY(!picker.tile(u"cpu"_qs)->isChecked());

        // The always-shown tiles are checked and ignore taps.
        for (const char* key : { "gpu", "vram", "count", "price", "actions" }) {
            ColumnTile* tile = picker.tile(QString::fromLatin1(key));
            QVERIFY(tile->isChecked());
            QVERIFY(!tile->isEnabled());
            clickTile(&picker, key);
            QVERIFY(tile->isChecked());
        }
        QCOMPARE(picker.tile(u"actions"_qs)->text(), u"Actions"_qs);
        QCOMPARE(picker.selected(), (QStringList { u"ram"_qs, u"host"_qs, u"cuda"_qs }));

        QTest::mouseClick(picker.resetButton(), Qt::LeftButton);
        QCOMPARE(picker.selected(), MarketplaceColumn::defaultVisibleColumns());
        int checkedOptional = 0;
        for (const MarketplaceColumn& c : MarketplaceColumn::all())
            checkedOptional += !c.alwaysVisible && picker.tile(c.key)->isChecked();
        QCOMPARE(checkedOptional, 8);
    }

    void pickerSheet_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<std::optional<QStringList>>("expected");
        QTest::newRow("apply") << u"apply"_qs
                               << std::optional<QStringList>({ u"cpu"_qs, u"status"_qs });
        QTest::newRow("reset, then apply")
            << u"reset"_qs
            << std::optional<QStringList>(MarketplaceColumn::defaultVisibleColumns());
        QTest::newRow("everything off") << u"none"_qs << std::optional<QStringList>(QStringList());
        QTest::newRow("escape") << u"escape"_qs << std::optional<QStringList>();
        QTest::newRow("tap outside") << u"outside"_qs << std::optional<QStringList>();
    }

    void pickerSheet()
    {
        QFETCH(QString, ending);
        QFETCH(std::optional<QStringList>, expected);
        Window host;
        auto task = showColumnPicker(host.central, { u"cpu"_qs, u"ram"_qs });
        ColumnPicker* picker = openPicker(&host.window);
        QVERIFY(picker);
        // The sheet opens over the window's lower part and fits its list or scrolls it.
        QTRY_VERIFY(picker->isVisible());
        QVERIFY(picker->applyButton()->isVisible());

        clickTile(picker, "ram");
        clickTile(picker, "status");
        BottomSheet* sheet = BottomSheet::of(picker);
        if (ending == u"apply"_qs) {
            QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
        } else if (ending == u"reset"_qs) {
            QTest::mouseClick(picker->resetButton(), Qt::LeftButton);
            QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
        } else if (ending == u"none"_qs) {
            clickTile(picker, "cpu");
            clickTile(picker, "status");
            QTest::mouseClick(picker->applyButton(), Qt::LeftButton);
        } else if (ending == u"escape"_qs) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(runTask(std::move(task)), expected);
    }

    void countryFlag_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        const QString globe = u"🌍"_qs;
        QTest::newRow("lower case") << u"de"_qs << u"🇩🇪"_qs;
        QTest::newRow("upper case") << u"US"_qs << u"🇺🇸"_qs;
        QTest::newRow("mixed") << u"gB"_qs << u"🇬🇧"_qs;
        QTest::newRow("no country") << u"??"_qs << globe;
        QTest::newRow("empty") << QString() << globe;
        QTest::newRow("one letter") << u"d"_qs << globe;
        QTest::newRow("three letters") << u"deu"_qs << globe;
        QTest::newRow("digit") << u"1a"_qs << globe;
        QTest::newRow("letter outside A-Z") << u"dé"_qs << globe;
    }

    void countryFlag()
    {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        QCOMPARE(::countryFlag(code), flag);
    }

    void cellTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<MarketplaceServer>("server");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");

        const QColor muted = TavrinoColors::white40();
        const QColor base = TavrinoColors::white70();
        const QString dash = u"—"_qs;
        const auto server = [](const char* specs) { return ServerBuilder(7).specs(specs).build(); };
        const MarketplaceServer bare = server("{}");

        QTest::newRow("gpu without vendor words")
            << u"gpu"_qs << server("{'gpu':'2x NVIDIA GeForce RTX 4090'}") << u"2x RTX 4090"_qs
            << TavrinoColors::white();
        QTest::newRow("cpu with cores") << u"cpu"_qs << server("{'cpu':'EPYC 7763','cpus':64}")
                                        << u"EPYC 7763 · 64c"_qs << muted;
        QTest::newRow("cores absent") << u"cpuCores"_qs << bare << dash << muted;
        QTest::newRow("ram whole GB") << u"ram"_qs << server("{'ram':64.4}") << u"64 GB"_qs << base;
        QTest::newRow("motherboard")
            << u"motherboard"_qs << server("{'mb':'X570'}") << u"X570"_qs << muted;
        QTest::newRow("motherboard empty")
            << u"motherboard"_qs << server("{'mb':''}") << dash << muted;
        QTest::newRow("power limit cut to whole")
            << u"powerLimit"_qs << server("{'power_limit':349.9}") << u"349 W"_qs << muted;
        QTest::newRow("agent version")
            << u"agentVersion"_qs << server("{'backend_version':41}") << u"v41"_qs << muted;
        QTest::newRow("agent version absent") << u"agentVersion"_qs << bare << dash << muted;
        QTest::newRow("cuda absent") << u"cuda"_qs << bare << dash << muted;
        QTest::newRow("cuda") << u"cuda"_qs << ServerBuilder(1).cuda(u"12.2"_qs).build()
                              << u"12.2"_qs << muted;
        QTest::newRow("host") << u"host"_qs << ServerBuilder(1, 512).build() << u"#512"_qs << muted;
        QTest::newRow("no country: globe") << u"country"_qs << bare << u"🌍"_qs << base;
        QTest::newRow("rating count without average")
            << u"rating"_qs << ServerBuilder(1).rating(std::nullopt, 3).build() << u"- (3)"_qs
            << base;
        QTest::newRow("rating one decimal")
            << u"rating"_qs << ServerBuilder(1).rating(4.87, 15).build() << u"4.9 (15)"_qs << base;
        QTest::newRow("rating count 0")
            << u"rating"_qs << ServerBuilder(1).rating(5.0, 0).build() << dash << muted;
        QTest::newRow("reliability 0.95 is warning")
            << u"reliability"_qs << ServerBuilder(1).reliability(0.95).build() << u"95%"_qs
            << TavrinoColors::warning();
        QTest::newRow("reliability 0.951 is success")
            << u"reliability"_qs << ServerBuilder(1).reliability(0.951).build() << u"95%"_qs
            << TavrinoColors::success();
        QTest::newRow("reliability 0.8 is error")
            << u"reliability"_qs << ServerBuilder(1).reliability(0.8).build() << u"80%"_qs
            << TavrinoColors::error();
        QTest::newRow("reliability 0.8001 is warning")
            << u"reliability"_qs << ServerBuilder(1).reliability(0.8001).build() << u"80%"_qs
            << TavrinoColors::warning();
        QTest::newRow("reliability above 1 clamps")
            << u"reliability"_qs << ServerBuilder(1).reliability(1.2).build() << u"100%"_qs
            << TavrinoColors::success();
        QTest::newRow("reliability below 0 clamps")
            << u"reliability"_qs << ServerBuilder(1).reliability(-0.2).build() << u"0%"_qs
            << TavrinoColors::error();
        QTest::newRow("reliability absent")
            << u"reliability"_qs << ServerBuilder(1).reliability(std::nullopt).build() << dash
            << muted;
        QTest::newRow("market type capitalised")
            << u"marketType"_qs << ServerBuilder(1).marketType(u"efficient"_qs).build()
            << u"Efficient"_qs << muted;
        QTest::newRow("market type absent") << u"marketType"_qs << bare << dash << muted;
        QTest::newRow("available")
            << u"status"_qs << bare << u"Available"_qs << TavrinoColors::success();
        QTest::newRow("rented") << u"status"_qs << ServerBuilder(1).rented().build() << u"Rented"_qs
                                << muted;
        QTest::newRow("price text")
            << u"price"_qs << bare << u"$1.00/hr"_qs << TavrinoColors::accent();
        QTest::newRow("rent button")
            << u"actions"_qs << bare << u"Rent"_qs << TavrinoColors::white();
        QTest::newRow("rented label")
            << u"actions"_qs << ServerBuilder(1).rented().build() << u"Rented"_qs << muted;
    }

    void cellTexts()
    {
        QFETCH(QString, key);
        QFETCH(MarketplaceServer, server);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const MarketplaceTableCell cell = cellOf(key.toLatin1().constData(), server);
        QCOMPARE(cell.text, text);
        QCOMPARE(cell.color, color);
    }

    void reliabilityBar()
    {
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(1.2).build()).fraction, 1.0);
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(0.5).build()).fraction, 0.5);
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(-3).build()).fraction, 0.0);
    }
};

QTEST_MAIN(TestMarketplaceTable)
#include "test_marketplace_table.moc"
