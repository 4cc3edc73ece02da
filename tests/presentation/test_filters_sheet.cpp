/*
 * Drives the marketplace filters sheet with mouse and key events and checks the filter values it
 * stores and returns. A test shows a host window, opens the sheet through its async function and
 * keeps the pending task, works on controls looked up by field name, and reads the sheet's live
 * values after each step. Apply or a way of leaving then ends the task, and its result is compared
 * with the expected filters or with nothing. Pickers and menus open as further overlays on the
 * same window, so they are found by searching that window's open overlays. Some tests build a
 * single control without the sheet to check its limits or its input rules.
 */
#include "domain/entities/marketplace_filter_values.h"
#include "platform/ui/digits_line_edit.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/range_slider.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/marketplace_filters_sheet.h"
#include "presentation/widgets/multi_select_picker.h"
#include "support/filter_values.h"
#include "support/layout_checks.h"
#include "support/overlay_clicks.h"
#include "support/server_builder.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace filters_detail;
using Result = std::optional<MarketplaceFilterValues>;
using Changes = MarketplaceFilterValues::Changes;

// Lets this type be a column of the data tables below. The macro has to stand outside any
// namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<RangeValues2>)

namespace {
// A shown host window. The overlays are laid out inside it, so its size decides how much room the
// sheet gets.
struct Window {
    QMainWindow window;
    // Created without a parent; setCentralWidget() below hands it over to the window, which
    // deletes it.
    QWidget* central = new QWidget;
    explicit Window(QSize size = QSize(800, 900))
    {
        window.setCentralWidget(central);
        window.resize(size);
        window.show();
    }
};

// A fixed price by server id, so the price bounds do not depend on the price data in the servers.
double priceOf(const MarketplaceServer& server) { return server.id() == 1 ? 2.3 : 0.8; }

// Two servers that differ in most specs, so the option lists built from them have more than one
// entry. The second has no disk speed and no rating, and its country code is in lower case.
std::vector<MarketplaceServer> sampleServers()
{
    return {
        ServerBuilder(1)
            .specs("{'gpu':'RTX 4090','gpuram':24,'cpu':'EPYC 7443','cpus':48,'ram':256,"
                   "'disk':'2000GB NVMe','disk_speed':3000,'net':{'up':800,'down':900,'cc':'DE'},"
                   "'pcie_rev':4,'pcie_width':16}")
            .cuda(QStringLiteral("12.4"))
            .rating(4.5, 10),
        ServerBuilder(2)
            .specs("{'gpu':'2x RTX 3090','gpuram':24,'cpu':'Xeon E5','cpus':16,'ram':64,"
                   "'disk':'500GB SSD','net':{'up':100,'down':100,'cc':'us'},"
                   "'pcie_rev':3,'pcie_width':8}")
            .cuda(QStringLiteral("11.8")),
    };
}

// The bounds hold the option lists and slider limits the sheet is built from. They are returned by
// value, so a test can change its copy before opening the sheet.
FilterFieldBounds sampleBounds()
{
    return FilterFieldBounds::fromServers(sampleServers(), priceOf);
}

// The filters sheet opened through its async entry point, and the task awaiting its result.
struct OpenSheet {
    // Has to be initialised before the constructor body runs: creating the task is what opens the
    // sheet.
    QCoro::Task<Result> task;
    MarketplaceFiltersSheet* sheet = nullptr;

    // The defaults show prices in the coin per day with four decimals. The rate of 0.5 USD per
    // coin matters once inUsd is true.
    OpenSheet(QWidget* owner, MarketplaceFilterValues values,
        FilterFieldBounds bounds = sampleBounds(), QString ticker = QStringLiteral("MEXAL"),
        bool perHour = false, int decimals = 4, double usdRate = 0.5, bool inUsd = false)
        : task(showMarketplaceFiltersSheet(
            std::move(bounds), owner, ticker, perHour, std::move(values), decimals, usdRate, inUsd))
    {
        // A QCoro task starts running at once and goes on until it first has to wait, so the sheet
        // is already open here. The last overlay is the one opened most recently; with none open,
        // the sheet pointer stays null.
        const QList<BottomSheet*> sheets = openOverlays<BottomSheet>(owner->window());
        if (!sheets.isEmpty())
            sheet = qobject_cast<MarketplaceFiltersSheet*>(sheets.last()->content());
    }

    // Looks a control up by its field name and scrolls it into view, because mouse events sent to
    // a control outside the visible part would not match what a user can reach. Returns null if
    // the sheet has no such control of type T.
    template <typename T> T* control(const QString& field) const
    {
        T* found = sheet->control<T>(field);
        if (found)
            sheet->scrollArea()->ensureWidgetVisible(found);
        return found;
    }

    // Waits for the sheet's result. The task is moved out, so this can be called once per opened
    // sheet, and something must have closed the sheet first or the wait would not end.
    Result finish() { return runTask(std::move(task)); }
};

// Drags a handle from where it is to `x` (slider coordinates) with the pointer.
void dragHandle(ContinuousSlider* slider, int handle, qreal x)
{
    // The start point comes from the handle's present position, so the press picks up the intended
    // handle whatever range is set. The target may lie outside the slider, as it does when a
    // handle is pulled past the end of the track.
    const QPoint from = slider->handleCenter(handle).toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    // Goes by way of the midpoint, so the slider follows a drag in two moves instead of one jump.
    QTest::mouseMove(slider, QPoint(int((from.x() + x) / 2), from.y()));
    QTest::mouseMove(slider, QPoint(int(x), from.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(int(x), from.y()));
}
} // namespace

// Each test opens its own sheet on its own window; theme and timing are what they share.
class TestFiltersSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied once, before any sheet exists, because controls and layout are checked
    // as they look with it.
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Runs before each test function and each data row, so the timing scale is 0 in all of them.
    void init() { UiTiming::setScale(0); }

    void applyReturnsTheEditsOfEveryKindOfControl()
    {
        Window host;
        OpenSheet open(host.central, MarketplaceFilterValues());
        QVERIFY(open.sheet);

        // Range: ten keyboard steps of a hundredth of the span, not rounded to whole numbers.
        auto* vram = open.control<RangeFilter>(QStringLiteral("gpuVram"));
        // The key goes to the slider itself. On a slider from 0 to 128 one step is 1.28, so Page
        // Up moves the lower handle by 12.8.
        vram->slider()->setFocus();
        QTest::keyClick(vram->slider(), Qt::Key_PageUp);
        QVERIFY(open.sheet->values().gpuVram);
        QVERIFY(std::abs(open.sheet->values().gpuVram->start - 12.8) < 1e-9);
        QCOMPARE(open.sheet->values().gpuVram->end, 128.0);
        // The text is rounded to whole numbers while the stored value stays 12.8. Storing the
        // rounded 13 would change the filter merely by showing it.
        QCOMPARE(vram->rangeText(), QStringLiteral("13 \u2013 128"));

        // Slider: three steps on the rating slider land on 0.15, shown with one decimal.
        auto* rating = open.control<SliderFilter>(QStringLiteral("minRating"));
        rating->slider()->setFocus();
        // One step is 0.05, so three give 0.15. As with the range, just the text is rounded.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(rating->slider(), Qt::Key_Right);
        QVERIFY(std::abs(open.sheet->values().minRating - 0.15) < 1e-9);
        QCOMPARE(rating->valueText(), QStringLiteral("0.2"));

        // Multi-select: through its picker sheet.
        auto* models = open.control<MultiSelectFilter>(QStringLiteral("gpuModels"));
        QCOMPARE(models->summary(), QStringLiteral("Any"));
        QTest::mouseClick(models, Qt::LeftButton);
        // The picker is a bottom sheet stacked on the filters sheet, so it is the last one in the
        // list.
        auto* picker = qobject_cast<MultiSelectPicker*>(
            openOverlays<BottomSheet>(&host.window).last()->content());
        QVERIFY(picker);
        QCOMPARE(picker->visibleOptions(),
            open.sheet->control<MultiSelectFilter>(QStringLiteral("gpuModels"))->options());
        QListView* list = picker->list();
        // Row 1 is "RTX 4090". The click goes to the viewport, which is the widget that receives a
        // list view's mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->model()->index(1, 0)).center());
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        // The choice comes back through the picker's own async result, so it is polled and not
        // expected immediately.
        QTRY_COMPARE(open.sheet->values().gpuModels, QStringList { QStringLiteral("RTX 4090") });
        QCOMPARE(models->summary(), QStringLiteral("RTX 4090"));

        // Single-select: through its popup list, whose first row is "Any".
        auto* cuda = open.control<SingleSelectFilter>(QStringLiteral("cuda"));
        QTest::mouseClick(cuda->chip(), Qt::LeftButton);
        // value(0) gives a null pointer when no popup is open, so the check below fails with a
        // message where first() would assert.
        PopupList* menu = openOverlays<PopupList>(&host.window).value(0);
        QVERIFY(menu);
        QCOMPARE(menu->labels(),
            (QStringList {
                QStringLiteral("Any"), QStringLiteral("12.4"), QStringLiteral("11.8") }));
        // No version has been chosen yet, so "Any" is the current entry and is drawn in the accent
        // colour.
        QCOMPARE(menu->itemColor(0), TavrinoColors::accent());
        // Row 0 is "Any", which puts "11.8" at row 2.
        clickAt(menu, menu->itemRect(2).center());
        QCOMPARE(open.sheet->values().cuda, QStringLiteral("11.8"));
        QVERIFY(cuda->chip()->isActive());

        // Switch and number field.
        QTest::mouseClick(open.control<ToggleFilter>(QStringLiteral("realtimePriceOnly"))->toggle(),
            Qt::LeftButton);
        QTest::keyClicks(
            open.control<TextInputFilter>(QStringLiteral("hostId"))->field(), QStringLiteral("77"));

        // The two slider values are copied from the sheet because they were checked with a
        // tolerance above; the comparison at the end is exact and a literal 12.8 or 0.15 might
        // differ in the last bit. The other four are written out.
        Changes expected;
        expected.gpuVram = open.sheet->values().gpuVram;
        expected.minRating = open.sheet->values().minRating;
        expected.gpuModels = QStringList { QStringLiteral("RTX 4090") };
        expected.cuda = QStringLiteral("11.8");
        expected.realtimePriceOnly = true;
        expected.hostId = QStringLiteral("77");
        // Six changed filters: VRAM, rating, GPU models, CUDA, real-time price and host id.
        QCOMPARE(open.sheet->badgeText(), QStringLiteral("6 active"));
        QTest::mouseClick(open.sheet->applyButton(), Qt::LeftButton);
        const Result result = open.finish();
        QVERIFY(result);
        // Compares the complete values, so a field changed by mistake would be noticed too.
        QVERIFY(*result == filtersWith(expected));
    }

    // The four ways to leave the sheet without applying. Each must give the same empty result.
    void leavingWithoutApplyReturnsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("scrim") << QStringLiteral("scrim");
    }

    void leavingWithoutApplyReturnsNothing()
    {
        QFETCH(QString, how);
        Window host;
        OpenSheet open(host.central, MarketplaceFilterValues());
        // An edit is made first, so the test tells a discarded change from a sheet that had
        // nothing to return. The switch starts on, and one click turns it off.
        QTest::mouseClick(
            open.control<ToggleFilter>(QStringLiteral("showMixedGpu"))->toggle(), Qt::LeftButton);
        QCOMPARE(open.sheet->values().showMixedGpu, false);
        BottomSheet* frame = BottomSheet::of(open.sheet);
        // Escape is sent to the widget that has the focus, as a real key press would be, or to the
        // frame if there is none. The scrim click at (10, 10) lands above the panel: in a window
        // 900 high the panel may take 792, which leaves at least 108 free.
        if (how == u"cancel")
            QTest::mouseClick(open.sheet->cancelButton(), Qt::LeftButton);
        else if (how == u"close")
            QTest::mouseClick(open.sheet->closeButton(), Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(
                QApplication::focusWidget() ? QApplication::focusWidget() : frame, Qt::Key_Escape);
        else
            QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(10, 10));
        // An empty optional means that nothing was applied. That differs from returning default
        // values, which would reset the caller's filters.
        QCOMPARE(open.finish(), Result());
    }

    // For price and VRAM a range over the whole slider is stored as no filter. The rental length
    // keeps an explicit range of 6 to 3000 instead. Both are tried with the keyboard and with the
    // pointer, in case the two reach the ends differently.
    void rangeAtBothEndsStoresNoFilter_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("withPointer");
        QTest::addColumn<std::optional<RangeValues2>>("stored");
        QTest::newRow("price, keys")
            << QStringLiteral("priceRange") << false << std::optional<RangeValues2>();
        QTest::newRow("VRAM, pointer")
            << QStringLiteral("gpuVram") << true << std::optional<RangeValues2>();
        QTest::newRow("rental length, keys") << QStringLiteral("maxRentalLength") << false
                                             << std::optional(RangeValues2 { 6, 3000 });
        QTest::newRow("rental length, pointer")
            << QStringLiteral("maxRentalLength") << true << std::optional(RangeValues2 { 6, 3000 });
    }

    void rangeAtBothEndsStoresNoFilter()
    {
        QFETCH(QString, field);
        QFETCH(bool, withPointer);
        QFETCH(std::optional<RangeValues2>, stored);
        Changes changes;
        // All three ranges start inside their limits, so each counts as active whichever field the
        // row picks.
        changes.priceRange = RangeValues2 { 0.5, 1.5 };
        changes.gpuVram = RangeValues2 { 10, 64 };
        changes.maxRentalLength = RangeValues2 { 24, 720 };
        Window host;
        OpenSheet open(host.central, filtersWith(changes));
        QCOMPARE(open.sheet->values().activeCount(), 3);
        auto* control = open.control<RangeFilter>(field);
        QVERIFY(control->isSet() || field == u"maxRentalLength");
        RangeSlider* slider = control->slider();

        // Both branches move handle 0 first and handle 1 second. The upper handle is therefore the
        // active one afterwards, which the Left key further down relies on.
        if (withPointer) {
            // Dragged past the track's ends, the handles stop on the limits themselves.
            dragHandle(slider, 0, -40);
            dragHandle(slider, 1, slider->width() + 40);
        } else {
            // Focus given with the Tab reason starts on the lower handle, so Home acts on that
            // one. The Tab key then moves to the upper handle inside the same slider instead of
            // leaving it.
            slider->setFocus(Qt::TabFocusReason);
            QTest::keyClick(slider, Qt::Key_Home);
            QTest::keyClick(slider, Qt::Key_Tab);
            QCOMPARE(slider->activeHandle(), 1);
            QTest::keyClick(slider, Qt::Key_End);
        }
        const MarketplaceFilterValues& values = open.sheet->values();
        const std::optional<RangeValues2> now = field == u"priceRange" ? values.priceRange
            : field == u"gpuVram"                                      ? values.gpuVram
                                                                       : values.maxRentalLength;
        QCOMPARE(now, stored);
        // One fewer than the three at the start. That holds for the rental length too: its stored
        // 6 to 3000 does not count as an active filter.
        QCOMPARE(values.activeCount(), 2);
        // The rental length always holds a range, so its control always reads as set.
        const bool rental = field == u"maxRentalLength";
        QCOMPARE(control->labelColor(), rental ? TavrinoColors::white() : TavrinoColors::white60());
        QCOMPARE(
            control->rangeTextColor(), rental ? TavrinoColors::accent() : TavrinoColors::white40());

        // One handle back from the end stores the range again, unrounded.
        QTest::keyClick(slider, Qt::Key_Left);
        const std::optional<RangeValues2> moved = field == u"priceRange"
            ? open.sheet->values().priceRange
            : field == u"gpuVram" ? open.sheet->values().gpuVram
                                  : open.sheet->values().maxRentalLength;
        QVERIFY(moved);
        // The untouched lower handle is exactly on its limit and the upper one is a single step
        // below its own. No rounding may come in between, or a range next to the end could turn
        // back into "no filter".
        QCOMPARE(moved->start, control->lowerLimit());
        QVERIFY(moved->end < control->upperLimit());
        QCOMPARE(moved->end, control->upperLimit() - slider->singleStep());
    }

    // The cases for limits and ranges that do not fit together. An upper limit that is not finite
    // or not above the lower one is replaced by lower + 1: 6 and 3 become 6 to 7, and 0 with
    // infinity becomes 0 to 1.
    void rangeControlLimits_data()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<std::optional<RangeValues2>>("current");
        QTest::addColumn<double>("effectiveUpper");
        QTest::addColumn<RangeValues2>("shown");
        QTest::newRow("whole span when off")
            << 0.0 << 128.0 << std::optional<RangeValues2>() << 128.0 << RangeValues2 { 0, 128 };
        QTest::newRow("upper equal to lower")
            << 1.0 << 1.0 << std::optional<RangeValues2>() << 2.0 << RangeValues2 { 1, 2 };
        QTest::newRow("upper below lower")
            << 6.0 << 3.0 << std::optional<RangeValues2>() << 7.0 << RangeValues2 { 6, 7 };
        QTest::newRow("upper infinite")
            << 0.0 << inf << std::optional<RangeValues2>() << 1.0 << RangeValues2 { 0, 1 };
        QTest::newRow("upper not a number")
            << 0.0 << nan << std::optional<RangeValues2>() << 1.0 << RangeValues2 { 0, 1 };
        // The end is kept and the start is pulled down to it, so 50 to 20 is shown as 20 to 20.
        QTest::newRow("start above end") << 0.0 << 100.0 << std::optional(RangeValues2 { 50, 20 })
                                         << 100.0 << RangeValues2 { 20, 20 };
        // Both ends are brought inside the limits: 0 to 500 on a slider from 6 to 300 is shown as
        // 6 to 300.
        QTest::newRow("wider than the limits")
            << 6.0 << 300.0 << std::optional(RangeValues2 { 0, 500 }) << 300.0
            << RangeValues2 { 6, 300 };
        // Just the end lies outside here, so 2 is kept and 100000 becomes 19.
        QTest::newRow("pill range past the slider")
            << 1.0 << 19.0 << std::optional(RangeValues2 { 2, 100000 }) << 19.0
            << RangeValues2 { 2, 19 };
    }

    void rangeControlLimits()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(std::optional<RangeValues2>, current);
        QFETCH(double, effectiveUpper);
        QFETCH(RangeValues2, shown);
        // Collects what the control reports; an empty optional in it stands for "no filter".
        QList<std::optional<RangeValues2>> reports;
        RangeFilter control(QStringLiteral("Range"), lower, upper, current, 0, 1,
            [&reports](std::optional<RangeValues2> range) { reports.append(range); });
        // The control stands alone without a sheet, so it needs a size of its own before handle
        // positions mean anything.
        control.resize(300, control.sizeHint().height());
        control.show();
        QCOMPARE(control.upperLimit(), effectiveUpper);
        QCOMPARE(control.slider()->maximum(), effectiveUpper);
        QCOMPARE(control.shownRange(), shown);
        QCOMPARE(control.slider()->start(), shown.start);
        QCOMPARE(control.slider()->end(), shown.end);
        // The rule the other checks rest on: whatever goes in, the slider's start is not above its
        // end.
        QVERIFY(control.slider()->start() <= control.slider()->end());
        // The effective limits decide what "both ends" means.
        dragHandle(control.slider(), 0, -20);
        dragHandle(control.slider(), 1, control.slider()->width() + 20);
        // Handles that were already at the ends may report nothing at all. If there are reports,
        // the last one must be "no filter".
        QVERIFY(reports.isEmpty() || !reports.last());
    }

    // The same stored range of 24 to 48 coins per day in four units. Per hour divides by 24,
    // giving 1 to 2; USD multiplies by the rate of 0.5, giving 12 to 24; both together give 0.50
    // to 1.00. Coin amounts have four decimals, USD amounts two.
    void priceTextsFollowUnitAndCoin_data()
    {
        QTest::addColumn<bool>("perHour");
        QTest::addColumn<bool>("inUsd");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("coin per day") << false << false << QStringLiteral("Price (MEXAL/day)")
                                      << QStringLiteral("24.0000 \u2013 48.0000");
        QTest::newRow("coin per hour") << true << false << QStringLiteral("Price (MEXAL/hr)")
                                       << QStringLiteral("1.0000 \u2013 2.0000");
        QTest::newRow("USD per day") << false << true << QStringLiteral("Price (USD/day)")
                                     << QStringLiteral("12.00 \u2013 24.00");
        QTest::newRow("USD per hour") << true << true << QStringLiteral("Price (USD/hr)")
                                      << QStringLiteral("0.50 \u2013 1.00");
    }

    void priceTextsFollowUnitAndCoin()
    {
        QFETCH(bool, perHour);
        QFETCH(bool, inUsd);
        QFETCH(QString, label);
        QFETCH(QString, text);
        Changes changes;
        changes.priceRange = RangeValues2 { 24, 48 };
        FilterFieldBounds bounds = sampleBounds();
        // Puts the upper limit well above 48, so that the handle can still be dragged upwards
        // below.
        bounds.maxPrice = 100;
        Window host;
        OpenSheet open(host.central, filtersWith(changes), bounds, QStringLiteral("MEXAL"), perHour,
            4, 0.5, inUsd);
        auto* price = open.control<RangeFilter>(QStringLiteral("priceRange"));
        QCOMPARE(price->label(), label);
        QCOMPARE(price->rangeText(), text);
        // Splits the text at spaces and takes what follows the dash, so "24.0000 – 48.0000" gives
        // "48.0000". The slider's own label must read the same as the control's text.
        QCOMPARE(price->slider()->labelFor(48), text.section(u' ', 2));
        // The slider itself keeps the stored unit: price per day in the display coin.
        QCOMPARE(price->slider()->end(), 48.0);
        QCOMPARE(price->slider()->maximum(), 100.0);

        // While a handle is dragged its label floats above it, in the shown unit.
        RangeSlider* slider = price->slider();
        // Handle 1 is the upper one. The button stays down during the checks that follow, because
        // the bubble exists only during a drag.
        const QPoint from = slider->handleCenter(1).toPoint();
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        QTest::mouseMove(slider, from + QPoint(30, 0));
        QVERIFY(slider->valueBubble());
        QVERIFY(slider->valueBubble()->isVisible());
        QVERIFY(slider->end() > 48);
        // The bubble shows the dragged value converted to the shown unit, while slider->end()
        // remains a price per day in the coin.
        QCOMPARE(slider->valueBubbleText(), price->format(slider->end()));
        // Both positions are converted to window coordinates before they are compared, so the
        // check does not depend on which widget is the bubble's parent.
        const QRect bubble(slider->valueBubble()->mapTo(&host.window, QPoint(0, 0)),
            slider->valueBubble()->size());
        QVERIFY(bubble.bottom() < slider->mapTo(&host.window, from).y());
        QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(30, 0));
        // Letting go removes the bubble and leaves the dragged value stored in the sheet.
        QVERIFY(!slider->valueBubble());
        QCOMPARE(open.sheet->values().priceRange->end, slider->end());
        // A range that is not a price is untouched by unit and currency: no decimals and no
        // conversion.
        QCOMPARE(open.control<RangeFilter>(QStringLiteral("diskSize"))->rangeText(),
            QStringLiteral("0 \u2013 100000"));
    }

    void clearAllRefillsTheNumberFields()
    {
        Changes changes;
        // Two number fields and one range, so both kinds of control are seen to be reset.
        changes.serverId = QStringLiteral("42");
        changes.hostId = QStringLiteral("7");
        changes.gpuVram = RangeValues2 { 10, 64 };
        Window host;
        OpenSheet open(host.central, filtersWith(changes));
        auto* serverId = open.control<TextInputFilter>(QStringLiteral("serverId"));
        auto* hostId = open.control<TextInputFilter>(QStringLiteral("hostId"));
        QCOMPARE(serverId->field()->text(), QStringLiteral("42"));
        // The clear icon and the notice must be there from the start when the sheet opens with a
        // server id, not just after typing.
        QVERIFY(serverId->clearAction()->isVisible());
        QVERIFY(open.sheet->serverIdNotice()->isVisible());
        QCOMPARE(open.sheet->badgeText(), QStringLiteral("3 active"));
        QVERIFY(open.sheet->clearAllButton()->isEnabled());

        QTest::mouseClick(open.sheet->clearAllButton(), Qt::LeftButton);
        // The sheet's values and what the controls show are checked separately, since resetting
        // the values alone would leave the old digits in the fields.
        QVERIFY(open.sheet->values() == MarketplaceFilterValues::defaults());
        QCOMPARE(serverId->field()->text(), QString());
        QCOMPARE(hostId->field()->text(), QString());
        QVERIFY(!serverId->clearAction()->isVisible());
        QCOMPARE(serverId->labelColor(), TavrinoColors::white70());
        QVERIFY(!open.sheet->serverIdNotice()->isVisible());
        QCOMPARE(open.sheet->badgeText(), QString());
        QVERIFY(!open.sheet->clearAllButton()->isEnabled());
        QVERIFY(!open.control<RangeFilter>(QStringLiteral("gpuVram"))->isSet());

        // Typing afterwards starts from the empty field, not from the old digits.
        QTest::keyClicks(hostId->field(), QStringLiteral("5"));
        QCOMPARE(open.sheet->values().hostId, QStringLiteral("5"));
        QTest::mouseClick(open.sheet->applyButton(), Qt::LeftButton);
        const Result result = open.finish();
        QVERIFY(result);
        // Just the digit typed after clearing may come back. A leftover "7" would give "75" or
        // "57", and a leftover server id or range would make the comparison fail as well.
        Changes expected;
        expected.hostId = QStringLiteral("5");
        QVERIFY(*result == filtersWith(expected));
    }

    void serverIdShowsTheNoticeAtOnce()
    {
        Window host;
        OpenSheet open(host.central, MarketplaceFilterValues());
        auto* serverId = open.control<TextInputFilter>(QStringLiteral("serverId"));
        QVERIFY(!open.sheet->serverIdNotice()->isVisible());
        // Letters, signs and spaces are refused.
        QTest::keyClicks(serverId->field(), QStringLiteral("a-1 2+x"));
        QCOMPARE(serverId->field()->text(), QStringLiteral("12"));
        // The value follows the typing directly; neither Return nor a loss of focus is needed.
        QCOMPARE(open.sheet->values().serverId, QStringLiteral("12"));
        QVERIFY(open.sheet->serverIdNotice()->isVisible());
        QCOMPARE(open.sheet->serverIdNotice()->text(),
            QStringLiteral("Server ID filter is active. The matching server is shown regardless "
                           "of all other filters."));
        QCOMPARE(open.sheet->badgeText(), QStringLiteral("1 active"));
        QCOMPARE(serverId->labelColor(), TavrinoColors::white());

        // The clear icon at the field's end empties it and hides the notice.
        QToolButton* clearIcon = nullptr;
        // The icon is an action of the line edit, which displays it as a tool button among its
        // children. The button is found through that action, so the test can click it instead of
        // triggering the action directly.
        for (auto* button : serverId->field()->findChildren<QToolButton*>()) {
            if (button->defaultAction() == serverId->clearAction())
                clearIcon = button;
        }
        QVERIFY(clearIcon);
        QTest::mouseClick(clearIcon, Qt::LeftButton);
        QCOMPARE(serverId->field()->text(), QString());
        QCOMPARE(open.sheet->values().serverId, QString());
        QVERIFY(!open.sheet->serverIdNotice()->isVisible());
        QCOMPARE(open.sheet->badgeText(), QString());
    }

    // Empty input is acceptable because an empty field means no filter. The last two rows are
    // digits in the Unicode sense, which QChar::isDigit() accepts, so a check built on it would
    // let them through.
    void numberFieldsTakeAsciiDigitsOnly_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("digits") << QStringLiteral("0123456789") << true;
        QTest::newRow("sign") << QStringLiteral("+12") << false;
        QTest::newRow("minus") << QStringLiteral("-12") << false;
        QTest::newRow("space") << QStringLiteral("1 2") << false;
        QTest::newRow("decimal point") << QStringLiteral("1.5") << false;
        QTest::newRow("letter") << QStringLiteral("12a") << false;
        QTest::newRow("other script's digits") << QStringLiteral("\u0661\u0662") << false;
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << false;
    }

    void numberFieldsTakeAsciiDigitsOnly()
    {
        QFETCH(QString, input);
        QFETCH(bool, accepted);
        DigitsLineEdit field;
        // validate() takes the cursor position by reference, so it needs a variable even though
        // the test does not use it.
        int position = 0;
        // Acceptable alone counts as accepted; Intermediate and Invalid are both treated as
        // refused.
        QCOMPARE(field.validator()->validate(input, position) == QValidator::Acceptable, accepted);
        QVERIFY(field.inputMethodHints() & Qt::ImhDigitsOnly);
    }

    // Being drawn as set and being counted as active are two separate things. By default the
    // market type is "Mainline" and the reliability 40%, both drawn as set, yet the badge is empty
    // and there is nothing to clear.
    void defaultsDrawMarketTypeAndReliabilityAsSet()
    {
        Window host;
        OpenSheet open(host.central, MarketplaceFilterValues());
        QCOMPARE(open.sheet->badgeText(), QString());
        QVERIFY(!open.sheet->clearAllButton()->isEnabled());
        auto* market = open.control<SingleSelectFilter>(QStringLiteral("marketType"));
        QVERIFY(market->chip()->isActive());
        QCOMPARE(market->chip()->text(), QStringLiteral("Mainline"));
        QCOMPARE(market->menuLabels(),
            (QStringList { QStringLiteral("Both"), QStringLiteral("Mainline"),
                QStringLiteral("Power efficient") }));
        auto* reliability = open.control<SliderFilter>(QStringLiteral("minReliability"));
        QVERIFY(reliability->isSet());
        QCOMPARE(reliability->valueText(), QStringLiteral("40%"));
        QCOMPARE(reliability->valueTextColor(), TavrinoColors::accent());
        // The contrast: a slider whose default does not restrict anything is drawn as not set.
        QVERIFY(!open.control<SliderFilter>(QStringLiteral("minRating"))->isSet());

        QStringList titles;
        // Gathered in display order, so the comparison also fixes the order of the sections.
        for (SheetSection* section : open.sheet->sections())
            titles.append(section->shownTitle());
        QCOMPARE(titles,
            (QStringList { QStringLiteral("RANGE"), QStringLiteral("QUALITY"),
                QStringLiteral("HARDWARE"), QStringLiteral("LOOKUP"), QStringLiteral("OPTIONS") }));

        // "Both" stores "both", which counts as a filter of its own.
        QTest::mouseClick(market->chip(), Qt::LeftButton);
        PopupList* menu = openOverlays<PopupList>(&host.window).value(0);
        QVERIFY(menu);
        // "Mainline" is entry 1 of the menu, so one Up reaches "Both" at entry 0.
        QCOMPARE(menu->currentIndex(), 1);
        // The menu holds the keyboard although the sheet below keeps focus inside itself.
        QTRY_COMPARE(QApplication::focusWidget(), menu);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return must be used up by the menu. If it reached the sheet below, it might close that
        // one too.
        QVERIFY(!BottomSheet::of(open.sheet)->isClosing());
        QCOMPARE(open.sheet->values().marketType, QStringLiteral("both"));
        // The reverse of the default state: with "both" the chip is no longer drawn as active, but
        // the badge counts it because it differs from the default.
        QVERIFY(!market->chip()->isActive());
        QCOMPARE(open.sheet->badgeText(), QStringLiteral("1 active"));
    }

    // Controls whose choices come from the servers vanish when there is nothing to choose. The
    // market type has fixed choices and the price is a range, so both remain even without servers.
    void controlsWithoutOptionsAreAbsent_data()
    {
        QTest::addColumn<bool>("anyServers");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("present");
        QTest::newRow("no PCIe data")
            << true << QStringList { QStringLiteral("pcieWidth"), QStringLiteral("pcieVersion") }
            << QStringList { QStringLiteral("gpuModels"), QStringLiteral("cuda"),
                   QStringLiteral("diskType"), QStringLiteral("marketType") };
        QTest::newRow("no servers")
            << false
            << QStringList { QStringLiteral("gpuModels"), QStringLiteral("cpuTypes"),
                   QStringLiteral("countries"), QStringLiteral("cuda"), QStringLiteral("pcieWidth"),
                   QStringLiteral("pcieVersion"), QStringLiteral("diskType") }
            << QStringList { QStringLiteral("marketType"), QStringLiteral("priceRange") };
    }

    void controlsWithoutOptionsAreAbsent()
    {
        QFETCH(bool, anyServers);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, present);
        std::vector<MarketplaceServer> servers;
        if (anyServers) {
            // Has a GPU, a CPU, a disk, a country and a CUDA version but no PCIe fields, so just
            // the two PCIe controls are left without options.
            servers.push_back(
                ServerBuilder(1)
                    .specs("{'gpu':'RTX 4090','cpu':'EPYC','disk':'1TB NVMe','net':{'cc':'DE'}}")
                    .cuda(QStringLiteral("12.2")));
        }
        Window host;
        OpenSheet open(host.central, MarketplaceFilterValues(),
            FilterFieldBounds::fromServers(servers, priceOf));
        // Looks the widgets up by object name as plain widgets, because the fields have different
        // control types and control() would also scroll to them. isHidden() tells that the control
        // itself was hidden, not that it lies out of view.
        for (const QString& field : absent)
            QVERIFY2(open.sheet->findChild<QWidget*>(field)->isHidden(), qPrintable(field));
        for (const QString& field : present)
            QVERIFY2(open.sheet->findChild<QWidget*>(field)->isVisible(), qPrintable(field));
    }

    void pickerKeepsItsOwnSelectionUntilDone()
    {
        FilterFieldBounds bounds = sampleBounds();
        // Twelve options, enough for the picker to have a search field, with names that share a
        // beginning so that a search finds several.
        bounds.cpuTypes.clear();
        for (int i = 1; i <= 12; ++i)
            bounds.cpuTypes.append(QStringLiteral("CPU %1").arg(i));
        Changes changes;
        changes.cpuTypes = QStringList { QStringLiteral("CPU 3") };
        Window host;
        OpenSheet open(host.central, filtersWith(changes), bounds);
        auto* cpus = open.control<MultiSelectFilter>(QStringLiteral("cpuTypes"));
        QCOMPARE(cpus->summary(), QStringLiteral("CPU 3"));
        QCOMPARE(cpus->summaryColor(), TavrinoColors::accent());

        QTest::mouseClick(cpus, Qt::LeftButton);
        auto* picker = qobject_cast<MultiSelectPicker*>(
            openOverlays<BottomSheet>(&host.window).last()->content());
        QVERIFY(picker->searchField());
        QVERIFY(picker->clearButton()->isEnabled());
        // The search ignores case and matches "CPU 1" as well as 10, 11 and 12, but not "CPU 3",
        // which is selected and now out of view.
        QTest::keyClicks(picker->searchField(), QStringLiteral("cpu 1"));
        QCOMPARE(picker->visibleOptions(),
            (QStringList { QStringLiteral("CPU 1"), QStringLiteral("CPU 10"),
                QStringLiteral("CPU 11"), QStringLiteral("CPU 12") }));
        // Clears the whole selection, including "CPU 3" that the search has hidden. It does not
        // reappear in the comparison below.
        QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
        QVERIFY(!picker->clearButton()->isEnabled());
        QListView* list = picker->list();
        // Rows count within the filtered list: row 1 is "CPU 10" and row 3 is "CPU 12".
        for (int row : { 1, 3 }) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                list->visualRect(list->model()->index(row, 0)).center());
        }
        QCOMPARE(picker->selected(),
            (QStringList { QStringLiteral("CPU 10"), QStringLiteral("CPU 12") }));
        // The sheet below has not changed yet.
        QCOMPARE(open.sheet->values().cpuTypes, QStringList { QStringLiteral("CPU 3") });

        // Dismissed, the picker changes nothing.
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : BottomSheet::of(picker),
            Qt::Key_Escape);
        // One sheet is left, so Escape closed the picker and not the filters sheet beneath it.
        QTRY_COMPARE(openOverlays<BottomSheet>(&host.window).size(), 1);
        QCOMPARE(open.sheet->values().cpuTypes, QStringList { QStringLiteral("CPU 3") });

        // Opened again it starts from the sheet's selection; "Done" hands its own back.
        QTest::mouseClick(cpus, Qt::LeftButton);
        // The first picker is gone, so the pointer is set again from the overlay now on top. Its
        // selection comes from the sheet, without the 10 and 12 chosen before.
        picker = qobject_cast<MultiSelectPicker*>(
            openOverlays<BottomSheet>(&host.window).last()->content());
        QCOMPARE(picker->selected(), QStringList { QStringLiteral("CPU 3") });
        picker->toggle(QStringLiteral("CPU 7"));
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(open.sheet->values().cpuTypes,
            (QStringList { QStringLiteral("CPU 3"), QStringLiteral("CPU 7") }));
        // A single choice is shown by its name, several by their number.
        QCOMPARE(cpus->summary(), QStringLiteral("2 selected"));
    }

    // The two values on either side of the limit: a list of eight has no search field, one of nine
    // has.
    void pickerSearchFieldFromNineOptions_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<bool>("search");
        QTest::newRow("8") << 8 << false;
        QTest::newRow("9") << 9 << true;
    }

    void pickerSearchFieldFromNineOptions()
    {
        QFETCH(int, options);
        QFETCH(bool, search);
        QStringList list;
        for (int i = 0; i < options; ++i)
            list.append(QStringLiteral("option %1").arg(i));
        // Built directly and without a host window, since just the presence of the search field
        // matters. Nothing is selected, so there is nothing to clear.
        MultiSelectPicker picker(QStringLiteral("Country"), list, {}, false);
        QCOMPARE(picker.searchField() != nullptr, search);
        QVERIFY(!picker.clearButton()->isEnabled());
    }

    // One window with ample height and one where the filters have to scroll, to see that the
    // footer and the menus keep within bounds in both.
    void sheetLaysOutAtTallAndShortWindows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall") << QSize(900, 1400);
        QTest::newRow("short") << QSize(700, 520);
    }

    void sheetLaysOutAtTallAndShortWindows()
    {
        QFETCH(QSize, size);
        Changes changes;
        changes.serverId = QStringLiteral("12");
        // Some filters are set in advance so that the badge, the server id notice and a summary of
        // two countries are part of the checked layout.
        changes.gpuVram = RangeValues2 { 10, 64 };
        changes.countries = QStringList { QStringLiteral("DE"), QStringLiteral("us") };
        FilterFieldBounds bounds = sampleBounds();
        // Ten more country codes take the list past the nine options from which the picker has a
        // search field.
        for (const char* code : { "AT", "BE", "CA", "CH", "FI", "FR", "GB", "JP", "NL", "PL" })
            bounds.countries.append(QString::fromLatin1(code));
        Window host(size);
        OpenSheet open(host.central, filtersWith(changes), bounds);
        BottomSheet* frame = BottomSheet::of(open.sheet);
        // The panel may take 88% of the window's height, cut to whole pixels: 1232 of 1400, or 457
        // of 520. It also has to end flush with the window's bottom edge.
        QVERIFY(frame->panel()->height() <= int(size.height() * 0.88));
        QCOMPARE(frame->panel()->geometry().bottom(), host.window.rect().bottom());
        // The footer stays in view whatever the height.
        QVERIFY(open.sheet->applyButton()->isVisible());
        // isVisible() is also true for a widget that lies outside the window, so the button's
        // rectangle is converted to window coordinates and tested as well.
        const QRect apply(open.sheet->applyButton()->mapTo(&host.window, QPoint(0, 0)),
            open.sheet->applyButton()->size());
        QVERIFY(host.window.rect().contains(apply));
        const QStringList problems = findLayoutProblems(open.sheet);
        // The problems are joined into the failure message, so a failing run names them.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The data row's name is part of the file name, so the tall and the short run do not
        // overwrite each other's pictures.
        saveShot(&host.window, QStringLiteral("filters-sheet-%1").arg(tag));
        QScrollBar* scroll = open.sheet->scrollArea()->verticalScrollBar();
        // The second picture shows the lower end of the sheet, which the first one cuts off in a
        // short window.
        scroll->setValue(scroll->maximum());
        saveShot(&host.window, QStringLiteral("filters-sheet-%1-end").arg(tag));

        // The picker over the sheet, with the search field.
        auto* countries = open.control<MultiSelectFilter>(QStringLiteral("countries"));
        QTest::mouseClick(countries, Qt::LeftButton);
        BottomSheet* pickerFrame = openOverlays<BottomSheet>(&host.window).last();
        auto* picker = qobject_cast<MultiSelectPicker*>(pickerFrame->content());
        QVERIFY(picker);
        // The picker's limit is lower than the sheet's: 80% of the height, which is 1120 of 1400
        // or 416 of 520.
        QVERIFY(pickerFrame->panel()->height() <= int(size.height() * 0.8));
        const QStringList pickerProblems = findLayoutProblems(picker);
        QVERIFY2(pickerProblems.isEmpty(), qPrintable(pickerProblems.join(u'\n')));
        saveShot(&host.window, QStringLiteral("filters-picker-%1").arg(tag));
        pickerFrame->dismiss();
        // The picker has to be gone before the next click, because an overlay still lying on top
        // would be in the way of the sheet.
        QTRY_COMPARE(openOverlays<BottomSheet>(&host.window).size(), 1);

        // A single-select menu opened near the bottom edge stays inside the window.
        auto* diskType = open.control<SingleSelectFilter>(QStringLiteral("diskType"));
        QTest::mouseClick(diskType->chip(), Qt::LeftButton);
        PopupList* menu = openOverlays<PopupList>(&host.window).value(0);
        QVERIFY(menu);
        // The menu has to fit inside the window even when its chip is close to the bottom edge.
        QVERIFY(host.window.rect().contains(menu->panel()->geometry()));
        saveShot(&host.window, QStringLiteral("filters-menu-%1").arg(tag));
        menu->dismiss();
        // Ends the pending task, so that it does not outlive the window. Cancelling returns
        // nothing although filters were set when the sheet opened.
        QTest::mouseClick(open.sheet->cancelButton(), Qt::LeftButton);
        QCOMPARE(open.finish(), Result());
    }
};

// Provides main() for this test program. The .moc include after it holds the meta-object code for
// the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestFiltersSheet)
#include "test_filters_sheet.moc"
