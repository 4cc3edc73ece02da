/*
 * Paints a fixed-size tile with a gradient fill, an optional outline and a centred glyph. The
 * setters store a colour or brush and ask for a repaint; paintEvent() then draws from the stored
 * values, with the glyph last so it lies on top.
 */
#include "presentation/widgets/icon_tile.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <utility>

IconTile::IconTile(Shape shape, int size, QString glyph, int glyphSize, QWidget* parent)
    : QWidget(parent)
    , _shape(shape)
    , _glyph(std::move(glyph))
    , _glyphSize(glyphSize)
    , _tintFrom(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x33))
    , _tintTo(TavrinoColors::withAlpha(TavrinoColors::accentRed(), 0x33))
    , _glyphBrush(TavrinoColors::accent())
{
    setFixedSize(size, size);
}

void IconTile::setTint(const QColor& from, const QColor& to)
{
    _tintFrom = from;
    _tintTo = to;
    update();
}

void IconTile::setOutline(const QColor& color)
{
    _outline = color;
    update();
}

void IconTile::setGlyphBrush(const QBrush& brush)
{
    _glyphBrush = brush;
    update();
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle keeps half a pixel in so its outline lands on whole pixels.
    const QRectF box
        = _shape == Shape::Circle ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    QLinearGradient tint(box.topLeft(), box.bottomRight());
    tint.setColorAt(0, _tintFrom);
    tint.setColorAt(1, _tintTo);
    painter.setBrush(tint);
    // _outline starts as an invalid colour, which means no outline; passing an invalid colour to
    // setOutline() removes one again.
    if (_outline.isValid())
        painter.setPen(QPen(_outline, 1));
    else
        painter.setPen(Qt::NoPen);
    if (_shape == Shape::Circle) {
        painter.drawEllipse(box);
    } else {
        // A tile 48 wide gets corners of radius 12.
        const double radius = box.width() / 4;
        painter.drawRoundedRect(box, radius, radius);
    }

    // A double, so the division below keeps halves: a glyph of 20 in a tile of 45 starts at 12.5.
    const double glyph = _glyphSize;
    TavrinoIcons::paint(&painter,
        QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), _glyph, _glyphBrush);
}
