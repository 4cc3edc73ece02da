#include "presentation/kit/page_header.h"

#include "presentation/kit/glyph_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace page_header {

namespace {
    // The room between a button's glyph and its label.
    constexpr int labelGap = 8;
}

QHBoxLayout* row(QWidget* header)
{
    header->setFixedHeight(height);
    auto* frame = new QVBoxLayout(header);
    frame->setContentsMargins(edge, 4, edge, 0);
    // The row keeps its own height, centred in the fixed one, so that each title's middle stays at
    // one height whichever buttons stand beside it, and no pill is stretched to the header.
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    frame->addLayout(layout);
    frame->setAlignment(layout, Qt::AlignVCenter);
    return layout;
}

const TextStyle& titleStyle()
{
    static const TextStyle style = ThemeTextStyle::textB1().withColor(TavrinoColors::white());
    return style;
}

QLabel* title(const QString& text)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setTextFormat(Qt::PlainText);
    titleStyle().apply(label);
    label->setText(text);
    return label;
}

QLabel* glyph(const QString& name, const QColor& color)
{
    return glyphLabel(name, color, glyphSize);
}

QPushButton* textButton(const QString& glyph, const QString& label)
{
    auto* button = new QPushButton(label);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    setLeadingGlyph(button, glyph, TavrinoColors::accent());
    return button;
}

void setLeadingGlyph(QPushButton* button, const QString& glyph, const QColor& labelColor, int size,
    const QColor& disabledColor)
{
    QIcon icon = TavrinoIcons::leadingIcon(glyph, labelColor, size, labelGap);
    // The style would grey the glyph its own way; the theme's disabled label is white at 40
    // percent.
    const QIcon dimmed = TavrinoIcons::leadingIcon(
        glyph, disabledColor.isValid() ? disabledColor : TavrinoColors::white40(), size, labelGap);
    for (const qreal ratio : { 1.0, 2.0 })
        icon.addPixmap(dimmed.pixmap(QSize(size + labelGap, size), ratio), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(size + labelGap, size));
}

} // namespace page_header
