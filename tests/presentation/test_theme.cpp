/*
 * Checks the dark look of the application from the outside: colour roles, text styles with their
 * fonts, input outlines, disabled buttons and the bundled icons. The theme is applied once to the
 * QApplication before the first test, and the tests on widgets and the application font depend on
 * that step. Value tests compare exact colours and sizes, while the drawing tests turn widgets or
 * icons into images and read their pixels. Table-driven tests take their rows from the slot of the
 * same name ending in _data. The small helpers ahead of the class build the buttons and sample the
 * pictures.
 */
#include "domain/entities/deploy_template.h"
#include "platform/ui/ui_timing.h"
#include "presentation/elements/button_primary.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "support/image_compare.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The strongest colour channel anywhere in the widget's picture as its window shows it: white
// text or an accent fill reach 255, a dimmed one stays well below. Taken from the window, since a
// widget with a graphics effect (the primary button's shadow) renders blank on its own.
int brightest(QWidget* widget)
{
    // The widget's top-left corner is mapped into window coordinates, because the grab below cuts
    // its rectangle out of the whole window's picture.
    QWidget* window = widget->window();
    const QImage image
        = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
    // Starts at the lowest channel value, so a black picture gives 0. A pixel of red 255, green 69
    // and blue 0 already lifts the peak to 255: one strong channel is enough.
    int peak = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            peak = std::max({ peak, pixel.red(), pixel.green(), pixel.blue() });
        }
    }
    return peak;
}

// One of the kit's buttons, enabled, by kind.
QWidget* kitButton(const QString& kind)
{
    // These three are the same QPushButton class. A filled button carries no "variant" property;
    // the other two hold their kind in it, set before the button is shown.
    if (kind == u"filled" || kind == u"text" || kind == u"outlined") {
        auto* button = new QPushButton(QStringLiteral("Save"));
        if (kind != u"filled")
            button->setProperty("variant", kind);
        return button;
    }
    if (kind == u"icon") {
        auto* button = new QToolButton;
        button->setIcon(
            TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white(), 20));
        button->setIconSize(QSize(20, 20));
        return button;
    }
    if (kind == u"tool text") {
        auto* button = new QToolButton;
        button->setText(QStringLiteral("Save"));
        return button;
    }
    if (kind == u"check box")
        return new QCheckBox(QStringLiteral("Save"));
    if (kind == u"chip")
        return new ChipButton(QStringLiteral("Save"));
    if (kind == u"toggle")
        return new ToggleSwitch;
    if (kind == u"primary")
        return new ButtonPrimary(QStringLiteral("Save"), [] {});
    // Every kind not matched above ends here, so a misspelled kind would build a dialog instead of
    // failing. The dialog itself is returned, and the caller must go on to its action button.
    auto* dialog = new MessageDialog(QStringLiteral("Title"), QStringLiteral("Text"),
        QStringLiteral("Cancel"), QStringLiteral("Save"), TavrinoColors::accent());
    return dialog;
}

// The colour of the field's left border, half-way down.
QColor leftEdge(QLineEdit* field)
{
    // The field is drawn on its own here, so column 0 of the image is its outermost left column.
    // Half the height keeps the sample away from the corners.
    const QImage image = field->grab().toImage();
    return image.pixelColor(0, image.height() / 2);
}
} // namespace

// Qt Test runs the private slots as tests. The class holds no data of its own, so what the tests
// share is the application with its applied theme, and a test that changes a process-wide setting
// has to put it back.
class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once, ahead of the first test function.
    void initTestCase()
    {
        // The instance is handed out as a QCoreApplication pointer, hence the cast. Its result is
        // dereferenced at once, so the program has to run with a full QApplication, as QTEST_MAIN
        // sets up for a widgets build.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    void everyViewGetsTheDarkRoles()
    {
        QWidget view;
        // The view has no palette of its own yet, so what it reports comes from the palette the
        // theme gave the application.
        const TavrinoColors colors = TavrinoColors::of(&view);
        QVERIFY(!colors.isLight);
        QCOMPARE(colors.textPrimary().rgba(), 0xFFFFFFFFu);
        // The numbers read as alpha, red, green, blue: 0x99 is 153 of 255, white at 60 percent,
        // and 0x66 is 102, white at 40 percent. A change of opacity fails here just like a change
        // of hue.
        QCOMPARE(colors.textSecondary().rgba(), 0x99FFFFFFu);
        QCOMPARE(colors.textMuted().rgba(), 0x66FFFFFFu);
        QCOMPARE(colors.border().rgba(), 0x1AFFFFFFu);
        QCOMPARE(colors.surface().rgba(), 0xFF111111u);
        QCOMPARE(colors.card().rgba(), 0xFF161616u);
        QCOMPARE(colors.subtleFill().rgba(), 0x0DFFFFFFu);
        QCOMPARE(colors.background().rgba(), 0xFF0A0A0Au);
        // The light values stay defined for a light palette.
        QPalette light;
        // Changing the Window role alone is enough to flip the choice to light. The colours have
        // to be asked for again afterwards, since the object above was made from the dark palette.
        light.setColor(QPalette::Window, Qt::white);
        view.setPalette(light);
        QVERIFY(TavrinoColors::of(&view).isLight);
        QCOMPARE(TavrinoColors::of(&view).textPrimary().rgba(), 0xFF1A1A1Au);
    }

    void textStyles_data()
    {
        QTest::addColumn<TextStyle>("style");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<uint>("color");
        QTest::newRow("H1") << ThemeTextStyle::textH1() << 30 << 700 << 1.2 << 0xFFFFFFFFu;
        QTest::newRow("H3") << ThemeTextStyle::textH3() << 30 << 400 << 1.0 << 0xFFFFFFFFu;
        QTest::newRow("H4") << ThemeTextStyle::textH4() << 28 << 600 << 1.0 << 0xFFFFFFFFu;
        QTest::newRow("B1") << ThemeTextStyle::textB1() << 24 << 600 << 1.3 << 0xFFFFFFFFu;
        QTest::newRow("B2") << ThemeTextStyle::textB2() << 20 << 400 << 1.25 << 0x99FFFFFFu;
        // Line height is a factor of the pixel size, not a length: 23.0 / 18.0 at 18 pixels makes
        // a line of 23 pixels. QCOMPARE allows for rounding in floating point values, so the
        // fraction needs no exact binary form.
        QTest::newRow("B3") << ThemeTextStyle::textB3() << 18 << 400 << 23.0 / 18.0 << 0x99FFFFFFu;
        QTest::newRow("B4") << ThemeTextStyle::textB4() << 16 << 400 << 1.375 << 0x99FFFFFFu;
        QTest::newRow("caption") << ThemeTextStyle::textCaption() << 14 << 400 << 18.0 / 14.0
                                 << 0x99FFFFFFu;
        QTest::newRow("small") << ThemeTextStyle::textSmall() << 12 << 400 << 1.4 << 0x66FFFFFFu;
    }
    void textStyles()
    {
        QFETCH(TextStyle, style);
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(double, lineHeight);
        QFETCH(uint, color);
        QCOMPARE(style.pixelSize, size);
        QCOMPARE(style.weight, weight);
        // The line height is optional, so its presence is checked before it is dereferenced. A
        // style without one would stop the test here rather than read an empty optional.
        QVERIFY(style.lineHeight.has_value());
        QCOMPARE(*style.lineHeight, lineHeight);
        QCOMPARE(style.color.rgba(), color);
        const QFont font = style.font();
        // The order of the families matters: the first is the preferred face, while the generic
        // one may stand anywhere behind it as a fallback.
        QCOMPARE(font.families().value(0), QStringLiteral("TT-Firs-Neue-Regular"));
        QVERIFY(font.families().contains(QStringLiteral("sans-serif")));
        QCOMPARE(font.pixelSize(), size);
        QCOMPARE(int(font.weight()), weight);
        QVERIFY(!font.italic());
    }

    void monoAndVariants()
    {
        const TextStyle mono = ThemeTextStyle::textMono();
        QCOMPARE(mono.families.value(0), QStringLiteral("monospace"));
        QCOMPARE(mono.color.rgba(), 0xB3FFFFFFu);
        QCOMPARE(mono.letterSpacing, 0.5);
        // The monospaced style leaves its line height unset, unlike the styles in the table above,
        // so code that uses a style must cope with an empty value.
        QVERIFY(!mono.lineHeight);
        QCOMPARE(ThemeTextStyle::textH1().letterSpacing, -0.5);
        // A variant changes one property and leaves the shared style alone.
        const TextStyle bold = ThemeTextStyle::textB4().withSize(18).withWeight(700);
        QCOMPARE(bold.pixelSize, 18);
        QCOMPARE(bold.weight, 700);
        // Asking for the shared style again shows whether the chain above worked on a copy. Had it
        // written through, this would read 18 and the weight below 700.
        QCOMPARE(ThemeTextStyle::textB4().pixelSize, 16);
        QCOMPARE(ThemeTextStyle::textB4().weight, 400);
    }

    // Fonts are kept per style and handed out as shared copies: each variant must still get its
    // own font, and a caller changing its copy must not change what the next caller gets.
    void keptFontsFollowTheirStyle_data()
    {
        // Each row but the last two differs from the plain style in one property at most, so a
        // failing row points at the property that was mixed up. The spaced row does the same for
        // letter spacing, and the mono row changes several at once.
        QTest::addColumn<TextStyle>("style");
        const TextStyle b4 = ThemeTextStyle::textB4();
        QTest::newRow("as it is") << b4;
        QTest::newRow("bolder") << b4.withWeight(700);
        QTest::newRow("larger") << b4.withSize(22);
        QTest::newRow("italic") << b4.withItalic(true);
        QTest::newRow("spaced") << b4.withLetterSpacing(1.5);
        QTest::newRow("mono") << ThemeTextStyle::textMono();
    }
    void keptFontsFollowTheirStyle()
    {
        QFETCH(TextStyle, style);
        // A failed QCOMPARE returns from this lambda, not from the test around it. The test is
        // still marked as failed, but the steps after the call go on running.
        const auto check = [&style](const QFont& font) {
            QCOMPARE(font.families(), style.families);
            QCOMPARE(font.pixelSize(), style.pixelSize);
            QCOMPARE(int(font.weight()), style.weight);
            QCOMPARE(font.italic(), style.italic);
            QCOMPARE(font.letterSpacing(), style.letterSpacing);
        };
        // Every variant asked for first, so that a key missing a property would hand one's font
        // to another.
        const TextStyle b4 = ThemeTextStyle::textB4();
        // The list repeats the styles of the data rows, so whichever row is under test, its rivals
        // have already been asked for their fonts in this process.
        for (const TextStyle& other : { b4, b4.withWeight(700), b4.withSize(22),
                 b4.withItalic(true), b4.withLetterSpacing(1.5), ThemeTextStyle::textMono() })
            other.font();
        QFont changed = style.font();
        check(changed);
        // For the plain row this turns 16 into 25 pixels and upright into italic, so the copy
        // differs from the style in two checked properties. The next check then asks for the font
        // anew and must find neither change.
        changed.setPixelSize(style.pixelSize + 9);
        changed.setItalic(!style.italic);
        check(style.font());

        // The worker writes into this local through a reference, so the thread has to be waited
        // for before the font is read. The wait is bounded at 10,000 milliseconds, so a stuck font
        // request fails the test instead of hanging it.
        QFont onWorker;
        QThread* worker = QThread::create([&] { onWorker = style.font(); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        check(onWorker);
    }

    void applicationLooksDark()
    {
        // The theme object is checked by itself first and then the application's palette. A right
        // palette that was not handed to the application would pass the first step and fail the
        // second.
        const TavrinoTheme theme = TavrinoTheme::darkTheme();
        QCOMPARE(theme.palette.color(QPalette::Window).rgba(), 0xFF0A0A0Au);
        QCOMPARE(theme.palette.color(QPalette::Highlight).rgba(), 0xFFFF4500u);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFF0A0A0Au);
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("TT-Firs-Neue-Regular"));
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    void inputFieldOutlineFollowsFocusAndError()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The second field gives the focus somewhere to go, so the field under test can be looked
        // at both with and without it.
        auto* other = new QLineEdit;
        auto* field = new QLineEdit;
        layout->addWidget(other);
        layout->addWidget(field);
        window.resize(320, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        other->setFocus();
        // Focus is reported once the window is active, which may come some time after the call, so
        // the test keeps handling events until it arrives.
        QTRY_VERIFY(other->hasFocus());
        QVERIFY2(colorsNear(leftEdge(field), TavrinoColors::inputBorder(), 24),
            qPrintable(hex(leftEdge(field))));

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QVERIFY2(colorsNear(leftEdge(field), TavrinoColors::accent(), 40),
            qPrintable(hex(leftEdge(field))));

        // The error is set while the field still has the focus, so this step shows that the error
        // colour wins over the focus accent.
        setFieldError(field, true);
        QVERIFY2(colorsNear(leftEdge(field), TavrinoColors::error(), 40),
            qPrintable(hex(leftEdge(field))));
        // With the focus gone the error colour has to stay. The outline goes back to the idle
        // colour after the error itself is cleared, below.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QVERIFY2(colorsNear(leftEdge(field), TavrinoColors::error(), 60),
            qPrintable(hex(leftEdge(field))));
        setFieldError(field, false);
        QVERIFY2(colorsNear(leftEdge(field), TavrinoColors::inputBorder(), 24),
            qPrintable(hex(leftEdge(field))));
    }

    // A disabled button of every kind reads as disabled: its picture is clearly dimmer.
    void disabledButtonsLookDisabled_data()
    {
        // These names must match the strings kitButton compares with. "dialog action" is the one
        // that matches none of them and so gets the dialog.
        QTest::addColumn<QString>("kind");
        for (const char* kind : { "filled", "text", "outlined", "icon", "tool text", "check box",
                 "chip", "toggle", "primary", "dialog action" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void disabledButtonsLookDisabled()
    {
        QFETCH(QString, kind);
        // The looks change at once, without their fades.
        const double scale = UiTiming::scale();
        // The guard puts the old scale back on any way out, including the early return of a failed
        // check. The scale is process-wide, so without this a failure would leave later tests
        // running with it at zero.
        const auto restore = qScopeGuard([scale] { UiTiming::setScale(scale); });
        UiTiming::setScale(0);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The button comes without a parent. Adding it to the layout hands it to the window, which
        // deletes it at the end of the test.
        QWidget* widget = kitButton(kind);
        layout->addWidget(widget);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A dialog's own action button, coloured by the dialog.
        if (auto* dialog = qobject_cast<MessageDialog*>(widget))
            widget = dialog->actionButton();
        // Taken before the switch and from the same widget, so each kind is measured against its
        // own enabled look and no fixed colour is assumed.
        const int enabled = brightest(widget);
        if (auto* primary = qobject_cast<ButtonPrimary*>(widget))
            primary->setIsDisabled(true);
        else
            widget->setEnabled(false);
        const int disabled = brightest(widget);
        // The peak has to drop by more than a fifth: from an enabled peak of 255, 203 passes and
        // 204 does not. Both numbers are printed on failure.
        QVERIFY2(disabled < enabled * 0.8,
            qPrintable(QStringLiteral("%1 enabled, %2 disabled").arg(enabled).arg(disabled)));
    }

    void iconsAreBundledAndRecoloured()
    {
        const QStringList used { QStringLiteral("zap"), QStringLiteral("store"),
            QStringLiteral("heart"), QStringLiteral("receipt"), QStringLiteral("wallet"),
            QStringLiteral("chart-column"), QStringLiteral("monitor"), QStringLiteral("banknote"),
            QStringLiteral("bookmark"), QStringLiteral("ban"), QStringLiteral("warehouse"),
            QStringLiteral("settings"), QStringLiteral("bell"), QStringLiteral("cloud-off"),
            QStringLiteral("refresh-cw"), QStringLiteral("circle-alert"), QStringLiteral("rocket"),
            QStringLiteral("receipt-text"), QStringLiteral("lock"),
            QStringLiteral("shield-check") };
        for (const QString& name : used)
            QVERIFY2(TavrinoIcons::exists(name), qPrintable(name));
        // The counter-check: a lookup that said yes to any name would pass the loop above.
        QVERIFY(!TavrinoIcons::exists(QStringLiteral("no-such-icon")));

        const QColor accent = TavrinoColors::accent();
        const QImage image = TavrinoIcons::pixmap(QStringLiteral("zap"), accent, 48).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Partly covered edge pixels are left out, because their colour is rounded when it
                // is stored with its alpha. Fully opaque pixels must carry the requested colour
                // almost exactly.
                if (pixel.alpha() == 255) {
                    ++opaque;
                    QVERIFY2(colorsNear(pixel, accent, 2), qPrintable(hex(pixel)));
                }
            }
        }
        // Keeps the loop above from passing on nothing: in a blank picture no pixel is opaque, so
        // no colour would have been compared.
        QVERIFY(opaque > 50);
        // A translucent colour keeps its alpha.
        const QImage faint
            = TavrinoIcons::pixmap(QStringLiteral("zap"), TavrinoColors::white20(), 48).toImage();
        int maxAlpha = 0;
        for (int y = 0; y < faint.height(); ++y) {
            for (int x = 0; x < faint.width(); ++x)
                maxAlpha = std::max(maxAlpha, faint.pixelColor(x, y).alpha());
        }
        // 0x34 is 52 of 255, about a fifth. Were the alpha of the colour lost, solid strokes would
        // reach 255; were nothing drawn, the maximum would stay 0.
        QVERIFY(maxAlpha > 0 && maxAlpha <= 0x34);
    }

    // An icon's document is parsed once and drawn again for each size and colour; every later
    // drawing must match one from a freshly read file.
    void iconsDrawAlikeFromTheKeptDocument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        // The test first draws at twice the size plus 3, so the 12 pixel row comes after a 27
        // pixel drawing and the 48 pixel row after one of 99.
        QTest::newRow("small after large")
            << QStringLiteral("globe") << TavrinoColors::accent() << 12 << 1.0;
        QTest::newRow("large after small")
            << QStringLiteral("globe") << TavrinoColors::success() << 48 << 1.0;
        QTest::newRow("high density")
            << QStringLiteral("terminal") << TavrinoColors::white40() << 14 << 2.0;
        QTest::newRow("odd size") << QStringLiteral("circle-check") << TavrinoColors::warning()
                                  << 17 << 1.5;
    }

    void iconsDrawAlikeFromTheKeptDocument()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        // Another size and colour first, so the drawing below reuses the parsed document.
        TavrinoIcons::pixmap(name, TavrinoColors::white(), size * 2 + 3, 1.0);
        // Converted to the format of the expected image, since images in different formats do not
        // compare as equal.
        const QImage drawn = TavrinoIcons::pixmap(name, color, size, ratio)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);

        // The size is in logical units and the ratio scales it to real pixels: 14 at 2.0 gives 28,
        // and 17 at 1.5 gives 25.5, which rounds away from zero to 26.
        const int pixels = int(std::lround(size * ratio));
        QImage expected(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QSvgRenderer fresh(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
        QVERIFY(fresh.isValid());
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        fresh.render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the coverage already drawn and replaces its colour: each pixel becomes
        // the fill colour scaled by the glyph's alpha there, so clear areas stay clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, pixels, pixels), color);
        // Painting has to be finished before the image is read in the comparisons below.
        painter.end();

        QCOMPARE(drawn.size(), expected.size());
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        // The ratio was checked just above and is now set to that of the expected image on a copy,
        // so the last comparison is about pixels alone.
        QImage bare = drawn;
        bare.setDevicePixelRatio(1.0);
        QCOMPARE(bare, expected);
    }

    // Every bundled glyph is a document the renderer reads and that leaves ink: a slip in a
    // hand-drawn path would leave an empty square where an icon belongs. The built-in templates
    // name only bundled glyphs.
    void everyBundledIconDraws()
    {
        const QStringList names = TavrinoIcons::names();
        // An empty or badly cut list of names would let the loop below pass without looking at
        // much.
        QVERIFY(names.size() > 100);
        for (const QString& name : names) {
            QSvgRenderer document(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
            QVERIFY2(document.isValid(), qPrintable(name));
            // A common 24 by 24 box means that the drawing at size 24 maps one document unit to
            // one pixel, and that the glyphs share one scale.
            QCOMPARE(document.viewBoxF(), QRectF(0, 0, 24, 24));
            const QImage image = TavrinoIcons::pixmap(name, TavrinoColors::white(), 24).toImage();
            // Counts pixels that are more than half opaque, so a faint trace of antialiasing does
            // not pass for a drawn icon. More than 20 of the 576 pixels must be inked.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            }
            QVERIFY2(inked > 20, qPrintable(name));
        }
        for (const DeployTemplate& t : DeployTemplate::builtIns())
            QVERIFY2(names.contains(t.icon), qPrintable(t.id + u": " + t.icon));
    }

    // A name without a file gives a clear square every time, and never a stale drawing.
    void missingIconStaysClear()
    {
        // Two sizes are asked for in turn under the same unknown name, so a result kept from the
        // first request cannot serve the second.
        for (const int size : { 16, 24 }) {
            const QImage image
                = TavrinoIcons::pixmap(QStringLiteral("no-such-icon"), TavrinoColors::white(), size)
                      .toImage();
            // The clear picture still has the requested size, so a missing file does not change
            // the space an icon takes.
            QCOMPARE(image.size(), QSize(size, size));
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    QCOMPARE(image.pixelColor(x, y).alpha(), 0);
            }
        }
        QVERIFY(TavrinoIcons::names().contains(QStringLiteral("globe")));
        QVERIFY(!TavrinoIcons::names().contains(QStringLiteral("no-such-icon")));
    }
};

// Supplies main(). The test class is declared in a source file, so its generated meta-object code
// has to be included after it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
