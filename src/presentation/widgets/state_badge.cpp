/*
 * Paints a gradient circle with a centred glyph from the stored look, and fixes the widget's size
 * to the look's diameter. A new look changes size and picture; a new scale only repaints, so the
 * surrounding layout stays still during an animation.
 */
#include "presentation/widgets/state_badge.h"

#include "presentation/styles/tavrino_icons.h"

#include <QLinearGradient>
#include <QPainter>

StateBadge::StateBadge(Look look, QWidget* parent)
    : QWidget(parent)
    , _look(std::move(look))
{
    setFixedSize(_look.diameter, _look.diameter);
}

void StateBadge::setLook(Look look)
{
    _look = std::move(look);
    setFixedSize(_look.diameter, _look.diameter);
    update();
}

void StateBadge::setScale(double scale)
{
    _scale = scale;
    update();
}

void StateBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel off each side keeps the 1 px edge inside the widget: diameter 96 gives 0.5 to
    // 95.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.translate(box.center());
    painter.scale(_scale, _scale);
    painter.translate(-box.center());
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, _look.fillFrom);
    fill.setColorAt(1, _look.fillTo);
    painter.setBrush(fill);
    painter.setPen(QPen(_look.edge, 1));
    painter.drawEllipse(box);
    const QRectF glyph(box.center().x() - _look.iconSize / 2.0,
        box.center().y() - _look.iconSize / 2.0, _look.iconSize, _look.iconSize);
    TavrinoIcons::paint(&painter, glyph, _look.icon, QBrush(_look.iconColor));
}
