#include "presentation/kit/banded_paint.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int bandPixels = 80;

// The height in logical pixels of a band on the painter's device.
qreal bandHeight(const QPainter& painter)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max<qreal>(1.0, std::floor(bandPixels / ratio));
}

} // namespace

void drawImageInBands(
    QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    if (target.isEmpty())
        return;
    const qreal band = bandHeight(painter);
    const qreal scale = source.height() / target.height();
    for (qreal top = 0; top < target.height(); top += band) {
        const qreal height = std::min(band, target.height() - top);
        painter.drawImage(QRectF(target.left(), target.top() + top, target.width(), height), image,
            QRectF(source.left(), source.top() + top * scale, source.width(), height * scale));
    }
}

void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image)
{
    drawImageInBands(painter, QRectF(at, image.deviceIndependentSize()), image, image.rect());
}

void fillRectInBands(QPainter& painter, const QRect& rect, const QColor& colour)
{
    const int band = int(bandHeight(painter));
    for (int top = rect.top(); top <= rect.bottom(); top += band)
        painter.fillRect(
            QRect(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top)), colour);
}

QImage paintedPicture(QSize size, qreal ratio, const std::function<void(QPainter&)>& paint)
{
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return picture;
}
