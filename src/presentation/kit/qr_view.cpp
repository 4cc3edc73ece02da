/*
 * Encodes a text into a square grid of modules each time the text is set, and paints from that
 * stored grid without encoding again.
 */
#include "presentation/kit/qr_view.h"

#include <QPainter>

#include <qrencode.h>

QrView::QrView(QString text, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(tileSize, tileSize);
    setText(text);
}

void QrView::setText(const QString& text)
{
    _text = text;
    _width = 0;
    _modules.clear();
    const QByteArray bytes = text.toUtf8();
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    // On failure the width stays 0, so the paint loops do not run and the tile is plain white.
    if (code) {
        _width = code->width;
        _modules.resize(qsizetype(_width) * _width);
        // Only the lowest bit of a byte tells dark from light.
        for (int i = 0; i < _width * _width; ++i)
            _modules[i] = (code->data[i] & 1) != 0;
        QRcode_free(code);
    }
    update();
}

bool QrView::isDark(int row, int column) const
{
    if (row < 0 || column < 0 || row >= _width || column >= _width)
        return false;
    return _modules[qsizetype(row) * _width + column];
}

// Needs a width above 0. With 21 modules edge 1 is 10 + 140 / 21 = 16 and edge 2 is 23: modules
// differ by a pixel but leave no gaps.
int QrView::edge(int index) const
{
    const int inner = tileSize - 2 * margin;
    return margin + index * inner / _width;
}

QRect QrView::moduleRect(int row, int column) const
{
    if (_width == 0)
        return {};
    return QRect(QPoint(edge(column), edge(row)), QPoint(edge(column + 1) - 1, edge(row + 1) - 1));
}

void QrView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), Qt::white);
    for (int row = 0; row < _width; ++row) {
        for (int column = 0; column < _width; ++column) {
            if (isDark(row, column))
                painter.fillRect(moduleRect(row, column), Qt::black);
        }
    }
}
