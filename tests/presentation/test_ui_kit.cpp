/*
 * Exercises the application's own widgets, its modal surfaces, its painting helpers and the page
 * navigator, and checks the outcome in pixels, geometry, signals and results. A slot whose name
 * ends in _data fills the table of rows for the slot named before it, which reads its row with
 * QFETCH. init() sets the time scale to zero before each run, and the tests that need time to pass
 * set their own scale afterwards. In the modal tests, opening returns at once with a task or a
 * surface; the test then acts as the user would, and runTask() gives the task's result. Painting
 * tests compare the helper's output with the same picture drawn by plain QPainter calls, or with a
 * colour worked out by hand.
 */
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/date_picker.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/pin_field.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"
#include "support/event_counter.h"
#include "support/image_compare.h"
#include "support/task_runner.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {
// A page that records the arguments it was built with.
QWidget* labelPage(const QString& name, const QVariant& arguments)
{
    auto* page = new QLabel(name);
    page->setObjectName(name);
    // A dynamic property, so that a test holding a plain QWidget pointer can read back what the
    // route's builder was given.
    page->setProperty("arguments", arguments);
    return page;
}

// A shown main window of 800 by 600 for tests that need an overlay. Widgets put into it are freed
// with it when the test returns.
struct Window {
    QMainWindow window;
    // Owned by the window from setCentralWidget() on. The tests pass it as the widget from which
    // sheets, dialogs and snack bars are opened.
    QWidget* central = new QWidget;
    Window()
    {
        window.setCentralWidget(central);
        window.resize(800, 600);
        window.show();
    }
};

// Sheet content with a button that closes the sheet with `value`.
QWidget* sheetContent(QPushButton** button, const QVariant& value)
{
    // Has no parent here; the sheet it is opened in takes it over and deletes it when it goes.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    *button = new QPushButton(QStringLiteral("Choose"));
    layout->addWidget(*button);
    // The handler needs its own copy of the pointer: `button` points at a variable of the caller,
    // which need not exist any more when the click comes.
    QPushButton* self = *button;
    // The sheet is looked up at the click, because the content is not inside any sheet yet while
    // it is being built.
    QObject::connect(self, &QPushButton::clicked, self,
        [self, value] { BottomSheet::of(self)->closeWith(value); });
    return content;
}

// Types `text` one character at a time, also characters outside Latin-1.
void type(QWidget* widget, const QString& text)
{
    // The events carry key code 0 and just the text, so the widget has to go by the text. They are
    // sent straight to the widget and need no keyboard focus.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QList<BottomSheet*> openSheets(QWidget* window)
{
    // Keeps the order of the layer's entries, the newest last. Sheets that are on their way out
    // are left out even though the layer still holds them.
    QList<BottomSheet*> sheets;
    for (QWidget* entry : OverlayLayer::of(window)->entries()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(entry); sheet && !sheet->isClosing())
            sheets.append(sheet);
    }
    return sheets;
}
// A page of one colour.
class ColourPage : public QWidget {
public:
    using QWidget::QWidget;
    // Read at each paint, so a new colour shows only once the page is painted again, which is what
    // the frozen veil is tested against.
    QColor colour = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// The colour a veil at `cover` shows over `below`.
QColor veiled(const QColor& below, double cover)
{
    // A linear mix per channel: cover 0 gives `below`, cover 1 the veil's colour. At 0.25 a
    // channel of 1.0 under a veil channel of 0.2 becomes 0.75 + 0.05 = 0.8.
    const QColor veil = TavrinoColors::pageBackground();
    return QColor::fromRgbF(float(below.redF() * (1 - cover) + veil.redF() * cover),
        float(below.greenF() * (1 - cover) + veil.greenF() * cover),
        float(below.blueF() * (1 - cover) + veil.blueF() * cover));
}

// The one-pass fade is taken only where the processor has AVX2.
bool fadesInOnePass()
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // The builtin exists for GCC and Clang on x86, hence the guard. Elsewhere the answer is false
    // and the tests that need the one-pass fade are skipped.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// A page in a holder at (20, 10), 200 by 100, under a veil over the whole holder, frozen on the
// page; null when the holder is not shown.
PageVeil* frozenVeilOver(QWidget& holder, QWidget* page)
{
    // The page leaves a margin of 20 pixels at the sides and 10 above and below, where the veil
    // has no page under it.
    holder.resize(240, 120);
    page->setParent(&holder);
    page->setGeometry(20, 10, 200, 100);
    // Created after the page, so that it stacks above it as the later sibling. The holder's
    // coordinates start at its corner, so the veil covers the margin too.
    auto* veil = new PageVeil(&holder);
    veil->setGeometry(holder.rect());
    holder.show();
    // The picture is taken only after the window is up, so the veil freezes a page that is really
    // shown. Callers must check for null.
    if (!QTest::qWaitForWindowExposed(&holder))
        return nullptr;
    veil->freeze(page);
    return veil;
}
} // namespace

class TestUiKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so a scale of 0.01, 0.05 or 1 set by one test does
    // not reach the next.
    void init() { UiTiming::setScale(0); }

    // A frozen veil covers its page with a picture of it: the page's own repaints show only
    // where the veil is told the page changed, until the veil is gone.
    void frozenVeilTakesAgainOnlyTheChangedPart()
    {
        // The holder lives on the stack and deletes the page and the veil as its children, so the
        // raw pointers below need no clean-up.
        QWidget holder;
        auto* page = new ColourPage(&holder);
        PageVeil* veil = frozenVeilOver(holder, page);
        QVERIFY(veil);
        veil->setCover(0.5);
        // In the holder's coordinates these are (70, 60) and (170, 60), one in each half of the
        // page, whose halves meet at x = 120.
        const QPoint left(20 + 50, 10 + 50);
        const QPoint right(20 + 150, 10 + 50);
        const QPoint outside(5, 5);
        QImage shot = holder.grab().toImage();
        // The allowance of 2 per channel leaves room for rounding in the blend.
        QVERIFY(colorsNear(shot.pixelColor(left), veiled(Qt::red, 0.5), 2));
        QVERIFY(colorsNear(shot.pixelColor(outside), TavrinoColors::pageBackground(), 2));

        page->colour = Qt::blue;
        // The page is blue from here on, but the veil has not been told, so the next shot must
        // still show the old red.
        page->update();
        shot = holder.grab().toImage();
        QVERIFY(colorsNear(shot.pixelColor(left), veiled(Qt::red, 0.5), 2));

        // The page's left half, in its own coordinates.
        veil->pageChanged(QRegion(0, 0, 100, 100));
        // The left half is now blue under the thinner veil. The right half still comes from the
        // first picture and stays red, although the page is blue there too.
        veil->setCover(0.25);
        shot = holder.grab().toImage();
        QVERIFY2(colorsNear(shot.pixelColor(left), veiled(Qt::blue, 0.25), 2),
            qPrintable(shot.pixelColor(left).name()));
        QVERIFY(colorsNear(shot.pixelColor(right), veiled(Qt::red, 0.25), 2));

        // A cover of zero ends the freeze and hides the veil, so the right half shows its real
        // blue at last.
        veil->setCover(0);
        QVERIFY(!veil->isFrozen());
        QVERIFY(!veil->isVisible());
        shot = holder.grab().toImage();
        QCOMPARE(shot.pixelColor(right), QColor(Qt::blue));
    }

    // A frozen veil repaints for a step of its cover only when the step shows: by at least one
    // of the blend's 256 levels, or with parts of the page to take again.
    void frozenVeilRepaintsOnlyVisibleSteps_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("pageChanged");
        QTest::addColumn<bool>("repainted");
        // The step from 0.004 to 0.0025 is 0.0015, about 0.4 of a 256th, and cannot show. From
        // 0.008 to 0.004 it is 0.004, just over one level. A changed page forces a repaint even
        // for the small step.
        QTest::newRow("under a level") << 0.004 << 0.0025 << false << false;
        QTest::newRow("a level") << 0.008 << 0.004 << false << true;
        QTest::newRow("under a level, page changed") << 0.004 << 0.0025 << true << true;
        QTest::newRow("halfway") << 0.5 << 0.45 << false << true;
    }
    void frozenVeilRepaintsOnlyVisibleSteps()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(bool, pageChanged);
        QFETCH(bool, repainted);
        QWidget holder;
        auto* page = new ColourPage(&holder);
        PageVeil* veil = frozenVeilOver(holder, page);
        QVERIFY(veil);
        veil->setCover(from);
        // Lets the paints from showing the window and from the first cover pass, so that they are
        // not counted as caused by the step under test.
        QTest::qWait(20);
        EventCounter paints(QEvent::Paint);
        paints.watch(veil);
        if (pageChanged)
            veil->pageChanged(QRegion(0, 0, 10, 10));
        veil->setCover(to);
        QTest::qWait(20);
        // Compares only whether the veil was painted, not how often, since Qt may merge or split
        // updates.
        QCOMPARE(paints.counts.value(veil) > 0, repainted);
        // The new cover is kept even when no repaint was due, so small steps add up and are not
        // lost.
        QCOMPARE(veil->cover(), to);

        // The end of the fade always shows the page itself.
        veil->setCover(0);
        QVERIFY(!veil->isVisible());
        QCOMPARE(holder.grab().toImage().pixelColor(20 + 50, 10 + 50), QColor(Qt::red));
    }

    // Where a frozen page paints nothing, the veil shows the page's own background, or the page
    // background when the page has none.
    void frozenVeilShowsWhatLiesUnderAnUnpaintedPage_data()
    {
        QTest::addColumn<QColor>("pageBackground");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("its own") << QColor(Qt::green) << QColor(Qt::green);
        QTest::newRow("none") << QColor(Qt::transparent) << TavrinoColors::pageBackground();
    }
    void frozenVeilShowsWhatLiesUnderAnUnpaintedPage()
    {
        QFETCH(QColor, pageBackground);
        QFETCH(QColor, shown);
        QWidget holder;
        auto* page = new QWidget(&holder);
        // A plain child widget does not fill its own background, so the palette colour never
        // reaches the screen by itself. The veil has to read it from the palette, and a
        // transparent colour stands for "none".
        QPalette colours = page->palette();
        colours.setColor(page->backgroundRole(), pageBackground);
        page->setPalette(colours);
        PageVeil* veil = frozenVeilOver(holder, page);
        QVERIFY(veil);
        veil->setCover(0.5);
        // The point (120, 60) is the middle of the page, well away from the veil's bare margin.
        const QColor inside = holder.grab().toImage().pixelColor(20 + 100, 10 + 50);
        QVERIFY2(colorsNear(inside, veiled(shown, 0.5), 2), qPrintable(inside.name()));
    }

    // Drawn in bands, an image and a translucent fill land exactly where one call puts them:
    // no seam, gap or shifted row between bands, at any pixel ratio.
    void bandedPaintMatchesOneCall_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("target");
        // The target's height decides how many bands are needed, and the odd 251 rows leave a
        // remainder for the last one.
        QTest::newRow("one band") << 1.0 << QRect(3, 5, 40, 60);
        QTest::newRow("bands and a short last one") << 1.0 << QRect(7, 2, 90, 251);
        QTest::newRow("twice the pixels") << 2.0 << QRect(1, 9, 50, 130);
    }
    void bandedPaintMatchesOneCall()
    {
        QFETCH(qreal, ratio);
        QFETCH(QRect, target);
        // Every row and column its own colour, so a shifted band shows.
        QImage picture(target.size() * ratio, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 7 % 256, y % 256, (x + y * 3) % 256));
        }
        // With the ratio set, the picture covers the target's size again in the painter's units:
        // 50 by 130 at ratio 2 is held as 100 by 260 pixels.
        picture.setDevicePixelRatio(ratio);
        // The source part is given in the picture's pixels, hence the ratio, while `inner` below
        // is in the painter's units. For the 50 by 130 target at ratio 2, the part is 46 by 125,
        // or 92 by 250 pixels.
        const QRectF part(QPointF(2, 3) * ratio, (QSizeF(target.size()) - QSizeF(4, 5)) * ratio);
        const QColor veil(10, 20, 30, 100);
        // Both runs start from a fresh white canvas and make the same three calls, so any
        // difference comes from the bands alone.
        const auto paint = [&](bool banded) {
            QImage canvas(QSize(120, 300) * ratio, QImage::Format_RGB32);
            canvas.setDevicePixelRatio(ratio);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            const QRectF inner(target.topLeft() + QPointF(2, 3), target.size() - QSizeF(4, 5));
            if (banded) {
                drawImageInBands(painter, target.topLeft(), picture);
                // Shifted by one row, the part does not land on the same pixels of the whole
                // picture beneath it. A band that failed to draw would therefore show.
                drawImageInBands(painter, inner.translated(0, 1), picture, part);
                // The fill is translucent, so a row painted by two bands would come out darker and
                // a row missed by both would stay lighter. An opaque fill would hide the overlap.
                fillRectInBands(painter, target, veil);
            } else {
                painter.drawImage(target.topLeft(), picture);
                painter.drawImage(inner.translated(0, 1), picture, part);
                painter.fillRect(target, veil);
            }
            return canvas;
        };
        // Compared exactly, with no allowance: splitting into bands must not change a single
        // pixel.
        QCOMPARE(paint(true), paint(false));
    }

    // A faded picture written straight into the pixels looks as a fill of the background and a
    // blend of the picture over it would, and changes nothing outside its target and the clip.
    void fadedPictureLooksAsFillAndBlend_data()
    {
        // An empty `clip` means that no clip is set, and an empty `around` that nothing beyond the
        // target is filled. `sourceAt` counts in the picture's pixels, the other positions in the
        // painter's units.
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPoint>("sourceAt");
        QTest::addColumn<qreal>("opacity");
        // Filled with the background where the target leaves it bare.
        QTest::addColumn<QRect>("around");
        const auto plain = QImage::Format_RGB32;
        // A row of 61 pixels is seven times eight, the number of 32-bit pixels in an AVX2
        // register, with five left over.
        QTest::newRow("plain") << plain << 1.0 << QPoint() << QRect() << QRect(10, 10, 61, 40)
                               << QPoint() << 0.5 << QRect();
        QTest::newRow("premultiplied canvas")
            << QImage::Format_ARGB32_Premultiplied << 1.0 << QPoint() << QRect()
            << QRect(10, 10, 61, 40) << QPoint() << 0.3 << QRect();
        QTest::newRow("moved painter") << plain << 1.0 << QPoint(7, -3) << QRect()
                                       << QRect(10, 10, 61, 40) << QPoint() << 0.5 << QRect();
        QTest::newRow("clipped") << plain << 1.0 << QPoint(2, 2) << QRect(30, 0, 21, 100)
                                 << QRect(10, 10, 61, 40) << QPoint() << 0.7 << QRect();
        // The target begins 10 pixels left of the canvas and ends at row 115 of 100, so it is cut
        // on two sides and the picture must be read from an inner point.
        QTest::newRow("partly off the canvas")
            << plain << 1.0 << QPoint() << QRect() << QRect(-10, 75, 63, 40) << QPoint() << 0.5
            << QRect();
        // Starts at pixel (5, 3) of the picture, so a read that began at the picture's corner
        // would give other colours.
        QTest::newRow("part of the picture")
            << plain << 1.0 << QPoint() << QRect() << QRect(10, 10, 13, 9) << QPoint(5, 3) << 0.9
            << QRect();
        // At opacity 0 the target must end up as bare background, and at 1 in the next row as the
        // picture alone. Both ends of the fade still count as drawn.
        QTest::newRow("not yet shown") << plain << 1.0 << QPoint() << QRect()
                                       << QRect(10, 10, 61, 40) << QPoint() << 0.0 << QRect();
        QTest::newRow("whole") << plain << 1.0 << QPoint() << QRect() << QRect(10, 10, 61, 40)
                               << QPoint() << 1.0 << QRect();
        // The target of 31 by 20 becomes 62 by 40 pixels, and the painter's shift of (3, 1)
        // becomes (6, 2). The clip scales in the same way.
        QTest::newRow("twice the pixels")
            << plain << 2.0 << QPoint(3, 1) << QRect(0, 0, 40, 100) << QRect(10, 10, 31, 20)
            << QPoint(2, 2) << 0.4 << QRect();
        // The area around spans x 4 to 84 and y 10 to 58, the target x 10 to 71 and y 14 to 54.
        // That leaves strips of 6 pixels on the left, 13 on the right, and 4 above and below.
        QTest::newRow("with the rest of its row")
            << plain << 1.0 << QPoint() << QRect() << QRect(10, 14, 61, 40) << QPoint() << 0.6
            << QRect(4, 10, 80, 48);
        QTest::newRow("its row clipped")
            << plain << 1.0 << QPoint(3, 2) << QRect(0, 0, 50, 30) << QRect(10, 14, 61, 40)
            << QPoint() << 0.6 << QRect(4, 10, 80, 48);
        QTest::newRow("its row, twice the pixels")
            << plain << 2.0 << QPoint() << QRect() << QRect(10, 12, 31, 20) << QPoint(2, 2) << 0.4
            << QRect(6, 8, 40, 28);
    }
    void fadedPictureLooksAsFillAndBlend()
    {
        // Without AVX2, drawFadedOver() leaves the work to the painter, so the check below that it
        // drew could not hold.
        if (!fadesInOnePass())
            QSKIP("no AVX2: the painter's own fill and blend are used");
        QFETCH(QImage::Format, format);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, moved);
        QFETCH(QRect, clip);
        QFETCH(QRect, target);
        QFETCH(QPoint, sourceAt);
        QFETCH(qreal, opacity);
        QFETCH(QRect, around);
        // Three pixels are added to each side length beyond what the source needs. Reading past
        // the source then yields wrong colours that show, instead of running off the picture.
        QImage picture((target.size() * ratio) + QSize(sourceAt.x(), sourceAt.y()) + QSize(3, 3),
            QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y * 3) % 256));
        }
        const QRect source(sourceAt, target.size() * ratio);
        const QColor background(18, 30, 200);
        QImage canvas(QSize(100, 100) * ratio, format);
        // Noise: a pixel changed where it should not be shows.
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x)
                canvas.setPixel(x, y, qRgb(x * 13 % 256, (x * y) % 256, y * 11 % 256));
        }
        canvas.setDevicePixelRatio(ratio);
        // Used for both painters, so they see the same shift and clip. The clip is set after the
        // shift and therefore moves with it: x 30 becomes 32 in the "clipped" row.
        const auto setUp = [&](QPainter& painter) {
            painter.translate(moved);
            if (!clip.isNull())
                painter.setClipRect(clip);
        };
        // A copy of its own, so that both drawings start from the same noise and the canvas itself
        // stays untouched.
        QImage expected = canvas.copy();
        {
            QPainter painter(&expected);
            setUp(painter);
            // The order matters: background around, background under the target, then the picture
            // at its opacity. Setting the opacity earlier would make the fills translucent and let
            // the noise through. An empty `around` paints nothing.
            painter.fillRect(around, background);
            painter.fillRect(target, background);
            painter.setOpacity(opacity);
            painter.drawImage(QRectF(target), picture, QRectF(source));
        }
        QImage drawn = canvas.copy();
        {
            QPainter painter(&drawn);
            setUp(painter);
            QVERIFY(drawFadedOver(
                painter, QRectF(target), picture, source, opacity, background, around));
        }
        // The two ways of blending may round differently, so channels may be up to 2 apart. The
        // text of the first pixel beyond that becomes the failure message.
        if (const auto apart = firstPixelApart(drawn, expected, 2))
            QFAIL(qPrintable(*apart));
    }

    // Where the picture would not land pixel for pixel, nothing is drawn and the caller blends.
    void fadedPictureOnlyPixelForPixel_data()
    {
        QTest::addColumn<int>("turned");
        QTest::addColumn<QSize>("targetSize");
        QTest::addColumn<QImage::Format>("pictureFormat");
        // Each row breaks one condition: the painter is turned, the target is one pixel wider than
        // the 40-pixel picture, or the picture has an alpha channel.
        QTest::newRow("turned painter") << 30 << QSize(40, 30) << QImage::Format_RGB32;
        QTest::newRow("stretched") << 0 << QSize(41, 30) << QImage::Format_RGB32;
        QTest::newRow("translucent picture")
            << 0 << QSize(40, 30) << QImage::Format_ARGB32_Premultiplied;
    }
    void fadedPictureOnlyPixelForPixel()
    {
        QFETCH(int, turned);
        QFETCH(QSize, targetSize);
        QFETCH(QImage::Format, pictureFormat);
        QImage picture(40, 30, pictureFormat);
        picture.fill(Qt::red);
        QImage canvas(100, 100, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.rotate(turned);
        // No processor check is needed here, since the answer must be a refusal with or without
        // AVX2.
        QVERIFY(!drawFadedOver(
            painter, QRectF(QPointF(10, 10), targetSize), picture, picture.rect(), 0.5, Qt::black));
        painter.end();
        // A refusal must leave the canvas as it was. Half a drawing would spoil the caller's own
        // blend on top.
        QImage white(100, 100, QImage::Format_RGB32);
        white.fill(Qt::white);
        QCOMPARE(canvas, white);
    }

    // In a widget's paint, the picture goes into the window's own pixels, or into what the widget
    // is rendered into, and only into the part being painted.
    void fadedPictureKeepsToThePaintedPart_data()
    {
        QTest::addColumn<bool>("throughPainter");
        QTest::newRow("rendered into an image") << false;
        QTest::newRow("rendered through a painter") << true;
    }
    void fadedPictureKeepsToThePaintedPart()
    {
        if (!fadesInOnePass())
            QSKIP("no AVX2: the painter's own fill and blend are used");
        // Paints its picture half faded over black and keeps the canvas as it was before and
        // after, so the test can see exactly which pixels one paint event touched.
        class FadedPage : public QWidget {
        public:
            using QWidget::QWidget;
            QImage picture;
            QImage before, after;
            QRegion painted;
            bool drawn = false;

        protected:
            void paintEvent(QPaintEvent* event) override
            {
                QPainter painter(this);
                // The painter was opened on the widget, but its engine knows the device that
                // really receives the pixels: the window's backing store or the image rendered
                // into.
                QPaintDevice* device = painter.paintEngine()->paintDevice();
                // The device type is checked first, because the cast is valid only for a QImage.
                // For any other device no copies are taken and `before` stays null.
                QImage* canvas = device->devType() == QInternal::Image
                    ? static_cast<QImage*>(device)
                    : nullptr;
                if (canvas)
                    before = canvas->copy();
                // Kept in the page's own coordinates, as the test compares it with the part it
                // asked for.
                painted = event->region();
                drawn = drawFadedOver(
                    painter, QRectF(rect()), picture, picture.rect(), 0.5, Qt::black);
                // A refused fade still has to paint something, so the painter does it in two
                // steps. `drawn` stays false, and that is what the test fails on.
                if (!drawn) {
                    painter.fillRect(rect(), Qt::black);
                    painter.setOpacity(0.5);
                    painter.drawImage(rect(), picture);
                }
                if (canvas)
                    after = canvas->copy();
            }
        };
        QWidget window;
        window.resize(240, 130);
        auto* page = new FadedPage(&window);
        // Tells Qt that the page paints all of its area, so no background is put down before the
        // paint event and `before` still holds the earlier picture.
        page->setAttribute(Qt::WA_OpaquePaintEvent);
        const qreal ratio = window.devicePixelRatio();
        // Made in real pixels and left at ratio 1, because the source rectangle passed to
        // drawFadedOver() counts in the picture's pixels.
        page->picture = QImage(QSize(200, 100) * ratio, QImage::Format_RGB32);
        page->picture.fill(Qt::white);
        page->setGeometry(20, 10, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first paint comes with showing the window. The test waits for it, so the backing
        // store holds the white picture faded over black before the partial repaint.
        QTRY_VERIFY(page->drawn);

        // Repainted in the window's backing store.
        page->picture.fill(QColor(200, 100, 0));
        const QRect part(30, 20, 40, 25);
        page->drawn = false;
        // repaint() paints before it returns, so the page's records can be read right away.
        page->repaint(part);
        QVERIFY(page->drawn);
        QCOMPARE(page->painted, QRegion(part));
        // Shows that the window's backing store is a QImage here; the pixel checks below would
        // have nothing to read otherwise.
        QVERIFY(!page->before.isNull());
        QCOMPARE(page->before.devicePixelRatio(), ratio);
        // The copies hold the whole window, so the page's position is added: (30, 20) plus (20,
        // 10) gives (50, 30), then the ratio is applied.
        const QRect partPixels((part.topLeft() + page->pos()) * ratio, part.size() * ratio);
        for (int y = 0; y < page->after.height(); ++y) {
            for (int x = 0; x < page->after.width(); ++x) {
                // Inside the part, (200, 100, 0) at half opacity over black gives (100, 50, 0).
                // Outside it, each pixel must be identical to before, even within the page.
                if (partPixels.contains(x, y))
                    QVERIFY(colorsNear(page->after.pixelColor(x, y), QColor(100, 50, 0), 2));
                else
                    QCOMPARE(page->after.pixel(x, y), page->before.pixel(x, y));
            }
        }

        // Rendered through another painter, moved.
        QFETCH(bool, throughPainter);
        // Larger than the rendered part and filled with a pattern, so that paint landing in the
        // wrong place shows.
        QImage canvas(QSize(300, 200) * ratio, QImage::Format_RGB32);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x)
                canvas.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
        canvas.setDevicePixelRatio(ratio);
        const QImage untouched = canvas.copy();
        // Cleared again, since it is still true from the repaint above.
        page->drawn = false;
        // The two ways differ in what the page paints through: here it goes by a painter that is
        // already open on the canvas, below by one that render() opens itself.
        if (throughPainter) {
            QPainter painter(&canvas);
            page->render(&painter, QPoint(15, 5), QRegion(part));
        } else {
            page->render(&canvas, QPoint(15, 5), QRegion(part));
        }
        QVERIFY(page->drawn);
        // The part's top left lands where the rendering starts.
        const QRect rendered(QPoint(15, 5) * ratio, part.size() * ratio);
        // The canvas was 300 by 200 units, and the rendered part is 40 by 25 of them starting at
        // (15, 5). All the rest must still equal the untouched copy.
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (rendered.contains(x, y))
                    QVERIFY(colorsNear(canvas.pixelColor(x, y), QColor(100, 50, 0), 2));
                else
                    QCOMPARE(canvas.pixel(x, y), untouched.pixel(x, y));
            }
        }
    }

    void navigatorPushesAndPopsNamedRoutes()
    {
        Navigator navigator;
        for (const QString& route : { RouteNames::root, RouteNames::login, RouteNames::mfa }) {
            // The route's name is captured by value, because the builder is kept in the navigator
            // after the loop variable is gone.
            navigator.setRoute(
                route, [route](const QVariant& arguments) { return labelPage(route, arguments); });
        }
        navigator.show();
        QWidget* root = navigator.pushNamed(RouteNames::root);
        QWidget* login = navigator.pushNamed(RouteNames::login);
        // The third page gets arguments. They must reach its builder unchanged, as the property
        // read below shows.
        QWidget* mfa = navigator.pushNamed(RouteNames::mfa, QStringLiteral("ticket-1"));
        QCOMPARE(mfa->property("arguments").toString(), QStringLiteral("ticket-1"));
        QCOMPARE(navigator.routeStack(),
            QStringList({ RouteNames::root, RouteNames::login, RouteNames::mfa }));
        QCOMPARE(navigator.currentPage(), mfa);
        QVERIFY(mfa->isVisible());
        // Pages below the top one stay in the stack but are hidden.
        QVERIFY(!root->isVisible());
        QCOMPARE(Navigator::of(mfa), &navigator);

        // The QPointer turns null when the page is deleted. The page leaves the stack at once but
        // may be deleted only later, hence the wait at the end.
        QPointer<QWidget> popped(mfa);
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.currentPage(), login);
        QVERIFY(login->isVisible());
        QTRY_VERIFY(popped.isNull());

        navigator.pushNamed(RouteNames::mfa);
        // Drops two pages at once, the two-factor page and the login page, and comes back to the
        // first root widget without building a new one.
        navigator.popUntilRoot();
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentPage(), root);
        // The last page cannot be popped: the call answers false and the stack keeps its one
        // entry.
        QVERIFY(!navigator.pop());
        QCOMPARE(navigator.depth(), 1);

        // Replacing works on the last page too, so the depth stays 1 with another route in it.
        QWidget* replaced = navigator.replaceNamed(RouteNames::login);
        QCOMPARE(navigator.routeStack(), QStringList({ RouteNames::login }));
        QCOMPARE(navigator.currentPage(), replaced);

        navigator.pushNamed(RouteNames::mfa);
        // Both earlier pages go, and the root route is built anew.
        QWidget* fresh = navigator.pushNamedAndRemoveAll(RouteNames::root);
        QCOMPARE(navigator.routeStack(), QStringList({ RouteNames::root }));
        QCOMPARE(navigator.currentPage(), fresh);

        // An unknown route throws before the stack is touched, so the page shown stays where it
        // was.
        QVERIFY_THROWS_EXCEPTION(UnknownRoute, navigator.pushNamed(QStringLiteral("/nowhere")));
        QCOMPARE(navigator.depth(), 1);
    }

    void pageMayPopItselfFromItsOwnHandler()
    {
        Navigator navigator;
        navigator.push(new QLabel(QStringLiteral("root")));
        auto* button = new QPushButton(QStringLiteral("Back"));
        QPointer<QPushButton> guard(button);
        // The handler pops the page while that page's own click() is still running. The button
        // must therefore outlive the call and be deleted only afterwards.
        QObject::connect(
            button, &QPushButton::clicked, button, [button] { Navigator::of(button)->pop(); });
        navigator.push(button);
        button->click();
        // The stack is already shorter when click() returns; only the deletion may wait, and the
        // next check allows for that.
        QCOMPARE(navigator.depth(), 1);
        QTRY_VERIFY(guard.isNull());
    }

    void overlayStaysAboveLaterChildren()
    {
        Window host;
        auto* entry = new QWidget;
        OverlayLayer::of(host.central)->insert(entry);
        // The entry covers the whole window, not just the central widget it was asked for through.
        QCOMPARE(entry->geometry(), host.window.rect());
        // A central widget set later, as when a lock screen replaces the navigator.
        host.window.setCentralWidget(new QLabel(QStringLiteral("replaced")));
        // childAt() gives the topmost widget at that point, so this fails if the new central
        // widget has been put above the layer.
        QCOMPARE(host.window.childAt(host.window.rect().center()), entry);
        host.window.resize(1000, 700);
        // The layer follows the window's new size through events, so the check has to wait.
        QTRY_COMPARE(entry->geometry(), host.window.rect());
        QCOMPARE(OverlayLayer::of(host.central)->entries(), QList<QWidget*>({ entry }));
        // A deleted entry must drop out of the layer's list by itself, or entries() would return a
        // dangling pointer.
        delete entry;
        QVERIFY(OverlayLayer::of(&host.window)->entries().isEmpty());
    }

    void snackBarsShowOneAtATimeInOrder()
    {
        // Small but not zero, so the bars still follow each other in time while the test stays
        // quick.
        UiTiming::setScale(0.01);
        Window host;
        SnackBarHost* snacks = SnackBarHost::of(host.central);
        QStringList shown;
        // The signal also comes with a null pointer, when a bar leaves and no other follows. Such
        // calls are not counted as a bar shown.
        connect(snacks, &SnackBarHost::currentChanged, this, [&shown](SnackBarView* view) {
            if (view)
                shown.append(view->text());
        });
        showSnackBar(host.central, QStringLiteral("first"), SnackBarKind::Success,
            SnackBarDuration::OneSecond);
        showSnackBar(host.central, QStringLiteral("second"), SnackBarKind::Warning);
        showSnackBar(host.central, QStringLiteral("third"), SnackBarKind::Error,
            SnackBarDuration::TwoSeconds);
        // The first bar is up at once, before any event is handled, and the other two wait in the
        // queue.
        QCOMPARE(snacks->current()->text(), QStringLiteral("first"));
        // The bar is filled with the success green under white text.
        QCOMPARE(snacks->current()->message().kind, SnackBarKind::Success);
        QCOMPARE(snacks->current()->textColor(), TavrinoColors::white());
        // Asks for a clearly green fill, more than 40 above red, without fixing the exact shade.
        QVERIFY(snacks->current()->fillColor().green() > snacks->current()->fillColor().red() + 40);
        QCOMPARE(snacks->queuedCount(), 2);
        // All three have been shown by now, in the order they were asked for and not by kind or
        // duration.
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(shown,
            QStringList(
                { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third") }));
        QTRY_VERIFY(snacks->current() == nullptr);
        QCOMPARE(snacks->queuedCount(), 0);
    }

    void snackBarDurationsDiffer()
    {
        UiTiming::setScale(0.05);
        Window shortHost;
        // Each window has its own snack bar host. In one window the second bar would queue behind
        // the first, and the durations could not be compared.
        Window longHost;
        showSnackBar(shortHost.central, QStringLiteral("short"), SnackBarKind::Info,
            SnackBarDuration::OneSecond);
        showSnackBar(longHost.central, QStringLiteral("long"));
        bool longShownWhenShortLeft = false;
        connect(SnackBarHost::of(shortHost.central), &SnackBarHost::currentChanged, this,
            [&](SnackBarView* view) {
                // Looks at the other window at the very moment the short bar leaves. A check after
                // the wait below could come too late, as that one only polls.
                if (!view)
                    longShownWhenShortLeft
                        = SnackBarHost::of(longHost.central)->current() != nullptr;
            });
        QTRY_VERIFY(SnackBarHost::of(shortHost.central)->current() == nullptr);
        QVERIFY(longShownWhenShortLeft);
        QTRY_VERIFY(SnackBarHost::of(longHost.central)->current() == nullptr);
    }

    void sheetYieldsTheResultItClosedWith()
    {
        Window host;
        QPushButton* button = nullptr;
        // Runs until the sheet is open and then hands the task back. The result comes out of the
        // task later, from runTask().
        auto task = showBottomSheet<int>(host.central, sheetContent(&button, 42));
        // The sheet is open and the opener has returned: no nested event loop.
        QCOMPARE(openSheets(&host.window).size(), 1);
        BottomSheet* sheet = openSheets(&host.window).first();
        QVERIFY(sheet->panel()->geometry().bottom() <= host.window.rect().bottom());
        // The panel stands flush on the window's bottom edge, with neither a gap nor an overhang.
        QCOMPARE(sheet->panel()->geometry().bottom(), host.window.rect().bottom());
        button->click();
        // The second click falls on a sheet that is already closing and must be harmless: the task
        // still gives 42 once.
        button->click();
        QCOMPARE(runTask(std::move(task)), std::optional<int>(42));
        QTRY_VERIFY(OverlayLayer::of(&host.window)->entries().isEmpty());
    }

    void sheetDismissedWithoutResult_data()
    {
        QTest::addColumn<QString>("how");
        // All three ways end in an empty optional, so the opener need not tell them apart.
        QTest::newRow("scrim click") << QStringLiteral("scrim");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("result of another type") << QStringLiteral("type");
    }
    void sheetDismissedWithoutResult()
    {
        QFETCH(QString, how);
        Window host;
        QPushButton* button = nullptr;
        // An int is asked for, but the button closes with a text that is no number. Only the
        // "type" row gets as far as clicking it.
        auto task = showBottomSheet<int>(
            host.central, sheetContent(&button, QVariant(QStringLiteral("not a number"))));
        BottomSheet* sheet = openSheets(&host.window).first();
        // A click on the panel itself keeps the sheet open.
        QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(2, 2));
        // Without this check, the rows below could pass because of the click on the panel and not
        // because of what they do themselves.
        QVERIFY(!sheet->isClosing());
        // The point (10, 10) is in the sheet's own coordinates. The panel stands at the bottom, so
        // the top left corner belongs to the scrim.
        if (how == QStringLiteral("scrim"))
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(
                QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        else
            button->click();
        QCOMPARE(runTask(std::move(task)), std::optional<int>());
    }

    // The handle drags the panel down with the pointer; let go far enough and the sheet is
    // dismissed, short of it (or upwards, or a plain click) the panel springs back.
    void sheetDraggedDownByItsHandle_data()
    {
        QTest::addColumn<double>("share"); // of the dismiss distance
        QTest::addColumn<bool>("dismissed");
        QTest::newRow("past the threshold") << 1.25 << true;
        // The threshold itself already counts as far enough.
        QTest::newRow("just to the threshold") << 1.0 << true;
        QTest::newRow("short drag") << 0.6 << false;
        QTest::newRow("upwards") << -1.0 << false;
        QTest::newRow("click") << 0.0 << false;
    }
    void sheetDraggedDownByItsHandle()
    {
        QFETCH(double, share);
        QFETCH(bool, dismissed);
        Window host;
        QPushButton* button = nullptr;
        QWidget* content = sheetContent(&button, 42);
        auto* handle = new SheetDragHandle(QSize(36, 4), 12, 14);
        // The handle goes in above the button, at the top of the panel's content.
        static_cast<QVBoxLayout*>(content->layout())->insertWidget(0, handle);
        auto task = showBottomSheet<int>(host.central, content);
        BottomSheet* sheet = openSheets(&host.window).first();
        QTRY_VERIFY(handle->isVisible());
        // Taken once the handle is visible, so it is the settled position to which the panel has
        // to return.
        const QRect resting = sheet->panel()->geometry();
        // The row's share becomes whole pixels of the sheet's own dismiss distance. If that were
        // 100, 0.6 would give 60 down and -1.0 would give 100 up.
        const int distance = int(std::lround(sheet->dragDismissDistance() * share));

        const QPoint grip = handle->barRect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, distance));
        // The panel follows the pointer downwards only. Upwards the offset stays 0 and the panel
        // does not leave the window's bottom edge.
        QCOMPARE(sheet->panel()->geometry().top(), resting.top() + std::max(0, distance));
        // The handle moved with the panel, so the pointer is over the grip again.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);

        // Decided at the release, with no wait for an animation.
        QCOMPARE(sheet->isClosing(), dismissed);
        if (!dismissed) {
            // The time scale is zero, so the spring back is over at once. The sheet must also
            // still work, so the button then closes it with 42.
            QCOMPARE(sheet->panel()->geometry(), resting);
            button->click();
        }
        QCOMPARE(runTask(std::move(task)), dismissed ? std::optional<int>() : 42);
    }

    void sheetsStackAndEscapeClosesTheTopOne()
    {
        Window host;
        host.window.activateWindow();
        QPushButton* firstButton = nullptr;
        // Without a type argument the task yields the QVariant as it was passed, or nothing when
        // the sheet is dismissed.
        auto first = showBottomSheet(host.central, sheetContent(&firstButton, 1));
        QPushButton* secondButton = nullptr;
        // Opened from a button inside the first sheet, yet it lands in the same window's layer,
        // above that sheet.
        auto second = showBottomSheet(firstButton, sheetContent(&secondButton, 2));
        QCOMPARE(openSheets(&host.window).size(), 2);
        BottomSheet* top = openSheets(&host.window).last();
        QCOMPARE(top, BottomSheet::of(secondButton));
        // Focus wandering below the top sheet is brought back, so Esc still reaches it.
        host.central->setFocusPolicy(Qt::StrongFocus);
        host.central->setFocus();
        // Where no widget has the focus, as in a window that is not active, the key goes to the
        // top sheet directly.
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Escape);
        QCOMPARE(runTask(std::move(second)), std::optional<QVariant>());
        QCOMPARE(openSheets(&host.window).size(), 1);
        // The first sheet is untouched by the Esc above and still closes with its own value.
        firstButton->click();
        const std::optional<QVariant> result = runTask(std::move(first));
        QVERIFY(result.has_value());
        QCOMPARE(result->toInt(), 1);
    }

    void dialogOverASheetTakesTheKeyboard()
    {
        Window host;
        auto* field = new QLineEdit;
        // The line edit itself is the sheet's content, so it holds the keyboard until the dialog
        // opens over it.
        BottomSheet* sheet = BottomSheet::open(host.central, field);
        field->setFocus();
        auto* button = new QPushButton(QStringLiteral("Yes"));
        OverlayDialog* dialog = OverlayDialog::open(field, button);
        // The focus may rest on the dialog or on something inside it. Either way the field below
        // no longer gets the keys.
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget())
            || QApplication::focusWidget() == dialog);
        dialog->closeWith(true);
        sheet->dismiss();
    }

    // Whichever way the top modal goes, the keyboard comes back to the one below it, so that the
    // next Esc closes that one too (and a press on the page is not spent on its scrim).
    void modalBelowGetsTheKeyboardBack_data()
    {
        QTest::addColumn<bool>("belowIsSheet");
        QTest::addColumn<bool>("topIsSheet");
        QTest::addColumn<QString>("how");
        // Two kinds below, two kinds on top and three ways to close make 12 rows.
        for (const bool belowIsSheet : { true, false }) {
            for (const bool topIsSheet : { true, false }) {
                for (const char* how : { "escape", "result", "scrim" }) {
                    QTest::addRow("%s over %s, %s", topIsSheet ? "sheet" : "dialog",
                        belowIsSheet ? "sheet" : "dialog", how)
                        << belowIsSheet << topIsSheet << QString::fromLatin1(how);
                }
            }
        }
    }
    void modalBelowGetsTheKeyboardBack()
    {
        QFETCH(bool, belowIsSheet);
        QFETCH(bool, topIsSheet);
        QFETCH(QString, how);
        // At full time scale the closing animation takes real time, so the second Esc can come
        // while the top modal is still leaving. The keyboard has to be back below by then.
        UiTiming::setScale(1);
        Window host;
        // Keys sent to the window reach the focus widget only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        auto* lower = new QLabel(QStringLiteral("below"));
        // The cast gives both branches one common type; a sheet pointer and a dialog pointer have
        // none of their own.
        ModalSurface* below = belowIsSheet
            ? static_cast<ModalSurface*>(BottomSheet::open(host.central, lower))
            : OverlayDialog::open(host.central, lower);
        bool belowClosed = false;
        QObject::connect(
            below, &ModalSurface::closed, below, [&belowClosed] { belowClosed = true; });
        auto* button = new QPushButton(QStringLiteral("Done"));
        ModalSurface* top = topIsSheet
            ? static_cast<ModalSurface*>(BottomSheet::open(lower, button))
            : OverlayDialog::open(lower, button);
        QObject::connect(button, &QPushButton::clicked, top, [top] { top->closeWith(1); });
        // The top modal may already be deleted when it is checked below, so it is watched through
        // a QPointer.
        QPointer<ModalSurface> topAlive(top);
        QTRY_VERIFY(
            top == QApplication::focusWidget() || top->isAncestorOf(QApplication::focusWidget()));
        // The three ways are a key sent to the window, a click on the button, and a click at the
        // corner (2, 2), which lies on the scrim.
        if (how == u"escape")
            QTest::keyClick(host.window.windowHandle(), Qt::Key_Escape);
        else if (how == u"result")
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!topAlive || topAlive->isClosing());
        // Closing the top modal must not take the one below with it. This also makes sure that the
        // next Esc is what closes it.
        QVERIFY(!belowClosed);
        // Keys go to the window as a user's would: to whatever holds the focus now.
        QTest::keyClick(host.window.windowHandle(), Qt::Key_Escape);
        // On failure the message names the widget that took the key instead.
        QVERIFY2(belowClosed,
            QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "no focus");
        QTRY_VERIFY(OverlayLayer::of(&host.window)->entries().isEmpty());
    }

    // Content that grows after opening (a section switched on) gets the room it asks for, instead
    // of being squeezed into the panel it opened with.
    void panelFollowsItsContent_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("bottom sheet") << true;
        QTest::newRow("dialog") << false;
    }
    void panelFollowsItsContent()
    {
        QFETCH(bool, sheet);
        Window host;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(new QLabel(QStringLiteral("Title")));
        auto* section = new QWidget;
        section->setFixedHeight(200);
        // A hidden widget takes no room in a layout, so the panel opens without these 200 pixels.
        section->hide();
        column->addWidget(section);
        ModalSurface* modal = sheet
            ? static_cast<ModalSurface*>(BottomSheet::open(host.central, content))
            : OverlayDialog::open(host.central, content);
        const int before = modal->panel()->height();
        section->show();
        // At least 200 more, because the layout also adds its spacing once the section is visible.
        QTRY_VERIFY(modal->panel()->height() >= before + 200);
        // The content gets exactly the height it asks for, neither squeezed nor stretched.
        QCOMPARE(content->height(), content->sizeHint().height());
        section->hide();
        // The panel also shrinks again, to the very height it opened with.
        QTRY_COMPARE(modal->panel()->height(), before);
        modal->dismiss();
    }

    void sheetGoesAwaySilentlyWithItsOwner()
    {
        Window host;
        auto* owner = new QWidget(host.central);
        QPushButton* button = nullptr;
        auto task = showBottomSheet<int>(owner, sheetContent(&button, 7));
        QPointer<QPushButton> content(button);
        // Watches for closed(), which must not be sent here: the sheet goes with its owner and was
        // not closed by anyone.
        QSignalSpy closed(openSheets(&host.window).first(), &BottomSheet::closed);
        delete owner;
        // The task still has to end, with an empty result, or whoever awaits it would wait for
        // ever.
        QCOMPARE(runTask(std::move(task)), std::optional<int>());
        // The content never belonged to `owner`. It goes because the sheet that took it over goes.
        QTRY_VERIFY(content.isNull());
        QCOMPARE(closed.size(), 0);
        QVERIFY(OverlayLayer::of(&host.window)->entries().isEmpty());
    }

    // Text from the service or the user shows as written on every kind of widget: an "&" is no
    // keyboard mnemonic (Alt and the next letter would press the button) and markup stays text.
    void textsShowAsWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // Five kinds of widget with three texts each make 15 rows.
        for (const char* kind : { "push button", "tool button", "chip", "label", "menu action" }) {
            for (const QString& text : { u"Q&A"_qs, u"a & b"_qs, u"<b>x</b>"_qs })
                QTest::addRow("%s %s", kind, qPrintable(text)) << QString::fromLatin1(kind) << text;
        }
    }
    void textsShowAsWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QAbstractButton* button = nullptr;
        QLabel* label = nullptr;
        // Owns the action made for the "menu action" rows; in the others it stays empty.
        QMenu menu;
        QAction* action = nullptr;
        if (kind == u"push button") {
            button = plainButton(text);
        } else if (kind == u"tool button") {
            button = new QToolButton;
            setPlainText(button, text);
        } else if (kind == u"chip") {
            button = new ChipButton(text);
        } else if (kind == u"label") {
            label = plainLabel(text);
            column->addWidget(label);
        } else {
            // Created without text, so that the text goes in through setPlainText() alone, as for
            // the other kinds.
            action = menu.addAction(QString());
            setPlainText(action, text);
        }
        if (button)
            column->addWidget(button);
        window.show();
        window.activateWindow();
        // Mnemonics are shortcuts and act only in an active window. Without this wait, the check
        // that the key does nothing could pass for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        if (button) {
            QCOMPARE(plainTextOf(button), text);
            // The button's stored text may differ from the given one, but Qt must find no mnemonic
            // in it, while plainTextOf() and the accessible name give the text back as written.
            QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), text);
            // The key the text would take as a mnemonic does nothing.
            const QKeySequence mnemonic = QKeySequence::mnemonic(text);
            // Qt reads "Q&A" as Alt+A, so that is the key tried. "<b>x</b>" has no ampersand and
            // gives nothing to press.
            if (!mnemonic.isEmpty()) {
                QSignalSpy pressed(button, &QAbstractButton::pressed);
                QTest::keyClick(&window, mnemonic[0].key(), mnemonic[0].keyboardModifiers());
                QCoreApplication::processEvents();
                QCOMPARE(pressed.size(), 0);
            }
        }
        if (auto* chip = qobject_cast<ChipButton*>(button))
            QCOMPARE(chip->label(), text);
        if (label) {
            QCOMPARE(label->text(), text);
            // Laid out as the characters themselves, so at least as wide as they are.
            QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text));
        }
        if (action) {
            // The menu's own reading of the text, mnemonic marks taken out.
            QCOMPARE(action->iconText(), text);
            // Reading the text back must undo whatever setPlainText() did to it.
            QCOMPARE(plainTextOf(action), text);
        }
    }

    // A label keeps what a screen can show of a text, taking a character to be at least a pixel
    // wide and a line at least eight high: it shapes all it holds on every size hint and paint.
    void labelsHoldWhatAScreenShows_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The line is the screen's width plus 3 characters long: one less than the width, then
        // four that would count as a mnemonic or markup. It must still be kept whole.
        const QString line = QString(screen.width() - 1, u'x') + u"&<b>";
        QTest::newRow("one line of a screen's width") << false << line << false;
        QTest::newRow("a megabyte on one line") << false << QString(1 << 20, u'x') << true;
        // Each line is short; here it is the number of lines that is too large, five more than the
        // screen has rows of pixels.
        QTest::newRow("more lines than a screen's height")
            << false << QStringLiteral("ab\n").repeated(screen.height() + 5) << true;
        // Ten times the screen's width in characters. On a single line it would be cut, but a
        // wrapping label can show it over many lines.
        QTest::newRow("wrapped, a long message")
            << true << QStringLiteral("word ").repeated(2 * screen.width()) << false;
        QTest::newRow("wrapped, a megabyte") << true << QString(1 << 20, u'x') << true;
        // A surrogate pair at the cut is kept whole or not at all.
        QTest::newRow("a pair at the cut")
            << false
            << QString(screen.width() + 7, u'x') + QStringLiteral("\U0001F600").repeated(99)
            << true;
    }
    void labelsHoldWhatAScreenShows()
    {
        QFETCH(bool, wrapped);
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QLabel label;
        label.setWordWrap(wrapped);
        setPlainText(&label, text);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // What fits is kept unchanged, with no mark added.
        if (!cut) {
            QCOMPARE(label.text(), text);
            return;
        }
        QVERIFY(label.text().size() < text.size());
        const QStringList lines = label.text().split(u'\n');
        // One pixel row per line is the most that could show, so no more lines than that are kept.
        QVERIFY(lines.size() <= screen.height());
        // Each line still runs past a screen's width, and every line it keeps starts as given.
        const QStringList given = text.split(u'\n');
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const QString& shown = lines.at(index);
            QVERIFY(wrapped || shown.size() <= screen.width() + 9);
            // U+2026 is the ellipsis that marks a cut line. Without the mark, the line must equal
            // the given one at the same index, so no line is merged or moved.
            if (shown.endsWith(QChar(0x2026))) {
                QVERIFY(shown.size() > screen.width());
                QVERIFY(given.at(index).startsWith(shown.chopped(1)));
                // The pairs in the last row start after the width plus 7 letters, so keeping one
                // code unit more would end on the first half of a pair.
                QVERIFY(!shown.chopped(1).back().isHighSurrogate());
            } else {
                QCOMPARE(shown, given.at(index));
            }
        }
        // A wrapping label keeps enough to fill the screen with lines eight pixels high. On 800 by
        // 600 that is more than 800 times 75, or 60000 characters.
        if (wrapped)
            QVERIFY(label.text().size() > screen.width() * (screen.height() / 8));
    }

    void wrappedLabelsKeepLongTexts()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QString text = QStringLiteral("word ").repeated(2 * screen.width());
        // The label has no parent here, so the test owns and deletes it.
        std::unique_ptr<QLabel> label(wrappedPlainLabel(text, ThemeTextStyle::textSmall()));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->text(), text);
        // Plain text format keeps QLabel from guessing that a message is markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A chip whose label is longer than its row stays in the row and cuts the label with "…";
    // one that fits is left whole. Both the flowing rows and plain box rows squeeze it.
    void chipsKeepToTheirRow_data()
    {
        QTest::addColumn<bool>("flow");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");
        QTest::newRow("flow, short") << true << 12 << false;
        QTest::newRow("flow, 500 characters") << true << 500 << true;
        QTest::newRow("box, short") << false << 12 << false;
        QTest::newRow("box, 500 characters") << false << 500 << true;
    }
    void chipsKeepToTheirRow()
    {
        QFETCH(bool, flow);
        QFETCH(int, length);
        QFETCH(bool, cut);
        QWidget row;
        // The width is fixed, so a long chip cannot widen its row and has to give way itself.
        row.setFixedWidth(300);
        QLayout* layout = flow ? static_cast<QLayout*>(new FlowLayout(&row, 6, 6))
                               : static_cast<QLayout*>(new QHBoxLayout(&row));
        layout->setContentsMargins(0, 0, 0, 0);
        QString label;
        // Runs through the alphabet: 500 letters are far wider than the 300-pixel row, 12 fit with
        // the trimmings.
        for (int i = 0; i < length; ++i)
            label += QChar(u'a' + i % 26);
        auto* chip = new ChipButton(label);
        // The icon, the badge and the close mark all take room from the label, which makes the
        // chip as crowded as it can get here.
        chip->setIconName(u"cpu"_qs);
        chip->setBadgeCount(3);
        chip->setClosable(true);
        layout->addWidget(chip);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // right() is the last pixel inside a rectangle, so it has to stay below the row's width of
        // 300.
        QVERIFY(chip->geometry().right() < row.width());
        QCOMPARE(chip->shownLabel().endsWith(u'…'), cut);
        QCOMPARE(chip->shownLabel() == label, !cut);
        // Only the shown text is cut. The chip still gives its full label to those who ask for it.
        QCOMPARE(chip->label(), label);
        // The "×" stays at the chip's end, inside the row.
        QVERIFY(chip->closeRect().right() < chip->width());
        // Exactly the chip's last pixel column, so a long label never pushes the close mark out or
        // away from the end.
        QCOMPARE(chip->closeRect().right(), chip->width() - 1);
        // Picked once the chip is painted; what shows fits the room the trimmings leave.
        const QImage picture = chip->grab().toImage();
        QVERIFY(!picture.isNull());
        // The shown label is measured here at size 11 and weight 400, separately from the chip's
        // own reckoning.
        const QFontMetrics metrics(ThemeTextStyle::textSmall().withSize(11).withWeight(400).font());
        QVERIFY(metrics.horizontalAdvance(chip->shownLabel()) <= chip->width());
    }

    void toggleSwitchFlipsOnClick()
    {
        ToggleSwitch toggle;
        toggle.show();
        QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.isChecked());
        // With the time scale at zero the thumb is at its end as soon as the click is done.
        QCOMPARE(toggle.thumbPosition(), 1.0);
        QTest::keyClick(&toggle, Qt::Key_Space);
        QVERIFY(!toggle.isChecked());
        // One signal for the click and one for the space key. The disabled click afterwards must
        // leave the switch as it is.
        QCOMPARE(toggled.size(), 2);
        toggle.setEnabled(false);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(!toggle.isChecked());
    }

    void pinFieldTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("completions");
        QTest::newRow("digits") << QStringLiteral("1234") << QStringLiteral("1234") << 1;
        // Taken one by one, "1a-2 b3" leaves 1, 2 and 3. That is one short of the field's four, so
        // nothing is completed.
        QTest::newRow("letters and signs skipped")
            << QStringLiteral("1a-2 b3") << QStringLiteral("123") << 0;
        // U+0663 and U+FF12 are an Arabic-Indic three and a full-width two. Unicode counts both as
        // digits, so a check with QChar::isDigit() would let them in. Only the plain 1 and the
        // last 2 remain.
        QTest::newRow("other scripts' digits skipped")
            << QStringLiteral("1\u0663\uFF122") << QStringLiteral("12") << 0;
        // The fourth digit completes the field once. The 5 and the 6 are refused and must not send
        // the signal again.
        QTest::newRow("stops at the length")
            << QStringLiteral("123456") << QStringLiteral("1234") << 1;
    }
    void pinFieldTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, completions);
        PinField field(4);
        field.show();
        QSignalSpy completed(&field, &PinField::completed);
        // Uses the helper and not QTest::keyClicks(), since some rows have characters outside
        // Latin-1.
        type(&field, typed);
        QCOMPARE(field.text(), text);
        QCOMPARE(completed.size(), completions);
        if (completions > 0)
            QCOMPARE(completed.first().first().toString(), QStringLiteral("1234"));
    }

    void pinFieldEditing()
    {
        PinField field(4);
        field.show();
        QSignalSpy completed(&field, &PinField::completed);
        QSignalSpy changed(&field, &PinField::textChanged);
        QTest::keyClicks(&field, QStringLiteral("1234"));
        // Removing the last digit opens the field again, so the 9 completes it a second time, now
        // as 1239.
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QStringLiteral("123"));
        QTest::keyClicks(&field, QStringLiteral("9"));
        QCOMPARE(completed.size(), 2);
        QCOMPARE(completed.last().first().toString(), QStringLiteral("1239"));

        // Obscuring changes only what the boxes show: the 9 is back as soon as it is switched off.
        field.setObscured(true);
        QCOMPARE(field.displayedText(0), QStringLiteral("\u25CF"));
        QCOMPARE(field.displayedText(3), QStringLiteral("\u25CF"));
        field.setObscured(false);
        QCOMPARE(field.displayedText(3), QStringLiteral("9"));

        // Clearing announces the empty text but completes nothing, and an empty box shows no dot
        // or digit.
        field.clear();
        QCOMPARE(field.text(), QString());
        QCOMPARE(changed.last().first().toString(), QString());
        QCOMPARE(field.displayedText(0), QString());

        // The pasted text holds the digits 123456. Signs and spaces are dropped and the first four
        // kept, and a full paste counts as a completion like typing does.
        QApplication::clipboard()->setText(QStringLiteral("12-34 56"));
        QTest::keySequence(&field, QKeySequence::Paste);
        QCOMPARE(field.text(), QStringLiteral("1234"));
        QCOMPARE(completed.size(), 3);

        field.clear();
        // Keys sent to the disabled field must be ignored, even though they are delivered to it
        // directly.
        field.setEnabled(false);
        QTest::keyClicks(&field, QStringLiteral("12"));
        QCOMPARE(field.text(), QString());
        field.setEnabled(true);
        // Qt takes the focus from a widget that is disabled and does not give it back, so the
        // field needs it again.
        field.setFocus();
        QTest::keyClicks(&field, QStringLiteral("12"));
        QCOMPARE(field.text(), QStringLiteral("12"));
    }

    // Weekends are days like the others; days past the range are faint and take no pick, by
    // pointer or keyboard.
    void datePickerPicksDaysInRange()
    {
        // A Saturday, with the Sunday after it the range's last day.
        const QDate saturday(2024, 6, 15);
        // Sunday, 16 June 2024. The range begins on 20 May, so it spans parts of two months.
        const QDate last = saturday.addDays(1);
        DatePicker picker(QDate(2024, 5, 20), last, saturday);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QSignalSpy picked(&picker, &DatePicker::picked);
        QCOMPARE(picker.shownMonth(), QDate(2024, 6, 1));
        // A Wednesday, as the measure for the Saturdays and Sundays checked below.
        const QColor weekday = picker.dayColor(QDate(2024, 6, 12));
        QCOMPARE(weekday, TavrinoColors::white());
        QCOMPARE(picker.dayColor(last), weekday);
        QCOMPARE(picker.dayColor(QDate(2024, 6, 8)), weekday);
        // 17 June is a Monday, so it can be faint only because it lies past the range.
        QVERIFY(picker.dayColor(last.addDays(1)).alpha() < weekday.alpha());

        // The day still has its place in the grid and can be clicked, but the click must pick
        // nothing.
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.dayRect(last.addDays(1)).center());
        QCOMPARE(picked.size(), 0);
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.dayRect(QDate(2024, 6, 3)).center());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.last().at(0).toDate(), QDate(2024, 6, 3));

        // The keyboard stops at the range's ends, months included.
        picker.setFocus();
        // A month further lies past the range, so the active day stops at 16 June and June stays
        // on show.
        QTest::keyClick(&picker, Qt::Key_PageDown);
        QCOMPARE(picker.activeDate(), last);
        QCOMPARE(picker.shownMonth(), QDate(2024, 6, 1));
        QTest::keyClick(&picker, Qt::Key_Right);
        QCOMPARE(picker.activeDate(), last);
        // One month back from 16 June is 16 May, before the range begins, so the active day moves
        // up to 20 May.
        QTest::keyClick(&picker, Qt::Key_PageUp);
        QCOMPARE(picker.shownMonth(), QDate(2024, 5, 1));
        QCOMPARE(picker.activeDate(), QDate(2024, 5, 20));
        // April lies wholly before the range, so the arrow for the previous month does nothing.
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.previousMonthRect().center());
        QCOMPARE(picker.shownMonth(), QDate(2024, 5, 1));
        // Return picks the active day, which the keys above have moved to 20 May. Moving alone
        // sent no signal, as the count shows.
        QTest::keyClick(&picker, Qt::Key_Return);
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.last().at(0).toDate(), QDate(2024, 5, 20));
        QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.nextMonthRect().center());
        QCOMPARE(picker.shownMonth(), QDate(2024, 6, 1));
    }

    // The picker stands at its anchor like a popup list: below it, above it when the window has
    // no room below, inside the window always; a pick or Esc ends it.
    void datePickerStandsAtItsAnchor_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("anchorAt");
        QTest::addColumn<bool>("below");
        QTest::newRow("room below") << QSize(1280, 800) << QPoint(40, 120) << true;
        QTest::newRow("minimum window") << QSize(1024, 700) << QPoint(600, 200) << true;
        // The anchor ends 586 pixels down in a window of 700, which leaves 114 below it, too
        // little for the picker.
        QTest::newRow("near the bottom") << QSize(1024, 700) << QPoint(40, 560) << false;
        // The anchor begins at 990 and is 80 wide, so it reaches past the window's 1024. The
        // picker has to move left to stay inside.
        QTest::newRow("at the right edge") << QSize(1024, 700) << QPoint(990, 120) << true;
    }

    void datePickerStandsAtItsAnchor()
    {
        QFETCH(QSize, window);
        QFETCH(QPoint, anchorAt);
        QFETCH(bool, below);
        QWidget host;
        host.resize(window);
        auto* anchor = new QPushButton(u"From"_qs, &host);
        anchor->setGeometry(QRect(anchorAt, QSize(80, 26)));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        std::optional<QDate> result;
        bool done = false;
        // The pointers are parameters and not captures: a coroutine copies its parameters into its
        // own frame, while captures live only as long as the lambda itself.
        const auto pick
            = [](QWidget* anchor, std::optional<QDate>* out, bool* finished) -> QCoro::Task<void> {
            *out = co_await pickDate(
                anchor, QDate(2020, 1, 1), QDate(2024, 6, 30), QDate(2024, 6, 10));
            *finished = true;
        };
        // Runs as far as the open picker and returns, so the popup can be found among the host's
        // children straight away.
        QCoro::Task<void> dismissed = pick(anchor, &result, &done);
        auto* popup = host.findChild<DatePickerPopup*>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->panel()->isVisible());
        // The panel's place in the host's coordinates, so it can be compared with the window and
        // the anchor.
        const QRect panel(popup->panel()->mapTo(&host, QPoint(0, 0)), popup->panel()->size());
        QVERIFY2(host.rect().contains(panel),
            qPrintable(u"%1,%2 %3x%4"_qs.arg(panel.x())
                           .arg(panel.y())
                           .arg(panel.width())
                           .arg(panel.height())));
        // bottom() is the anchor's last pixel row, so 1 leads to the first free row and 4 is the
        // gap. An anchor at 120 with height 26 ends at 145, and the panel starts at 150.
        if (below)
            QCOMPARE(panel.top(), anchor->geometry().bottom() + 1 + 4);
        else
            QVERIFY(panel.bottom() < anchor->geometry().top());
        // The left edges line up only where the panel then keeps 8 pixels from the window's right
        // side. Otherwise, staying inside the window is all that is asked for.
        if (panel.width() + anchorAt.x() <= host.width() - 8)
            QCOMPARE(panel.left(), anchorAt.x());

        DatePicker* picker = popup->picker();
        // The picker takes the keyboard by itself; the key below relies on it.
        QTRY_VERIFY(picker->hasFocus());
        QTest::keyClick(picker, Qt::Key_Escape);
        QTRY_VERIFY(done);
        QVERIFY(!result);

        done = false;
        QCoro::Task<void> picked = pick(anchor, &result, &done);
        // The first popup may still be closing and be found first, so the search is repeated until
        // it gives one that is open. The pointer is assigned inside the condition for that reason.
        QTRY_VERIFY((popup = host.findChild<DatePickerPopup*>()) && !popup->isClosing());
        picker = popup->picker();
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->dayRect(QDate(2024, 6, 4)).center());
        QTRY_VERIFY(done);
        // The same variable was empty after the Esc, so the date can only come from this second
        // run.
        QCOMPARE(result, std::optional<QDate>(QDate(2024, 6, 4)));
    }
};

// Makes the application object and runs the slots. The .moc file has to follow the class, since it
// holds the meta-object code for a class defined in a source file.
QTEST_MAIN(TestUiKit)
#include "test_ui_kit.moc"
