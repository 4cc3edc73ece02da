#include "presentation/kit/focus_ring.h"

#include "presentation/styles/tavrino_colors.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

void paintFocusRing(QPainter* painter, const QRectF& box, qreal radius)
{
    constexpr qreal inset = 2.0;
    painter->save();
    QPen pen(TavrinoColors::white70(), 1.0, Qt::CustomDashLine);
    pen.setDashPattern({ 3.0, 2.0 });
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    const qreal ringRadius = std::max<qreal>(0.0, radius - inset);
    painter->drawRoundedRect(ring, ringRadius, ringRadius);
    painter->restore();
}
