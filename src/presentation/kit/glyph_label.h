#pragma once

#include <QColor>
#include <QString>

class QLabel;

// A label showing one icon glyph at `size` pixels square, drawn for the label's screen.
QLabel* glyphLabel(const QString& glyph, const QColor& color, int size);
