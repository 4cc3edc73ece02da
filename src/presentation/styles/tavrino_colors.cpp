/*
 * Computes the colours that take more than a constant: blends, the accent gradient and the choice
 * of light or dark roles.
 */
#include "presentation/styles/tavrino_colors.h"

#include <QApplication>
#include <QLinearGradient>
#include <QWidget>

QColor TavrinoColors::mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
        float(from.greenF() + (to.greenF() - from.greenF()) * t),
        float(from.blueF() + (to.blueF() - from.blueF()) * t),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

QLinearGradient TavrinoColors::accentGradient()
{
    QLinearGradient gradient(0, 0, 1, 1);
    // Object mode stretches 0 to 1 over the filled shape's box; otherwise the gradient would span
    // one pixel.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, accent());
    gradient.setColorAt(1, accentRed());
    return gradient;
}

TavrinoColors TavrinoColors::of(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // Lightness runs from 0 to 255: 0xFF0A0A0A has 10, hence dark.
    return TavrinoColors(palette.color(QPalette::Window).lightness() > 128);
}
