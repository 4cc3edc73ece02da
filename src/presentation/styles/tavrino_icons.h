#pragma once

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The bundled SVG icon set (":/icons/<name>.svg"), drawn in any colour or brush. Names are the
// file names without extension ("zap", "cloud-off", ...).
class TavrinoIcons {
public:
    // Registers the icon resources, which live in a static library.
    static void ensureLoaded();
    static bool exists(const QString& name);
    // `name` when the set has that icon, else `fallback`.
    static QString nameOr(const QString& name, const QString& fallback);
    // Reads and parses the icon now, so that its first drawing only paints.
    static void prepare(const QString& name);
    // Every bundled icon's name.
    static QStringList names();

    // The icon in `color` at `size` logical pixels; the pixmap carries `devicePixelRatio`.
    static QPixmap pixmap(
        const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    // The icon filled with `brush`; a gradient brush should use QGradient::ObjectMode so that it
    // spans the icon's box.
    static QPixmap pixmap(
        const QString& name, const QBrush& brush, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& color, int size);
    // The icon with `gap` transparent pixels after it, for a push button's leading glyph (the
    // style leaves almost no room between glyph and label). Use an icon size of size + gap.
    static QIcon leadingIcon(const QString& name, const QColor& color, int size, int gap = 8);

    // Paints the icon into `box` on `painter`, at the painter device's pixel ratio.
    static void paint(
        QPainter* painter, const QRectF& box, const QString& name, const QBrush& brush);
};

// Shorthand for widgets that only want a recoloured icon.
inline QIcon icon(const QString& name, const QColor& color, int size)
{
    return TavrinoIcons::icon(name, color, size);
}
