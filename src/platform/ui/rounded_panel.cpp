/*
 * Paints an antialiased rounded rectangle over the widget's area, then its outline unless the
 * border is fully transparent.
 */
#include "platform/ui/rounded_panel.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(qreal radius, QColor fill, QColor border, QWidget* parent)
    : QWidget(parent)
    , _radius(radius)
    , _fill(fill)
    , _border(border)
{
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on whole pixels, so the edge stays crisp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    painter.fillPath(path, _fill);
    if (_border.alpha() > 0) {
        painter.setPen(QPen(_border, 1));
        painter.drawPath(path);
    }
}
