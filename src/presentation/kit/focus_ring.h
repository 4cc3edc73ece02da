#pragma once

#include <QRectF>

class QPainter;

// The keyboard focus mark of pills and chips: a dashed neutral outline just inside the control's
// edge. It is never in the accent, which the controls use for their set look, so a focused control
// that is not set cannot be mistaken for a set one.
void paintFocusRing(QPainter* painter, const QRectF& box, qreal radius);
