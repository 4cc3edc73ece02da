/*
 * Builds the application's dark look and installs it. The look is a proxy over the Fusion style, a
 * palette, a base font and one long style sheet, which apply sets on the application in an order
 * that matters. Colours come from the fixed palette and are written into the sheet as text. Sheet
 * rules choose variants by dynamic properties such as variant and error, so changing one on a
 * widget that is already styled needs the style to be evaluated again, as setFieldError does.
 */
#include "presentation/styles/tavrino_theme.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {
// The theme's disabled look: what a disabled control shows at this opacity, like white40 text.
constexpr qreal disabledOpacity = 0.4;

// Fusion greys a disabled icon by brightness, which leaves a white glyph as it was: a disabled
// icon button would look enabled. Its icons fade instead.
class TavrinoStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Redraws a disabled icon at reduced opacity on an empty pixmap and leaves the other modes to
    // the base style.
    QPixmap generatedIconPixmap(
        QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override
    {
        if (mode != QIcon::Disabled)
            return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
        // size() counts device pixels, so the ratio is copied too: a pixmap of 32 pixels at ratio
        // 2 must still measure 16 logical pixels.
        QPixmap faded(pixmap.size());
        faded.setDevicePixelRatio(pixmap.devicePixelRatio());
        // A new pixmap has undefined content, which would show through the faded icon.
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(disabledOpacity);
        painter.drawPixmap(0, 0, pixmap);
        painter.end();
        return faded;
    }
};

// Gives a fragment for the inside of a rule. It ends in a semicolon, so further declarations can
// follow it; the family is not named and stays that of the widget's font.
QString cssFont(const TextStyle& style)
{
    return QStringLiteral("font-size: %1px; font-weight: %2;")
        .arg(style.pixelSize)
        .arg(style.weight);
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor white = TavrinoColors::white();
    const auto setAll = [&palette](QPalette::ColorRole role, const QColor& color) {
        // All covers the active, inactive and disabled groups, so a window looks the same when it
        // loses focus.
        palette.setColor(QPalette::All, role, color);
    };
    // This colour has a lightness of 10, which makes TavrinoColors::of choose the dark roles for
    // widgets with this palette.
    setAll(QPalette::Window, TavrinoColors::pageBackground());
    setAll(QPalette::WindowText, white);
    setAll(QPalette::Base, TavrinoColors::bar());
    setAll(QPalette::AlternateBase, TavrinoColors::cardFill());
    setAll(QPalette::Text, white);
    setAll(QPalette::BrightText, white);
    setAll(QPalette::Button, TavrinoColors::cardFill());
    setAll(QPalette::ButtonText, white);
    setAll(QPalette::Highlight, TavrinoColors::accent());
    setAll(QPalette::HighlightedText, white);
    setAll(QPalette::ToolTipBase, TavrinoColors::raised());
    setAll(QPalette::ToolTipText, white);
    setAll(QPalette::PlaceholderText, TavrinoColors::white20());
    setAll(QPalette::Link, TavrinoColors::accent());
    setAll(QPalette::LinkVisited, TavrinoColors::accent());
    setAll(QPalette::Light, TavrinoColors::white10());
    setAll(QPalette::Midlight, TavrinoColors::white10());
    setAll(QPalette::Mid, TavrinoColors::inputBorder());
    setAll(QPalette::Dark, TavrinoColors::black());
    setAll(QPalette::Shadow, TavrinoColors::black());
    // Has to come after the calls above, as each of them writes the disabled group too and would
    // turn this text white again.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, TavrinoColors::white40());
    return palette;
}

// Joins the sheet from pieces, each with its own placeholder numbers. Between rules of equal
// weight the later one wins, so moving a piece can change the look even when its text stays the
// same. An element name weighs least; a property test and a state such as :disabled weigh more,
// and equally much.
QString darkStyleSheet()
{
    const QString accent = TavrinoTheme::css(TavrinoColors::accent());
    const QString error = TavrinoTheme::css(TavrinoColors::error());
    const QString white = TavrinoTheme::css(TavrinoColors::white());
    const QString white10 = TavrinoTheme::css(TavrinoColors::white10());
    const QString white40 = TavrinoTheme::css(TavrinoColors::white40());
    const QString raised = TavrinoTheme::css(TavrinoColors::raised());
    const QString caption600 = cssFont(ThemeTextStyle::textCaption().withWeight(600));

    QString sheet;
    // Filled buttons are the default; text and outlined buttons are asked for by property.
    sheet += QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                            " border-radius: 12px; padding: 14px 24px; %3 }")
                 .arg(accent, white, caption600);
    // The style's focus frame would show after a click too; the kit's focus rule rings buttons
    // the keyboard reached.
    sheet += QStringLiteral("QPushButton, QToolButton { outline: none; }");
    // The state makes this rule outweigh the plain button rule, but not the variant rules that
    // follow.
    sheet += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }")
                 .arg(TavrinoTheme::css(TavrinoColors::disabledFill()), white40);
    // The property test weighs as much as :disabled above and comes later, so a disabled text
    // button keeps its transparent background. Placed before that rule, it would get the disabled
    // fill. The hover tint is the accent at alpha 20 of 255, about 8 percent.
    sheet += QStringLiteral("QPushButton[variant=\"text\"] { background-color: transparent;"
                            " color: %1; border-radius: 8px; padding: 8px 16px; }"
                            "QPushButton[variant=\"text\"]:hover { background-color: %2; }"
                            "QPushButton[variant=\"text\"]:disabled { color: %3; }")
                 .arg(accent,
                     TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 20)),
                     white40);
    // The one look of the button that backs out of a dialog ("Cancel", "Keep", "Close").
    sheet += QStringLiteral("QPushButton[variant=\"secondary\"] { background-color: transparent;"
                            " color: %1; border-radius: 8px; padding: 8px 16px; }"
                            "QPushButton[variant=\"secondary\"]:hover { background-color: %2; }"
                            "QPushButton[variant=\"secondary\"]:disabled { color: %3; }")
                 .arg(TavrinoTheme::css(TavrinoColors::white60()), white10, white40);
    // The padding is a pixel smaller than the filled button's to make room for the border: 1 + 13
    // = 14 and 1 + 23 = 24, so both kinds come out equally large.
    sheet += QStringLiteral("QPushButton[variant=\"outlined\"] { background-color: transparent;"
                            " color: %1; border: 1px solid %1; border-radius: 12px;"
                            " padding: 13px 23px; }"
                            "QPushButton[variant=\"outlined\"]:disabled { color: %2;"
                            " border-color: %2; }")
                 .arg(accent, white40);
    sheet += QStringLiteral("QToolButton { background: transparent; border: none; color: %1;"
                            " border-radius: 8px; padding: 4px; }"
                            "QToolButton:hover { background-color: %2; }"
                            "QToolButton:disabled { color: %3; }")
                 .arg(TavrinoTheme::css(TavrinoColors::white70()), white10, white40);

    // Input fields: the border grows by a pixel on focus, the padding shrinks by one to match.
    // Multi-line editors take the field look only when asked, so read-only text views keep theirs.
    const QString field = QStringLiteral("QLineEdit, QPlainTextEdit[variant=\"field\"],"
                                         " QTextEdit[variant=\"field\"]");
    // The state is written out for each selector, because :focus appended to the joined list above
    // would apply only to its last entry.
    const QString focused
        = QStringLiteral("QLineEdit:focus, QPlainTextEdit[variant=\"field\"]:focus,"
                         " QTextEdit[variant=\"field\"]:focus");
    sheet += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4;"
                            " border-radius: 12px; padding: 14px 16px; %5"
                            " selection-background-color: %6; }")
                 .arg(field, TavrinoTheme::css(TavrinoColors::white5()), white,
                     TavrinoTheme::css(TavrinoColors::inputBorder()),
                     cssFont(ThemeTextStyle::textB4()), accent);
    // Border and padding add up to the same inset in both states, 1 + 14 = 2 + 13 = 15 vertically
    // and 1 + 16 = 2 + 15 = 17 horizontally, so the text does not jump.
    sheet
        += QStringLiteral("%1 { border: 2px solid %2; padding: 13px 15px; }").arg(focused, accent);
    // Matches the property that setFieldError writes; a true bool compares as the text "true". The
    // separate :focus rules are needed: a focused multi-line field would otherwise keep the accent
    // border, since its variant and :focus together outweigh the error test, and a focused line
    // edit would drop back to a border of one pixel.
    sheet
        += QStringLiteral("QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"],"
                          " QTextEdit[error=\"true\"] { border: 1px solid %1; padding: 14px 16px; }"
                          "QLineEdit[error=\"true\"]:focus, QPlainTextEdit[error=\"true\"]:focus,"
                          " QTextEdit[error=\"true\"]:focus { border: 2px solid %1;"
                          " padding: 13px 15px; }")
               .arg(error);
    // Editors inside spin boxes and combo boxes stay plain.
    sheet += QStringLiteral("QAbstractSpinBox > QLineEdit, QComboBox > QLineEdit { border: none;"
                            " padding: 0px; background: transparent; border-radius: 0px; }");
    // The right padding of 30 keeps the text clear of the 28 pixel drop-down area. The :on state
    // holds the accent border while the list is open. The arrow is drawn in the colours of its
    // file, as the sheet loads it directly and not through the recolouring in TavrinoIcons.
    sheet += QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 10px; padding: 6px 30px 6px 12px; %4 }"
                            "QComboBox:hover { border-color: %5; }"
                            "QComboBox:focus, QComboBox:on { border-color: %6; }"
                            "QComboBox:disabled { color: %7; }"
                            "QComboBox::drop-down { subcontrol-origin: padding;"
                            " subcontrol-position: center right; width: 28px; border: none; }"
                            "QComboBox::down-arrow { image: url(:/icons/chevron-down-white.svg);"
                            " width: 14px; height: 14px; }")
                 .arg(TavrinoTheme::css(TavrinoColors::white5()), white,
                     TavrinoTheme::css(TavrinoColors::inputBorder()),
                     cssFont(ThemeTextStyle::textCaption()),
                     TavrinoTheme::css(TavrinoColors::white20()), accent, white40);
    // The list opens below the box, as the menus do.
    sheet += QStringLiteral("QComboBox { combobox-popup: 0; }"
                            "QComboBoxPrivateContainer { background-color: %1;"
                            " border: 1px solid %3; border-radius: 8px; }"
                            "QComboBox QAbstractItemView { background-color: %1; color: %2;"
                            " border: none; outline: 0px; padding: 4px; %4 }"
                            "QComboBox QAbstractItemView::item { padding: 6px 8px;"
                            " border-radius: 6px; }"
                            "QComboBox QAbstractItemView::item:selected { background-color: %3;"
                            " color: %2; }")
                 .arg(raised, white, white10, cssFont(ThemeTextStyle::textCaption()));

    sheet += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 8px; padding: 6px 8px; %4 }")
                 .arg(raised, white, white10, cssFont(ThemeTextStyle::textSmall()));
    sheet += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 12px; padding: 6px; %4 }"
                            "QMenu::item { padding: 8px 16px; border-radius: 8px; }"
                            "QMenu::item:selected { background-color: %3; }"
                            "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
                 .arg(raised, white, white10, cssFont(ThemeTextStyle::textCaption()));
    // Dialogs stand out from the page by a lighter fill, 0x1E against 0x0A in each channel.
    sheet += QStringLiteral("QDialog { background-color: %1; }").arg(raised);

    // The rule for :checked:disabled carries two states and so beats the rules with one. It
    // changes only fill and border, so a disabled checked box still shows its tick.
    sheet += QStringLiteral("QCheckBox { color: %1; spacing: 8px; }"
                            "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px;"
                            " border: 2px solid %2; background: transparent; }"
                            "QCheckBox::indicator:checked { background-color: %3; border-color: %3;"
                            " image: url(:/icons/check-white.svg); }"
                            "QCheckBox:disabled { color: %2; }"
                            "QCheckBox::indicator:disabled { border-color: %4; }"
                            "QCheckBox::indicator:checked:disabled { background-color: %5;"
                            " border-color: %5; }")
                 .arg(white, white40, accent, TavrinoTheme::css(TavrinoColors::white20()),
                     TavrinoTheme::css(TavrinoColors::disabledFill()));
    // A radius of 2 on a height of 4 rounds the ends fully. The percentage text is made
    // transparent, as it would not fit in the bar.
    sheet += QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 2px;"
                            " max-height: 4px; text-align: center; color: transparent; }"
                            "QProgressBar::chunk { background-color: %2; border-radius: 2px; }")
                 .arg(white10, accent);
    // Separator lines: 4 is the value of QFrame::HLine and 5 that of QFrame::VLine. Equal minimum
    // and maximum fix the thickness at one pixel.
    sheet += QStringLiteral("QFrame[frameShape=\"4\"] { border: none; background-color: %1;"
                            " max-height: 1px; min-height: 1px; }"
                            "QFrame[frameShape=\"5\"] { border: none; background-color: %1;"
                            " max-width: 1px; min-width: 1px; }")
                 .arg(white10);
    // Unselected tabs carry the same bottom border of 2 pixels, only transparent, so selecting one
    // colours the line without changing the tab's height.
    sheet += QStringLiteral("QTabBar { border-bottom: 1px solid %1; }"
                            "QTabBar::tab { background: transparent; color: %2;"
                            " padding: 10px 16px; border-bottom: 2px solid transparent; %3 }"
                            "QTabBar::tab:selected { color: %4; border-bottom-color: %4; %5 }")
                 .arg(white10, white40, cssFont(ThemeTextStyle::textCaption()), accent, caption600);
    // The area's child is the viewport and the viewport's child is the content widget, hence the
    // two steps. Without the second rule the content could cover what lies behind the area with
    // its own background.
    sheet += QStringLiteral("QScrollArea { background: transparent; border: none; }"
                            "QScrollArea > QWidget > QWidget { background: transparent; }");
    return sheet;
}
} // namespace

// Only gathers the parts into a value; the application is unchanged until apply installs them.
TavrinoTheme TavrinoTheme::darkTheme()
{
    TavrinoTheme theme;
    theme.palette = darkPalette();
    theme.styleSheet = darkStyleSheet();
    theme.font = ThemeTextStyle::baseFont();
    return theme;
}

void TavrinoTheme::apply(QApplication& app)
{
    // The sheet names images under :/icons/, which can be found only once the resources are
    // registered.
    TavrinoIcons::ensureLoaded();
    // The factory returns null if it has no such style; the current style then stays, without the
    // fading of disabled icons. The proxy takes ownership of the Fusion style, and the application
    // that of the proxy.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new TavrinoStyle(fusion));
    const TavrinoTheme theme = darkTheme();
    // Set after the style, because changing the application style can put the palette back to a
    // default.
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    // Where a rule names a colour or font it wins over the palette and font set above; what no
    // rule covers falls back on them.
    app.setStyleSheet(theme.styleSheet);
}

// Alpha is written on the scale of 0 to 255 that Qt style sheets accept, so white10 becomes
// rgba(255, 255, 255, 26).
QString TavrinoTheme::css(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Covers both directions and hides the arrow buttons by giving them no length. The sheet that
// apply installs does not contain these rules, so they take effect only where this text is set.
// The first arg call fills each %1 with the colour and the second each %2 with the width,
// whichever appears first in the text.
QString TavrinoTheme::thinScrollBarStyleSheet()
{
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: %2px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
        "QScrollBar:horizontal { background: transparent; height: %2px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 32px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
        .arg(TavrinoTheme::css(TavrinoColors::white20()))
        .arg(thinScrollBarWidth);
}

// Switches a field between its normal and its error look; the field must not be null.
void setFieldError(QWidget* field, bool hasError)
{
    // A field that was never marked has no such property, which reads as false, so clearing it
    // ends here without restyling.
    if (field->property("error").toBool() == hasError)
        return;
    field->setProperty("error", hasError);
    // The style sheet's rules are matched when a widget is polished, and a changed property alone
    // does not repeat that. Removing and redoing the polish makes the new border apply.
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}
