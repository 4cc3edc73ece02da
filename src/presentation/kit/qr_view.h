#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

// A QR code of a text: black modules on a white 160 x 160 tile with a 10 px margin, level L and
// the smallest version that holds the text, painted on whole pixels without antialiasing.
class QrView : public QWidget {
    Q_OBJECT

public:
    static constexpr int tileSize = 160;
    static constexpr int margin = 10;

    explicit QrView(QString text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    // Modules per side; 0 when the text could not be encoded.
    int moduleCount() const { return _width; }
    bool isDark(int row, int column) const;
    // The rectangle module (row, column) covers inside the tile.
    QRect moduleRect(int row, int column) const;

    QSize sizeHint() const override { return QSize(tileSize, tileSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The modules' edges: edge i of n starts at margin + i * inner / n, rounded down.
    int edge(int index) const;

    QString _text;
    int _width = 0;
    QVector<bool> _modules;
};
