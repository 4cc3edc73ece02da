/*
 * Builds a horizontal line without a parent, so the caller must place it in a layout or otherwise
 * own it.
 */
#include "presentation/kit/divider.h"

#include <QFrame>

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}
