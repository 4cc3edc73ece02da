/*
 * Turns a style value into what Qt draws with: a QFont, a line spacing in pixels, and a label's
 * font, palette and text. The presets are function-local statics that make() builds on base() and
 * hands out as const references, so a variant is a with... copy and the preset stays as it is. On
 * a label, apply() sets the look and setText() the words; setText() reads the label's word wrap,
 * which therefore has to be set first.
 */
#include "presentation/styles/theme_text_style.h"

#include "presentation/styles/tavrino_colors.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QThread>

#include <cmath>

namespace {
TextStyle base()
{
    TextStyle style;
    style.families = ThemeTextStyle::baseFamilies();
    style.weight = 400;
    style.color = TavrinoColors::white();
    return style;
}

// An empty line height leaves the spacing to the font's own metrics. Letter spacing stays zero
// here; the presets that need it set it afterwards.
TextStyle make(int size, int weight, std::optional<qreal> lineHeight, const QColor& color)
{
    TextStyle style = base();
    style.pixelSize = size;
    style.weight = weight;
    style.lineHeight = lineHeight;
    style.color = color;
    return style;
}
} // namespace

QFont TextStyle::font() const
{
    // Each style's font is made once on the GUI thread and handed out as copies, which share it:
    // a font in use keeps its engine and glyphs in Qt's font cache. Made afresh for each paint,
    // it was unused between paints, so the cache dropped it as it grew and the next paint looked
    // it up again through fontconfig (the top bar's texts did, every half minute while idle).
    const QCoreApplication* app = QCoreApplication::instance();
    // The table below has no lock, so only the application's thread touches it; other threads, and
    // calls made without an application object, get a font of their own.
    if (!app || QThread::currentThread() != app->thread())
        return makeFont();
    // Left for the process to drop: destroyed at exit, the fonts would let go of their engines
    // after Qt's font cache is gone.
    static auto* fonts = new QHash<QString, QFont>;
    // The key has to name each field makeFont() reads, or two different styles would share a font.
    // Colour and line height are left out because a QFont carries neither: baseFont() and
    // textCaption() both end in /14/400/0/0 and share one entry.
    const QString key = families.join(QLatin1Char(',')) + QLatin1Char('/')
        + QString::number(pixelSize) + QLatin1Char('/') + QString::number(weight) + QLatin1Char('/')
        + QString::number(int(italic)) + QLatin1Char('/') + QString::number(letterSpacing);
    auto found = fonts->constFind(key);
    if (found == fonts->constEnd())
        found = fonts->insert(key, makeFont());
    return *found;
}

QFont TextStyle::makeFont() const
{
    QFont result;
    result.setFamilies(families);
    // value(0) gives an empty string for an empty list, which then gets the sans-serif hint.
    const bool mono = families.value(0) == QStringLiteral("monospace");
    result.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    result.setPixelSize(pixelSize);
    result.setWeight(QFont::Weight(weight));
    result.setItalic(italic);
    if (letterSpacing != 0)
        result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return result;
}

int TextStyle::lineSpacingPixels() const
{
    // textH1 gives 1.2 * 30 = 36 pixels; textSmall gives 1.4 * 12 = 16.8, rounded to 17.
    if (lineHeight)
        return int(std::lround(*lineHeight * pixelSize));
    return QFontMetrics(font()).lineSpacing();
}

TextStyle TextStyle::withSize(int size) const
{
    TextStyle copy = *this;
    copy.pixelSize = size;
    return copy;
}

TextStyle TextStyle::withWeight(int value) const
{
    TextStyle copy = *this;
    copy.weight = value;
    return copy;
}

TextStyle TextStyle::withColor(const QColor& value) const
{
    TextStyle copy = *this;
    copy.color = value;
    return copy;
}

TextStyle TextStyle::withLineHeight(qreal value) const
{
    TextStyle copy = *this;
    copy.lineHeight = value;
    return copy;
}

TextStyle TextStyle::withLetterSpacing(qreal value) const
{
    TextStyle copy = *this;
    copy.letterSpacing = value;
    return copy;
}

TextStyle TextStyle::withItalic(bool value) const
{
    TextStyle copy = *this;
    copy.italic = value;
    return copy;
}

void TextStyle::apply(QLabel* label) const
{
    label->setFont(font());
    QPalette palette = label->palette();
    // Without a colour group, setColor covers all of them, so a disabled label keeps this colour
    // too.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

void TextStyle::setText(QLabel* label, const QString& text) const
{
    if (!label->wordWrap() || !lineHeight) {
        // Set explicitly, since QLabel's automatic detection could draw a text that looks like
        // markup as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        return;
    }
    label->setTextFormat(Qt::RichText);
    // Escaping comes first, or it would turn the inserted line breaks into visible text.
    const QString escaped = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The text goes in with the last arg(), so a %1 inside it stays as written. A line height of
    // 1.375 becomes 138%.
    label->setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                       .arg(qRound(*lineHeight * 100))
                       .arg(escaped));
}

QStringList ThemeTextStyle::baseFamilies()
{
    // Qt tries the families in this order, so the generic one stays last.
    return { QStringLiteral("TT-Firs-Neue-Regular"), QStringLiteral("TT Firs Neue"),
        QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("sans-serif") };
}

QFont ThemeTextStyle::baseFont()
{
    return make(14, 400, std::nullopt, TavrinoColors::white()).font();
}

const TextStyle& ThemeTextStyle::textH1()
{
    static const TextStyle style
        = make(30, 700, 1.2, TavrinoColors::white()).withLetterSpacing(-0.5);
    return style;
}

const TextStyle& ThemeTextStyle::textH3()
{
    static const TextStyle style = make(30, 400, 1.0, TavrinoColors::white());
    return style;
}

const TextStyle& ThemeTextStyle::textH4()
{
    static const TextStyle style = make(28, 600, 1.0, TavrinoColors::white());
    return style;
}

const TextStyle& ThemeTextStyle::textB1()
{
    static const TextStyle style = make(24, 600, 1.3, TavrinoColors::white());
    return style;
}

const TextStyle& ThemeTextStyle::textB2()
{
    static const TextStyle style = make(20, 400, 1.25, TavrinoColors::white60());
    return style;
}

const TextStyle& ThemeTextStyle::textB3()
{
    // Written as a ratio so that the spacing comes to whole pixels: 23 / 18 * 18 = 23.
    static const TextStyle style = make(18, 400, 23.0 / 18.0, TavrinoColors::white60());
    return style;
}

const TextStyle& ThemeTextStyle::textB4()
{
    static const TextStyle style = make(16, 400, 1.375, TavrinoColors::white60());
    return style;
}

const TextStyle& ThemeTextStyle::textCaption()
{
    static const TextStyle style = make(14, 400, 18.0 / 14.0, TavrinoColors::white60());
    return style;
}

const TextStyle& ThemeTextStyle::textSmall()
{
    static const TextStyle style = make(12, 400, 1.4, TavrinoColors::white40());
    return style;
}

const TextStyle& ThemeTextStyle::textMono()
{
    static const TextStyle style = [] {
        TextStyle mono = make(14, 400, std::nullopt, TavrinoColors::white70());
        // The generic name has to stay first: makeFont() looks at the first family to choose the
        // monospace hint.
        mono.families = { QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Noto Sans Mono") };
        mono.letterSpacing = 0.5;
        return mono;
    }();
    return style;
}
