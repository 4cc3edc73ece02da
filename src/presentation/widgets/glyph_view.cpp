/*
 * Paints one icon scaled to a fixed square, optionally turned about its centre. Mouse events pass
 * through to the widget beneath, so it can lie on a clickable one.
 */
#include "presentation/widgets/glyph_view.h"

#include "presentation/styles/tavrino_icons.h"

#include <QPainter>

GlyphView::GlyphView(QString icon, QBrush brush, int size, QWidget* parent)
    : QWidget(parent)
    , _icon(std::move(icon))
    , _brush(std::move(brush))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setBrush(QBrush brush)
{
    _brush = std::move(brush);
    update();
}

void GlyphView::setRotation(double degrees)
{
    _rotation = degrees;
    update();
}

void GlyphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (_rotation != 0.0) {
        // Moves the origin to the centre, turns, and moves back; without the shifts the glyph
        // would swing around the top-left corner.
        painter.translate(box.center());
        painter.rotate(_rotation);
        painter.translate(-box.center());
    }
    TavrinoIcons::paint(&painter, box, _icon, _brush);
}
