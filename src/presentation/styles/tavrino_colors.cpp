#include "presentation/styles/tavrino_colors.h"

#include <QApplication>
#include <QWidget>

TavrinoColors TavrinoColors::of(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return TavrinoColors(palette.color(QPalette::Window).lightness() > 128);
}
