#pragma once

#include "presentation/controllers/spending_dashboard_controller.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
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
        // The grid lines, bottom first, and the amount each one's label shows.
        QList<double> gridY;
        QList<double> gridValues;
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

    static Layout layout(const QList<DailySpend>& series, QSizeF size);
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
