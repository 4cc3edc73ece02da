/*
 * Turns bundled SVG documents into pixmaps of one colour or brush. A request in a plain colour
 * looks in the pixmap cache first; on a miss the parsed document is drawn and its colours are
 * replaced. Gradient brushes skip that cache and are drawn on each call. The parsed documents stay
 * in one map for the life of the process, and the resources are registered before a document is
 * first looked up.
 */
#include "presentation/styles/tavrino_icons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <unordered_map>

// Q_INIT_RESOURCE declares an external function, so it has to be expanded outside any namespace.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace {
QString resourcePath(const QString& name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

// Each icon's document is read and parsed once; a new colour or size only draws it again. GUI
// thread only, like the pixmap cache; a missing icon keeps an invalid renderer.
QSvgRenderer& parsed(const QString& name)
{
    static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> documents;
    // A new name gets a null entry here, which the reference lets the code below fill in place.
    std::unique_ptr<QSvgRenderer>& document = documents[name];
    if (!document) {
        TavrinoIcons::ensureLoaded();
        document = std::make_unique<QSvgRenderer>(resourcePath(name));
    }
    return *document;
}

QImage render(const QString& name, const QBrush& brush, int size, qreal devicePixelRatio)
{
    // Rounds to whole device pixels, so size 15 at ratio 1.5 gives 23; the minimum of 1 avoids a
    // null image that cannot be painted on.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer& renderer = parsed(name);
    // An icon that could not be parsed gives a transparent image of the requested size, so the
    // layout holds.
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The glyph's coverage is kept and its colour replaced by the brush.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, pixels, pixels), brush);
    painter.end();
    // Set only after painting, because the drawing above counts in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
} // namespace

void TavrinoIcons::ensureLoaded()
{
    static const bool loaded = [] {
        initIconResources();
        return true;
    }();
    Q_UNUSED(loaded);
}

QString TavrinoIcons::nameOr(const QString& name, const QString& fallback)
{
    return exists(name) ? name : fallback;
}

bool TavrinoIcons::exists(const QString& name)
{
    ensureLoaded();
    return QFile::exists(resourcePath(name));
}

void TavrinoIcons::prepare(const QString& name) { parsed(name); }

QStringList TavrinoIcons::names()
{
    ensureLoaded();
    QStringList out;
    for (const QString& file :
        QDir(QStringLiteral(":/icons")).entryList({ QStringLiteral("*.svg") }, QDir::Files))
        out.append(file.chopped(4));
    return out;
}

QPixmap TavrinoIcons::pixmap(
    const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // The key holds each input that changes the pixels, alpha included; leaving one out would hand
    // back the wrong glyph.
    const QString key = QStringLiteral("tavrino-icon:%1:%2:%3:%4")
                            .arg(name)
                            .arg(color.rgba(), 8, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap result = QPixmap::fromImage(render(name, QBrush(color), size, devicePixelRatio));
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap TavrinoIcons::pixmap(
    const QString& name, const QBrush& brush, int size, qreal devicePixelRatio)
{
    // A solid brush is fully described by its colour and can use the cached path.
    if (brush.style() == Qt::SolidPattern)
        return pixmap(name, brush.color(), size, devicePixelRatio);
    return QPixmap::fromImage(render(name, brush, size, devicePixelRatio));
}

QIcon TavrinoIcons::icon(const QString& name, const QColor& color, int size)
{
    QIcon result;
    result.addPixmap(pixmap(name, color, size, 1.0));
    result.addPixmap(pixmap(name, color, size, 2.0));
    return result;
}

QIcon TavrinoIcons::leadingIcon(const QString& name, const QColor& color, int size, int gap)
{
    QIcon result;
    for (const qreal ratio : { 1.0, 2.0 }) {
        // With size 16 and gap 8 this is 24 by 16 pixels at ratio 1 and 48 by 32 at ratio 2.
        QPixmap padded(QSize(size + gap, size) * ratio);
        padded.setDevicePixelRatio(ratio);
        padded.fill(Qt::transparent);
        QPainter painter(&padded);
        painter.drawPixmap(QPointF(0, 0), pixmap(name, color, size, ratio));
        painter.end();
        result.addPixmap(padded);
    }
    return result;
}

void TavrinoIcons::paint(
    QPainter* painter, const QRectF& box, const QString& name, const QBrush& brush)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int size = int(std::lround(std::min(box.width(), box.height())));
    const QPixmap glyph = pixmap(name, brush, size, ratio);
    // Centres the square glyph in a box that may be wider or taller than it.
    const QPointF topLeft(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    painter->drawPixmap(topLeft, glyph);
}
