#pragma once

#include <QString>

class QFontMetrics;
class QFontMetricsF;

// Lines of text that may come from the service, fitted to a width with bounded work: a service
// text may run to 64 KiB (json::textCap), and measuring all of it on every paint stalls a view
// for a good part of a second.
namespace text_fit {

// The start of `text` that a line `width` pixels wide can show at most, taking every character
// to be at least a pixel wide, with "…" when cut; `text` itself when it is no longer.
QString visibleStart(const QString& text, qreal width);

// One line of `text` in `width` pixels, cut with an ellipsis when it does not fit. A text that
// fits as it is leaves its measured width in `fittingWidth`, which is not touched otherwise:
// measuring it again would shape it again.
QString elidedLine(const QFontMetrics& metrics, const QString& text, int width);
QString elidedLine(
    const QFontMetricsF& metrics, const QString& text, qreal width, qreal* fittingWidth = nullptr);

} // namespace text_fit
