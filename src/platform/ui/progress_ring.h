#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A small turning arc for work under way. It turns only while shown.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QColor color, int size = 18, qreal stroke = 2, QWidget* parent = nullptr);

    QColor color() const { return _color; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    qreal _stroke;
    QVariantAnimation* _turn;
    qreal _angle = 0;
};
