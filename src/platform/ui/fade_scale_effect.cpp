/*
 * Paints a widget from a pixmap with opacity, scale and shift, and animates these once when the
 * widget appears. The setters store a value and ask for a repaint, and draw combines the three.
 * playEntryAnimation installs an effect on the widget, drives it from an animation and removes it
 * at the end.
 */
#include "platform/ui/fade_scale_effect.h"

#include "platform/ui/ui_timing.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

FadeScaleEffect::FadeScaleEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void FadeScaleEffect::setOpacity(double opacity)
{
    _opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void FadeScaleEffect::setScale(double scale)
{
    _scale = scale;
    update();
}

void FadeScaleEffect::setTranslation(QPointF offset)
{
    _translation = offset;
    // boundingRectFor depends on the shift, so Qt has to be told that the rectangle changed.
    updateBoundingRect();
    update();
}

QRectF FadeScaleEffect::boundingRectFor(const QRectF& rect) const
{
    // Covers both places: a rectangle 100 wide shifted by 30 gives 130.
    return rect.united(rect.translated(_translation));
}

void FadeScaleEffect::draw(QPainter* painter)
{
    // With nothing to change, the source is drawn directly, without a pixmap.
    if (_opacity >= 1.0 && _scale == 1.0 && _translation.isNull()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * _opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The logical size keeps the centre right on high-density screens, where the pixmap has more
    // pixels than units.
    const QRectF box(offset, pixmap.deviceIndependentSize());
    // These apply to the image in reverse order: centre to the origin, scale, back, then shift, so
    // the shift itself is not scaled.
    painter->translate(_translation);
    painter->translate(box.center());
    painter->scale(_scale, _scale);
    painter->translate(-box.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

void playEntryAnimation(QWidget* widget, int durationMs, double fadeShare, double scaleFrom)
{
    const int duration = UiTiming::scaled(durationMs);
    if (duration == 0)
        return;
    auto* effect = new FadeScaleEffect(widget);
    // Set before the first tick, so the widget does not flash up fully opaque.
    effect->setOpacity(0.0);
    effect->setScale(scaleFrom < 1.0 ? scaleFrom : 1.0);
    // The widget owns the effect and deletes it when another is set, which is why the lambdas hold
    // a QPointer.
    widget->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(widget);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    const QEasingCurve fade(QEasingCurve::OutCubic);
    const QEasingCurve grow(QEasingCurve::OutBack);
    QPointer<FadeScaleEffect> guard(effect);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
        [guard, fade, grow, fadeShare, scaleFrom](const QVariant& value) {
            if (!guard)
                return;
            // With fadeShare 0.5 and 400 ms, t reaches 1 after 200 ms and stays there; fadeShare
            // must be above 0.
            const double t = std::min(1.0, value.toDouble() / fadeShare);
            guard->setOpacity(fade.valueForProgress(t));
            // OutBack passes 1 on its way: from 0.8, a curve value of 1.1 gives 1.02 before
            // settling at 1.
            if (scaleFrom < 1.0)
                guard->setScale(scaleFrom + (1.0 - scaleFrom) * grow.valueForProgress(t));
        });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, guard, animation] {
        if (guard && widget->graphicsEffect() == guard)
            widget->setGraphicsEffect(nullptr);
        animation->deleteLater();
    });
    animation->start();
}
