/*
 * Draws a shadow from a cached pixmap. On a miss, shadowMask() fills a black rounded box and blurs
 * its alpha, then the mask is tinted with the colour and stored. Painting the same size, radius,
 * blur and colour again skips the blur.
 */
#include "platform/ui/soft_shadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// One box-blur pass over the alpha channel along rows (horizontal) or columns.
void boxBlur(QImage& image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // Each line is copied first, because the pass writes into the image it reads from.
    std::vector<int> source(std::size_t(length), 0);
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            source[std::size_t(i)] = qAlpha(image.pixel(x, y));
        }
        int sum = 0;
        const int window = 2 * radius + 1;
        // The sum covers 2 * radius + 1 pixels, with the edge pixel repeated beyond either end.
        // With radius 1, alphas 0, 0, 255, 255 become 0, 85, 170, 255.
        for (int i = -radius; i <= radius; ++i)
            sum += source[std::size_t(std::clamp(i, 0, length - 1))];
        for (int i = 0; i < length; ++i) {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            image.setPixel(x, y, qRgba(0, 0, 0, sum / window));
            // Sliding the window by one pixel adds the entering value and drops the leaving one,
            // so the cost per pixel does not grow with the radius.
            sum += source[std::size_t(std::clamp(i + radius + 1, 0, length - 1))];
            sum -= source[std::size_t(std::clamp(i - radius, 0, length - 1))];
        }
    }
}

QImage shadowMask(QSize size, qreal radius, int blur)
{
    // Room for the blur to spread: a blur of 12 makes three passes of radius 4, reaching 12 pixels
    // out.
    const int margin = blur;
    QImage image(size.width() + 2 * margin, size.height() + 2 * margin, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, size.width(), size.height()), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    // Three box passes come close to a Gaussian of the same spread.
    const int pass = std::max(1, blur / 3);
    for (int i = 0; i < 3; ++i) {
        boxBlur(image, pass, true);
        boxBlur(image, pass, false);
    }
    return image;
}
} // namespace

void paintSoftShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color,
    int blur, qreal offsetY)
{
    if (box.isEmpty() || color.alpha() == 0)
        return;
    const QSize size = box.size().toSize();
    // Holds what changes the pixels. The vertical offset is left out, as it only moves the
    // finished pixmap.
    const QString key = QStringLiteral("tavrino-shadow:%1x%2:%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(color.rgba(), 8, 16);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage mask = shadowMask(size, radius, blur);
        QPainter tint(&mask);
        // SourceIn keeps the mask's alpha as the shape and takes the colour from the fill, scaled
        // by the colour's own alpha.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(mask.rect(), color);
        tint.end();
        pixmap = QPixmap::fromImage(mask);
        QPixmapCache::insert(key, pixmap);
    }
    // Shifted back by the margin, so the blurred box lies under `box` before the offset is added.
    painter.drawPixmap(QPointF(box.left() - blur, box.top() - blur + offsetY), pixmap);
}
