#pragma once

#include <QRect>
#include <QString>

class QAbstractScrollArea;

// A list whose rows are painted, not widgets: what assistive technology needs to know of a row.
class PaintedList {
public:
    virtual ~PaintedList() = default;
    virtual int paintedRowCount() const = 0;
    // The row's accessible name.
    virtual QString paintedRowLabel(int row) const = 0;
    // The row in viewport coordinates, as last laid out.
    virtual QRect paintedRowRect(int row) const = 0;
};

// Shows every widget of class `className` (a QAbstractScrollArea that is a PaintedList) to
// assistive technology as a list with one item per row. Call once per class; later calls do
// nothing.
void installPaintedListAccessible(const char* className);
