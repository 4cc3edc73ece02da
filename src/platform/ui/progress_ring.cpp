#include "platform/ui/progress_ring.h"

#include "platform/ui/ui_timing.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressRing::ProgressRing(QColor color, int size, qreal stroke, QWidget* parent)
    : QWidget(parent)
    , _color(std::move(color))
    , _stroke(stroke)
    , _turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _angle = value.toReal();
        update();
    });
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const int duration = UiTiming::scaled(1000);
    if (duration <= 0)
        return;
    _turn->setDuration(duration);
    _turn->start();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    _turn->stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = _stroke / 2 + 1;
    painter.drawArc(
        QRectF(rect()).adjusted(inset, inset, -inset, -inset), int(-_angle * 16), 270 * 16);
}
