#pragma once

#include <QRect>

#include <functional>

class QColor;
class QImage;
class QPainter;
class QRegion;
class QTransform;

// Qt's raster engine hands every blend taller than about 95 device pixels to the global thread
// pool and waits for it. For one card, or the few rows of a page that change in a frame, waking
// the pool's threads costs more than the blend itself, so these draw in lower bands, on the
// painting thread alone.

// The `source` part of `image` (in the image's pixels) into `target`.
void drawImageInBands(
    QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source);
// The whole of `image`, its top left at `at`, at the image's own pixel ratio.
void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image);
void fillRectInBands(QPainter& painter, const QRect& rect, const QColor& colour);

// The `source` pixels of `image`, an opaque picture, at `opacity` over a plain `background`, into
// `target`, in one pass over the pixels: where a fill and a blend would write each pixel twice
// and read it once more. What `around` holds outside `target` is filled with `background` in the
// same pass. Only where the painter draws straight into an image of 32-bit pixels, pixel for
// pixel, on a processor with AVX2; false, with nothing drawn, elsewhere.
bool drawFadedOver(QPainter& painter, const QRectF& target, const QImage& image,
    const QRect& source, qreal opacity, const QColor& background, const QRect& around = {});
// The level, in 256ths, a fade at `opacity` draws with: two opacities of one level fade alike.
int fadeLevel(qreal opacity);
// The same straight into `canvas`, seen through `transform` (a scale and a shift at most),
// changing only what `clip` holds of it (in the canvas's pixels): for a paint that knows where
// it lands without a painter.
bool fadeInto(QImage& canvas, const QTransform& transform, const QRegion& clip,
    const QRectF& target, const QImage& image, const QRect& source, qreal opacity,
    const QColor& background, const QRect& around = {});

// A transparent picture `size` large at `ratio`, with what `paint` draws (antialiased) in it:
// a shape as tall as these bands is drawn once and copied in bands from then on.
QImage paintedPicture(QSize size, qreal ratio, const std::function<void(QPainter&)>& paint);
