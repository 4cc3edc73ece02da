/*
 * Drives the marketplace's filter pills as a user would: it builds them in a real window, clicks
 * or types, and compares the resulting filter set, texts, colours and sizes. FilterBar closes the
 * loop: a choice in a menu or picker reaches the callback, which records the new filter set and
 * replaces the pills with ones built from it. A pointer to a pill is therefore good only until the
 * next choice, and tests look pills up again by name. Other tests cover the label and option-list
 * functions alone, and render pills and chips to compare their focused, set and plain looks.
 */
#include "domain/entities/marketplace_filter_values.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/popup_list.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/inline_filter_pills.h"
#include "presentation/widgets/marketplace_filter_controls.h"
#include "presentation/widgets/multi_select_picker.h"
#include "support/filter_values.h"
#include "support/layout_checks.h"
#include "support/overlay_clicks.h"
#include "support/server_builder.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using Changes = MarketplaceFilterValues::Changes;

// Qt Test stores table cells as QVariant, so types used as columns must be declared as metatypes
// before addColumn and QFETCH can name them.
Q_DECLARE_METATYPE(std::optional<RangeValues2>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MarketplaceFilterValues)

namespace {
// The order is that of the pills in the row. The tests use positions in this list as indexes, and
// entries 1 to 3 are the pills that open a single-choice menu.
const QStringList pillNames { QStringLiteral("gpuModelsPill"), QStringLiteral("gpuVramPill"),
    QStringLiteral("gpuCountPill"), QStringLiteral("minReliabilityPill"),
    QStringLiteral("countriesPill") };

// A filter bar holding the five pills, rebuilt from the filter set after every choice, as the
// page does it.
struct FilterBar {
    // The window is a plain member and comes to own the page and everything on it, so the raw
    // pointers below need no delete.
    QMainWindow window;
    QWidget* bar = new QWidget;
    // The layout is created on the bar, so the bar must stay declared before it: members are
    // initialised in the order of their declaration.
    QHBoxLayout* row = new QHBoxLayout(bar);
    MarketplaceFilterValues filters;
    bool loaded = true;
    QStringList gpuModels { QStringLiteral("A100"), QStringLiteral("RTX 3090"),
        QStringLiteral("RTX 4090") };
    // "DE" and "de" are both present on purpose: they look the same in upper case but are two
    // separate choices.
    QStringList countries { QStringLiteral("DE"), QStringLiteral("de"), QStringLiteral("us") };
    // The filter sets passed to the callback, oldest first. An empty list proves that an action
    // reported nothing.
    QList<MarketplaceFilterValues> received;
    // Only the pills of the latest build; replaced ones are no longer in here even while they wait
    // to be deleted.
    QList<QWidget*> pills;

    explicit FilterBar(MarketplaceFilterValues initial = {}, bool serversLoaded = true)
        : filters(std::move(initial))
        , loaded(serversLoaded)
    {
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(6);
        // The stretch goes in first and stays last, since pills are inserted in front of it. It
        // takes the spare width, so the pills keep their own size at the left.
        row->addStretch(1);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(bar);
        column->addStretch(1);
        window.setCentralWidget(page);
        window.resize(900, 600);
        rebuild();
        window.show();
    }

    // Replaces the pills with a set built from the current filters, options and loaded state. A
    // test that changes one of these members directly must call it, because existing pills do not
    // follow.
    void rebuild()
    {
        // This also runs inside the callback of a pill being replaced. Deleting that pill at once
        // would destroy an object whose code is still running, so deletion waits for the event
        // loop.
        for (QWidget* pill : std::as_const(pills))
            pill->deleteLater();
        pills = buildInlineFilterPills(
            filters, loaded, gpuModels, countries, [this](MarketplaceFilterValues values) {
                // The copy for the record has to be made before the values are moved into the
                // filters; after the move they can no longer be relied on.
                received.append(values);
                filters = std::move(values);
                rebuild();
            });
        // Inserting by position puts the new pills in front of any old ones still waiting for
        // deletion, and of the stretch.
        for (int i = 0; i < pills.size(); ++i)
            row->insertWidget(i, pills.at(i));
    }

    // Finds a pill of the latest build by object name. It returns null when there is no such name
    // and also when the pill is not of the type asked for.
    template <typename T = PillShell> T* pill(const QString& name) const
    {
        for (QWidget* pill : pills) {
            if (pill->objectName() == name)
                return qobject_cast<T*>(pill);
        }
        return nullptr;
    }

    QStringList texts() const
    {
        QStringList result;
        for (QWidget* pill : pills)
            result.append(qobject_cast<PillShell*>(pill)->text());
        return result;
    }
};
} // namespace

class TestInlineFilterPills : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Qt Test calls this before each test and each row of a table, so they all start with the time
    // scale at 0, whatever an earlier one set.
    void init() { UiTiming::setScale(0); }

    void trimRangeNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 24.0 << QStringLiteral("24");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        // The number used as the open upper end must come out in plain digits; a general number
        // format with six digits or fewer could switch to an exponent for values of this size.
        QTest::newRow("open end") << 100000.0 << QStringLiteral("100000");
        QTest::newRow("one decimal") << 7.5 << QStringLiteral("7.5");
        QTest::newRow("two decimals") << 7.25 << QStringLiteral("7.25");
        QTest::newRow("trailing zero dropped") << 7.1 << QStringLiteral("7.1");
        // Rounding to two decimals comes before the zeros are dropped: 7.999 becomes 8.00 and then
        // "8". In the same way 0.001 becomes "0".
        QTest::newRow("rounds up to whole") << 7.999 << QStringLiteral("8");
        QTest::newRow("rounds down to zero") << 0.001 << QStringLiteral("0");
        QTest::newRow("third decimal rounds") << 2.346 << QStringLiteral("2.35");
    }

    void trimRangeNumber()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The leading colons are needed because this slot has the same name as the function under
        // test and would hide it.
        QCOMPARE(::trimRangeNumber(value), text);
    }

    // A lower end of 0 and an upper end of 100000 or more each count as open. The label names only
    // the ends that are closed, and with both open there is no label at all.
    void inlineRangeLabel_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<std::optional<RangeValues2>>("range");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<std::optional<QString>>("label");
        const QString vram = QStringLiteral("VRAM");
        const QString gb = QStringLiteral(" GB");
        QTest::newRow("none") << vram << std::optional<RangeValues2>() << gb
                              << std::optional<QString>();
        QTest::newRow("open both ways")
            << vram << std::optional(RangeValues2 { 0, 100000 }) << gb << std::optional<QString>();
        QTest::newRow("end past the open end")
            << vram << std::optional(RangeValues2 { 0, 250000 }) << gb << std::optional<QString>();
        QTest::newRow("both ends") << vram << std::optional(RangeValues2 { 24, 48 }) << gb
                                   << std::optional(QStringLiteral("VRAM: 24-48 GB"));
        // The upper end is open, so the label gives the lower end with a plus sign after the unit.
        QTest::newRow("lower end") << vram << std::optional(RangeValues2 { 24, 100000 }) << gb
                                   << std::optional(QStringLiteral("VRAM: 24 GB+"));
        QTest::newRow("upper end") << vram << std::optional(RangeValues2 { 0, 48 }) << gb
                                   << std::optional(QStringLiteral("VRAM: \u226448 GB"));
        QTest::newRow("count without unit")
            << QStringLiteral("GPUs") << std::optional(RangeValues2 { 2, 100000 }) << QString()
            << std::optional(QStringLiteral("GPUs: 2+"));
        // The ends go through the same rounding as single numbers, so 7.999 appears as 8 while 2.5
        // keeps its decimal.
        QTest::newRow("fractional ends")
            << QStringLiteral("GPUs") << std::optional(RangeValues2 { 2.5, 7.999 }) << QString()
            << std::optional(QStringLiteral("GPUs: 2.5-8"));
    }

    void inlineRangeLabel()
    {
        QFETCH(QString, prefix);
        QFETCH(std::optional<RangeValues2>, range);
        QFETCH(QString, unit);
        QFETCH(std::optional<QString>, label);
        QCOMPARE(::inlineRangeLabel(prefix, range, unit), label);
    }

    // The size is measured once and kept: a pill whose text, font or state changed must answer
    // what a pill made that way from the start answers.
    void pillSizeFollowsItsTextFontAndState_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("active");
        QTest::newRow("longer text") << u"Reliability: 95%"_qs << QString() << false;
        // The text does not change here, only the state: the bolder font of a set pill makes the
        // same word wider, so a change of state must also discard the kept size.
        QTest::newRow("set, so bolder") << u"GPU"_qs << QString() << true;
        QTest::newRow("another font") << u"GPU"_qs << u"DejaVu Serif"_qs << false;
    }
    void pillSizeFollowsItsTextFontAndState()
    {
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(bool, active);
        // An empty family means that the row is not about fonts, and the pill keeps the font it
        // was made with.
        const auto useFamily = [&family](QWidget& pill) {
            if (family.isEmpty())
                return;
            QFont font = pill.font();
            font.setFamily(family);
            pill.setFont(font);
        };
        PillShell changed(u"cpu"_qs, u"GPU"_qs, false);
        // This first call is what makes the pill measure and keep a size. Without it the pill
        // would measure only after the changes, and a stale size could not show up.
        const QSize before = changed.sizeHint();
        setPlainText(&changed, text);
        useFamily(changed);
        changed.setActive(active);

        PillShell fresh(u"cpu"_qs, text, active);
        useFamily(fresh);
        QCOMPARE(changed.sizeHint(), fresh.sizeHint());
        // Makes sure the change really alters the size; otherwise the comparison above would also
        // hold for a pill that never measured again.
        QVERIFY(changed.sizeHint() != before);
    }

    // A pill whose text (a long list of chosen models) is longer than its row stays in the row
    // and cuts the text with "…"; one that fits is left whole.
    void pillsKeepToTheirRow_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << 10 << false;
        QTest::newRow("500 characters") << 500 << true;
    }
    void pillsKeepToTheirRow()
    {
        QFETCH(int, length);
        QFETCH(bool, cut);
        QWidget row;
        // The row is fixed at 300 pixels, far less than 500 letters need, so the layout has to
        // press the pill below its size hint.
        row.setFixedWidth(300);
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString text = QString(length, u'x');
        auto* pill = new PillShell(u"cpu"_qs, text, true);
        layout->addWidget(pill);
        layout->addStretch();
        row.show();
        // Widget geometry is final only after the layout has run for the shown window, so the
        // positions are read after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(pill->geometry().right() < row.width());
        // The shown text is what is painted, while the pill's own text stays whole. Both checks
        // are needed: one for the "…" at the end, one for an uncut text being left exactly as it
        // was.
        QCOMPARE(pill->shownText().endsWith(u'…'), cut);
        QCOMPARE(pill->shownText() == text, !cut);
        if (!cut)
            QCOMPARE(pill->size(), pill->sizeHint());
        // Grabbing the pill runs its painting code once for both the cut and the uncut text.
        QVERIFY(!pill->grab().isNull());
    }

    void pillTextsAndStates_data()
    {
        QTest::addColumn<MarketplaceFilterValues>("filters");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("active");
        // Menu rows in the accent: VRAM, GPUs, reliability.
        QTest::addColumn<QList<int>>("current");

        // With untouched filters reliability is already at 40%, so that pill is set and its menu
        // marks row 1, the one after "Any". The other menus mark row 0.
        QTest::newRow("defaults") << MarketplaceFilterValues()
                                  << QStringList { QStringLiteral("GPU"), QStringLiteral("VRAM"),
                                         QStringLiteral("GPUs"), QStringLiteral("Reliability: 40%"),
                                         QStringLiteral("Country") }
                                  << QList<bool> { false, false, false, true, false }
                                  << QList<int> { 0, 0, 1 };

        Changes chosen;
        chosen.gpuModels = QStringList { QStringLiteral("RTX 3090"), QStringLiteral("A100") };
        // Codes that differ only in case count separately, so these three give "Country: 3".
        chosen.countries
            = QStringList { QStringLiteral("us"), QStringLiteral("de"), QStringLiteral("DE") };
        chosen.gpuVram = RangeValues2 { 24, 100000 };
        chosen.gpuCount = RangeValues2 { 2, 100000 };
        chosen.minReliability = 95;
        QTest::newRow("choices of the pills")
            << filtersWith(chosen)
            << QStringList { QStringLiteral("GPU: 2"), QStringLiteral("VRAM: 24 GB+"),
                   QStringLiteral("GPUs: 2+"), QStringLiteral("Reliability: 95%"),
                   QStringLiteral("Country: 3") }
            << QList<bool> { true, true, true, true, true } << QList<int> { 4, 2, 5 };

        Changes fromSheet;
        // None of these three values is offered in the menus, so no row is marked and the index is
        // -1. The pills still count as set.
        fromSheet.gpuVram = RangeValues2 { 10, 64 };
        fromSheet.gpuCount = RangeValues2 { 2.5, 8 };
        // A reliability that is not a menu value gets the bare word "Reliability" as its text, so
        // only the colour shows that the filter is set.
        fromSheet.minReliability = 57.5;
        QTest::newRow("ranges from the sheet")
            << filtersWith(fromSheet)
            << QStringList { QStringLiteral("GPU"), QStringLiteral("VRAM: 10-64 GB"),
                   QStringLiteral("GPUs: 2.5-8"), QStringLiteral("Reliability"),
                   QStringLiteral("Country") }
            << QList<bool> { false, true, true, true, false } << QList<int> { -1, -1, -1 };

        Changes upperOnly;
        // A range with only an upper end marks row 0, as no range does, yet the pill is set and
        // shows the limit.
        upperOnly.gpuVram = RangeValues2 { 0, 64 };
        // A range open at both ends looks exactly like no range: bare text, not set, row 0.
        upperOnly.gpuCount = RangeValues2 { 0, 100000 };
        upperOnly.minReliability = 0;
        QTest::newRow("upper end only, open range, any reliability")
            << filtersWith(upperOnly)
            << QStringList { QStringLiteral("GPU"), QStringLiteral("VRAM: \u226464 GB"),
                   QStringLiteral("GPUs"), QStringLiteral("Reliability"),
                   QStringLiteral("Country") }
            << QList<bool> { false, true, false, false, false } << QList<int> { 0, 0, 0 };
    }

    void pillTextsAndStates()
    {
        QFETCH(MarketplaceFilterValues, filters);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, active);
        QFETCH(QList<int>, current);
        FilterBar bar(filters);
        QCOMPARE(bar.texts(), texts);
        for (int i = 0; i < pillNames.size(); ++i) {
            auto* pill = bar.pill(pillNames.at(i));
            QCOMPARE(pill->isActive(), active.at(i));
            QCOMPARE(pill->textColor(),
                active.at(i) ? TavrinoColors::accent() : TavrinoColors::white40());
        }
        // Only the three pills with a menu are opened, and they start at the second name, hence i
        // + 1 for the name but i for the expected row.
        for (int i = 0; i < 3; ++i) {
            auto* pill = bar.pill<InlineSingleSelectPillBase>(pillNames.at(i + 1));
            QCOMPARE(pill->currentIndex(), current.at(i));
            QTest::mouseClick(pill, Qt::LeftButton);
            // With no menu open, value(0) gives a null pointer instead of failing on an empty
            // list, so the check on the next line can report it.
            PopupList* menu = openOverlays<PopupList>(&bar.window).value(0);
            QVERIFY(menu);
            // Exactly the current row is in the accent. With an expected index of -1 no row
            // matches, so the whole menu must be white.
            for (int row = 0; row < menu->labels().size(); ++row) {
                QCOMPARE(menu->itemColor(row),
                    row == current.at(i) ? TavrinoColors::accent() : TavrinoColors::white());
            }
            // Closing without a choice keeps the filters unchanged and clears the way for the next
            // pill, whose menu is again looked up as the first open one.
            menu->dismiss();
        }
        QVERIFY(bar.received.isEmpty());
    }

    void choicesReachTheCallback_data()
    {
        QTest::addColumn<MarketplaceFilterValues>("initial");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<MarketplaceFilterValues>("expected");
        QTest::addColumn<QString>("textAfter");

        // A menu entry sets the lower end only; the upper end becomes 100000, the open end, which
        // the label then shows as a plus sign.
        Changes vram;
        vram.gpuVram = RangeValues2 { 24, 100000 };
        QTest::newRow("VRAM 24 GB")
            << MarketplaceFilterValues() << QStringLiteral("gpuVramPill") << QStringLiteral("24 GB")
            << filtersWith(vram) << QStringLiteral("VRAM: 24 GB+");
        // "Any" for VRAM has to take the range out of the filter set, which is what the separate
        // clear flag stands for in the expected value.
        Changes clearVram;
        clearVram.clearGpuVram = true;
        QTest::newRow("VRAM Any clears")
            << filtersWith(vram) << QStringLiteral("gpuVramPill") << QStringLiteral("Any")
            << filtersWith(clearVram) << QStringLiteral("VRAM");
        Changes count;
        count.gpuCount = RangeValues2 { 4, 100000 };
        QTest::newRow("GPUs 4+") << MarketplaceFilterValues() << QStringLiteral("gpuCountPill")
                                 << QStringLiteral("4+") << filtersWith(count)
                                 << QStringLiteral("GPUs: 4+");
        // "Any" for reliability is the value 0, not a cleared field, because an untouched filter
        // set already asks for 40%.
        Changes anyReliability;
        anyReliability.minReliability = 0;
        QTest::newRow("reliability Any")
            << MarketplaceFilterValues() << QStringLiteral("minReliabilityPill")
            << QStringLiteral("Any") << filtersWith(anyReliability)
            << QStringLiteral("Reliability");
        Changes strict;
        strict.minReliability = 95;
        QTest::newRow("reliability 95%")
            << MarketplaceFilterValues() << QStringLiteral("minReliabilityPill")
            << QStringLiteral("95%") << filtersWith(strict) << QStringLiteral("Reliability: 95%");
    }

    void choicesReachTheCallback()
    {
        QFETCH(MarketplaceFilterValues, initial);
        QFETCH(QString, pill);
        QFETCH(QString, choice);
        QFETCH(MarketplaceFilterValues, expected);
        QFETCH(QString, textAfter);
        FilterBar bar(initial);
        auto* shell = bar.pill<InlineSingleSelectPillBase>(pill);
        // Read before the click, while this pill is sure to exist; the menu's panel is then
        // expected 36 pixels below the pill's top edge.
        const int pillTop = shell->mapTo(&bar.window, QPoint(0, 0)).y();
        QTest::mouseClick(shell, Qt::LeftButton);
        PopupList* menu = openOverlays<PopupList>(&bar.window).value(0);
        QVERIFY(menu);
        QCOMPARE(menu->panel()->geometry().top(), pillTop + 36);
        const int row = int(menu->labels().indexOf(choice));
        QVERIFY(row >= 0);
        // The choice triggers the callback and a rebuild, so the pill behind "shell" is on its way
        // to deletion from here on and must not be used.
        clickAt(menu, menu->itemRect(row).center());
        QCOMPARE(bar.received.size(), 1);
        QVERIFY(bar.received.first() == expected);
        // The pill is looked up again by name, since the text belongs to its replacement.
        QCOMPARE(bar.pill(pill)->text(), textAfter);
        // Closing the menu may need the event loop, so this waits instead of checking once.
        QTRY_VERIFY(openOverlays<PopupList>(&bar.window).isEmpty());
    }

    void reliabilityAnyCountsAsAFilter()
    {
        FilterBar bar;
        // Two meanings of "set" are kept apart here. The default of 40% does not count as an
        // active filter, although its pill has the set look.
        QCOMPARE(bar.filters.activeCount(), 0);
        auto* reliability
            = bar.pill<InlineSingleSelectPillBase>(QStringLiteral("minReliabilityPill"));
        QVERIFY(reliability->isActive());
        QTest::mouseClick(reliability, Qt::LeftButton);
        PopupList* menu = openOverlays<PopupList>(&bar.window).value(0);
        // Keyboard: from the current row "40%" up to "Any".
        QCOMPARE(menu->highlightedIndex(), 1);
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(bar.filters.minReliability, 0.0);
        // The reverse of the start: 0 differs from the default and so counts as one filter, while
        // the pill loses its set look because nothing is demanded any more.
        QCOMPARE(bar.filters.activeCount(), 1);
        QVERIFY(!bar.pill(QStringLiteral("minReliabilityPill"))->isActive());
    }

    void dismissedMenuChangesNothing()
    {
        FilterBar bar;
        QTest::mouseClick(bar.pill(QStringLiteral("gpuVramPill")), Qt::LeftButton);
        PopupList* menu = openOverlays<PopupList>(&bar.window).value(0);
        QVERIFY(menu);
        // Escape must close the menu at once: the next check does not wait for the event loop.
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(openOverlays<PopupList>(&bar.window).isEmpty());
        QTest::mouseClick(bar.pill(QStringLiteral("gpuCountPill")), Qt::LeftButton);
        // The first menu has been closed, so the pointer is taken afresh for the one opened by the
        // other pill.
        menu = openOverlays<PopupList>(&bar.window).value(0);
        // A click beside the menu closes it too.
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() - 5, menu->height() - 5));
        QVERIFY(openOverlays<PopupList>(&bar.window).isEmpty());
        QVERIFY(bar.received.isEmpty());
    }

    void pillsAreDisabledUntilServersLoad_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("withOptions");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("not loaded")
            << false << true << QList<bool> { false, false, false, false, false };
        // With servers loaded but nothing to choose from, the model and country pills stay
        // disabled; the other three have fixed entries and do not depend on the servers.
        QTest::newRow("loaded, no options")
            << true << false << QList<bool> { false, true, true, true, false };
        QTest::newRow("loaded") << true << true << QList<bool> { true, true, true, true, true };
    }

    void pillsAreDisabledUntilServersLoad()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, withOptions);
        QFETCH(QList<bool>, enabled);
        FilterBar bar(MarketplaceFilterValues(), loaded);
        // The options are handed over when the pills are built, so emptying the lists takes effect
        // only with another rebuild.
        if (!withOptions) {
            bar.gpuModels.clear();
            bar.countries.clear();
            bar.rebuild();
        }
        for (int i = 0; i < pillNames.size(); ++i) {
            PillShell* pill = bar.pill(pillNames.at(i));
            QCOMPARE(pill->isEnabled(), enabled.at(i));
            if (enabled.at(i))
                continue;
            QTest::mouseClick(pill, Qt::LeftButton);
            // Looks at all overlays and not just menus, because the model and country pills open a
            // sheet instead.
            QVERIFY(OverlayLayer::of(&bar.window)->entries().isEmpty());
        }
        QVERIFY(bar.received.isEmpty());
    }

    void countryPickerShowsUpperCaseAndReturnsCodesAsGiven()
    {
        FilterBar bar;
        // Eight more codes bring the list to 11 options, enough for the picker to offer its search
        // field; the three GPU models further down are too few for one.
        for (int i = 0; i < 8; ++i)
            bar.countries.append(QStringLiteral("c%1").arg(i));
        bar.rebuild();
        auto* country = bar.pill<InlineMultiSelectPill>(QStringLiteral("countriesPill"));
        QVERIFY(country->isUpperCase());
        QTest::mouseClick(country, Qt::LeftButton);
        // The picker is the content of a bottom sheet, so the sheet is found first. A content of
        // another type gives null, which the next line catches.
        auto* picker = qobject_cast<MultiSelectPicker*>(
            openOverlays<BottomSheet>(&bar.window).value(0)->content());
        QVERIFY(picker);
        QCOMPARE(picker->title(), QStringLiteral("Country"));
        QListView* list = picker->list();
        // Row 1 is the code "de" and row 2 is "us"; only the display is in upper case. Row 0, the
        // real "DE", would look the same as row 1.
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("DE"));
        QCOMPARE(list->model()->index(2, 0).data().toString(), QStringLiteral("US"));

        // 11 options: the search is there, and it matches the codes as given, in either case.
        QVERIFY(picker->searchField());
        QTest::keyClicks(picker->searchField(), QStringLiteral("De"));
        QCOMPARE(
            picker->visibleOptions(), (QStringList { QStringLiteral("DE"), QStringLiteral("de") }));
        // The search has left two rows, and the second is "de". Both show the same text, so the
        // result further down proves that the row's own code was chosen.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->model()->index(1, 0)).center());
        // With the search emptied the full list is back, so row 2 is "us" again. The earlier
        // choice of "de" must survive this change of the visible rows.
        picker->searchField()->clear();
        picker->setSearchText(QString());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->model()->index(2, 0)).center());
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(bar.received.size(), 1);
        // The codes come back in the case they were given in, although the picker showed them as
        // "DE" and "US".
        QCOMPARE(bar.received.first().countries,
            (QStringList { QStringLiteral("de"), QStringLiteral("us") }));
        QCOMPARE(bar.pill(QStringLiteral("countriesPill"))->text(), QStringLiteral("Country: 2"));

        // "Clear" then "Done" empties the selection; a dismissed picker changes nothing.
        QTest::mouseClick(bar.pill(QStringLiteral("countriesPill")), Qt::LeftButton);
        // The first sheet has been used up and the pill rebuilt, so both the pill and the picker
        // are fetched again before the second round.
        picker = qobject_cast<MultiSelectPicker*>(
            openOverlays<BottomSheet>(&bar.window).value(0)->content());
        QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
        QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(bar.received.size(), 2);
        QCOMPARE(bar.received.last().countries, QStringList());
        QCOMPARE(bar.pill(QStringLiteral("countriesPill"))->text(), QStringLiteral("Country"));

        QTest::mouseClick(bar.pill(QStringLiteral("gpuModelsPill")), Qt::LeftButton);
        BottomSheet* sheet = openOverlays<BottomSheet>(&bar.window).value(0);
        picker = qobject_cast<MultiSelectPicker*>(sheet->content());
        // GPU names are shown as they are.
        QCOMPARE(picker->list()->model()->index(0, 0).data().toString(), QStringLiteral("A100"));
        QVERIFY(!picker->searchField());
        // Leaves a choice pending in the picker, so that dismissing has something to throw away.
        picker->toggle(QStringLiteral("A100"));
        // A QPointer turns null when its object is destroyed, so it can be asked about the sheet
        // after the sheet is gone, which the plain pointer cannot.
        const QPointer<BottomSheet> closing(sheet);
        sheet->dismiss();
        // Gone, and the pill's wait for it has ended.
        QTRY_VERIFY(closing.isNull());
        // Still the two reports from before: the toggled model was dropped together with the
        // sheet.
        QCOMPARE(bar.received.size(), 2);
    }

    void optionListsFromServers()
    {
        // Repeated models and codes must be merged, the server without network data adds no
        // country, and the country of two question marks is left out. The backslash between those
        // marks keeps them and the quote after them from being read as a trigraph.
        const std::vector<MarketplaceServer> servers {
            ServerBuilder(1).specs("{'gpu':'RTX 4090','net':{'cc':'us'}}"),
            ServerBuilder(2).specs("{'gpu':'A100','net':{'cc':'DE'}}"),
            ServerBuilder(3).specs("{'gpu':'rtx 3090','net':{'cc':'?\?'}}"),
            ServerBuilder(4).specs("{'gpu':'RTX 4090'}"),
            ServerBuilder(5).specs("{'gpu':'A100','net':{'cc':'AT'}}"),
            ServerBuilder(6).specs("{'gpu':'A100','net':{'cc':'DE'}}"),
        };
        // By UTF-16 code unit: upper case before lower case.
        QCOMPARE(gpuModelOptions(servers),
            (QStringList {
                QStringLiteral("A100"), QStringLiteral("RTX 4090"), QStringLiteral("rtx 3090") }));
        // Codes keep their own case in the list, and "us" comes after "DE" because lower-case
        // letters sort behind upper-case ones.
        QCOMPARE(countryOptions(servers),
            (QStringList { QStringLiteral("AT"), QStringLiteral("DE"), QStringLiteral("us") }));
        QCOMPARE(gpuModelOptions({}), QStringList());
        QCOMPARE(countryOptions({}), QStringList());
    }

    // A keyboard focus mark must not read as the set look: a focused pill that is not set shows
    // no accent at all, yet looks different from an unfocused one; a set pill shows focus too.
    void focusIsNotTheSetLook_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("inline pill") << u"pill"_qs;
        QTest::newRow("filters sheet chip") << u"select"_qs;
        QTest::newRow("bar chip") << u"chip"_qs;
    }
    void focusIsNotTheSetLook()
    {
        QFETCH(QString, kind);
        // Builds one of three kinds of button in the set or the plain look. The caller gets it
        // without a parent; it is owned only once a layout puts it into the window.
        const auto make = [&kind](bool set) -> QAbstractButton* {
            if (kind == u"pill"_qs)
                return new PillShell(u"globe"_qs, u"Country"_qs, set);
            if (kind == u"select"_qs) {
                auto* chip = new filters_detail::SelectChip;
                chip->setLook(u"Any"_qs, set);
                return chip;
            }
            auto* chip = new ChipButton(u"Training"_qs);
            chip->setIconName(u"brain"_qs);
            chip->setSelected(set);
            return chip;
        };
        // The pill on the page's dark ground, and how many of its pixels lean to the accent.
        const auto look = [](QWidget* widget) {
            QImage image(widget->size(), QImage::Format_ARGB32);
            image.fill(TavrinoColors::pageBackground());
            // Only the children flag is passed, so the widget does not fill its own background
            // first and the dark ground stays visible around and behind it.
            widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const auto accentPixels = [](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Adds 1 for a pixel whose red exceeds both other channels by more than 24. A
                    // colour of 200, 120, 60 counts with a difference of 80; any grey has a
                    // difference of 0 and does not.
                    count += c.red() - std::max(c.green(), c.blue()) > 24;
                }
            }
            return count;
        };

        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        // Somewhere else for the focus to rest, so that both buttons can first be drawn without
        // it.
        auto* field = new QLineEdit;
        QAbstractButton* unset = make(false);
        QAbstractButton* set = make(true);
        layout->addWidget(field);
        layout->addWidget(unset);
        layout->addWidget(set);
        window.show();
        window.activateWindow();
        // Keyboard focus takes effect only in the active window, so without this wait the focus
        // checks below would depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        // Both pictures are taken before either button gets the focus, as the later comparisons
        // need an unfocused look of the same button.
        const QImage unsetPlain = look(unset);
        const QImage setPlain = look(set);
        QCOMPARE(accentPixels(unsetPlain), 0);
        QVERIFY(accentPixels(setPlain) > 0);

        // The tab reason makes this count as keyboard focus; widgets may treat focus gained by a
        // click differently.
        unset->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(unset->hasFocus());
        const QImage unsetFocused = look(unset);
        QVERIFY(unsetFocused != unsetPlain);
        // The first check shows that focus is visible, this one that the mark uses no accent
        // colour and so cannot be taken for a chosen filter.
        QCOMPARE(accentPixels(unsetFocused), 0);

        set->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(set->hasFocus());
        // For the set button only a difference is required; it is full of accent already, so
        // counting such pixels would prove nothing.
        QVERIFY(look(set) != setPlain);
        saveShot(&window, u"focus-%1"_qs.arg(kind));
    }

    void pillsLayOut()
    {
        Changes changes;
        changes.gpuModels = QStringList { QStringLiteral("RTX 3090") };
        changes.gpuVram = RangeValues2 { 10, 64 };
        FilterBar bar(filtersWith(changes));
        // The second bar has no servers loaded, so the layout is also checked with its pills
        // disabled.
        FilterBar faded(MarketplaceFilterValues(), false);
        for (FilterBar* each : { &bar, &faded }) {
            // Both bars fit into the window with room to spare, so each pill must have exactly the
            // size it asks for, neither pressed nor stretched.
            for (QWidget* pill : each->pills)
                QCOMPARE(pill->size(), pill->sizeHint());
            const QStringList problems = findLayoutProblems(each->bar);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        }
        saveShot(bar.bar, QStringLiteral("inline-pills"));
        saveShot(faded.bar, QStringLiteral("inline-pills-not-loaded"));
        // The menu is opened last, so the two pictures of the bars are taken without it, and it
        // stays open for the one of the window.
        QTest::mouseClick(bar.pill(QStringLiteral("gpuVramPill")), Qt::LeftButton);
        saveShot(&bar.window, QStringLiteral("inline-pills-menu"));
    }
};

// Creates a full QApplication, which widgets need and which the cast in initTestCase relies on to
// get a non-null application for the theme.
QTEST_MAIN(TestInlineFilterPills)
#include "test_inline_filter_pills.moc"
