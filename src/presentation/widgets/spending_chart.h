#pragma once

#include "presentation/controllers/spending_dashboard_controller.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

// The daily spending series as a filled line chart: a value grid with labels, the line and its
// fill revealed from left to right as the progress runs from 0 to 1, sampled points as rings and
// a few date labels.
class SpendingChart : public QWidget {
    Q_OBJECT

public:
    using Formatter = std::function<QString(double)>;

    struct Style {
        QColor line;
        QColor fill;
        QColor grid;
        QColor label;
        QColor background;
    };

    // Where one frame puts things; the painting and the tests read the same numbers.
    struct Layout {
        double top = 1;
        // The plotted area; the value labels keep to its left.
        QRectF plot;
        // The grid lines, bottom first, the amount each one's label shows, and that label as drawn.
        QList<double> gridY;
        QList<double> gridValues;
        QStringList gridLabels;
        QList<QRectF> gridLabelRects;
        QList<QPointF> points;
        // Points drawn as rings; the last point gets a solid dot when above 0.
        QList<int> markers;
        bool lastDot = false;
        QList<int> labels;
    };

    explicit SpendingChart(QWidget* parent = nullptr);

    void setSeries(QList<DailySpend> series);
    const QList<DailySpend>& series() const { return _series; }
    void setProgress(double progress);
    double progress() const { return _progress; }
    void setFormatter(Formatter formatter);
    void setStyle(Style style);

    // The plot starts right of the widest value label, and never left of 50.
    static Layout layout(const QList<DailySpend>& series, QSizeF size, const Formatter& format = {},
        const QFont& font = QFont());
    static void paint(QPainter& painter, QSizeF size, const QList<DailySpend>& series,
        double progress, const Style& style, const Formatter& format);
    // "dd/MM" from "yyyy-MM-dd".
    static QString dateLabel(const QString& date);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<DailySpend> _series;
    double _progress = 1;
    Formatter _format;
    Style _style;
};
