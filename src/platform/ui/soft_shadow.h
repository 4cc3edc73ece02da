#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Paints the blurred shadow of a rounded box, for widgets that keep room around their card.
// Painted by hand because graphics effects cannot nest, and cards sit inside faded overlays.
void paintSoftShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color,
    int blur, qreal offsetY);
