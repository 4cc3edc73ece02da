/*
 * Paints the divider after the fill, because its one pixel row lies on top of the bar colour.
 */
#include "presentation/kit/header_strip.h"

#include "presentation/styles/tavrino_colors.h"

#include <QPainter>

void HeaderStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TavrinoColors::bar());
    painter.fillRect(QRect(0, height() - 1, width(), 1), TavrinoColors::white10());
}
