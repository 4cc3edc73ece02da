/*
 * Runs Qt Test cases against real widgets, covering selectable chips, a wrapping row layout and
 * pulsing skeleton placeholders. Tests build small widget trees, drive them with clicks, keys,
 * resizes and show or hide calls, then compare reported state, geometry and grabbed pixels with
 * values worked out by hand. Two pieces of process-wide state matter: the animation scale, which
 * is reset around each test, and the skeleton pulse, whose counts are right only if no skeleton
 * from an earlier test is still alive. Tests that need real animation turn the scale back on
 * themselves.
 */
#include "platform/ui/flow_layout.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/skeleton_card.h"
#include "support/image_compare.h"
#include "support/layout_checks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {
// A widget of a fixed size, as a chip is.
QWidget* block(int width, int height)
{
    // Created without a parent: the layout it is added to hands it to the container, which then
    // deletes it.
    auto* widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

// `top` painted over `bottom`.
QColor over(const QColor& top, const QColor& bottom)
{
    // Plain source-over blending that assumes an opaque bottom colour, so the result is opaque
    // too. White at alpha 0.1 over a channel of 0.2 gives 1 * 0.1 + 0.2 * 0.9 = 0.28.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The fill of a chip's body, away from its border and content.
QColor fillPixel(ChipButton* chip)
{
    // The grab includes the window background behind a translucent fill, so callers compare with a
    // blended colour and not with fillColor() itself.
    const QImage image = chip->grab().toImage();
    return image.pixelColor(4, chip->height() / 2);
}
} // namespace

class TestUiKitMarket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, because palette and font affect both the sampled colours and the
    // size hints.
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Called before each test and each data row. At scale 0 a selection change reaches its end at
    // once, so looks can be checked without waiting.
    void init() { UiTiming::setScale(0); }
    // Runs after a failed test as well, so a changed scale does not leak out of it.
    void cleanup() { UiTiming::setScale(1); }

    void chipLooksFollowTheOwnersSelection()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* chip = new ChipButton(QStringLiteral("Available only"));
        layout->addWidget(chip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(chip->accessibleName(), QStringLiteral("Available only"));
        QCOMPARE(chip->fillColor(), TavrinoColors::white5());
        QCOMPARE(chip->borderColor(), TavrinoColors::white10());
        QCOMPARE(chip->labelColor(), TavrinoColors::white40());
        // The translucent fills are blended with this colour to get the expected pixel.
        const QColor background = window.palette().color(QPalette::Window);
        // The tolerance of 3 leaves room for rounding when the painter blends in 8-bit channels.
        QVERIFY2(colorsNear(fillPixel(chip), over(TavrinoColors::white5(), background), 3),
            qPrintable(hex(fillPixel(chip))));
        // Kept from the unselected state, to be compared with the wider selected chip further
        // down.
        const int offWidth = chip->sizeHint().width();

        // A click reports; the selection stays the owner's to change.
        QSignalSpy clicked(chip, &QAbstractButton::clicked);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!chip->isSelected());

        chip->setSelected(true);
        // Exactly 1.0 straight after the call, with no event loop turn in between, because init()
        // set the scale to 0.
        QCOMPARE(chip->selectionProgress(), 1.0);
        QCOMPARE(chip->fillColor(), TavrinoColors::withAlpha(TavrinoColors::accent(), 25));
        QCOMPARE(chip->borderColor(), TavrinoColors::withAlpha(TavrinoColors::accent(), 80));
        QCOMPARE(chip->labelColor(), TavrinoColors::accent());
        QVERIFY2(colorsNear(fillPixel(chip), over(chip->fillColor(), background), 3),
            qPrintable(hex(fillPixel(chip))));
        // The semi-bold label needs more room.
        QVERIFY(chip->sizeHint().width() > offWidth);

        chip->setLabel(QStringLiteral("Favourites"));
        QCOMPARE(chip->accessibleName(), QStringLiteral("Favourites"));

        chip->setEnabled(false);
        QTest::mouseClick(chip, Qt::LeftButton);
        // Still the one click from before: a disabled chip reports nothing.
        QCOMPARE(clicked.count(), 1);
    }

    void chipBadgeArrowAndGradientTakeTheirPlace()
    {
        for (const QString& icon : { QStringLiteral("chevron-down"),
                 QStringLiteral("sliders-horizontal"), QStringLiteral("arrow-up-down") })
            QVERIFY2(TavrinoIcons::exists(icon), qPrintable(icon));
        ChipButton plain(QStringLiteral("Filters"));
        plain.setIconName(QStringLiteral("sliders-horizontal"));
        ChipButton badged(QStringLiteral("Filters"));
        badged.setIconName(QStringLiteral("sliders-horizontal"));
        badged.setBadgeCount(3);
        // Only a lower bound, as the exact badge width is not fixed here. The arrow below, in
        // contrast, adds exactly 18 px.
        QVERIFY(badged.sizeHint().width() > plain.sizeHint().width() + 10);
        badged.setBadgeCount(0);
        // A count of zero removes the badge together with the room it took, so the hint falls back
        // to that of the plain chip.
        QCOMPARE(badged.sizeHint(), plain.sizeHint());

        ChipButton arrow(QStringLiteral("Filters"));
        arrow.setIconName(QStringLiteral("sliders-horizontal"));
        arrow.setDropDownArrow(true);
        QCOMPARE(arrow.sizeHint().width(), plain.sizeHint().width() + 18);
        // Every chip has the same height, so a wrapped bar keeps straight rows.
        QCOMPARE(arrow.sizeHint().height(), plain.sizeHint().height());

        // The badge is drawn in the accent with its count in white.
        badged.setBadgeCount(7);
        badged.setSelected(true);
        // No layout sizes this chip, and the sample position is measured from its right edge, so
        // it must have its hinted width before the grab.
        badged.resize(badged.sizeHint());
        const QImage image = badged.grab().toImage();
        // The centre lies 18 px in from the right edge. Sampling 6 px left of it hits the badge
        // fill beside the digit, which would otherwise give the text colour.
        const int badgeCentreX = badged.width() - 10 - 8;
        QVERIFY2(colorsNear(image.pixelColor(badgeCentreX - 6, badged.height() / 2),
                     TavrinoColors::accent(), 10),
            qPrintable(hex(image.pixelColor(badgeCentreX - 6, badged.height() / 2))));

        // The gradient runs from the accent tint at the top left to the red one at the bottom
        // right.
        ChipButton preset(QStringLiteral("Training"));
        preset.setGradientFill(true);
        preset.setSelected(true);
        // A fixed width makes the two sample points mirror each other: x is 14 and 200 - 14 = 186,
        // and y leaves four pixel rows above the first and four below the second.
        preset.resize(200, preset.sizeHint().height());
        const QImage shot = preset.grab().toImage();
        const QColor start = shot.pixelColor(14, 4);
        const QColor end = shot.pixelColor(186, preset.height() - 5);
        QVERIFY2(start != end, qPrintable(hex(start) + QStringLiteral(" ") + hex(end)));
        // 0xFFE74C3C carries blue where the accent has none.
        QVERIFY(end.blue() > start.blue() + 5);
        QVERIFY(start.red() > end.red());
    }

    void chipFadesBetweenLooksAndLeavesTheFocusAlone()
    {
        // Overrides the 0 from init(), since the checks below need a fade that takes time.
        UiTiming::setScale(1);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        auto* chip = new ChipButton(QStringLiteral("Per GPU"));
        layout->addWidget(field);
        layout->addWidget(chip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // Focus arrives through the event loop. The later check that a click leaves it alone means
        // something only once the field really has it.
        QTRY_VERIFY(field->hasFocus());

        QVERIFY(!chip->isAnimating());
        chip->setSelected(true);
        // The fade starts inside setSelected(), so this holds before any event is processed, and
        // progress is still short of its end.
        QVERIFY(chip->isAnimating());
        QVERIFY(chip->selectionProgress() < 1.0);
        QTRY_VERIFY(!chip->isAnimating());
        QCOMPARE(chip->selectionProgress(), 1.0);

        // Reversed half-way, it goes back from where it stood.
        chip->setSelected(false);
        // Waits until the fade has clearly left 1.0, so that the next call turns it round from a
        // point along the way.
        QTRY_VERIFY(chip->selectionProgress() < 0.9);
        chip->setSelected(true);
        QTRY_VERIFY(!chip->isAnimating());
        QCOMPARE(chip->selectionProgress(), 1.0);

        // A click does not pull the focus out of the search field.
        QSignalSpy clicked(chip, &QAbstractButton::clicked);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(field->hasFocus());

        // Tab reaches it, and Space presses it.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(chip->hasFocus());
        QTest::keyClick(chip, Qt::Key_Space);
        // The mouse click and the key press add up to two: the keyboard goes through the same
        // clicked signal.
        QCOMPARE(clicked.count(), 2);
    }

    // Supplies the rows for flowLayoutWrapsRows(), which runs once per row with a fresh container.
    // rowOfItem holds the expected row index of each of the five items.
    void flowLayoutWrapsRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("rowOfItem");
        QTest::addColumn<int>("height");

        // Five 100x26 items, 6 px apart both ways: one row needs 524 px.
        QTest::newRow("wide") << 1000 << QList<int> { 0, 0, 0, 0, 0 } << 26;
        QTest::newRow("exactly one row") << 524 << QList<int> { 0, 0, 0, 0, 0 } << 26;
        // The fifth item no longer fits and moves down, giving two rows: 26 + 6 + 26 = 58.
        QTest::newRow("one pixel short") << 523 << QList<int> { 0, 0, 0, 0, 1 } << 58;
        // Two items need 100 + 6 + 100 = 206 px, so this is the narrowest width for pairs. Three
        // rows take 3 * 26 + 2 * 6 = 90.
        QTest::newRow("two per row") << 206 << QList<int> { 0, 0, 1, 1, 2 } << 90;
        QTest::newRow("one per row") << 205 << QList<int> { 0, 1, 2, 3, 4 } << 154;
        // An item wider than the space still gets a row of its own, so the height equals that of
        // one per row: 5 * 26 + 4 * 6 = 154.
        QTest::newRow("narrower than an item") << 60 << QList<int> { 0, 1, 2, 3, 4 } << 154;
    }
    void flowLayoutWrapsRows()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, rowOfItem);
        QFETCH(int, height);

        QWidget container;
        auto* flow = new FlowLayout(&container, 6, 6);
        QList<QWidget*> items;
        for (int i = 0; i < 5; ++i) {
            items.append(block(100, 26));
            flow->addWidget(items.last());
        }
        // Qt asks a layout for a height that depends on width only if it announces one, so
        // wrapping inside a parent layout hangs on this.
        QVERIFY(flow->hasHeightForWidth());
        QCOMPARE(flow->heightForWidth(width), height);
        // The hint is everything in a single row and the minimum is the largest single item.
        // Neither depends on the width under test.
        QCOMPARE(flow->sizeHint(), QSize(524, 26));
        QCOMPARE(flow->minimumSize(), QSize(100, 26));

        // Places the items directly, so the container need not be shown.
        flow->setGeometry(QRect(0, 0, width, height));
        QList<int> columnInRow(5, 0);
        for (int i = 0; i < items.size(); ++i) {
            const int row = rowOfItem.at(i);
            // The column restarts at 0 for the first item and whenever the row changes, otherwise
            // it is one past the previous item. Rows 0, 0, 1, 1, 2 give columns 0, 1, 0, 1, 0.
            const int column = i == 0 || rowOfItem.at(i - 1) != row ? 0 : columnInRow.at(i - 1) + 1;
            columnInRow[i] = column;
            // The steps are item size plus gap: 100 + 6 = 106 across and 26 + 6 = 32 down. With
            // two per row, item 3 sits at (106, 32).
            QCOMPARE(items.at(i)->geometry(), QRect(column * 106, row * 32, 100, 26));
        }
    }

    void flowLayoutCentresRowsAndSkipsHiddenItems()
    {
        QWidget container;
        // Different gaps, 6 across and 4 down, would expose the two being swapped.
        auto* flow = new FlowLayout(&container, 6, 4);
        flow->setContentsMargins(8, 8, 8, 8);
        QWidget* chip = block(80, 26);
        QWidget* hidden = block(80, 26);
        QWidget* tall = block(80, 36);
        QWidget* last = block(80, 26);
        for (QWidget* item : { chip, hidden, tall, last })
            flow->addWidget(item);
        // The container is never shown, so none of the items is on screen. The layout must skip
        // only the one hidden explicitly and still make room for the others.
        hidden->hide();

        // Margins count; the hidden item takes no room.
        QCOMPARE(flow->sizeHint(), QSize(16 + 3 * 80 + 2 * 6, 16 + 36));
        // At 182 px two visible items fit, so the third wraps. The first row is as high as its
        // tallest item, 36, and the total is 82.
        QCOMPARE(flow->heightForWidth(16 + 2 * 80 + 6), 16 + 36 + 4 + 26);
        flow->setGeometry(QRect(0, 0, 16 + 2 * 80 + 6, 16 + 36 + 4 + 26));
        // The 26 px chip is centred in the 36 px row: (36 - 26) / 2 = 5 below the margin.
        QCOMPARE(chip->geometry(), QRect(8, 8 + 5, 80, 26));
        QCOMPARE(tall->geometry(), QRect(8 + 86, 8, 80, 36));
        QCOMPARE(last->geometry(), QRect(8, 8 + 36 + 4, 80, 26));

        // Inserting in the middle keeps the order of the rest.
        QWidget* inserted = block(80, 26);
        flow->insertWidget(1, inserted);
        QCOMPARE(flow->indexOf(inserted), 1);
        // Indexes count hidden items too: chip 0, inserted 1, hidden 2, tall 3.
        QCOMPARE(flow->indexOf(tall), 3);
        // Inserting also makes the container the parent, and with that the owner.
        QCOMPARE(inserted->parentWidget(), &container);
    }

    // Puts the flow layout inside an ordinary column, where the extra height of wrapped rows has
    // to reach the parent and push the next widget down.
    void flowLayoutGrowsItsParentOnNarrowWindows()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new QWidget;
        auto* flow = new FlowLayout(bar, 6, 6);
        for (const QString& label :
            { QStringLiteral("Available only"), QStringLiteral("Favourites"),
                QStringLiteral("Hide blacklisted"), QStringLiteral("Default"),
                QStringLiteral("GPU"), QStringLiteral("VRAM"), QStringLiteral("Filters") }) {
            auto* chip = new ChipButton(label);
            chip->setSelected(
                label == QStringLiteral("Available only") || label == QStringLiteral("Filters"));
            if (label == QStringLiteral("Default")) {
                chip->setIconName(QStringLiteral("arrow-up-down"));
                chip->setDropDownArrow(true);
            } else if (label == QStringLiteral("Filters")) {
                chip->setIconName(QStringLiteral("sliders-horizontal"));
                chip->setBadgeCount(2);
            } else if (label == QStringLiteral("GPU") || label == QStringLiteral("VRAM")) {
                chip->setIconName(QStringLiteral("cpu"));
                chip->setDropDownArrow(true);
            }
            flow->addWidget(chip);
        }
        auto* preset = new ChipButton(QStringLiteral("Training"));
        preset->setIconName(QStringLiteral("zap"));
        preset->setIconPixelSize(13);
        preset->setGradientFill(true);
        preset->setSelected(true);
        flow->addWidget(preset);
        auto* below = new QLabel(QStringLiteral("list"));
        column->addWidget(bar);
        // The stretch gives spare height to the label, so the bar stays only as high as its rows
        // need.
        column->addWidget(below, 1);
        window.resize(1200, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // At 1200 px all the chips fit in one row, which is one chip high.
        QTRY_COMPARE(bar->height(), 26);
        saveShot(&window, QStringLiteral("flow-wide"));

        window.resize(260, 400);
        QTRY_VERIFY(bar->height() > 26);
        // The column has no margins, so the bar is as wide as the window and 260 can be passed
        // straight in.
        QCOMPARE(bar->height(), flow->heightForWidth(260));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the first row
        // below it.
        QCOMPARE(below->y(), bar->geometry().bottom() + 1);
        QVERIFY2(findLayoutProblems(&window).isEmpty(),
            qPrintable(findLayoutProblems(&window).join(QLatin1Char('\n'))));
        saveShot(&window, QStringLiteral("flow-narrow"));
    }

    void skeletonColourPulsesBetweenItsEnds()
    {
        // Both ends of the cycle share one colour, so the pulse repeats without a jump; the
        // darkest point is in the middle.
        QCOMPARE(SkeletonCard::colorAt(0.0), TavrinoColors::skeletonLight());
        QCOMPARE(SkeletonCard::colorAt(1.0), TavrinoColors::skeletonLight());
        QCOMPARE(SkeletonCard::colorAt(0.5), TavrinoColors::skeletonDark());
        const QColor quarter = SkeletonCard::colorAt(0.25);
        QVERIFY(quarter.red() < TavrinoColors::skeletonLight().red());
        QVERIFY(quarter.red() > TavrinoColors::skeletonDark().red());

        // The pulse has to run in real time for the last check of this test.
        UiTiming::setScale(1);
        SkeletonList list;
        QCOMPARE(list.cards().size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(list.cards().at(i)->startDelay(), i * 100);
        // Not shown yet: light, and no timer.
        QCOMPARE(list.cards().first()->boxColor(), TavrinoColors::skeletonLight());
        QVERIFY(!SkeletonCard::isPulseRunning());

        list.resize(600, 700);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The first card has a start delay of 0, so it is the first whose colour can move.
        QTRY_VERIFY(list.cards().first()->boxColor() != TavrinoColors::skeletonLight());
    }

    // The timer and the count belong to the class and not to a card, so each step below changes
    // which lists are visible and checks the total.
    void skeletonsShareOneTimerThatRunsOnlyWhileOneIsShown()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* stack = new QStackedWidget;
        auto* market = new SkeletonList;
        stack->addWidget(market);
        stack->addWidget(new QLabel(QStringLiteral("another tab")));
        column->addWidget(stack);
        // Held by a pointer and without a parent, so the test can choose when this list is
        // destroyed.
        auto second = std::make_unique<SkeletonList>();
        window.resize(600, 800);

        QVERIFY(!SkeletonCard::isPulseRunning());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(SkeletonCard::isPulseRunning());
        // Cards are counted, not lists: six for each visible list.
        QCOMPARE(SkeletonCard::pulsingCount(), 6);

        second->show();
        QCOMPARE(SkeletonCard::pulsingCount(), 12);

        // The Market tab goes behind another tab: its skeletons stop counting, the other list
        // keeps the timer going.
        stack->setCurrentIndex(1);
        QCOMPARE(SkeletonCard::pulsingCount(), 6);
        QVERIFY(SkeletonCard::isPulseRunning());

        // Destroying a list that is still shown must take its six cards off the count. They were
        // the last ones, so the timer stops.
        second.reset();
        QCOMPARE(SkeletonCard::pulsingCount(), 0);
        QVERIFY(!SkeletonCard::isPulseRunning());

        stack->setCurrentIndex(0);
        QCOMPARE(SkeletonCard::pulsingCount(), 6);
        QVERIFY(SkeletonCard::isPulseRunning());

        // The load ends: the skeleton is deleted while shown.
        delete market;
        QCOMPARE(SkeletonCard::pulsingCount(), 0);
        QVERIFY(!SkeletonCard::isPulseRunning());

        auto* again = new SkeletonList;
        stack->insertWidget(0, again);
        // Inserting before the current page leaves that page current, so the new list has to be
        // selected before it is shown.
        stack->setCurrentIndex(0);
        QVERIFY(SkeletonCard::isPulseRunning());
        // Hiding the window hides the list inside it, and that alone must stop the timer.
        window.hide();
        QVERIFY(!SkeletonCard::isPulseRunning());
    }

    void skeletonCardsCutOffBelowTheListsEdge()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        auto* list = new SkeletonList;
        column->addWidget(list);
        // Shorter than six cards: the window need not grow for them.
        window.resize(720, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // If the list passed on the full height of its cards as a minimum, the layout would force
        // the window taller than 360.
        QCOMPARE(window.height(), 360);
        for (SkeletonCard* card : list->cards())
            QCOMPARE(card->width(), list->width());
        QVERIFY2(findLayoutProblems(&window).isEmpty(),
            qPrintable(findLayoutProblems(&window).join(QLatin1Char('\n'))));
        saveShot(&window, QStringLiteral("skeleton"));
    }
};

// Supplies main() with a QApplication and runs the slots. The moc output is included below because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestUiKitMarket)
#include "test_ui_kit_market.moc"
