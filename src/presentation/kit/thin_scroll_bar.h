#pragma once

#include <Qt>

class QAbstractScrollArea;

// The one scroll bar of the app: a thin rounded handle on a clear track. A scrolling area shows
// it only along `orientations`; the other way it never shows a bar.
void useThinScrollBars(QAbstractScrollArea* area, Qt::Orientations orientations = Qt::Vertical);
