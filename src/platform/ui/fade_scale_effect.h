#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget with an opacity and a scale about its centre; used for entry animations.
class FadeScaleEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit FadeScaleEffect(QObject* parent = nullptr);

    double opacity() const { return _opacity; }
    double scale() const { return _scale; }
    void setOpacity(double opacity);
    void setScale(double scale);
    // Draws the widget shifted by `offset` pixels, e.g. for a slide-in.
    void setTranslation(QPointF offset);

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double _opacity = 1.0;
    double _scale = 1.0;
    QPointF _translation;
};

class QWidget;

// Plays the entry animation of a placeholder once: fades `widget` in over `fadeShare` of
// `durationMs` with an ease-out curve and, when `scaleFrom` is below 1, grows it from that size
// with a slight overshoot. The effect is removed at the end, so the widget draws normally again.
void playEntryAnimation(QWidget* widget, int durationMs, double fadeShare, double scaleFrom);
