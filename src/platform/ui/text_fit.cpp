/*
 * Fits one line of text to a width in two steps: the text is first cut by character count, then
 * only that start is measured and, when still too wide, elided.
 */
#include "platform/ui/text_fit.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace text_fit {

QString visibleStart(const QString& text, qreal width)
{
    // A few characters more than pixels, so that a cut text never fits and always shows its
    // ellipsis.
    const qsizetype bound = qsizetype(std::ceil(std::max<qreal>(width, 0))) + 8;
    if (text.size() <= bound)
        return text;
    qsizetype end = bound;
    // A cut inside a surrogate pair would leave half a character: at width 100 the bound is 108,
    // and a high surrogate at index 107 moves the cut to 107.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QString elidedLine(const QFontMetrics& metrics, const QString& text, int width)
{
    const QString start = visibleStart(text, width);
    return metrics.horizontalAdvance(start) <= width
        ? start
        : metrics.elidedText(start, Qt::ElideRight, width);
}

QString elidedLine(
    const QFontMetricsF& metrics, const QString& text, qreal width, qreal* fittingWidth)
{
    const QString start = visibleStart(text, width);
    const qreal startWidth = metrics.horizontalAdvance(start);
    if (startWidth > width)
        return metrics.elidedText(start, Qt::ElideRight, width);
    if (fittingWidth)
        *fittingWidth = startWidth;
    return start;
}

} // namespace text_fit
