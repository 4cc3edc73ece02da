/*
 * Renders an icon to a pixmap at the label's own pixel ratio and fixes the label to that square.
 */
#include "presentation/kit/glyph_label.h"

#include "presentation/styles/tavrino_icons.h"

#include <QLabel>

QLabel* glyphLabel(const QString& glyph, const QColor& color, int size)
{
    auto* label = new QLabel;
    label->setPixmap(TavrinoIcons::pixmap(glyph, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}
