#include "presentation/kit/page_veil.h"

#include "presentation/styles/tavrino_colors.h"

#include <QPainter>

PageVeil::PageVeil(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void PageVeil::setCover(double cover)
{
    _cover = cover;
    setVisible(cover > 0.0);
    update();
}

void PageVeil::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour = TavrinoColors::pageBackground();
    colour.setAlphaF(float(_cover));
    painter.fillRect(rect(), colour);
}
