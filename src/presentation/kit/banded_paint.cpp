/*
 * Draws pictures and fills in horizontal strips, and fades an opaque picture over a plain colour
 * by writing the pixels directly. The banded functions split one Qt call into several lower ones.
 * drawFadedOver() works out from a painter which image, transform and clip it draws with and hands
 * them to fadeInto(), which checks that pixels map one to one and then writes row by row through
 * fadeRow(). A false result means nothing was drawn, so the caller has to paint in another way.
 */
#include "presentation/kit/banded_paint.h"

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// In device pixels, below the height at which Qt would turn to its thread pool.
constexpr int bandPixels = 80;

// The height in logical pixels of a band on the painter's device.
qreal bandHeight(const QPainter& painter)
{
    // At a ratio of 1.5 this gives floor(53.3) = 53 logical pixels, or 79.5 on the device. The
    // lower bound of 1 keeps the callers' loops advancing.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max<qreal>(1.0, std::floor(bandPixels / ratio));
}

// The three formats store an opaque pixel alike, and fadeRow() writes opaque pixels, so one
// routine serves them all.
bool isPlain32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// out = in * alpha / 256 + background * (256 - alpha) / 256 per channel, opaque; eight pixels a
// step. Each 16-bit lane holds one channel times a weight out of 256, so every sum stays under
// 255 * 256.
__attribute__((target("avx2"))) void fadeRow(
    quint32* out, const quint32* in, int count, int alpha, QRgb background)
{
    // The two weights add up to 256. At alpha 128 a channel of 200 over 100 becomes (200 * 128 +
    // 100 * 128) / 256 = 150.
    const quint32 rest = quint32(256 - alpha);
    // Red and blue sit 16 bits apart, so one multiplication serves both and neither product
    // carries into the other.
    const quint32 redBlueUnder = (background & 0xff00ffu) * rest;
    const quint32 greenUnder = ((background >> 8) & 0xffu) * rest;
    const __m256i weight = _mm256_set1_epi16(short(alpha));
    const __m256i low = _mm256_set1_epi16(0x00ff);
    const __m256i high = _mm256_set1_epi16(short(0xff00));
    // Blue and red in the lanes' low bytes; green and alpha (none) in their high bytes.
    const __m256i redBlueLanes = _mm256_set1_epi32(
        int((quint32(qRed(background)) * rest) << 16 | quint32(qBlue(background)) * rest));
    const __m256i greenLanes = _mm256_set1_epi32(int(greenUnder));
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Unaligned load and store, since a row may start at any pixel.
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i redBlue = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_mullo_epi16(_mm256_and_si256(pixels, low), weight), redBlueLanes),
            8);
        // The green result already lies in its lane's high byte, so masking replaces a shift. The
        // source's alpha passes through the upper lane and is overwritten by `opaque` below.
        const __m256i green = _mm256_and_si256(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(pixels, 8), weight), greenLanes),
            high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
            _mm256_or_si256(_mm256_or_si256(redBlue, green), opaque));
    }
    // The last few, one at a time: red and blue side by side, then green.
    for (; i < count; ++i) {
        const quint32 pixel = in[i];
        const quint32 redBlue
            = (((pixel & 0xff00ffu) * quint32(alpha) + redBlueUnder) >> 8) & 0xff00ffu;
        const quint32 green = ((((pixel >> 8) & 0xffu) * quint32(alpha) + greenUnder) >> 8) & 0xffu;
        out[i] = 0xff000000u | redBlue | (green << 8);
    }
}

bool canFade()
{
    // Asked once per process. fadeRow() is compiled for AVX2 regardless of the build's flags, so
    // it must not run before this has said yes.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#else
// Elsewhere Qt's own fill and blend, vectorised for the processor, are the better path.
bool canFade() { return false; }
// Completes the build; fadeInto() returns before reaching it because canFade() is false here.
void fadeRow(quint32*, const quint32*, int, int, QRgb) { }
#endif

} // namespace

void drawImageInBands(
    QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source)
{
    // Also keeps the division by the target's height below from meeting 0.
    if (target.isEmpty())
        return;
    const qreal band = bandHeight(painter);
    // Source pixels per unit of target height. A 400 pixel source in a target 200 high gives 2, so
    // bands of 80, 80 and 40 read 160, 160 and 80 source rows.
    const qreal scale = source.height() / target.height();
    for (qreal top = 0; top < target.height(); top += band) {
        const qreal height = std::min(band, target.height() - top);
        painter.drawImage(QRectF(target.left(), target.top() + top, target.width(), height), image,
            QRectF(source.left(), source.top() + top * scale, source.width(), height * scale));
    }
}

void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image)
{
    // The target is in logical units, the source in the image's pixels; the two differ by the
    // image's ratio.
    drawImageInBands(painter, QRectF(at, image.deviceIndependentSize()), image, image.rect());
}

void fillRectInBands(QPainter& painter, const QRect& rect, const QColor& colour)
{
    const int band = int(bandHeight(painter));
    // QRect's bottom() is the last row inside, hence `<=` here and the + 1 below: 100 rows from 0
    // become bands of 80 and 20.
    for (int top = rect.top(); top <= rect.bottom(); top += band)
        painter.fillRect(
            QRect(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top)), colour);
}

QImage paintedPicture(QSize size, qreal ratio, const std::function<void(QPainter&)>& paint)
{
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so `paint` draws in logical units.
    picture.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return picture;
}

bool drawFadedOver(QPainter& painter, const QRectF& target, const QImage& image,
    const QRect& source, qreal opacity, const QColor& background, const QRect& around)
{
    // The direct path computes plain source-over, so another engine or composition mode is turned
    // down.
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    // A widget paints into its window's backing store through the engine's own image.
    auto& canvas = *static_cast<QImage*>(device);
    // Maps logical coordinates right down to device pixels, including the device's pixel ratio.
    const QTransform transform = painter.deviceTransform();
    // The part of the device this paint may change, and what the painter clips to.
    QRegion clip = engine->systemClip();
    // An empty system clip means no restriction here, so the whole image counts.
    if (clip.isEmpty())
        clip = canvas.rect();
    // The painter's own clip is in logical coordinates and has to be mapped before it can be
    // intersected.
    if (painter.hasClipping())
        clip &= transform.map(painter.clipRegion());
    return fadeInto(canvas, transform, clip, target, image, source, opacity * painter.opacity(),
        background, around);
}

// Opacity 0.5 gives 128, and so does 0.501 (128.26 rounded). Values outside 0 to 1 are clamped.
int fadeLevel(qreal opacity) { return std::clamp(int(std::lround(opacity * 256)), 0, 256); }

bool fadeInto(QImage& canvas, const QTransform& transform, const QRegion& clip,
    const QRectF& target, const QImage& image, const QRect& source, qreal opacity,
    const QColor& background, const QRect& around)
{
    // A shared image would be copied by the first write, away from what is drawn into.
    if (!canFade() || !canvas.isDetached() || !isPlain32(canvas.format())
        || image.format() != QImage::Format_RGB32 || !image.rect().contains(source))
        return false;
    // A rotation, shear or perspective would not keep rows as rows.
    if (transform.type() > QTransform::TxScale)
        return false;
    const QRectF mapped = transform.mapRect(target);
    const QRect pixels = mapped.toRect();
    // The target must land on whole pixels and match the source's size, as nothing is resampled.
    // At scale 2 a target of 100 by 50 needs a source of 200 by 100, and a left edge at 0.25 is
    // refused.
    if (QRectF(pixels) != mapped || pixels.size() != source.size())
        return false;

    // Rounded outwards, so edge pixels that are only partly covered are filled as well.
    const QRect fill
        = around.isEmpty() ? QRect() : transform.mapRect(QRectF(around)).toAlignedRect();
    // The rectangles of a QRegion do not overlap, so each pixel is written once, and the
    // intersections keep the writes inside both the canvas and the clip.
    const QRegion area = (QRegion(pixels) | fill) & canvas.rect() & clip;
    const int alpha = fadeLevel(opacity);
    const QRgb under = background.rgb();
    const quint32 plain = 0xff000000u | under;
    // Leads from a canvas pixel to its image pixel: with the source at (10, 20) and the target at
    // (100, 200) it is (-90, -180).
    const QPoint shift = source.topLeft() - pixels.topLeft();
    uchar* const bits = canvas.bits();
    for (const QRect& part : area) {
        // Each line: the plain colour, the picture's part, the plain colour.
        const int from = std::clamp(pixels.left(), part.left(), part.right() + 1);
        // `from` and `to` bound a half-open span. A part covering 0 to 99 with the picture at 20
        // to 59 gives 20 and 60; a part wholly beside the picture gives an empty span, and the two
        // fills cover the line.
        const int to = std::clamp(pixels.right() + 1, from, part.right() + 1);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* line = reinterpret_cast<quint32*>(bits + y * canvas.bytesPerLine());
            // Rows above or below the picture exist only because of `around`, and take the plain
            // colour across.
            if (y < pixels.top() || y > pixels.bottom()) {
                std::fill(line + part.left(), line + part.right() + 1, plain);
                continue;
            }
            std::fill(line + part.left(), line + from, plain);
            // constScanLine() reads without detaching, so a shared source image is not copied.
            const auto* in = reinterpret_cast<const quint32*>(image.constScanLine(y + shift.y()))
                + (from + shift.x());
            fadeRow(line + from, in, to - from, alpha, under);
            std::fill(line + to, line + part.right() + 1, plain);
        }
    }
    return true;
}
