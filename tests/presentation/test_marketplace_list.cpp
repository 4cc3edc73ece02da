/*
 * Checks the marketplace list from the controller's data to the pixels on screen: the texts made
 * for a server, the model's rows, clicks, paging, and the entrance animation of the cards. A test
 * usually builds a ListEnv, whose controller has loaded its first page from a fake service, and
 * then puts a shown MarketplaceListView on that controller. The animation tests pass the view a
 * clock that reads a local variable, so time stands still until the test moves it, while the real
 * event loop still delivers timers and paints. Such tests start their clock at 1000, let the first
 * paint fix when the cards enter, move the clock, and compare the logged paint regions or grabbed
 * images with what that moment should show. The environment and the clock variable have to outlive
 * the view that uses them, hence the order of declarations in the tests.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/service_registry.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/pages/marketplace/marketplace_list_model.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/compact_server_row_delegate.h"
#include "presentation/widgets/flag_images.h"
#include "presentation/widgets/server_card_delegate.h"
#include "support/fake_service.h"
#include "support/image_compare.h"
#include "support/json_text.h"
#include "support/marketplace_env.h"
#include "support/server_builder.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

// QTest keeps column values as meta types, so a type has to be declared here before addColumn and
// QFETCH can carry it.
Q_DECLARE_METATYPE(MarketplaceDensity)
Q_DECLARE_METATYPE(ServerMarker)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A server row with full specs priced in USD per day.
QByteArray serverRow(int id, double usdPerDay = 24)
{
    // The placeholders are filled one after another, which is sound because the values put in are
    // plain numbers and hold no percent sign. The second coin costs twice the dollar price: the
    // default of 24 gives 24 and 48.
    return js("{'id':%1,'owner':9,'mrl':720,'specs':{'gpu':'NVIDIA GeForce RTX 4090','gpuram':24,"
              "'cpu':'AMD EPYC 7543','cpus':32,'ram':128,'disk':'2TB NVMe','disk_speed':3500,"
              "'net':{'up':500,'down':950,'cc':'de'},'pcie_rev':4,'pcie_width':16},"
              "'cuda_version':'12.2','rating':{'avg':4.87,'cnt':15},'reliability':0.99,"
              "'price':{'on_demand':{'USD-Blockchain':%2,'MEXAL-Blockchain':%3}},"
              "'allowed_coins':['USD-Blockchain','MEXAL-Blockchain']}")
        .replace("%1", QByteArray::number(id))
        .replace("%2", QByteArray::number(usdPerDay))
        .replace("%3", QByteArray::number(usdPerDay * 2));
}

// Takes the place of the note dialog: it answers at once with a fixed text, so a click on the note
// marker ends in a saved note with nobody typing.
QCoro::Task<std::optional<QString>> enterNote(QString, qint64)
{
    co_return QStringLiteral("keep this one");
}

QByteArrayList serverRows(int count)
{
    QByteArrayList rows;
    // Ids run from 1 to count and the price is 10 + id, so 45 servers cost 11 to 55 dollars. The
    // price rises with the id, which is why sorting by falling price puts id 45 first.
    for (int id = 1; id <= count; ++id)
        rows.append(serverRow(id, 10 + id));
    return rows;
}

// A loaded controller over the fake service, serving `count` servers.
struct ListEnv : MarketplaceEnv {
    // Built by the base's makeController, so the base has to be complete before it and still be
    // there when it goes.
    std::unique_ptr<MarketplaceController> controller;

    // The default of 45 servers makes two full pages of 20 and a last one of 5, so paging tests
    // see 20, 40 and then 45 rows. A count up to 20 fits the first page and leaves nothing more to
    // load.
    explicit ListEnv(int count = 45)
        : MarketplaceEnv(serverRows(count))
        , controller(makeController())
    {
        MarketplaceController::Handoffs handoffs;
        handoffs.noteDialog = &enterNote;
        controller->setHandoffs(handoffs);
        // Run to its end here, so a test starts with the first page visible and a view built
        // afterwards has rows from its first layout.
        runTask(controller->_loadData());
    }
    // Drops the controller in the body of the destructor, while the whole environment it was made
    // from still exists.
    ~ListEnv() { controller.reset(); }
};

// A shown list view of a density at a size.
std::unique_ptr<MarketplaceListView> shownView(MarketplaceController& controller,
    MarketplaceDensity density, QSize size, std::function<qint64()> clock = {})
{
    // Density and size are set before show(), so the first layout and paint, which start the
    // entrance, already have their final shape. QVERIFY cannot be used in a function that returns
    // a value; a window not exposed in time gives null instead, and the callers verify the
    // pointer.
    auto view = std::make_unique<MarketplaceListView>(&controller, nullptr, std::move(clock));
    view->setDensity(density);
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Runs what the event loop has queued (the view's checks and layouts) without waiting on time.
void settleList()
{
    // Handling one event can queue another, such as a check that asks for a new layout, so a
    // single pass might stop halfway. A timer that is not yet due is not waited for; tests that
    // need one use QTRY_ macros.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Maps a marker to the controller's own query for it, so the click tests can run over all markers
// with the same code and read the state from the controller rather than from the painted row.
bool markerState(MarketplaceController& c, qint64 id, ServerMarker marker)
{
    switch (marker) {
    case ServerMarker::pin:
        return c.isPinned(id);
    case ServerMarker::note:
        return c.hasNote(id);
    case ServerMarker::favorite:
        return c.isFavorite(id);
    case ServerMarker::blacklist:
        return c.isBlacklisted(id);
    }
    return false;
}

// Keeps the order in which specChips gives the chips, so comparing the lists checks their order
// and number as well as their texts.
QStringList chipTexts(const MarketplaceServer& server)
{
    QStringList texts;
    for (const SpecChip& chip : ServerCardDelegate::specChips(server))
        texts.append(chip.text);
    return texts;
}

// The options a list view paints its rows with.
class OptionView : public MarketplaceListView {
public:
    using MarketplaceListView::MarketplaceListView;
    // initViewItemOption is protected in Qt's item views, so it takes a subclass to read the
    // option from a test.
    QStyleOptionViewItem rowOption() const
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return option;
    }
};

// The regions a widget is painted in, each with the test clock's time of the paint.
class PaintLog : public QObject {
public:
    // Keeps a pointer to the clock rather than its value, so a paint is stamped with the time at
    // the moment it happens. The clock variable has to outlive the log.
    PaintLog(QWidget* widget, const qint64* clock)
        : _clock(clock)
    {
        widget->installEventFilter(this);
    }
    QList<std::pair<qint64, QRegion>> paints;

protected:
    // Sees the paint event before the widget handles it and returns false to let the paint go on.
    // The region is the part the event asks for, which is how tests tell a frame of a few cards
    // from a repaint of the whole view.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints.append({ *_clock, static_cast<QPaintEvent*>(event)->region() });
        return false;
    }

private:
    const qint64* _clock;
};

QRegion rowsRegion(const MarketplaceListView& view, int first, int last)
{
    QRegion region;
    // Clipped to the viewport because a paint region never reaches beyond it; without the clip, a
    // card cut off at the edge would make the comparison fail. Both first and last are included.
    for (int row = first; row <= last; ++row)
        region += view.visualRect(view.listModel()->index(row)) & view.viewport()->rect();
    return region;
}

// A card as it stood at one moment. The id finds the same server again after a reload or a sort,
// when its row may differ, and the row gives the delay a new card should have.
struct CardInView {
    int row = 0;
    qint64 id = 0;
    qint64 start = -1; // when its entrance starts; -1 before its first paint
};

// The cards that meet the viewport, top to bottom.
QList<CardInView> cardsInView(const MarketplaceListView& view)
{
    QList<CardInView> cards;
    const MarketplaceListModel& model = *view.listModel();
    // Runs to serverCount rather than rowCount, which leaves out the spinner row: that row has no
    // server to read an id from.
    for (int row = 0; row < model.serverCount(); ++row) {
        if (!view.visualRect(model.index(row)).intersects(view.viewport()->rect()))
            continue;
        cards.append({ row, model.serverAt(row)->id(),
            view.cardDelegate()->entranceStart(row).value_or(-1) });
    }
    return cards;
}

// Wheel notches down over the middle of the list.
void wheelDown(MarketplaceListView& view, int notches)
{
    QWidget* viewport = view.viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // One notch is 120 units of angle delta, and a negative value scrolls down: 3 notches give
    // -360. sendEvent delivers the event before it returns, so the list has handled the wheel by
    // then.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

// Has a value for each of the specs that the chip, line and compact tests read, so that nothing is
// left out of the texts for lack of data. CUDA version, MRL, rating and reliability are not specs
// and are set on the builder.
const char* fullSpecs = "{'gpu':'RTX 4090','gpuram':24,'cpu':'EPYC 7543','cpus':32,'ram':128,"
                        "'disk':'2TB NVMe','disk_speed':3500,'net':{'up':500,'down':950,'cc':'de'},"
                        "'pcie_rev':4,'pcie_width':16}";

} // namespace

// QTest runs the private slots one by one. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row with locals of its own, so no
// controller or view is carried over between rows.
class TestMarketplaceList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A flag needs exactly two letters, in either case. A code of another length, or one with
    // characters that are not letters, gives the globe rather than a broken pair of symbols.
    void countryFlags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        QTest::newRow("lower case") << u"de"_qs << u"🇩🇪"_qs;
        QTest::newRow("upper case") << u"US"_qs << u"🇺🇸"_qs;
        QTest::newRow("no country") << u"??"_qs << u"🌍"_qs;
        QTest::newRow("one letter") << u"d"_qs << u"🌍"_qs;
        QTest::newRow("three letters") << u"deu"_qs << u"🌍"_qs;
        QTest::newRow("empty") << QString() << u"🌍"_qs;
        QTest::newRow("not letters") << u"1A"_qs << u"🌍"_qs;
    }
    void countryFlags()
    {
        QFETCH(QString, code);
        QFETCH(QString, flag);
        QCOMPARE(countryFlag(code), flag);
    }

    // Each row names the chips a server should have, in order. A chip whose value is missing or
    // zero is left out rather than shown empty.
    void cardChips_data()
    {
        QTest::addColumn<QByteArray>("specs");
        QTest::addColumn<std::optional<double>>("ratingAvg");
        QTest::addColumn<std::optional<qint64>>("ratingCount");
        QTest::addColumn<std::optional<double>>("reliability");
        QTest::addColumn<QString>("cuda");
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<QStringList>("chips");

        // Typed empty optionals, since a value streamed into a test row must have exactly its
        // column's type and std::nullopt has a type of its own.
        const auto none = std::optional<double>();
        const auto noCount = std::optional<qint64>();
        // Numbers as they become texts: an MRL of 720 hours is 30 days, a reliability of 0.951 is
        // 95%, and PCIe revision 4 with width 16 reads "PCIe 4.0 x16".
        QTest::newRow("everything")
            << QByteArray(fullSpecs) << std::optional(4.87) << std::optional<qint64>(15)
            << std::optional(0.951) << u"12.2"_qs << qint64(720)
            << QStringList { u"1x GPU"_qs, u"128GB RAM"_qs, u"2TB NVMe · 3500 MB/s"_qs,
                   u"950↓ 500↑ Mb/s"_qs, u"CUDA 12.2"_qs, u"PCIe 4.0 x16"_qs, u"MRL 30d"_qs,
                   u"4.87 (15)"_qs, u"95%"_qs };
        // RAM is rounded to whole gigabytes, 31.6 to 32. A download speed of 0 drops the whole
        // network chip, even though the upload speed is 800.
        QTest::newRow("bare: disk speed 0, no net, no PCIe, no CUDA, MRL 0, no ratings")
            << QByteArray("{'gpu':'RTX 3090','ram':31.6,'disk':'1TB SSD','disk_speed':0,"
                          "'net':{'up':800,'down':0}}")
            << none << noCount << none << QString() << qint64(0)
            << QStringList { u"1x GPU"_qs, u"32GB RAM"_qs, u"1TB SSD"_qs };
        // Width 0 shortens the PCIe chip to its version instead of removing it. A rating count of
        // 0 gives no rating chip.
        QTest::newRow("PCIe without width")
            << QByteArray("{'gpu':'A100','ram':64,'disk':'1TB','pcie_rev':3,'pcie_width':0}")
            << none << std::optional<qint64>(0) << std::optional(0.95) << QString() << qint64(0)
            << QStringList { u"1x GPU"_qs, u"64GB RAM"_qs, u"1TB"_qs, u"PCIe 3.0"_qs, u"95%"_qs };
        // With 15 ratings but no average the chip stays, with a dash in place of the average.
        QTest::newRow("count without average")
            << QByteArray("{'gpu':'A100','ram':64,'disk':'1TB'}") << none
            << std::optional<qint64>(15) << none << QString() << qint64(0)
            << QStringList { u"1x GPU"_qs, u"64GB RAM"_qs, u"1TB"_qs, u"- (15)"_qs };
        // The disk text brings its control characters as JSON escapes and the CUDA version as real
        // characters. In both they are dropped and the text around them is kept, so a
        // right-to-left override cannot turn a label around.
        QTest::newRow("texts without bidi or control characters")
            << QByteArray("{'gpu':'A100','ram':64,'disk':'1TB\\u202e NVMe\\u0007'}") << none
            << noCount << none << u"12\u202e.2\u0001"_qs << qint64(0)
            << QStringList { u"1x GPU"_qs, u"64GB RAM"_qs, u"1TB NVMe"_qs, u"CUDA 12.2"_qs };
    }
    void cardChips()
    {
        QFETCH(QByteArray, specs);
        QFETCH(std::optional<double>, ratingAvg);
        QFETCH(std::optional<qint64>, ratingCount);
        QFETCH(std::optional<double>, reliability);
        QFETCH(QString, cuda);
        QFETCH(qint64, mrl);
        QFETCH(QStringList, chips);
        ServerBuilder builder(7);
        builder.specs(specs.constData())
            .rating(ratingAvg, ratingCount)
            .reliability(reliability)
            .mrl(mrl);
        // An empty column leaves the builder's CUDA version untouched, and such a server is
        // expected to show no CUDA chip. The case of a version set to an empty string is in
        // chipColours.
        if (!cuda.isEmpty())
            builder.cuda(cuda);
        QCOMPARE(chipTexts(builder.build()), chips);
    }

    // Checks which chips have a colour of their own. An empty optional is a valid answer here and
    // means that the chip sets none.
    void chipColours()
    {
        const auto colourOf = [](const MarketplaceServer& server, const QString& text) {
            for (const SpecChip& chip : ServerCardDelegate::specChips(server)) {
                if (chip.text == text)
                    return chip.color;
            }
            // Returned when no chip has the text. Transparent differs from an empty optional, so a
            // missing chip fails the comparison instead of passing for one without a colour.
            return std::optional<QColor>(Qt::transparent);
        };
        // Both values read "95%", so the colour cannot be taken from the rounded text: exactly
        // 0.95 stays plain and 0.951 gets the success colour. The limit itself is not included.
        const MarketplaceServer at95 = ServerBuilder(1).specs(fullSpecs).reliability(0.95);
        const MarketplaceServer above95 = ServerBuilder(1).specs(fullSpecs).reliability(0.951);
        QCOMPARE(colourOf(at95, u"95%"_qs), std::optional<QColor>());
        QCOMPARE(colourOf(above95, u"95%"_qs), std::optional(TavrinoColors::success()));

        // The average has two decimals on a card, so 4.5 reads "4.50".
        const MarketplaceServer rated
            = ServerBuilder(1).specs(fullSpecs).rating(4.5, 3).rented().cuda(QString());
        QCOMPARE(colourOf(rated, u"4.50 (3)"_qs), std::optional(TavrinoColors::accent()));
        QCOMPARE(colourOf(rated, u"Rented"_qs), std::optional(TavrinoColors::warning()));
        // An empty CUDA version shows no chip.
        QVERIFY(!chipTexts(rated).join(u'|').contains(u"CUDA"));
    }

    void cardLines_data()
    {
        QTest::addColumn<QByteArray>("specs");
        QTest::addColumn<QString>("idLine");
        QTest::addColumn<QString>("cpuLine");
        QTest::newRow("full") << QByteArray(fullSpecs) << u"#7 · 🇩🇪 DE · 24GB VRAM"_qs
                              << u"EPYC 7543 · 32 cores"_qs;
        QTest::newRow("no country, no cores") << QByteArray("{'gpuram':80,'cpu':'Xeon'}")
                                              << u"#7 · 🌍 ?? · 80GB VRAM"_qs << u"Xeon"_qs;
        // The code is printed in capitals though it has no flag. A CPU called "Unknown CPU" counts
        // as none, so its 4 cores are not shown either.
        QTest::newRow("three-letter code, unknown CPU")
            << QByteArray("{'gpuram':8,'cpu':'Unknown CPU','cpus':4,'net':{'cc':'deu'}}")
            << u"#7 · 🌍 DEU · 8GB VRAM"_qs << QString();
        QTest::newRow("empty CPU") << QByteArray("{'gpuram':8,'cpu':'','net':{'cc':'fr'}}")
                                   << u"#7 · 🇫🇷 FR · 8GB VRAM"_qs << QString();
        QTest::newRow("no CPU at all")
            << QByteArray("{'gpuram':8}") << u"#7 · 🌍 ?? · 8GB VRAM"_qs << QString();
        // The printed code is cleaned to "FR", yet the flag is the globe: the flag is not looked
        // up from the cleaned code, and with the hidden character inside the code is three
        // characters long.
        QTest::newRow("texts without bidi or control characters")
            << QByteArray("{'gpuram':8,'cpu':'EPYC\\u202e 7543\\u0007','cpus':32,"
                          "'net':{'cc':'f\\u2066r'}}")
            << u"#7 · 🌍 FR · 8GB VRAM"_qs << u"EPYC 7543 · 32 cores"_qs;
    }
    void cardLines()
    {
        QFETCH(QByteArray, specs);
        QFETCH(QString, idLine);
        QFETCH(QString, cpuLine);
        const MarketplaceServer server = ServerBuilder(7).specs(specs.constData());
        QCOMPARE(ServerCardDelegate::idLine(server), idLine);
        // A CPU line that is absent and one that is empty compare as equal here; the table does
        // not tell them apart.
        QCOMPARE(ServerCardDelegate::cpuLine(server).value_or(QString()), cpuLine);
    }

    void compactTexts_data()
    {
        QTest::addColumn<QByteArray>("specs");
        QTest::addColumn<QString>("cuda");
        QTest::addColumn<std::optional<double>>("ratingAvg");
        QTest::addColumn<std::optional<qint64>>("ratingCount");
        QTest::addColumn<std::optional<double>>("reliability");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("reliabilityText");

        QTest::newRow("full") << QByteArray(fullSpecs) << u"12.2"_qs << std::optional(4.87)
                              << std::optional<qint64>(15) << std::optional(0.951)
                              << u"32c · 🇩🇪 DE · CUDA 12.2"_qs << u"4.9"_qs << u"95%"_qs;
        // Three ratings without an average show a dash, so the rating is not hidden.
        QTest::newRow("no country, no CUDA, count without average")
            << QByteArray("{'cpus':8}") << QString() << std::optional<double>()
            << std::optional<qint64>(3) << std::optional(0.5) << u"8c"_qs << u"-"_qs << u"50%"_qs;
        // The count decides whether a rating is shown: with a count of 0 the average of 4.0 is
        // ignored.
        QTest::newRow("no cores, no ratings, no reliability")
            << QByteArray("{'net':{'cc':'us'}}") << QString() << std::optional(4.0)
            << std::optional<qint64>(0) << std::optional<double>() << u"🇺🇸 US"_qs << QString()
            << QString();
        QTest::newRow("texts without bidi or control characters")
            << QByteArray("{'net':{'cc':'u\\u202es'}}") << u"12\u202e.2\u0007"_qs
            << std::optional<double>() << std::optional<qint64>() << std::optional<double>()
            << u"🌍 US · CUDA 12.2"_qs << QString() << QString();
    }
    void compactTexts()
    {
        QFETCH(QByteArray, specs);
        QFETCH(QString, cuda);
        QFETCH(std::optional<double>, ratingAvg);
        QFETCH(std::optional<qint64>, ratingCount);
        QFETCH(std::optional<double>, reliability);
        QFETCH(QString, details);
        QFETCH(QString, rating);
        QFETCH(QString, reliabilityText);
        ServerBuilder builder(7);
        builder.specs(specs.constData()).rating(ratingAvg, ratingCount).reliability(reliability);
        if (!cuda.isEmpty())
            builder.cuda(cuda);
        const MarketplaceServer server = builder;
        QCOMPARE(CompactServerRowDelegate::detailsText(server), details);
        QCOMPARE(CompactServerRowDelegate::ratingText(server).value_or(QString()), rating);
        QCOMPARE(
            CompactServerRowDelegate::reliabilityText(server).value_or(QString()), reliabilityText);
    }

    // The text a screen reader gets. The maker's prefix is dropped from the GPU name, the price is
    // rounded to cents, 12.375 to 12.38, and the country is spoken as the code that came with the
    // server.
    void spokenLabel()
    {
        const MarketplaceServer server = ServerBuilder(20417)
                                             .specs("{'gpu':'NVIDIA GeForce RTX 4090','gpuram':24,"
                                                    "'net':{'cc':'de'}}")
                                             .rented();
        QCOMPARE(MarketplaceListModel::spokenLabel(server, 12.375),
            u"RTX 4090, Server 20417, rented, 12.38 dollars per day, 24GB VRAM, de"_qs);
    }

    // Follows the model through the two pages after the first and then a filter change, counting
    // signals. Pages must arrive as inserted rows, since a reset makes a view forget its current
    // item and selection.
    void modelFollowsPagingAndPrices()
    {
        ListEnv env;
        MarketplaceController& c = *env.controller;
        MarketplaceListModel model(&c);
        // Attached after the model is built, so filling it with the first page is not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);

        // 20 servers and the spinner row.
        QCOMPARE(model.rowCount(), 21);
        QVERIFY(model.data(model.index(20), MarketplaceListModel::IsSpinnerRole).toBool());
        // The spinner is a row without a server; code that walks the rows has to allow for an
        // empty entry there.
        QVERIFY(!model.serverEntry(20));

        const QString hourly
            = model.data(model.index(3), MarketplaceListModel::PriceLabelRole).toString();
        QCOMPARE(hourly, c.prices().priceLabel(c.visibleAt(3)));
        c.setPriceUnit(PriceUnit::day);
        const QString daily
            = model.data(model.index(3), MarketplaceListModel::PriceLabelRole).toString();
        // Needed beside the comparisons with the controller: those alone would still pass if
        // changing the unit had no effect on either side.
        QVERIFY(daily != hourly);
        QCOMPARE(daily, c.prices().priceLabel(c.visibleAt(3)));
        QCOMPARE(model.data(model.index(3), Qt::AccessibleTextRole).toString(),
            MarketplaceListModel::spokenLabel(
                c.visibleAt(3), c.prices().usdPerDay(c.visibleAt(3))));

        // The first call adds 20 rows above the spinner, 21 to 41. The second adds 5 and takes the
        // spinner away, 41 + 5 - 1 = 45, which accounts for the two inserts and the one remove
        // counted below.
        c._loadMoreItems();
        QCOMPARE(model.rowCount(), 41);
        c._loadMoreItems();
        // The last five come in and the spinner row goes.
        QCOMPARE(model.rowCount(), 45);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserts.count(), 2);
        QCOMPARE(removes.count(), 1);
        for (int row = 0; row < 45; ++row)
            QCOMPARE(model.serverAt(row)->id(), c.visibleAt(row).id());

        // A filter changes which servers are listed, so here a reset is right, and the list goes
        // back to its first page of 20 with the spinner.
        c.toggleAvailableOnly();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 21);
    }

    // Row heights depend on the width, so they have to be worked out again when the view is
    // resized or changes its density.
    void cardHeightsFollowTheWidth()
    {
        ListEnv env(5);
        auto view = shownView(*env.controller, MarketplaceDensity::cards, QSize(1300, 700));
        QVERIFY(view);
        ServerCardDelegate* cards = view->cardDelegate();
        const MarketplaceServer& server = env.controller->visibleAt(0);
        // Nine chips fit one line on a wide card and wrap on a narrow one.
        QVERIFY(cards->rowHeight(server, 420) > cards->rowHeight(server, 1300));
        // The width is the viewport's and not the view's, because a scroll bar takes its share.
        // The comparison is retried because the new layout may come only with later events.
        QTRY_COMPARE(view->visualRect(view->listModel()->index(0)).height(),
            cards->rowHeight(server, view->viewport()->width()));

        view->resize(420, 700);
        QTRY_COMPARE(view->visualRect(view->listModel()->index(0)).height(),
            cards->rowHeight(server, view->viewport()->width()));

        // Compact rows have one fixed height whatever the width, the row and the gap below it
        // together.
        view->setDensity(MarketplaceDensity::compact);
        QTRY_COMPARE(view->visualRect(view->listModel()->index(0)).height(),
            CompactServerRowDelegate::rowHeight + CompactServerRowDelegate::rowGap);
    }

    // A disk named at length gets a chip as wide as the row, no wider, and the chips after it
    // wrap below it.
    void chipsStayInsideTheCard_data()
    {
        QTest::addColumn<int>("diskLength");
        QTest::addColumn<bool>("ownLine");
        QTest::newRow("short disk") << 8 << false;
        QTest::newRow("300 characters") << 300 << true;
        QTest::newRow("service cap") << 65536 << true;
    }
    void chipsStayInsideTheCard()
    {
        QFETCH(int, diskLength);
        QFETCH(bool, ownLine);
        ListEnv env(5);
        auto view = shownView(*env.controller, MarketplaceDensity::cards, QSize(420, 700));
        QVERIFY(view);
        // Gives the chips a known order: GPU, RAM, disk, PCIe. The checks below rely on it when
        // they take index 2 as the disk and index 3 as the chip after it.
        const QByteArray specs = "{'gpu':'A100','ram':64,'disk':'" + QByteArray(diskLength, 'N')
            + "','pcie_rev':4,'pcie_width':16}";
        const MarketplaceServer server = ServerBuilder(7).specs(specs.constData()).build();
        // The chips' line runs from x = 16 to x = 516. The view's own width plays no part in what
        // chipRects is asked here.
        const QRectF row(16, 100, 500, 0);
        const std::vector<QRectF> chips = view->cardDelegate()->chipRects(server, row);
        QVERIFY(chips.size() > 3);
        for (const QRectF& chip : chips) {
            QVERIFY(chip.left() >= row.left());
            QVERIFY2(chip.right() <= row.right(), qPrintable(QString::number(chip.right())));
        }
        const QRectF& disk = chips[2];
        // A chip has the line to itself when it starts at the left edge and is all 500 px wide. A
        // short disk name follows two other chips, so it does not start at the edge, and PCIe
        // stays beside it.
        QCOMPARE(disk.left() == row.left() && disk.width() == row.width(), ownLine);
        QCOMPARE(chips[3].top() > disk.top(), ownLine);
        // A width of 532 is the 500 px line with 16 px on either side. The low limit shows that a
        // long name is kept to a single line of its chip and does not make the card grow with its
        // length.
        QVERIFY(view->cardDelegate()->rowHeight(server, 532) < 200);
    }

    void markerClicksReachTheController_data()
    {
        QTest::addColumn<MarketplaceDensity>("density");
        QTest::addColumn<ServerMarker>("marker");
        // Two densities by four markers make eight rows, named for example "cards pin" and
        // "compact blacklist".
        for (const auto& [densityName, density] :
            { std::pair { "cards", MarketplaceDensity::cards },
                std::pair { "compact", MarketplaceDensity::compact } }) {
            for (const auto& [markerName, marker] :
                { std::pair { "pin", ServerMarker::pin }, std::pair { "note", ServerMarker::note },
                    std::pair { "favourite", ServerMarker::favorite },
                    std::pair { "blacklist", ServerMarker::blacklist } }) {
                QTest::addRow("%s %s", densityName, markerName) << density << marker;
            }
        }
    }
    // Clicks a marker at the place the view gives for it and waits for the controller to report
    // the change. Because the marker has to be off beforehand, the click alone can have set it.
    void markerClicksReachTheController()
    {
        QFETCH(MarketplaceDensity, density);
        QFETCH(ServerMarker, marker);
        ListEnv env;
        MarketplaceController& c = *env.controller;
        auto view = shownView(c, density, QSize(1000, 700));
        QVERIFY(view);
        const int row = 2;
        const qint64 id = c.visibleAt(row).id();
        const QRect target = view->markerRect(row, marker);
        // An empty rectangle would mean that the marker is hidden, and its centre would be a
        // meaningless place to click.
        QVERIFY(!target.isEmpty());
        QVERIFY(!markerState(c, id, marker));

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, target.center());
        // Retried because setting a marker may go through a task that ends after the click
        // returns, as with a note, whose text comes from a coroutine.
        QTRY_VERIFY(markerState(c, id, marker));
        // Only that marker changed; nothing was activated.
        for (const ServerMarker other : allServerMarkers) {
            if (other != marker)
                QVERIFY(!markerState(c, id, other));
        }
    }

    // Only compact rows in comparison mode keep their markers; the three other combinations hide
    // them, and a click in that place then falls to the entry.
    void modesHideMarkersAndTapsActivate_data()
    {
        QTest::addColumn<MarketplaceDensity>("density");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("markersShown");
        QTest::newRow("cards, selection") << MarketplaceDensity::cards << true << false;
        QTest::newRow("cards, comparison") << MarketplaceDensity::cards << false << false;
        QTest::newRow("compact, selection") << MarketplaceDensity::compact << true << false;
        QTest::newRow("compact, comparison") << MarketplaceDensity::compact << false << true;
    }
    void modesHideMarkersAndTapsActivate()
    {
        QFETCH(MarketplaceDensity, density);
        QFETCH(bool, selection);
        QFETCH(bool, markersShown);
        ListEnv env;
        MarketplaceController& c = *env.controller;
        auto view = shownView(c, density, QSize(1000, 700));
        QVERIFY(view);
        // Measured before the mode is turned on, because in the mode the marker may be hidden and
        // its rectangle empty. The click below goes to where the marker used to be.
        const QRect favoriteInPlainMode = view->markerRect(1, ServerMarker::favorite);
        if (selection)
            c._toggleSelectionMode();
        else
            c._toggleComparisonMode();
        const qint64 id = c.visibleAt(1).id();
        QCOMPARE(!view->markerRect(1, ServerMarker::favorite).isEmpty(), markersShown);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, favoriteInPlainMode.center());
        if (markersShown) {
            QTRY_VERIFY(c.isFavorite(id));
            QVERIFY(!c.isInComparison(id));
        } else {
            // The press lands on the entry, which the mode's tap chooses.
            QVERIFY(selection ? c.isSelectedForRent(id) : c.isInComparison(id));
            QVERIFY(!c.isFavorite(id));
        }

        // A tap elsewhere on the entry always runs the mode's tap.
        const qint64 other = c.visibleAt(4).id();
        const QRect entry = view->visualRect(view->listModel()->index(4));
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {}, QPoint(entry.left() + 60, entry.top() + 20));
        QVERIFY(selection ? c.isSelectedForRent(other) : c.isInComparison(other));
    }

    // The context menu works the same in plain and in comparison mode, and opening it must not
    // count as a tap on the entry.
    void rightClickOpensTheMenuInEveryMode()
    {
        ListEnv env;
        MarketplaceController& c = *env.controller;
        auto view = shownView(c, MarketplaceDensity::cards, QSize(1000, 700));
        QVERIFY(view);
        QList<qint64> menuFor;
        view->setContextMenuHandler([&menuFor](const MarketplaceServer& server, const QPoint&) {
            menuFor.append(server.id());
        });
        const QRect entry = view->visualRect(view->listModel()->index(1));
        const QPoint at(entry.left() + 80, entry.top() + 20);
        const auto rightClick = [&] {
            // Sent by hand, since a right click made with QTest brings no context menu event with
            // it; on a real screen Qt makes one from the window system's input.
            QContextMenuEvent event(
                QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &event);
        };
        rightClick();
        c._toggleComparisonMode();
        rightClick();
        QCOMPARE(menuFor, (QList<qint64> { c.visibleAt(1).id(), c.visibleAt(1).id() }));
        // A right click chooses nothing.
        QVERIFY(!c.isInComparison(c.visibleAt(1).id()));
    }

    // Scrolling loads the next page once less than 200 px are left below the view. The test stops
    // just short of that limit and then just past it.
    void loadMoreWhenScrolledNearTheEnd()
    {
        ListEnv env;
        MarketplaceController& c = *env.controller;
        // 20 compact rows and the spinner are 1008 px: 408 px of scrolling in a 600 px view.
        auto view = shownView(c, MarketplaceDensity::compact, QSize(900, 600));
        QVERIFY(view);
        settleList();
        QCOMPARE(c.visibleCount(), 20);
        QScrollBar* bar = view->verticalScrollBar();
        // Checks the numbers the next steps are built on: 21 rows of 48 px are 1008 px, less the
        // viewport's height.
        QCOMPARE(bar->maximum(), 21 * 48 - view->viewport()->height());

        // With 408 px to scroll this is position 198 and leaves 210 px, just too many.
        bar->setValue(bar->maximum() - 210);
        settleList();
        QCOMPARE(c.visibleCount(), 20);
        // Position 218 leaves 190 px, so one page is loaded. The list then has 41 rows or 1968 px,
        // the end is more than 1100 px away, and loading stops at 40.
        bar->setValue(bar->maximum() - 190);
        QTRY_COMPARE(c.visibleCount(), 40);

        bar->setValue(bar->maximum());
        QTRY_COMPARE(c.visibleCount(), 45);
        QTRY_COMPARE(view->listModel()->rowCount(), 45);
        QVERIFY(!c.hasMore());
    }

    void shortListLoadsWithoutScrolling_data()
    {
        QTest::addColumn<MarketplaceDensity>("density");
        QTest::newRow("cards") << MarketplaceDensity::cards;
        QTest::newRow("compact") << MarketplaceDensity::compact;
    }
    // A list shorter than its view cannot be scrolled, so paging must also be triggered by layout,
    // and again after each page until the view is filled or nothing is left.
    void shortListLoadsWithoutScrolling()
    {
        QFETCH(MarketplaceDensity, density);
        ListEnv env;
        MarketplaceController& c = *env.controller;
        MarketplaceListView view(&c);
        view.setDensity(density);
        // Room for 40 rows and the spinner (the test servers all look the same): no scroll
        // event ever comes, and each page appended still leaves the end in view.
        const int rowHeight = density == MarketplaceDensity::compact
            ? CompactServerRowDelegate::rowHeight + CompactServerRowDelegate::rowGap
            : view.cardDelegate()->rowHeight(c.visibleAt(0), 1200);
        view.resize(1200, 40 * rowHeight + ServerEntryDelegate::spinnerRowHeight + 100);
        view.show();
        QTRY_COMPARE(c.visibleCount(), 45);
        QVERIFY(!c.hasMore());
        QCOMPARE(view.verticalScrollBar()->value(), 0);
    }

    // Resizing alone must bring on a page. At 900 px, 1008 - 900 = 108 px are left; after one page
    // it is 1968 - 900 = 1068 px, so the list stops at 40.
    void growingTheViewLoadsMore()
    {
        ListEnv env;
        MarketplaceController& c = *env.controller;
        auto view = shownView(c, MarketplaceDensity::compact, QSize(900, 600));
        QVERIFY(view);
        settleList();
        QCOMPARE(c.visibleCount(), 20);
        // 20 rows and the spinner are 1008 px: the end comes within 200 px at 900 px.
        view->resize(900, 900);
        QTRY_COMPARE(c.visibleCount(), 40);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    // A frame of the entrance repaints the cards that are moving, not those still waiting for
    // their delay.
    void entranceFramesRepaintOnlyMovingCards_data()
    {
        // Cards start 50 ms apart. At 120 ms cards 0, 1 and 2 have started, at 0, 50 and 100, and
        // card 3 waits for 150; at 260 ms card 5 has started, at 250, and card 6 waits for 300.
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("lastMoving");
        QTest::newRow("first card") << 10 << 0;
        QTest::newRow("three cards") << 120 << 2;
        QTest::newRow("six cards") << 260 << 5;
    }
    void entranceFramesRepaintOnlyMovingCards()
    {
        QFETCH(int, elapsed);
        QFETCH(int, lastMoving);
        ListEnv env;
        // The view reads this variable through the lambda, so an entrance moves on only when the
        // test changes it, however long the real waiting takes.
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        settleList();
        const QModelIndex lastShown = view->indexAt(QPoint(100, view->viewport()->height() - 2));
        // The delay stops growing at 300 ms: the last card shown is beyond row 6 and still starts
        // at 1300, not at 1000 + 50 times its row.
        QVERIFY(lastShown.row() > 6);
        QCOMPARE(view->cardDelegate()->entranceStart(lastShown.row()), std::optional<qint64>(1300));

        // Installed after the first paints have settled, so the log holds just what is painted
        // from here on.
        PaintLog log(view->viewport(), &now);
        now = 1000 + elapsed;
        const QRegion moving = rowsRegion(*view, 0, lastMoving);
        // The region must match exactly: a waiting card in it would be needless painting, and a
        // moving card left out would stand still.
        QTRY_VERIFY(!log.paints.isEmpty() && log.paints.last().second == moving);
    }

    // A frame of the entrance paints its moving cards as the list paints them: the same pixels
    // in the window's backing store as a paint of the whole view at that moment.
    void entranceFrameLooksAsTheListsPaint_data()
    {
        // The frames after a scroll matter because cards are then cut off at the top edge and lie
        // at other places in the window's image.
        QTest::addColumn<int>("scrolled");
        QTest::addColumn<int>("elapsed");
        QTest::newRow("first cards fading") << 0 << 120;
        QTest::newRow("scrolled, the last frame") << 70 << 400;
        QTest::newRow("scrolled, cards fading") << 70 << 260;
    }
    void entranceFrameLooksAsTheListsPaint()
    {
        QFETCH(int, scrolled);
        QFETCH(int, elapsed);
        ListEnv env;
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        settleList();
        view->verticalScrollBar()->setValue(scrolled);
        settleList();

        PaintLog log(view->viewport(), &now);
        // A frame's paint, not one that a pending update of the whole view joined.
        QRegion frame;
        // Notes the region of the latest frame, to be compared with the region that was really
        // painted. A paint that also took in a pending update would cover more and is passed over
        // by the wait below.
        QObject::connect(view->cardDelegate(), &ServerCardDelegate::entranceFrame, view.get(),
            [&frame](const QRegion& region) { frame = region; });
        now = 1000 + elapsed;
        QTRY_VERIFY(!log.paints.isEmpty() && log.paints.last().first == now
            && log.paints.last().second == frame);
        // The window's pixels can be read directly when its backing store paints into a QImage.
        // Where it does not, the cast gives null and the test fails here.
        auto* store = dynamic_cast<QImage*>(view->backingStore()->paintDevice());
        QVERIFY(store);
        const QRect area = frame.boundingRect();
        // The area is in viewport coordinates and the image covers the whole window, so it is
        // moved by the viewport's place in the window. Reading the store shows what the frame left
        // there, without causing another paint.
        const QImage painted
            = store->copy(area.translated(view->viewport()->mapTo(view.get(), QPoint())));
        // Grabbing makes the list paint the same area by its ordinary route. The clock has not
        // moved, so both show the same moment, and using one pixel format makes the values
        // comparable.
        const QImage listed
            = view->viewport()->grab(area).toImage().convertToFormat(painted.format());
        // Up to two colour levels of difference pass, since blending a fading card by two routes
        // may round differently.
        if (const auto apart = firstPixelApart(painted, listed, 2))
            QFAIL(qPrintable(*apart));
    }

    // The entrance ends with the last frame that changes a pixel: the frame just before it
    // still shows the card a level short of settled, the one at its end shows it settled, and
    // the timer stops there rather than at the curve's end.
    void entranceEndsWithItsLastVisibleChange()
    {
        // The fade reaches its last visible level before the full duration is over, so this time
        // has to lie in the second half of the entrance and before its end.
        const int settled = ServerCardDelegate::entranceSettledMs();
        QVERIFY(settled > ServerCardDelegate::entranceMs / 2);
        QVERIFY(settled < ServerCardDelegate::entranceMs);
        // One server, so the timer depends on card 0 alone; with more cards the later ones would
        // keep it running.
        ListEnv env(1);
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        settleList();
        ServerCardDelegate* cards = view->cardDelegate();
        QCOMPARE(cards->entranceStart(0), std::optional<qint64>(1000));
        auto* store = dynamic_cast<QImage*>(view->backingStore()->paintDevice());
        QVERIFY(store);
        const QRect card = view->visualRect(view->listModel()->index(0));
        // Takes a copy of the pixels, because the store is painted over by the next frame while
        // the earlier image is still needed.
        const auto framed = [&] {
            return store->copy(card.translated(view->viewport()->mapTo(view.get(), QPoint())));
        };

        PaintLog log(view->viewport(), &now);
        now = 1000 + settled - 1;
        QTRY_VERIFY(!log.paints.isEmpty() && log.paints.last().first == now);
        QVERIFY(cards->isEntranceTimerActive());
        const QImage fading = framed();
        // One millisecond later the card is settled. The timer has to stop at this time, after a
        // last paint that bears it.
        now = 1000 + settled;
        QTRY_VERIFY(!cards->isEntranceTimerActive());
        QCOMPARE(log.paints.last().first, now);
        const QImage last = framed();

        // Far past the entrance, so this grab gives the settled card the two frames are measured
        // against.
        now = 5000;
        const QImage still = view->viewport()->grab(card).toImage().convertToFormat(last.format());
        // The frame before the end is one level of the fade away from the settled card.
        QVERIFY(firstPixelApart(fading, still, 0));
        if (const auto apart = firstPixelApart(fading, still, 1))
            QFAIL(qPrintable(*apart));
        if (const auto apart = firstPixelApart(last, still, 0))
            QFAIL(qPrintable(*apart));
    }

    // A frame writes its pixels where the viewport's paint lands, and only into the window's
    // own image: a grab or a graphics effect paints elsewhere, and the list paints those itself.
    void viewportTellsWherePaintLands_data()
    {
        QTest::addColumn<QString>("paint");
        QTest::addColumn<bool>("intoWindow");
        QTest::newRow("repaint") << QStringLiteral("repaint") << true;
        QTest::newRow("grab") << QStringLiteral("grab") << false;
        QTest::newRow("under an effect") << QStringLiteral("effect") << false;
    }
    void viewportTellsWherePaintLands()
    {
        QFETCH(QString, paint);
        QFETCH(bool, intoWindow);
        ListEnv env;
        // Away from the window's corner, so that where the paint lands is not the origin.
        QWidget window;
        window.resize(1040, 960);
        // Owned by the window, which is declared after the environment and so is destroyed, with
        // the view, before the controller.
        auto* view = new MarketplaceListView(&*env.controller, &window);
        view->setDensity(MarketplaceDensity::cards);
        view->setGeometry(30, 50, 1000, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settleList();
        auto* viewport = dynamic_cast<MarketplaceViewport*>(view->viewport());
        QVERIFY(viewport);
        if (paint == u"effect")
            view->setGraphicsEffect(new QGraphicsOpacityEffect);

        // Asks the viewport for its paint target while a paint event is being delivered, since the
        // answer belongs to that paint. The outer optional tells "no paint came" from "painted,
        // but not into the window", where the image pointer is null.
        struct Watch : QObject {
            MarketplaceViewport* viewport;
            std::optional<std::pair<QImage*, QPoint>> seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) {
                    QPoint at;
                    QImage* target = viewport->paintTarget(&at);
                    seen.emplace(target, at);
                }
                return false;
            }
        } watch;
        watch.viewport = viewport;
        viewport->installEventFilter(&watch);
        if (paint == u"grab")
            viewport->grab(QRect(0, 0, 40, 40));
        else
            viewport->repaint(QRect(0, 0, 40, 40));
        QVERIFY(watch.seen);
        if (!intoWindow) {
            QCOMPARE(watch.seen->first, nullptr);
            return;
        }
        // The target must be the very image behind the window, and the offset the viewport's place
        // in it. The last check makes sure that this place is not the origin, where a missing
        // offset would go unnoticed.
        QCOMPARE(watch.seen->first, dynamic_cast<QImage*>(window.backingStore()->paintDevice()));
        QCOMPARE(watch.seen->second, viewport->mapTo(&window, QPoint()));
        QCOMPARE_NE(watch.seen->second, QPoint());
    }

    // Frames keep to the cards as the list scrolls under them: each repaints where its cards
    // are now, not where they were first painted.
    void entranceFramesFollowAScroll_data()
    {
        QTest::addColumn<int>("scrolled");
        QTest::newRow("down") << 70;
        QTest::newRow("down and back up") << 0;
    }
    void entranceFramesFollowAScroll()
    {
        QFETCH(int, scrolled);
        ListEnv env;
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        settleList();
        // Cards 0 and 1 are on their way when the list is scrolled, so places remembered from the
        // first paint would now be wrong.
        now = 1060;
        view->verticalScrollBar()->setValue(70);
        settleList();
        // For the "down" row this sets 70 again and changes nothing; the other row goes back to
        // the top.
        view->verticalScrollBar()->setValue(scrolled);
        settleList();

        PaintLog log(view->viewport(), &now);
        now = 1160; // the first four cards move
        // At 1160 the cards that started at 1000, 1050, 1100 and 1150 move and the fifth waits for
        // 1200. The region is worked out after the scroll, so it holds the cards' present places,
        // cut at the viewport's edge.
        const QRegion moving = rowsRegion(*view, 0, 3);
        QTRY_VERIFY(!log.paints.isEmpty() && log.paints.last().second == moving);
    }

    // A refresh shows each card as its server now is: a card that changed is drawn anew, one
    // that did not looks as it did.
    void refreshedCardShowsItsServerAsItIsNow_data()
    {
        // Empty texts stand for a refresh that changes nothing. The other rows each change one
        // text that the card shows.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("unchanged") << QByteArray() << QByteArray();
        QTest::newRow("another GPU") << QByteArray("RTX 4090") << QByteArray("RTX 5090");
        QTest::newRow("another disk") << QByteArray("2TB NVMe") << QByteArray("4TB NVMe");
        QTest::newRow("another CPU") << QByteArray("EPYC 7543") << QByteArray("EPYC 9654");
    }
    void refreshedCardShowsItsServerAsItIsNow()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        ListEnv env(6);
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        // Gives the first card as it looks at rest. The clock jumps 2000 ms past any entrance the
        // first grab may have begun, so a fade cannot be taken for a change of the server.
        const auto settledCard = [&] {
            view->viewport()->grab(); // starts the entrance
            now += 2000;
            settleList();
            return view->viewport()->grab(view->visualRect(view->listModel()->index(0))).toImage();
        };
        const QImage before = settledCard();

        QByteArrayList rows = serverRows(6);
        if (!from.isEmpty())
            rows[0].replace(from, to);
        // Changes what the service answers from now on; the list does not see it until the load
        // that follows.
        env.serveServers(rows);
        runTask(env.controller->_loadData());
        settleList();
        const QImage after = settledCard();
        // Works in both directions: a card kept from before the refresh fails the changed rows,
        // and a card that looks different for no reason fails the unchanged one.
        QCOMPARE(after == before, from.isEmpty());
    }

    void cardScrolledIntoViewWaitsWithoutRepainting()
    {
        ListEnv env;
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        ServerCardDelegate* cards = view->cardDelegate();
        // Lets the cards of the first view settle, so that from here on just the card scrolled in
        // can keep the timer running.
        now = 3000;
        QTRY_VERIFY(!cards->isEntranceTimerActive());

        PaintLog log(view->viewport(), &now);
        const int firstHidden
            = view->indexAt(QPoint(100, view->viewport()->height() - 2)).row() + 1;
        // Scrolled until 20 px of the next card show.
        const int below = view->visualRect(view->listModel()->index(firstHidden)).top()
            - view->viewport()->height();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + below + 20);
        // The row lies beyond the growing delays, so it waits the longest one: 3000 + 300 = 3300.
        QTRY_COMPARE(cards->entranceStart(firstHidden), std::optional<qint64>(3300));
        QVERIFY(cards->isEntranceTimerActive());
        // Frames tick through the delay; nothing of the waiting card is shown yet, nor at its
        // start, where it shows nothing still.
        now = 3100;
        QTest::qWait(100);
        now = 3300;
        QTest::qWait(100);
        now = 3310;
        const QRegion entering = rowsRegion(*view, firstHidden, firstHidden);
        QTRY_VERIFY(!log.paints.isEmpty() && log.paints.last().second == entering);
        for (const auto& [at, region] : std::as_const(log.paints)) {
            if (at == 3100 || at == 3300)
                QFAIL("the waiting card was repainted");
        }
        // Its last frame settles it, and no other repaint follows.
        now = 3800;
        QTRY_VERIFY(!cards->isEntranceTimerActive());
        settleList();
        QCOMPARE(log.paints.last().second, entering);
    }

    // Cards are drawn from pictures while they enter and once they have been painted unchanged;
    // a change to the card shows on its next paint all the same.
    void markerSetOnACardShowsAtOnce_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::newRow("entering") << 200;
        QTest::newRow("settled") << 3000;
    }
    // A card's stored picture has to be given up when one of its markers changes, both while it
    // enters and after it has settled.
    void markerSetOnACardShowsAtOnce()
    {
        QFETCH(int, elapsed);
        ListEnv env;
        MarketplaceController& c = *env.controller;
        qint64 now = 1000;
        auto view
            = shownView(c, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        now = 1000 + elapsed;
        const QPoint marker = view->markerRect(0, ServerMarker::favorite).center();
        // Painting once before the grab that is kept gives the card a chance to be drawn from its
        // picture, the case in which an old marker could stay on screen.
        view->viewport()->grab();
        const QColor before = view->viewport()->grab().toImage().pixelColor(marker);
        runTask(c._toggleFavorite(c.visibleAt(0).id()));
        QVERIFY(c.isFavorite(c.visibleAt(0).id()));
        const QColor after = view->viewport()->grab().toImage().pixelColor(marker);
        QVERIFY2(after != before, qPrintable(after.name()));
    }

    // A card drawn from its picture looks as the card painted straight into the list, in each
    // state its frame shows.
    void cardPictureLooksAsTheCardPainted_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("compared") << QByteArray("compared");
        QTest::newRow("chosen for rent") << QByteArray("chosen");
        QTest::newRow("rented") << QByteArray("rented");
    }
    void cardPictureLooksAsTheCardPainted()
    {
        QFETCH(QByteArray, state);
        ListEnv env(6);
        MarketplaceController& c = *env.controller;
        // The filter is switched so that rented servers are listed, and the load that follows
        // brings them in. This happens before the view exists, so its first paint already shows
        // them.
        if (state == "rented") {
            QByteArrayList rows = serverRows(6);
            for (QByteArray& row : rows)
                row.replace("\"owner\":9", "\"owner\":9,\"rented\":true");
            env.serveServers(rows);
            c.toggleAvailableOnly();
            runTask(c._loadData());
        }
        qint64 now = 1000;
        auto view
            = shownView(c, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        if (state == "compared") {
            c._toggleComparisonMode();
            c._toggleComparisonSelection(c.visibleAt(0).id());
        } else if (state == "chosen") {
            c._toggleSelectionMode();
            c._toggleRentSelection(c.visibleAt(0).id());
        }
        // Makes sure that the card really is in the state under test; otherwise two pictures of a
        // plain card would agree and the row would prove nothing.
        QCOMPARE(c.visibleAt(0).rented(), state == "rented");
        view->viewport()->grab(); // starts the entrance
        now += 2000;
        // A settled card is painted on its first paint and drawn from its picture on the next.
        const QRect card = view->visualRect(view->listModel()->index(0));
        const QImage painted = view->viewport()->grab(card).toImage();
        const QImage pictured = view->viewport()->grab(card).toImage();
        // No difference is allowed, as a settled card has no fade left to round.
        if (const auto apart = firstPixelApart(pictured, painted, 0))
            QFAIL(qPrintable(*apart));
    }

    // Cards paint their own background: mid-entrance, settled, and below a list shorter than
    // the view, they look as they would over a list that fills its background first.
    void cardsOwnBackgroundLooksAsTheListsFill_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("elapsed");
        // At 150 ms three cards are fading and the fourth is just at its start; at 30 ms the first
        // one fades while the others wait. With two servers, most of the view lies below the last
        // card.
        QTest::newRow("first cards entering") << 45 << 150;
        QTest::newRow("waiting and entering") << 45 << 30;
        QTest::newRow("settled") << 45 << 2000;
        QTest::newRow("shorter than the view") << 2 << 200;
    }
    void cardsOwnBackgroundLooksAsTheListsFill()
    {
        QFETCH(int, count);
        QFETCH(int, elapsed);
        ListEnv env(count);
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        view->viewport()->grab(); // starts the entrance
        now += elapsed;
        // With this attribute Qt does not fill the background before a paint, so the cards must
        // cover each pixel themselves. It has to be on for the first grab, or the two grabs would
        // take the same route.
        QVERIFY(view->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage own = view->viewport()->grab().toImage();
        // Now Qt fills the background first. A spot the cards leave unpainted shows as a
        // difference between the two images.
        view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage filled = view->viewport()->grab().toImage();
        if (const auto apart = firstPixelApart(own, filled, 2))
            QFAIL(qPrintable(*apart));
    }

    // Scrolling down, a card coming in takes the image of one far out of view rather than
    // fresh memory: the images held stay near what the view shows, however far it goes.
    void cardImagesStayNearWhatTheViewShows()
    {
        ListEnv env(45);
        MarketplaceController& c = *env.controller;
        qint64 now = 1000;
        auto view
            = shownView(c, MarketplaceDensity::cards, QSize(1000, 400), [&now] { return now; });
        QVERIFY(view);
        ServerCardDelegate* cards = view->cardDelegate();
        QScrollBar* bar = view->verticalScrollBar();
        int mostInView = 0;
        qsizetype mostHeld = 0;
        int passed = 0;
        // The maximum is read again at each step because pages arriving on the way make the list
        // longer. The cap of 400 steps ends the loop if the bottom is not reached.
        for (int step = 0; step < 400 && bar->value() < bar->maximum(); ++step) {
            bar->setValue(bar->value() + 120);
            // Cards enter, settle, and are drawn from their pictures from the next paint on.
            view->viewport()->grab();
            now += 1000;
            view->viewport()->grab();
            view->viewport()->grab();
            settleList();
            int inView = 0;
            for (int row = 0; row < view->listModel()->rowCount(); ++row) {
                const QRect rect = view->visualRect(view->listModel()->index(row));
                if (rect.intersects(view->viewport()->rect()))
                    ++inView;
                else if (rect.bottom() < 0)
                    passed = std::max(passed, row + 1);
            }
            mostInView = std::max(mostInView, inView);
            mostHeld = std::max(mostHeld, cards->imagesHeld());
        }
        // Ensures that the limit below means something: keeping an image for each card passed
        // would come to more than three times the cards in view, and twice is the most allowed.
        QVERIFY2(passed > 3 * mostInView, qPrintable(QString::number(passed)));
        QVERIFY2(mostHeld <= 2 * mostInView,
            qPrintable(
                QStringLiteral("%1 images for %2 cards in view").arg(mostHeld).arg(mostInView)));
    }

    // A list's flags are drawn aside when it comes, those of its later pages too; each looks as
    // the flag drawn on the spot, and one held or on the way is not drawn again.
    void flagsAreDrawnAsideAsOnTheSpot()
    {
        QFont font = QApplication::font();
        // A size and a scale picked for this test, so that the flag is not already held; the check
        // two lines down confirms it. The store of flags is shared by the whole process, so the
        // counts are compared with the one taken here and not with zero.
        font.setPixelSize(17);
        const QString iceland = countryFlag(QStringLiteral("is"));
        QVERIFY(!flag_images::isHeld(iceland, font, 2.0));
        const qsizetype before = flag_images::heldOrPending();
        flag_images::prepare({ iceland, iceland }, font, 2.0);
        // The count covers flags still being drawn, so it rises at once and by one, although the
        // same flag was asked for twice. The second request finds it held or on its way and adds
        // nothing.
        QCOMPARE(flag_images::heldOrPending(), before + 1);
        flag_images::prepare({ iceland }, font, 2.0);
        QCOMPARE(flag_images::heldOrPending(), before + 1);
        QTRY_VERIFY(flag_images::isHeld(iceland, font, 2.0));
        const flag_images::Flag& aside = flag_images::flag(iceland, font, 2.0);
        const flag_images::Flag spot = flag_images::draw(iceland, font, 2.0);
        QCOMPARE(aside.advance, spot.advance);
        QCOMPARE(aside.margin, spot.margin);
        QCOMPARE(aside.image.devicePixelRatio(), 2.0);
        if (const auto apart = firstPixelApart(aside.image, spot.image, 0))
            QFAIL(qPrintable(*apart));

        // The last server of a list longer than a page is somewhere else.
        QByteArrayList rows = serverRows(45);
        // Server 45 is on the third page, so its country is not among the 20 visible servers,
        // which the loop below confirms.
        rows.last().replace("\"cc\":\"de\"", "\"cc\":\"nz\"");
        MarketplaceEnv env(rows);
        const auto c = env.makeController();
        runTask(c->_loadData());
        for (qsizetype i = 0; i < c->visibleCount(); ++i)
            QVERIFY(c->visibleAt(i).country() != u"nz");
        const QFont small = ThemeTextStyle::textSmall().withSize(11).font();
        const QString newZealand = countryFlag(QStringLiteral("nz"));
        // Building the view is enough to have the flags drawn; it is not shown. The flag must be
        // held for the same font and pixel ratio that are asked for here, since both are part of
        // finding it.
        const MarketplaceListView view(c.get());
        QTRY_VERIFY(flag_images::isHeld(newZealand, small, view.viewport()->devicePixelRatioF()));
    }

    void entranceStaggersOnceAndStopsItsTimer()
    {
        ListEnv env;
        MarketplaceController& c = *env.controller;
        qint64 now = 1000;
        auto view
            = shownView(c, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        const QRect first = view->visualRect(view->listModel()->index(0));
        // A point 6 px inside the card's left edge, halfway down, where its plain fill shows once
        // it has entered.
        const QPoint inCard(first.left() + 6, first.center().y());

        QImage frame = view->viewport()->grab().toImage();
        ServerCardDelegate* cards = view->cardDelegate();
        QCOMPARE(cards->entranceStart(0), std::optional<qint64>(1000));
        QCOMPARE(cards->entranceStart(1), std::optional<qint64>(1050));
        QCOMPARE(cards->entranceStart(6), std::optional<qint64>(1300));
        QVERIFY(cards->isEntranceTimerActive());
        // The first card starts from nothing.
        QCOMPARE(frame.pixelColor(inCard), TavrinoColors::pageBackground());

        // A hidden list must not keep a timer running. The clock has not moved, so the entrance is
        // still unfinished and showing the view has to start the timer again.
        view->hide();
        QVERIFY(!cards->isEntranceTimerActive());
        view->show();
        QVERIFY(cards->isEntranceTimerActive());

        now = 1400;
        frame = view->viewport()->grab().toImage();
        QCOMPARE(frame.pixelColor(inCard), TavrinoColors::cardFill());
        now = 2000;
        QTRY_VERIFY(!cards->isEntranceTimerActive());

        // Rows painted later start then, after the longest delay; earlier rows never again.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->viewport()->grab();
        // Taken 60 px above the lower edge, so that a 48 px spinner row at the end of the list is
        // not hit instead of a card.
        const QModelIndex last = view->indexAt(QPoint(100, view->viewport()->height() - 60));
        QVERIFY(last.row() > 6);
        QCOMPARE(cards->entranceStart(last.row()), std::optional<qint64>(2300));
        QCOMPARE(cards->entranceStart(0), std::optional<qint64>(1000));
        QVERIFY(cards->isEntranceTimerActive());

        // A new load brings every row in again.
        now = 5000;
        // The list is scrolled to its end during this load, so card 0 is not in view and counts as
        // new when the list returns to the top. Cards in view during a load keep their entrance,
        // as entranceOnlyForCardsNewInView checks.
        runTask(c._loadData());
        view->verticalScrollBar()->setValue(0);
        view->viewport()->grab();
        QCOMPARE(cards->entranceStart(0), std::optional<qint64>(5000));
    }

    // Only cards new in view enter: a wheel step brings in the cards it shows first, a list
    // loaded again those of servers that were not in view before; the others keep their
    // entrance as it was, settled or mid-way.
    void entranceOnlyForCardsNewInView_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("addedOnTop");
        QTest::addColumn<bool>("sortedFirst");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<bool>("expectNew");
        // The entrance belongs to a server already in view and not to its row: after a refresh
        // with a server put on top, the others move down one row and keep their start, and the
        // added one enters.
        QTest::newRow("refresh, same servers") << true << false << false << 3000 << false;
        QTest::newRow("refresh while entering") << true << false << false << 200 << false;
        QTest::newRow("refresh, one server added on top") << true << true << false << 3000 << true;
        QTest::newRow("refresh after a new sort") << true << false << true << 3000 << false;
        QTest::newRow("wheel step") << false << false << false << 3000 << true;
    }
    void entranceOnlyForCardsNewInView()
    {
        QFETCH(bool, refresh);
        QFETCH(bool, addedOnTop);
        QFETCH(bool, sortedFirst);
        QFETCH(int, elapsed);
        QFETCH(bool, expectNew);
        ListEnv env;
        qint64 now = 1000;
        auto view = shownView(
            *env.controller, MarketplaceDensity::cards, QSize(1000, 900), [&now] { return now; });
        QVERIFY(view);
        ServerCardDelegate* cards = view->cardDelegate();
        view->viewport()->grab(); // starts the entrance
        now += elapsed;
        settleList();
        if (sortedFirst) {
            // The rows keep their entrance and show other servers.
            env.controller->setSortBy(u"price_desc"_qs);
            settleList();
            view->viewport()->grab();
            // Price is 10 + id, so the dearest server, id 45, now comes first. This confirms that
            // the rows hold other servers before their starts are noted.
            QCOMPARE(view->listModel()->serverAt(0)->id(), 45);
        }
        // Maps the id of each card in view to the start of its entrance, to recognise the same
        // servers after the change, whatever row they are in.
        QHash<qint64, qint64> before;
        for (const CardInView& card : cardsInView(*view))
            before.insert(card.id, card.start);
        QVERIFY(before.size() > 4);

        if (refresh) {
            QByteArrayList rows = serverRows(45);
            if (addedOnTop)
                rows.prepend(serverRow(100));
            env.serveServers(rows);
            runTask(env.controller->_loadData());
        } else {
            wheelDown(*view, 3);
        }
        settleList();
        view->viewport()->grab();

        int newCards = 0;
        bool moving = false;
        for (const CardInView& card : cardsInView(*view)) {
            const auto found = before.constFind(card.id);
            if (found == before.constEnd()) {
                ++newCards;
                // A new card starts at the present time plus the delay of its row; row 0, for
                // example, starts at once.
                QCOMPARE(card.start, now + ServerCardDelegate::entranceDelayMs(card.row));
            } else {
                QCOMPARE(card.start, *found);
            }
            // Works out from the starts whether any card in view is unfinished. The timer has to
            // agree: running without a moving card wastes frames, and stopped with one leaves it
            // half faded.
            moving = moving || card.start + ServerCardDelegate::entranceSettledMs() > now;
        }
        QCOMPARE(newCards > 0, expectNew);
        if (addedOnTop)
            QCOMPARE(view->listModel()->serverAt(0)->id(), 100);
        QCOMPARE(cards->isEntranceTimerActive(), moving);
        now += 2000;
        QTRY_VERIFY(!cards->isEntranceTimerActive());
    }

    // The options rows are painted with are kept between paints, and follow the view when it
    // changes.
    void rowOptionFollowsTheView_data()
    {
        QTest::addColumn<QByteArray>("change");
        for (const char* change : { "font", "palette", "disabled", "focus" })
            QTest::newRow(change) << QByteArray(change);
    }
    void rowOptionFollowsTheView()
    {
        QFETCH(QByteArray, change);
        ListEnv env;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Holds the focus at first, so the view starts without it and the "focus" row has a change
        // to make.
        auto* other = new QLineEdit;
        layout->addWidget(other);
        auto* view = new OptionView(env.controller.get());
        layout->addWidget(view);
        window.resize(1000, 600);
        window.show();
        window.activateWindow();
        // Focus is given within an active window, so the test waits for that before it sets any.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        const QStyleOptionViewItem before = view->rowOption();
        QCOMPARE(view->rowOption().font, before.font);

        // Each branch changes one property and reads the option again straight away. An option
        // kept from before the change would still have the old value.
        if (change == "font") {
            QFont font = view->font();
            font.setPixelSize(before.font.pixelSize() + 9);
            view->setFont(font);
            QCOMPARE(view->rowOption().font.pixelSize(), before.font.pixelSize() + 9);
        } else if (change == "palette") {
            QPalette palette = view->palette();
            palette.setColor(QPalette::Text, QColor(1, 2, 3));
            view->setPalette(palette);
            QCOMPARE(view->rowOption().palette.color(QPalette::Text), QColor(1, 2, 3));
        } else if (change == "disabled") {
            QVERIFY(before.state.testFlag(QStyle::State_Enabled));
            view->setEnabled(false);
            QVERIFY(!view->rowOption().state.testFlag(QStyle::State_Enabled));
        } else {
            // A row shows the window active only while the view has the focus.
            QVERIFY(!before.state.testFlag(QStyle::State_Active));
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            QVERIFY(view->rowOption().state.testFlag(QStyle::State_Active));
            // Taking the focus away again checks the way back as well, so an option stuck in the
            // active state is caught.
            other->setFocus();
            QTRY_VERIFY(other->hasFocus());
            QVERIFY(!view->rowOption().state.testFlag(QStyle::State_Active));
        }
    }

    // A refresh leaves the list where it was scrolled to and keeps the chosen servers.
    void refreshKeepsScrollAndSelection_data()
    {
        QTest::addColumn<MarketplaceDensity>("density");
        QTest::newRow("cards") << MarketplaceDensity::cards;
        QTest::newRow("compact") << MarketplaceDensity::compact;
    }
    // Runs a reload over a scrolled list with two servers chosen, once for each density, because
    // card heights and compact heights are laid out differently.
    void refreshKeepsScrollAndSelection()
    {
        QFETCH(MarketplaceDensity, density);
        ListEnv env;
        MarketplaceController& c = *env.controller;
        auto view = shownView(c, density, QSize(1000, 600));
        QVERIFY(view);
        settleList();
        c._toggleSelectionMode();
        c._toggleRentSelection(c.visibleAt(3).id());
        c._toggleRentSelection(c.visibleAt(5).id());
        const QList<qint64> chosen = c.selectedForRent();
        QScrollBar* bar = view->verticalScrollBar();
        // A scroll bar cuts a value down to its maximum, so a shorter list could not be scrolled
        // to 150 at all.
        QVERIFY(bar->maximum() > 150);
        bar->setValue(150);
        settleList();
        const QModelIndex top = view->indexAt(QPoint(100, 0));

        runTask(c._loadData());
        settleList();
        QCOMPARE(bar->value(), 150);
        // Compares the row at the top edge. The service answers with the same servers in the same
        // order, so the same row also means the same server.
        QCOMPARE(view->indexAt(QPoint(100, 0)), top);
        QVERIFY(c.selectionMode());
        QCOMPARE(c.selectedForRent(), chosen);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestMarketplaceList)
#include "test_marketplace_list.moc"
