#pragma once

#include <QBrush>
#include <QColor>
#include <QString>
#include <QWidget>

// The accent-tinted tile that carries a page's glyph: a rounded square in the page headers, a
// circle above the lock and two-step forms. The glyph sits centred.
class IconTile : public QWidget {
public:
    enum class Shape { RoundedSquare, Circle };

    // A `size` square tile, corners a quarter of its side, tinted with the faint accent-to-red
    // diagonal, no outline, the glyph in flat accent.
    IconTile(Shape shape, int size, QString glyph, int glyphSize, QWidget* parent = nullptr);

    // The fill runs diagonally from `from` to `to`; equal ends fill flat.
    void setTint(const QColor& from, const QColor& to);
    void setOutline(const QColor& color);
    void setGlyphBrush(const QBrush& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape _shape;
    QString _glyph;
    int _glyphSize;
    QColor _tintFrom;
    QColor _tintTo;
    QColor _outline;
    QBrush _glyphBrush;
};
