/*
 * Declares a fixed-size spinning ring whose animation sets the angle that painting reads.
 */
#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An indeterminate progress ring: an arc that turns while the ring is shown.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(int diameter, QColor color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(_diameter, _diameter); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    // Start of the arc in degrees, from 0 to 360, written on each animation step.
    double _angle = 0;
    // Child of the ring; runs only between show and hide events.
    QVariantAnimation* _spin;
};
