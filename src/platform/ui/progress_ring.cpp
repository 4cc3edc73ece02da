/*
 * Draws a three-quarter arc whose start angle follows an endless one-second animation. Showing the
 * widget starts the animation and hiding it stops it, so a hidden ring asks for no repaints.
 */
#include "platform/ui/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressRing::ProgressRing(int diameter, QColor color, QWidget* parent)
    : QWidget(parent)
    , _diameter(diameter)
    , _color(std::move(color))
    , _spin(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(1000);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _angle = value.toDouble();
        update();
    });
}

void ProgressRing::setColor(const QColor& color)
{
    _color = color;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(1.5, _diameter / 8.0);
    // The pen straddles the path, so the box shrinks by half a stroke: a diameter of 24 gives a
    // stroke of 3 and an inset of 1.5.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree, counter-clockwise when positive; the minus makes the
    // ring turn clockwise.
    painter.drawArc(box, int(-_angle * 16), 270 * 16);
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _spin->start();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _spin->stop();
}
