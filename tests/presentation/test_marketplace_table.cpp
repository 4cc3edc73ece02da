/*
 * Exercises the marketplace server table from its column catalogue up to mouse input. The lower
 * tests check pure results: which columns a stored choice yields, and which text and colour a cell
 * gets for a given server. The upper ones load a controller over a fake service, show a real table
 * on it and click at points worked out from the delegate's own geometry. Effects are then read
 * back from the controller, from the count of requests the fake received, or from lists filled by
 * the recording hand-offs. The environment must be built before the table and outlive it, because
 * the table works on the environment's controller.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/marketplace_column.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/column_picker.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/marketplace_table_cells.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/marketplace_env.h"
#include "support/server_builder.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reduces columns to their keys, so that one list comparison checks both membership and order, and
// a mismatch is reported with readable strings.
QStringList columnKeys(const std::vector<const MarketplaceColumn*>& columns)
{
    QStringList keys;
    for (const MarketplaceColumn* c : columns)
        keys.append(c->key);
    return keys;
}

// Same reduction by header label. The actions column has an empty label, so a full list ends in an
// empty string and not in a missing entry.
QStringList labelsOf(const std::vector<const MarketplaceColumn*>& columns)
{
    QStringList labels;
    for (const MarketplaceColumn* c : columns)
        labels.append(c->label);
    return labels;
}

// A shown main window for sheets to open over. The raw central pointer needs no delete:
// setCentralWidget hands the widget to the QMainWindow, which destroys it.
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

// Looks through the window's overlay entries for the first bottom sheet that is not already
// closing, and returns its content if that is a ColumnPicker. The result is null when no such
// sheet is open, or when the first open one holds something else, so callers check it before use.
ColumnPicker* openPicker(QWidget* window)
{
    for (QWidget* entry : OverlayLayer::of(window)->entries()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(entry); sheet && !sheet->isClosing())
            return qobject_cast<ColumnPicker*>(sheet->content());
    }
    return nullptr;
}

// Clicks the centre of a tile. QVERIFY works by returning from the enclosing function, so this
// helper has to be void, and a key without a tile fails the test but returns only from here, not
// from the caller.
void clickTile(ColumnPicker* picker, const char* key)
{
    ColumnTile* tile = picker->tile(QString::fromLatin1(key));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
}

// Describes a cell without any table or controller. The price text is passed in ready-made,
// because describe takes it as an argument. A key that is not in the catalogue gives a
// default-constructed cell, which then fails the caller's comparison instead of dereferencing
// null.
MarketplaceTableCell cellOf(const char* key, const MarketplaceServer& server,
    const QString& price = QStringLiteral("$1.00/hr"))
{
    const MarketplaceColumn* column = MarketplaceColumn::find(QString::fromLatin1(key));
    return column ? MarketplaceTableCell::describe(*column, server, price) : MarketplaceTableCell();
}

// Finished answers for the recording hand-offs: no note came back, and no order was placed. Both
// complete without suspending, so a click test never waits for a dialog.
QCoro::Task<std::optional<QString>> noNote() { co_return std::nullopt; }
QCoro::Task<bool> notPlaced() { co_return false; }

// A server row priced in USD per day; `extra` adds members such as ",'rented':true".
QByteArray tableRow(int id, const char* extra = "")
{
    // The price is 10 + id, so each id gives its own price: row 5 costs 15, row 77 costs 87. The
    // extra text lands directly behind the reliability number and must therefore start with a
    // comma. It is filled in last, so a placeholder inside it would not be replaced by the id or
    // the price.
    return js("{'id':%1,'owner':9,'specs':{'gpu':'RTX 4090','net':{'cc':'de'}},"
              "'price':{'on_demand':{'USD-Blockchain':%2}},'allowed_coins':['USD-Blockchain'],"
              "'reliability':0.97%3}")
        .replace("%1", QByteArray::number(id))
        .replace("%2", QByteArray::number(10 + id))
        .replace("%3", js(extra));
}

// Puts the extra rows first and then rows with ids 1 to count. An extra row should use an id
// outside that range, since rowOf stops at the first match.
QByteArrayList tableRows(int count, QList<QByteArray> extraRows)
{
    QByteArrayList rows = extraRows;
    for (int id = 1; id <= count; ++id)
        rows.append(tableRow(id));
    return rows;
}

// A controller loaded over the fake service, with hand-offs that record what reached them.
struct MarketplaceTableEnv : MarketplaceEnv {
    std::unique_ptr<MarketplaceController> controller;
    QList<qint64> detailsOpened;
    QList<qint64> notesEdited;
    QList<qint64> rentsStarted;

    // The base class gets the rows first, then the controller is made, and the hand-offs are
    // installed before the load runs. When the constructor returns, the load task has finished and
    // a table can be put on the controller at once.
    explicit MarketplaceTableEnv(int count = 30, QList<QByteArray> extraRows = {})
        : MarketplaceEnv(tableRows(count, std::move(extraRows)))
        , controller(makeController())
    {
        MarketplaceController::Handoffs handoffs;
        // The three hand-offs are plain lambdas and not coroutines. Each records the id while it
        // is being called and only then returns a finished task, so nothing in the task refers
        // back to the lambda's captures.
        handoffs.serverDetail
            = [this](MarketplaceServer server, std::function<void()>, std::function<void()>) {
                  detailsOpened.append(server.id());
                  return finishedTask();
              };
        handoffs.noteDialog = [this](QString, qint64 id) {
            notesEdited.append(id);
            return noNote();
        };
        handoffs.quickDeploy = [this](MarketplaceServer server, double, double) {
            rentsStarted.append(server.id());
            return notPlaced();
        };
        controller->setHandoffs(handoffs);
        runTask(controller->_loadData());
    }
    // Members are destroyed in reverse order of declaration, which would take the three lists away
    // before the controller. Resetting it here ends the controller first, while the lists its
    // hand-offs write to still exist.
    ~MarketplaceTableEnv() { controller.reset(); }
};

// A shown table over the controller, wide enough for the default columns.
struct TableHost {
    MarketplaceTable table;
    explicit TableHost(MarketplaceController* controller, QSize size = { 1700, 500 })
        : table(controller)
    {
        table.resize(size);
        table.show();
        // Waits until the window system has exposed the table, so that the geometry read and the
        // clicks sent afterwards meet a laid out widget.
        QVERIFY(QTest::qWaitForWindowExposed(&table));
    }

    MarketplaceTableModel& model() const { return *table.tableModel(); }
    // Finds a server's row by id, so tests need not assume a sort order. The loop ends at
    // serverCount and not at rowCount, because rowCount also includes the load-more row, which has
    // no server. Returns -1 if the server is not listed.
    int rowOf(qint64 id) const
    {
        for (int row = 0; row < model().serverCount(); ++row) {
            if (model().serverAt(row).id() == id)
                return row;
        }
        return -1;
    }
    // The rectangle is in viewport coordinates, which is what click and pixel expect.
    QRect cellRect(int row, const QString& key) const
    {
        return table.visualRect(model().index(row, model().columnOf(key)));
    }
    // Where a part of the actions cell of a row sits, in viewport coordinates.
    QPoint actionPoint(int row, MarketplaceTableDelegate::ActionHit part) const
    {
        // Repeats the steps from cell to marker: the cell's visual rectangle, its content box less
        // one pixel at the bottom, then the geometry for the label this row shows. The label has
        // to match the server's state because it is an input to the geometry. Asking the
        // delegate's functions keeps the tests free of hard-coded offsets.
        const int column = model().columnOf(u"actions"_qs);
        const QRect box = MarketplaceTableDelegate::contentBox(
            table.visualRect(model().index(row, column)), column, model())
                              .adjusted(0, 0, 0, -1);
        const auto g = MarketplaceTableDelegate::actionsGeometry(
            box, model().serverAt(row).rented() ? u"Rented"_qs : u"Rent"_qs);
        using Hit = MarketplaceTableDelegate::ActionHit;
        switch (part) {
        case Hit::pin:
            return g.pin.center();
        case Hit::note:
            return g.note.center();
        case Hit::favorite:
            return g.favorite.center();
        case Hit::blacklist:
            return g.blacklist.center();
        // Both fall through to the button's centre. For a rented row that is the middle of the
        // Rented label, which one test clicks on purpose.
        case Hit::rent:
        case Hit::none:
            break;
        }
        return g.button.center();
    }
    void click(const QPoint& at) { QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, at); }
    void clickCell(int row, const QString& key) { click(cellRect(row, key).center()); }
    // Renders the viewport anew and reads one pixel of the image. The point is used as an image
    // pixel, so it matches widget coordinates at a device pixel ratio of 1.
    QColor pixel(const QPoint& at) const
    {
        return table.viewport()->grab().toImage().pixelColor(at);
    }
};

} // namespace

// Qt Test runs the private slots in order of declaration and pairs a slot with the one of the same
// name ending in _data, calling it once for each row defined there. Each test builds its own
// environment, so no state passes from one to the next except the application-wide theme and the
// timing scale.
class TestMarketplaceTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Applied once for the whole run. The application object already exists here, because
        // QTEST_MAIN creates it before the first slot is called.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Runs before each test function and again before each data row, so a scale changed within one
    // case cannot reach the next.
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
        // The set drops repeated keys, so a size equal to the number of columns proves that every
        // key is unique.
        QCOMPARE(keys.size(), 25);
        QCOMPARE(always,
            (QStringList { u"gpu"_qs, u"vram"_qs, u"count"_qs, u"price"_qs, u"actions"_qs }));
        QCOMPARE(MarketplaceColumn::find(u"reliability"_qs)->label, u"Reliab."_qs);
        QCOMPARE(MarketplaceColumn::find(u"country"_qs)->align, TableColumnAlign::center);
        QCOMPARE(MarketplaceColumn::find(u"actions"_qs)->label, QString());
        // Lookup is case-sensitive: the key is "price", and "Price" finds nothing.
        QVERIFY(!MarketplaceColumn::find(u"Price"_qs));

        // The default table: 13 columns, 1386 px of columns, 13 gaps and the side padding.
        const auto shown
            = MarketplaceColumn::shownColumns(MarketplaceColumn::defaultVisibleColumns());
        QCOMPARE(columnKeys(shown),
            QStringList({ u"gpu"_qs, u"vram"_qs, u"count"_qs, u"cpu"_qs, u"ram"_qs, u"pcie"_qs,
                u"cuda"_qs, u"country"_qs, u"rating"_qs, u"reliability"_qs, u"mrl"_qs, u"price"_qs,
                u"actions"_qs }));
        // The sum is 24 px of side padding, 1386 px of columns and 13 gaps of 12 px: 24 + 1386 +
        // 156 = 1566. The check-box column adds its 36 px without a gap of its own.
        QCOMPARE(MarketplaceColumn::tableWidth(shown, false), 1566);
        QCOMPARE(MarketplaceColumn::tableWidth(shown, true), 1566 + 36);
    }

    void storedChoice_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("headers");
        // The fixed columns do not sit together: these three lead, the chosen optional ones
        // follow, and price and actions close the row. That is why each expected list below is
        // built from this prefix and its own tail.
        const QStringList always { u"GPU"_qs, u"VRAM"_qs, u"GPUs"_qs };
        QTest::newRow("empty list shows the five fixed columns")
            << QStringList() << QStringList() << (always + QStringList { u"Price"_qs, QString() });
        QTest::newRow("catalogue order, price once")
            << QStringList { u"price"_qs, u"host"_qs } << QStringList { u"host"_qs }
            << (always + QStringList { u"Host"_qs, u"Price"_qs, QString() });
        // Two orders are at work. The cleaned choice keeps the user's order with the first of any
        // duplicates, so ram, cpu, ram becomes ram, cpu. The table follows the catalogue instead
        // and shows CPU before RAM.
        QTest::newRow("order kept, duplicates dropped")
            << QStringList { u"ram"_qs, u"cpu"_qs, u"ram"_qs }
            << QStringList { u"ram"_qs, u"cpu"_qs }
            << (always + QStringList { u"CPU"_qs, u"RAM"_qs, u"Price"_qs, QString() });
        // Fixed keys are dropped because those columns show anyway, and "Cpu" is dropped because
        // keys are matched with case. Only status remains.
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
        // The picker cleans its input like a stored choice: bogus goes, and ram, cpu stay in the
        // given order.
        ColumnPicker picker({ u"ram"_qs, u"bogus"_qs, u"cpu"_qs });
        picker.resize(400, 1100);
        picker.show();
        QCOMPARE(picker.selected(), (QStringList { u"ram"_qs, u"cpu"_qs }));
        QVERIFY(picker.tile(u"ram"_qs)->isChecked());
        QVERIFY(!picker.tile(u"host"_qs)->isChecked());

        // A tap on an unchecked tile appends its key and a tap on a checked one removes it. From
        // ram, cpu the three taps give ram, cpu, host, then ram, host, then ram, host, cuda.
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
        // The table header for this column is empty, so the tile needs a text of its own.
        QCOMPARE(picker.tile(u"actions"_qs)->text(), u"Actions"_qs);
        QCOMPARE(picker.selected(), (QStringList { u"ram"_qs, u"host"_qs, u"cuda"_qs }));

        QTest::mouseClick(picker.resetButton(), Qt::LeftButton);
        QCOMPARE(picker.selected(), MarketplaceColumn::defaultVisibleColumns());
        int checkedOptional = 0;
        for (const MarketplaceColumn& c : MarketplaceColumn::all())
            checkedOptional += !c.alwaysVisible && picker.tile(c.key)->isChecked();
        // The default table has 13 columns, of which 5 are fixed, leaving 8 optional tiles to be
        // checked.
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
        // An empty list and no value are different answers. Applying with everything off returns
        // an empty list, which leaves the five fixed columns, while dismissing the sheet returns
        // no value even though tiles were changed.
        QTest::newRow("everything off") << u"none"_qs << std::optional<QStringList>(QStringList());
        QTest::newRow("escape") << u"escape"_qs << std::optional<QStringList>();
        QTest::newRow("tap outside") << u"outside"_qs << std::optional<QStringList>();
        QTest::newRow("dragged down") << u"drag"_qs << std::optional<QStringList>();
    }

    void pickerSheet()
    {
        QFETCH(QString, ending);
        QFETCH(std::optional<QStringList>, expected);
        Window host;
        // The sheet is already open when this call returns, and its task stays pending until the
        // sheet ends. The task is kept and awaited only at the bottom, after the test has played
        // the user.
        auto task = showColumnPicker(host.central, { u"cpu"_qs, u"ram"_qs });
        ColumnPicker* picker = openPicker(&host.window);
        QVERIFY(picker);
        // The sheet opens over the window's lower part and fits its list or scrolls it.
        QTRY_VERIFY(picker->isVisible());
        QVERIFY(picker->applyButton()->isVisible());

        // Starting from cpu, ram these taps leave cpu, status. Each ending begins from that edited
        // state, so the dismissing ones also prove that edits are discarded.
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
        } else if (ending == u"drag"_qs) {
            auto* handle = picker->findChild<SheetDragHandle*>();
            QVERIFY(handle);
            const QPoint grip = handle->barRect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, grip);
            // Moves 10 px beyond the dismiss distance, so that the drag counts as a dismissal and
            // does not end short of it.
            QTest::mouseMove(handle, grip + QPoint(0, sheet->dragDismissDistance() + 10));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
        } else {
            // The sheet widget reaches beyond its visible panel: a point near its top left corner
            // is outside the content and counts as a tap next to it.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(runTask(std::move(task)), expected);
    }

    void countryFlag_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        const QString globe = u"🌍"_qs;
        // A flag is a pair of regional indicator symbols, one per letter, so "de" becomes the
        // symbols for D and E whatever the case. Input that is not exactly two letters from A to Z
        // gives the globe.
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
        // The leading :: is needed, because inside the class the plain name means this test slot
        // and not the function under test.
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
        // A server with empty specs, used for columns whose value is absent. Most of them show a
        // dash in the muted colour, but country shows the globe and status shows Available.
        const MarketplaceServer bare = server("{}");

        QTest::newRow("gpu without vendor words")
            << u"gpu"_qs << server("{'gpu':'2x NVIDIA GeForce RTX 4090'}") << u"2x RTX 4090"_qs
            << TavrinoColors::white();
        QTest::newRow("cpu with cores") << u"cpu"_qs << server("{'cpu':'EPYC 7763','cpus':64}")
                                        << u"EPYC 7763 · 64c"_qs << muted;
        // Service texts are drawn as sent, minus what would hide or reorder them: an override
        // would show "abc.exe" as "exe.cba", a control character as a box.
        QTest::newRow("gpu without bidi or control characters")
            << u"gpu"_qs << server("{'gpu':'NVIDIA abc\\u202e.exe\\u0007 RTX\\u2066 4090'}")
            << u"abc.exe RTX 4090"_qs << TavrinoColors::white();
        QTest::newRow("cpu without bidi or control characters")
            << u"cpu"_qs << server("{'cpu':'\\u202eEPYC\\u0001 7763\\u200f','cpus':64}")
            << u"EPYC 7763 · 64c"_qs << muted;
        QTest::newRow("country without bidi or control characters")
            << u"country"_qs << server("{'net':{'cc':'d\\u202ee\\u001b'}}") << u"DE"_qs << muted;
        // The line break at the end is not simply deleted: it leaves one space, hence the trailing
        // blank in the expected text, while the override character vanishes without a trace.
        QTest::newRow("disk without them")
            << u"disk"_qs << server("{'disk':'1TB\\u202e NVMe\\r\\n'}") << u"1TB NVMe "_qs << muted;
        QTest::newRow("motherboard without them")
            << u"motherboard"_qs << server("{'mb':'X5\\u202e70\\u0007'}") << u"X570"_qs << muted;
        QTest::newRow("cuda without them")
            << u"cuda"_qs << ServerBuilder(1).cuda(u"12\u202e.2\u0007"_qs).build() << u"12.2"_qs
            << muted;
        // Cleaning has to come before capitalising. The other way round, the invisible first
        // character would take the capital and the word would stay in lower case.
        QTest::newRow("market type without them")
            << u"marketType"_qs << ServerBuilder(1).marketType(u"\u202eefficient"_qs).build()
            << u"Efficient"_qs << muted;
        QTest::newRow("cores absent") << u"cpuCores"_qs << bare << dash << muted;
        QTest::newRow("ram whole GB") << u"ram"_qs << server("{'ram':64.4}") << u"64 GB"_qs << base;
        QTest::newRow("motherboard")
            << u"motherboard"_qs << server("{'mb':'X570'}") << u"X570"_qs << muted;
        QTest::newRow("motherboard empty")
            << u"motherboard"_qs << server("{'mb':''}") << dash << muted;
        // The fraction is cut and not rounded: 349.9 W would otherwise read 350 W.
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
        // Three ratings without an average still show the count, with a hyphen for the missing
        // number. The reverse case below, an average with a count of 0, shows only the dash.
        QTest::newRow("rating count without average")
            << u"rating"_qs << ServerBuilder(1).rating(std::nullopt, 3).build() << u"- (3)"_qs
            << base;
        QTest::newRow("rating one decimal")
            << u"rating"_qs << ServerBuilder(1).rating(4.87, 15).build() << u"4.9 (15)"_qs << base;
        QTest::newRow("rating count 0")
            << u"rating"_qs << ServerBuilder(1).rating(5.0, 0).build() << dash << muted;
        // The colour comes from the exact value and not from the rounded text. 0.95 and 0.951 both
        // read 95%, yet only the second is above the limit and gets the success colour. The same
        // holds for 0.8 and 0.8001, which both read 80%.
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
        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid throughout the call.
        const MarketplaceTableCell cell = cellOf(key.toLatin1().constData(), server);
        QCOMPARE(cell.text, text);
        QCOMPARE(cell.color, color);
    }

    void reliabilityBar()
    {
        // The bar's fraction is held within 0 to 1 like the text, so a value such as 1.2 or -3
        // cannot draw outside the cell.
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(1.2).build()).fraction, 1.0);
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(0.5).build()).fraction, 0.5);
        QCOMPARE(cellOf("reliability", ServerBuilder(1).reliability(-3).build()).fraction, 0.0);
    }

    void rowsColumnsAndLoadMore()
    {
        MarketplaceTableEnv env(45);
        MarketplaceController& c = *env.controller;
        TableHost host(&c, { 900, 400 });
        MarketplaceTable& table = host.table;
        // Of 45 servers the first page shows 20, and one more row stands for loading the rest.
        QCOMPARE(host.model().rowCount(), 20 + 1);
        QCOMPARE(host.model().columnCount(), 13);
        QCOMPARE(table.horizontalHeader()->height(), 36);
        QCOMPARE(table.rowHeight(0), 44);
        QCOMPARE(host.model().headerData(0, Qt::Horizontal).toString(), u"GPU"_qs);
        QCOMPARE(table.tableWidth(), 1566);
        // Wider than the view: it scrolls sideways over the whole content width.
        QCOMPARE(table.horizontalHeader()->length(), 1566);
        QCOMPARE(table.horizontalScrollBar()->maximum(), 1566 - table.viewport()->width());

        // Near the end of the list the next page is appended, and with the last one the
        // load-more row goes.
        QScrollBar* bar = table.verticalScrollBar();
        const int firstEnd = bar->maximum();
        // 150 px before the end is inside the 200 px zone in which the next page is requested, so
        // the count goes from 20 to 40.
        bar->setValue(firstEnd - 150);
        QTRY_COMPARE(c.visibleCount(), 40);
        QCOMPARE(host.model().rowCount(), 40 + 1);
        // The scroll range grows only once the new rows are laid out. The next step computes a
        // position from the maximum, so it has to wait for the new one.
        QTRY_VERIFY(bar->maximum() > firstEnd);
        // Still 200 px or more from the end: nothing more is loaded.
        bar->setValue(bar->maximum() - 201);
        // Lets pending events run first, so that a page requested by mistake would have been
        // appended before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(c.visibleCount(), 40);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(c.visibleCount(), 45);
        QCOMPARE(host.model().rowCount(), 45);
        QVERIFY(!host.model().hasLoadMoreRow());
        QCOMPARE(host.model()
                     .data(host.model().index(44, 0), MarketplaceTableModel::ServerIdRole)
                     .toLongLong(),
            c.visibleAt(44).id());

        // A refilter starts again at the first page.
        c.toggleHideBlacklisted();
        QCOMPARE(host.model().rowCount(), 20 + 1);
        QCOMPARE(table.horizontalHeader()->length(), 1566);
        // Row 20 is the load-more row again and must have its own height of 54, not the 44 of a
        // server row that stood at this index before.
        QCOMPARE(table.rowHeight(20), 54);
    }

    void shortListFillsATallView()
    {
        MarketplaceTableEnv env(45);
        TableHost host(env.controller.get(), { 1000, 1300 });
        // 20 rows do not reach the end of the view, so pages are appended until they do.
        QTRY_COMPARE(env.controller->visibleCount(), 40);
        QCOMPARE(host.model().rowCount(), 41);
    }

    // A table left at its end reads one page after a refresh when shown, and none while another
    // density hides it: its rows are not laid out, so its scroll range stays that of the end it
    // was left at, and each page appended would have asked for the next until the list was in.
    void refreshReadsNoPagesForAHiddenTable_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("visibleAfter");
        QTest::newRow("hidden") << false << 20;
        QTest::newRow("shown") << true << 40;
    }
    void refreshReadsNoPagesForAHiddenTable()
    {
        QFETCH(bool, shown);
        QFETCH(int, visibleAfter);
        MarketplaceTableEnv env(200);
        MarketplaceController& c = *env.controller;
        TableHost host(&c, { 900, 400 });
        QScrollBar* bar = host.table.verticalScrollBar();
        // Each pass scrolls to the end, waits for the page and then for the larger range. Without
        // the second wait the next pass could read the old maximum and not be at the end.
        for (const int pages : { 40, 60 }) {
            const int end = bar->maximum();
            bar->setValue(end);
            QTRY_COMPARE(c.visibleCount(), pages);
            QTRY_VERIFY(bar->maximum() > end);
        }
        bar->setValue(bar->maximum());
        host.table.setVisible(shown);

        runTask(c._loadData());
        // There is no signal for a page that is not loaded, so the test turns the event loop many
        // times. If each page asked for the next, the count would have climbed past the expected
        // value by then.
        for (int turn = 0; turn < 50; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(c.visibleCount(), visibleAfter);

        // Shown again at its end, it reads the one page that takes it past the end.
        host.table.show();
        QTRY_COMPARE(c.visibleCount(), 40);
        for (int turn = 0; turn < 50; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(c.visibleCount(), 40);
    }

    void wideViewIsFilled()
    {
        MarketplaceTableEnv env(5);
        TableHost host(env.controller.get(), { 2000, 400 });
        MarketplaceTable& table = host.table;
        // The view is wider than the 1566 px of columns, so the header stretches to the viewport
        // and nothing is left to scroll.
        QCOMPARE(table.horizontalHeader()->length(), table.viewport()->width());
        QCOMPARE(table.horizontalScrollBar()->maximum(), 0);
        // The actions stay where the columns put them; the rest of the row is empty.
        const int actions = host.model().columnOf(u"actions"_qs);
        const QRect box = MarketplaceTableDelegate::contentBox(
            host.cellRect(0, u"actions"_qs), actions, host.model());
        // The content ends at 1542: the total width less 12 px of side padding and the 12 px gap
        // of the last column. Equality here shows that the stretched section does not move the
        // buttons to the right.
        QCOMPARE(box.right() + 1, 1566 - 12 - 12);
    }

    void columnsFollowTheController()
    {
        MarketplaceTableEnv env(5);
        MarketplaceController& c = *env.controller;
        TableHost host(&c);
        c.setVisibleColumns({ u"price"_qs, u"host"_qs });
        // The five fixed columns plus host. Price is in the choice as well but is fixed, so it
        // does not count twice.
        QCOMPARE(host.model().columnCount(), 6);
        QStringList headers;
        for (int column = 0; column < host.model().columnCount(); ++column)
            headers.append(host.model().headerData(column, Qt::Horizontal).toString());
        QCOMPARE(headers,
            (QStringList {
                u"GPU"_qs, u"VRAM"_qs, u"GPUs"_qs, u"Host"_qs, u"Price"_qs, QString() }));
        // Column 3 is Host, directly after the three leading columns. Every row from tableRow has
        // owner 9.
        QCOMPARE(host.model().data(host.model().index(0, 3)).toString(), u"#9"_qs);

        // Selection mode leads with the check-box column.
        c._toggleSelectionMode();
        QCOMPARE(host.model().columnCount(), 7);
        // Side padding, check-box column, then gpu, vram, count, host, price and actions with one
        // gap each, 808 px in all. The check-box column has no gap, so there are 6 gaps for 7
        // columns.
        QCOMPARE(host.table.tableWidth(), 24 + 36 + 180 + 70 + 56 + 80 + 110 + 180 + 6 * 12);
        c._toggleSelectionMode();
        QCOMPARE(host.model().columnCount(), 6);
    }

    void actionClicksReachTheController_data()
    {
        // The enum travels as an int, a type that QTest columns take without registering a
        // metatype, and is cast back in the test.
        QTest::addColumn<int>("part");
        using Hit = MarketplaceTableDelegate::ActionHit;
        QTest::newRow("pin") << int(Hit::pin);
        QTest::newRow("note") << int(Hit::note);
        QTest::newRow("favourite") << int(Hit::favorite);
        QTest::newRow("blacklist") << int(Hit::blacklist);
        QTest::newRow("rent") << int(Hit::rent);
    }

    void actionClicksReachTheController()
    {
        QFETCH(int, part);
        using Hit = MarketplaceTableDelegate::ActionHit;
        const auto hit = Hit(part);
        MarketplaceTableEnv env(5);
        MarketplaceController& c = *env.controller;
        TableHost host(&c);
        const int row = 2;
        // Taken before the click, so that the checks keep to the same server even if the action
        // changes the order of rows.
        const qint64 id = c.visibleAt(row).id();
        host.click(host.actionPoint(row, hit));
        switch (hit) {
        case Hit::pin:
            // The controller's state and the request are awaited separately, and the count must be
            // exactly 1, so one click may not send the change twice.
            QTRY_VERIFY(c.isPinned(id));
            QTRY_COMPARE(env.fake.count("/webapi/marketplace/pin_server"), 1);
            break;
        case Hit::note:
            QTRY_COMPARE(env.notesEdited, QList<qint64> { id });
            break;
        case Hit::favorite:
            QTRY_VERIFY(c.isFavorite(id));
            QTRY_COMPARE(env.fake.count("/webapi/marketplace/favourite_server"), 1);
            break;
        case Hit::blacklist:
            QTRY_VERIFY(c.isBlacklisted(id));
            QTRY_COMPARE(env.fake.count("/webapi/marketplace/blacklist_server"), 1);
            break;
        case Hit::rent:
            QTRY_COMPARE(env.rentsStarted, QList<qint64> { id });
            break;
        case Hit::none:
            break;
        }
        // A marker or the button is not a tap on the row.
        QCoreApplication::processEvents();
        QVERIFY(env.detailsOpened.isEmpty());
        if (hit != Hit::rent)
            QVERIFY(env.rentsStarted.isEmpty());
    }

    void markersAreDrawnSet()
    {
        MarketplaceTableEnv env(5);
        MarketplaceController& c = *env.controller;
        TableHost host(&c);
        const QPoint heart = host.actionPoint(0, MarketplaceTableDelegate::ActionHit::favorite);
        // The outline leaves the heart's middle in the row's colour; a favourite fills it.
        QCOMPARE(host.pixel(heart), TavrinoColors::cardFill());
        host.click(heart);
        QTRY_VERIFY(c.isFavorite(c.visibleAt(0).id()));
        // Retried because the repaint may follow the state change later; each attempt grabs the
        // viewport again.
        QTRY_COMPARE(host.pixel(heart), TavrinoColors::accentRed());
    }

    void rentedServerHasNoRentButton()
    {
        MarketplaceTableEnv env(3, { tableRow(77, ",'rented':true") });
        MarketplaceController& c = *env.controller;
        c.toggleAvailableOnly();
        TableHost host(&c);
        const int rented = host.rowOf(77);
        // The rented server must be listed after the filter toggle. Checked before use, since -1
        // would make the click below go to no valid row.
        QVERIFY(rented >= 0);
        QCOMPARE(host.model()
                     .data(host.model().index(rented, host.model().columnOf(u"actions"_qs)))
                     .toString(),
            u"Rented"_qs);
        host.click(host.actionPoint(rented, MarketplaceTableDelegate::ActionHit::rent));
        // The label is no button: the tap is the row's and opens the detail page.
        QTRY_COMPARE(env.detailsOpened, QList<qint64> { 77 });
        QVERIFY(env.rentsStarted.isEmpty());
    }

    void rowTapsByMode()
    {
        MarketplaceTableEnv env(5);
        MarketplaceController& c = *env.controller;
        TableHost host(&c);
        const qint64 first = c.visibleAt(0).id();
        const qint64 second = c.visibleAt(1).id();

        host.clickCell(0, u"gpu"_qs);
        QTRY_COMPARE(env.detailsOpened, QList<qint64> { first });

        // Selection: the check-box column and the row both toggle the rent set.
        c._toggleSelectionMode();
        // The check-box column has no catalogue entry, so columnAt returns null for index 0 and
        // code that walks the columns must allow for that.
        QCOMPARE(host.model().columnAt(0), nullptr);
        host.click(host.table.visualRect(host.model().index(0, 0)).center());
        QVERIFY(c.isSelectedForRent(first));
        QVERIFY(host.model().isChosen(0));
        host.clickCell(1, u"price"_qs);
        // The rent set keeps the order of taps, and tapping a chosen row again removes just that
        // server.
        QCOMPARE(c.selectedForRent(), (QList<qint64> { first, second }));
        host.clickCell(0, u"vram"_qs);
        QCOMPARE(c.selectedForRent(), QList<qint64> { second });
        // The chosen row is tinted with the accent.
        const QColor tint = host.pixel(host.cellRect(1, u"count"_qs).topLeft() + QPoint(2, 2));
        QVERIFY(tint.red() > TavrinoColors::cardFill().red());

        // Comparison: a tap on the row puts the server in the comparison set and takes it out.
        c._toggleComparisonMode();
        QVERIFY(host.model().hasMarkColumn());
        host.clickCell(1, u"gpu"_qs);
        host.clickCell(0, u"cpu"_qs);
        // The order is again that of the taps, second before first, and not that of the rows.
        QCOMPARE(c.comparisonIds(), (QList<qint64> { second, first }));
        QVERIFY(host.model().isChosen(0));
        host.clickCell(1, u"gpu"_qs);
        QCOMPARE(c.comparisonIds(), QList<qint64> { first });
        // This row was the one selected for renting before the switch, so a false here also shows
        // that the marks follow the comparison set in this mode.
        QVERIFY(!host.model().isChosen(1));
        // Still only the tap made before any mode was on: in both modes a row tap must not open
        // the detail page.
        QCOMPARE(env.detailsOpened, QList<qint64> { first });
    }

    void rightClickGoesToTheHandler()
    {
        MarketplaceTableEnv env(5);
        MarketplaceController& c = *env.controller;
        TableHost host(&c);
        QList<qint64> menus;
        QPoint shownAt;
        host.table.setContextMenuHandler([&](const MarketplaceServer& server, QPoint global) {
            menus.append(server.id());
            shownAt = global;
        });
        const QPoint at = host.cellRect(3, u"ram"_qs).center();
        // The event carries the position twice: the viewport one picks the row, and the global one
        // has to reach the handler unchanged so a menu can open under the pointer. sendEvent
        // delivers synchronously, so the results can be compared without waiting.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, at, host.table.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(host.table.viewport(), &event);
        QCOMPARE(menus, QList<qint64> { c.visibleAt(3).id() });
        QCOMPARE(shownAt, host.table.viewport()->mapToGlobal(at));
        QVERIFY(env.detailsOpened.isEmpty());
    }
};

QTEST_MAIN(TestMarketplaceTable)
#include "test_marketplace_table.moc"
