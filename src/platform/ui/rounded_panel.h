#pragma once

#include <QColor>
#include <QWidget>

// A rounded rectangle with a fill and a one-pixel border, the base of cards, toasts and banners.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QColor fill, QColor border, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
    QColor _fill;
    QColor _border;
};
