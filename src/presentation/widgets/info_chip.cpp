/*
 * Shows a small rounded chip with an icon, an optional label and a value that can be replaced
 * later. The constructor builds the row once, and paintEvent() draws the frame behind it.
 */
#include "presentation/widgets/info_chip.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

// `colour` tints only the icon; the texts have fixed colours. The label is read from _label, as
// the parameter has been moved from.
InfoChip::InfoChip(const QString& icon, const QString& value, std::optional<QString> label,
    std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _label(std::move(label))
    , _value(new QLabel(value))
{
    setObjectName(QStringLiteral("infoChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* glyph = new QLabel;
    // Rendered once for the pixel ratio at construction.
    glyph->setPixmap(TavrinoIcons::pixmap(
        icon, colour.value_or(TavrinoColors::white40()), 14, devicePixelRatioF()));
    row->addWidget(glyph);
    auto* texts = new QHBoxLayout;
    texts->setSpacing(0);
    if (_label) {
        auto* labelText = new QLabel(*_label);
        ThemeTextStyle::textSmall()
            .withSize(11)
            .withColor(TavrinoColors::white40())
            .apply(labelText);
        texts->addWidget(labelText);
    }
    ThemeTextStyle::textMono().withSize(12).withColor(TavrinoColors::white70()).apply(_value);
    _value->setObjectName(QStringLiteral("infoChipValue"));
    texts->addWidget(_value);
    row->addLayout(texts);
    // Keeps layouts from stretching the chip beyond its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString InfoChip::value() const { return _value->text(); }

// Text equal to the current one is left alone.
void InfoChip::setValue(const QString& value)
{
    if (_value->text() != value)
        _value->setText(value);
}

void InfoChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the outline, drawn over the fill, stays sharp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, TavrinoColors::white5());
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.drawPath(path);
}
