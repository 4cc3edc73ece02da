/*
 * Draws the spending chart into memory images and checks both its computed geometry and the pixels
 * that come out. The helpers build a series, paint it through SpendingChart::paint on a fixed
 * canvas and count the pixels in a rectangle that pass a colour test, so the checks ask where ink
 * does or does not appear. SpendingChart::layout gives the geometry as numbers, which tells the
 * pixel checks where to look. The last test goes through a real widget instead, to cover its
 * setters and its font.
 */
#include "presentation/widgets/spending_chart.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// At this size, with short value labels, the plot runs from x 50 to 992 and from y 8 to 160. The
// fixed pixel positions in the tests hold only for this frame.
const QSize frame(1000, 180);
const QColor background = QColor::fromRgba(0xFF0A0A0A);
// The colours go in the order line, fill, grid, label, background. The last one equals the canvas
// colour, and markersAndLabels compares marker centres with it exactly.
const SpendingChart::Style style { QColor::fromRgba(0xFFFF4500), QColor::fromRgba(0x1EFF4500),
    QColor::fromRgba(0x80FFFFFF), QColor::fromRgba(0xFFFFFFFF), background };

// n points, 1 to 3, dated from 1 March.
QList<DailySpend> series(int n)
{
    QList<DailySpend> out;
    const QDate first(2026, 3, 1);
    // The amounts cycle 1, 2, 3, 1, so none of them is zero; points at zero get no markers.
    for (int i = 0; i < n; ++i)
        out.append(DailySpend { first.addDays(i).toString(Qt::ISODate), 1.0 + i % 3 });
    return out;
}

QImage drawChart(
    const QList<DailySpend>& points, double progress,
    SpendingChart::Formatter format = [](double v) { return QString::number(v, 'f', 2); })
{
    QImage image(frame, QImage::Format_ARGB32_Premultiplied);
    // The canvas has to be filled first: a new QImage holds undefined pixels, and touched counts
    // whatever differs from this colour.
    image.fill(background);
    QPainter painter(&image);
    SpendingChart::paint(painter, QSizeF(frame), points, progress, style, format);
    // Painting ends before the image is returned, so no painter is still active on it when the
    // caller reads it.
    painter.end();
    return image;
}

// The line, the fill and the markers are the only reddish pixels; the grid and labels are grey.
bool reddish(QRgb pixel) { return qRed(pixel) > qGreen(pixel) + 6; }
// The exact comparison works because the background is opaque, so the premultiplied format gives
// the same value back.
bool touched(QRgb pixel) { return pixel != background.rgba(); }

int count(const QImage& image, QRect area, bool (*test)(QRgb))
{
    // Clipping lets callers pass rectangles that run off the canvas, as revealClip does, without
    // asking QImage for invalid coordinates. An area wholly outside becomes empty and counts 0.
    area = area.intersected(image.rect());
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found += test(image.pixel(x, y)) ? 1 : 0;
    return found;
}

} // namespace

// A slot ending in _data supplies the rows that Qt Test feeds one by one to the slot of the same
// name.
class TestSpendingChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptySeriesDrawsNothing()
    {
        const QImage image = drawChart({}, 1);
        QCOMPARE(count(image, image.rect(), touched), 0);
    }

    // One point: the grid and its five labels, top 10 % above the amount, nothing else.
    void onePointDrawsTheGridOnly()
    {
        QList<double> asked;
        const QImage image
            = drawChart({ DailySpend { u"2026-03-01"_qs, 10 } }, 1, [&asked](double v) {
                  asked << v;
                  return QString::number(v);
              });
        QCOMPARE(asked, (QList<double> { 0, 2.75, 5.5, 8.25, 11 }));
        QCOMPARE(count(image, image.rect(), reddish), 0);
        const SpendingChart::Layout geometry
            = SpendingChart::layout({ DailySpend { u"2026-03-01"_qs, 10 } }, QSizeF(frame));
        // The five lines divide the plot's 152 px of height into steps of 38, with zero at y 160.
        QCOMPARE(geometry.gridY, (QList<double> { 160, 122, 84, 46, 8 }));
        for (double y : geometry.gridY) {
            const int row = int(y);
            // Two rows are searched because a line centred on a whole y may leave its ink in the
            // row above or the row below.
            QVERIFY(count(image, QRect(500, row - 1, 1, 2), touched) > 0);
            QVERIFY(count(image, QRect(2, row - 6, 40, 12), touched) > 0);
        }
        // No date label.
        QCOMPARE(count(image, QRect(50, 166, 950, 14), touched), 0);
    }

    void allZeroScalesToOne()
    {
        QList<DailySpend> flat = series(7);
        for (DailySpend& point : flat)
            point.amount = 0;
        // Without an amount above 0 there is nothing to scale by, so the top falls back to 1. The
        // points then lie on the zero line at y 160.
        const SpendingChart::Layout geometry = SpendingChart::layout(flat, QSizeF(frame));
        QCOMPARE(geometry.top, 1.0);
        QVERIFY(geometry.markers.isEmpty());
        QVERIFY(!geometry.lastDot);
        QCOMPARE(geometry.points.last(), QPointF(992, 160));
    }

    void revealClip_data()
    {
        QTest::addColumn<double>("progress");
        QTest::newRow("0") << 0.0;
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("1") << 1.0;
    }
    void revealClip()
    {
        QFETCH(double, progress);
        const QImage image = drawChart(series(30), progress);
        // The plot is 942 px wide, so the clip ends at x 50, 521 and 992 for the three rows.
        const int edge = 50 + int(progress * 942);
        // Nothing of the line, fill or markers right of the clip.
        QCOMPARE(count(image, QRect(edge + 1, 0, 1000, 180), reddish), 0);
        if (progress > 0)
            QVERIFY(count(image, QRect(edge - 20, 0, 20, 160), reddish) > 0);
        // The grid and all date labels show whatever the progress.
        QVERIFY(count(image, QRect(990, 159, 2, 2), touched) > 0);
        // Point 24 carries the last date label of a 30-day series. Its x is 50 + 779 = 829 in
        // integer arithmetic, and the rectangle starts 10 px before it.
        QVERIFY(count(image, QRect(50 + 24 * 942 / 29 - 10, 166, 20, 14), touched) > 0);
    }

    void markersAndLabels_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("markers");
        QTest::addColumn<QList<int>>("labels");
        QTest::newRow("7") << 7 << QList<int> { 0, 1, 2, 3, 4, 5, 6 }
                           << QList<int> { 0, 1, 2, 3, 4, 5, 6 };
        QList<int> third;
        for (int i = 0; i < 30; i += 3)
            third << i;
        // Markers and labels thin out separately: 30 points give every third a marker and every
        // sixth a label, up to point 24.
        QTest::newRow("30") << 30 << third << QList<int> { 0, 6, 12, 18, 24 };
        QList<int> eleventh;
        for (int i = 0; i < 90; i += 11)
            eleventh << i;
        QTest::newRow("90") << 90 << eleventh << QList<int> { 0, 18, 36, 54, 72 };
    }
    void markersAndLabels()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, markers);
        QFETCH(QList<int>, labels);
        const QList<DailySpend> points = series(n);
        const SpendingChart::Layout geometry = SpendingChart::layout(points, QSizeF(frame));
        QCOMPARE(geometry.markers, markers);
        QCOMPARE(geometry.labels, labels);
        QVERIFY(geometry.lastDot);

        const QImage image = drawChart(points, 1);
        for (int i = 0; i < n; ++i) {
            // A marker is hollow, so its centre keeps the background colour, while an unmarked
            // point has the line running through it. With 7 points the last index is also a
            // marker, which is why the last point is tested first.
            const QPointF at = geometry.points[i];
            const QRgb centre = image.pixel(int(at.x()), int(at.y()));
            // The last point lies on the clip's edge: only its left half shows.
            if (i == n - 1)
                QVERIFY2(reddish(image.pixel(int(at.x()) - 1, int(at.y()))), "a solid dot");
            else if (markers.contains(i))
                QVERIFY2(centre == background.rgba(), qPrintable(QString::number(i)));
            else
                QVERIFY2(reddish(centre), qPrintable(QString::number(i)));
        }
        // Labels sit at the bottom edge, centred on their points, and only there.
        for (int i = 0; i < n; ++i) {
            const int x = int(geometry.points[i].x());
            // In longer series the spots halfway between labels must be blank: i % 6 == 3 for 30
            // points, i % 18 == 9 for 90. Nearer points are left untested, as a label's text may
            // reach over them.
            const int inked = count(image, QRect(x - 3, 166, 7, 14), touched);
            if (labels.contains(i))
                QVERIFY2(inked > 0, qPrintable(QString::number(i)));
            else if (n > 7 && i % labels.value(1) == labels.value(1) / 2)
                QVERIFY2(inked == 0, qPrintable(QString::number(i)));
        }
        // For 30 points the last label belongs to 2026-03-25 and reads 25/03.
        QCOMPARE(SpendingChart::dateLabel(points[labels.last()].date),
            points[labels.last()].date.mid(8, 2) + u'/' + points[labels.last()].date.mid(5, 2));
    }

    // Coin amounts with five decimals and a ticker run to 100 px; the plot makes room for the
    // widest, and a figure too long for half the chart is cut rather than drawn over the plot.
    void valueLabelsStayOffThePlot_data()
    {
        QTest::addColumn<double>("largest");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << 3.0 << QString() << false;
        QTest::newRow("coin") << 37.99261 << u" MEXAL"_qs << false;
        QTest::newRow("large") << 123456789.5 << u" BTC"_qs << false;
        QTest::newRow("runaway") << 5.0 << QString(3000, u'9') << true;
    }
    void valueLabelsStayOffThePlot()
    {
        QFETCH(double, largest);
        QFETCH(QString, suffix);
        QFETCH(bool, cut);
        QList<DailySpend> points = series(7);
        points[3].amount = largest;
        const auto format
            = [suffix](double v) -> QString { return QString::number(v, 'f', 5) + suffix; };
        SpendingChart chart;
        chart.setStyle({ style.line, style.fill, Qt::transparent, style.label, background });
        chart.setFormatter(format);
        chart.setSeries(points);
        // At progress 0 the clip hides line, fill and markers, so with the transparent grid colour
        // only the labels leave ink.
        chart.setProgress(0);
        chart.resize(frame);
        // The layout needs the widget's own formatter and font, because the label widths decide
        // where the plot begins.
        const SpendingChart::Layout geometry
            = SpendingChart::layout(points, QSizeF(frame), format, chart.font());
        QVERIFY(geometry.plot.left() >= 50);
        QVERIFY(geometry.plot.left() <= frame.width() / 2);
        QCOMPARE(geometry.plot.right(), frame.width() - 8.0);
        QCOMPARE(geometry.points.first().x(), geometry.plot.left());
        for (int k = 0; k < geometry.gridLabelRects.size(); ++k) {
            const QRectF label = geometry.gridLabelRects[k];
            QVERIFY2(label.right() < geometry.plot.left(), qPrintable(geometry.gridLabels[k]));
            QCOMPARE(geometry.gridLabels[k].endsWith(u'…'), cut);
        }
        // With the grid and the line hidden, nothing at all is drawn inside the plot.
        const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // This corner lies right of the plot and above it, so it gives the plain background of the
        // grabbed image.
        const QRgb clear = image.pixel(frame.width() - 1, 0);
        // count takes a plain function pointer, which a lambda that captures clear cannot become,
        // so the loop is repeated here.
        const auto inked = [&image, clear](QRect area) {
            int found = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    found += image.pixel(x, y) != clear ? 1 : 0;
            return found;
        };
        QCOMPARE(inked(geometry.plot.toAlignedRect()), 0);
        // The bottom 20 rows are left out so that a date label cannot pass for a value label.
        QVERIFY(inked(QRect(0, 0, int(geometry.plot.left()), frame.height() - 20)) > 0);
    }
};

// Widgets, fonts and grab need a full application object, which this macro creates. The moc
// include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSpendingChart)
#include "test_spending_chart.moc"
