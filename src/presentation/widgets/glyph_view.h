#pragma once

#include <QBrush>
#include <QString>
#include <QWidget>

// One glyph of the bundled icon set, in a colour or brush, at a fixed size.
class GlyphView : public QWidget {
    Q_OBJECT

public:
    GlyphView(QString icon, QBrush brush, int size, QWidget* parent = nullptr);

    QString icon() const { return _icon; }
    void setBrush(QBrush brush);
    QBrush brush() const { return _brush; }
    // Turns the glyph about its centre, in degrees.
    void setRotation(double degrees);
    double rotation() const { return _rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QBrush _brush;
    double _rotation = 0.0;
};
