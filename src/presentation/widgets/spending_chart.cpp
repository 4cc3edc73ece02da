/*
 * Draws daily spending as a line over a shaded area, with five grid lines, amounts on the left and
 * dates below. paintEvent hands the widget's state to paint, which works from its arguments alone
 * and takes its positions from layout before drawing. Both use the margins and label size below,
 * so a change there moves measuring and drawing together. Nothing is cached: the setters store a
 * value and request a repaint, and the geometry is computed again each time.
 */
#include "presentation/widgets/spending_chart.h"

#include "platform/ui/text_fit.h"
#include "presentation/styles/tavrino_colors.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A minimum: layout moves the plot further right when the amount labels need more room.
constexpr double leftMargin = 50;
constexpr double rightMargin = 8;
constexpr double topMargin = 8;
constexpr double bottomMargin = 20;
constexpr double labelPointSize = 9;
constexpr double labelLeft = 2;
constexpr double labelGap = 6;

} // namespace

SpendingChart::SpendingChart(QWidget* parent)
    : QWidget(parent)
    , _format([](double amount) { return QString::number(amount); })
    , _style { TavrinoColors::accent(), TavrinoColors::withAlpha(TavrinoColors::accent(), 30),
        TavrinoColors::white10(), TavrinoColors::white40(), TavrinoColors::pageBackground() }
{
}

void SpendingChart::setSeries(QList<DailySpend> series)
{
    // A new list always repaints, whatever it holds.
    _series = std::move(series);
    update();
}

// Progress is the share of the plot's width uncovered from the left, 1 being all of it. Repeating
// the current value costs no repaint.
void SpendingChart::setProgress(double progress)
{
    if (progress == _progress)
        return;
    _progress = progress;
    update();
}

// An empty formatter is accepted; layout then leaves the amount labels blank.
void SpendingChart::setFormatter(Formatter formatter)
{
    _format = std::move(formatter);
    update();
}

void SpendingChart::setStyle(Style style)
{
    _style = std::move(style);
    update();
}

// Joins the third and second parts, so a year-month-day text becomes day/month. Text with fewer
// than three parts comes back unchanged.
QString SpendingChart::dateLabel(const QString& date)
{
    const QStringList parts = date.split(u'-');
    if (parts.size() < 3)
        return date;
    return parts[2] + u'/' + parts[1];
}

// An empty series gives a default Layout, and a single day gives the grid but no points, markers
// or date labels. paint tells the second case by the number of points.
SpendingChart::Layout SpendingChart::layout(
    const QList<DailySpend>& series, QSizeF size, const Formatter& format, const QFont& font)
{
    Layout out;
    if (series.isEmpty())
        return out;
    double largest = 0;
    for (const DailySpend& point : series)
        largest = std::max(largest, point.amount);
    // Headroom of a tenth keeps the peak under the top grid line: a largest amount of 100 gives
    // lines at 0, 27.5, 55, 82.5 and 110. With nothing spent, 1 avoids a division by zero further
    // down.
    out.top = largest > 0 ? 1.1 * largest : 1;
    QFont labelFont = font;
    labelFont.setPointSizeF(labelPointSize);
    const QFontMetricsF metrics(labelFont);
    double widest = 0;
    for (int k = 0; k <= 4; ++k) {
        out.gridValues.append(k * out.top / 4);
        out.gridLabels.append(format ? format(out.gridValues.last()) : QString());
        widest = std::max(
            widest, metrics.horizontalAdvance(text_fit::visibleStart(out.gridLabels.last(), 4096)));
    }
    // Long figures (a coin amount with five decimals) push the plot right; past half the width
    // they are cut instead.
    const double labelRoom
        = std::min(std::ceil(widest), std::max(0.0, size.width() / 2 - labelLeft - labelGap));
    // With labels 70 wide in a width of 400, the plot starts at 2 + 70 + 6 = 78 and is 314 wide.
    const double left = std::max(leftMargin, labelLeft + labelRoom + labelGap);
    const double w = std::max(0.0, size.width() - left - rightMargin);
    const double h = size.height() - topMargin - bottomMargin;
    const double y0 = size.height() - bottomMargin;
    out.plot = QRectF(left, topMargin, w, h);
    for (int k = 0; k <= 4; ++k) {
        // y grows downwards, so k = 0 is the bottom line and k = 4 lies at the top margin.
        const double y = y0 - h * k / 4;
        out.gridY.append(y);
        // Stays negative unless elidedLine reports a width; only then is the label measured again.
        qreal fitting = -1;
        QString& label = out.gridLabels[k];
        label = text_fit::elidedLine(metrics, label, labelRoom, &fitting);
        const double labelWidth = fitting >= 0 ? fitting : metrics.horizontalAdvance(label);
        out.gridLabelRects.append(QRectF(labelLeft, y - metrics.height() / 2,
            std::min(labelWidth, labelRoom), metrics.height()));
    }
    const auto n = int(series.size());
    // The spacing below divides by n - 1, which is zero for a single day.
    if (n < 2)
        return out;
    for (int i = 0; i < n; ++i)
        out.points.append(QPointF(left + i * w / (n - 1), y0 - series[i].amount * h / out.top));
    // Whole-number division: 30 days give a step of 3. Days without spending on that step get no
    // marker.
    const int markerStep = std::max(1, n / 8);
    for (int i = 0; i < n; i += markerStep) {
        if (series[i].amount > 0)
            out.markers.append(i);
    }
    // Kept apart from the markers because their step can pass over the last day.
    out.lastDot = series.last().amount > 0;
    // 30 days give a step of 6 and labels at 0, 6, 12, 18 and 24; below 10 days each day is
    // labelled.
    const int labelStep = std::max(1, n / std::min(n, 5));
    for (int i = 0; i < n; i += labelStep)
        out.labels.append(i);
    return out;
}

void SpendingChart::paint(QPainter& painter, QSizeF size, const QList<DailySpend>& series,
    double progress, const Style& style, const Formatter& format)
{
    if (series.isEmpty())
        return;
    const Layout geometry = layout(series, size, format, painter.font());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Must match the font layout measured with, or the labels would not fit the room set aside for
    // them.
    QFont font = painter.font();
    font.setPointSizeF(labelPointSize);
    painter.setFont(font);
    const QFontMetricsF metrics(font);

    // The grid and its labels are never clipped.
    for (int k = 0; k < geometry.gridY.size(); ++k) {
        const double y = geometry.gridY[k];
        painter.setPen(QPen(style.grid, 0.5));
        painter.drawLine(QPointF(geometry.plot.left(), y), QPointF(size.width() - rightMargin, y));
        painter.setPen(style.label);
        // drawText places the baseline, so it is lowered by half of ascent minus descent to centre
        // the text on the grid line.
        const double baseline = y + (metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(labelLeft, baseline), geometry.gridLabels[k]);
    }
    const QList<QPointF>& points = geometry.points;
    if (points.size() < 2) {
        painter.restore();
        return;
    }

    const double plotWidth = geometry.plot.width();
    const double y0 = size.height() - bottomMargin;
    // A second save, so the clip can be dropped before the date labels while the label font stays
    // set.
    painter.save();
    // On whole pixels the raster engine clips a plain rectangle, without a mask.
    const double clipRight = std::round(geometry.plot.left() + progress * plotWidth);
    painter.setClipRect(QRectF(0, 0, clipRight, std::ceil(size.height())));
    QPainterPath area;
    area.moveTo(points.first().x(), y0);
    for (const QPointF& point : points)
        area.lineTo(point);
    area.lineTo(points.last().x(), y0);
    area.closeSubpath();
    QLinearGradient shade(0, 0, 0, size.height());
    // The same colour at zero alpha, so the shade fades only in opacity.
    QColor clear = style.fill;
    clear.setAlpha(0);
    shade.setColorAt(0, style.fill);
    shade.setColorAt(1, clear);
    // Antialiasing a path this large costs milliseconds; its top edge lies under the line and its
    // sides are upright, so the fill is drawn without it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(area, shade);
    painter.setRenderHint(QPainter::Antialiasing);

    // Segment by segment: one long antialiased outline costs ten times as much, and round caps
    // join the segments as round joins would.
    painter.setPen(QPen(style.line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Segments starting beyond the clip edge are skipped; the extra 2 leaves room for the pen's
    // half width and round cap.
    for (qsizetype i = 1; i < points.size() && points[i - 1].x() < clipRight + 2; ++i)
        painter.drawLine(points[i - 1], points[i]);

    painter.setPen(Qt::NoPen);
    // The smaller disc in the background colour turns each marker into a ring.
    for (int i : geometry.markers) {
        painter.setBrush(style.line);
        painter.drawEllipse(points[i], 3, 3);
        painter.setBrush(style.background);
        painter.drawEllipse(points[i], 2, 2);
    }
    // Drawn after the rings, so a solid dot covers the ring when the last day has both.
    if (geometry.lastDot) {
        painter.setBrush(style.line);
        painter.drawEllipse(points.last(), 3, 3);
    }
    painter.restore();

    // Date labels after the clip is gone.
    painter.setPen(style.label);
    for (int i : geometry.labels) {
        const QString text = dateLabel(series[i].date);
        // Centred on the point, but kept inside the drawing area at the right edge.
        const double half = metrics.horizontalAdvance(text) / 2;
        const double centre = std::min(points[i].x(), size.width() - half);
        const QRectF box(centre - 50, 0, 100, size.height());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, text);
    }
    painter.restore();
}

void SpendingChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, size(), _series, _progress, _style, _format);
}
