/*
 * Fills the area with the page colour, then lays a radial gradient over it that starts at the
 * middle of the top edge.
 */
#include "presentation/widgets/radial_backdrop.h"

#include "presentation/styles/tavrino_colors.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

void paintRadialBackdrop(QPainter* painter, const QRect& area)
{
    painter->fillRect(area, TavrinoColors::pageBackground());
    const QPointF centre(area.center().x(), area.top());
    // The longer side sets the reach: an area of 400 by 800 gives a radius of 600.
    const qreal radius = std::max(area.width(), area.height()) * 0.75;
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, TavrinoColors::warmGlow());
    glow.setColorAt(1, TavrinoColors::withAlpha(TavrinoColors::pageBackground(), 0));
    painter->fillRect(area, glow);
}
