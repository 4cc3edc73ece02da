/*
 * Places items from left to right and starts a new row when the next one does not fit. layOut does
 * the wrapping both for setGeometry, which applies the positions, and for heightForWidth, which
 * only measures, so the two agree. The layout owns its items until takeAt hands one over, and
 * changes to the items or the spacing call invalidate so that sizes are worked out afresh.
 */
#include "platform/ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , _horizontalSpacing(horizontalSpacing)
    , _verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. The items are deleted here,
    // not their widgets.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacing(int spacing)
{
    _horizontalSpacing = spacing;
    _verticalSpacing = spacing;
    invalidate();
}

void FlowLayout::insertWidget(int index, QWidget* widget)
{
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    // An index out of range, such as -1, appends.
    if (index < 0 || index > _items.size())
        _items.append(item);
    else
        _items.insert(index, item);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout until it gets null, so an index out of range must give that.
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    // From here the caller owns the item.
    QLayoutItem* item = _items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const { return layOut(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    // Rows can shrink to one item each, so the widest and the tallest minimum are enough.
    QSize size;
    for (const QLayoutItem* item : _items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The size with everything on one row: three items 50 wide with spacing 8 give 150 + 16 = 166,
// plus margins.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    if (shown > 1)
        width += (shown - 1) * _horizontalSpacing;
    const QMargins margins = contentsMargins();
    return QSize(
        width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    layOut(rect, true);
}

int FlowLayout::layOut(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int available = std::max(0, area.width());

    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    QList<Placed> row;
    int rowWidth = 0;
    int rowHeight = 0;
    int y = area.y();
    bool firstRow = true;

    // Ends the current row. Positions wait until now because centring needs the final row height;
    // spacing goes before each row but the first, so none trails.
    const auto flush = [&] {
        if (row.isEmpty())
            return;
        if (!firstRow)
            y += _verticalSpacing;
        if (apply) {
            int x = area.x();
            for (const Placed& placed : row) {
                // An item 20 high in a row of 40 starts 10 down.
                const int top = y + (rowHeight - placed.size.height()) / 2;
                placed.item->setGeometry(QRect(QPoint(x, top), placed.size));
                x += placed.size.width() + _horizontalSpacing;
            }
        }
        y += rowHeight;
        firstRow = false;
        row.clear();
        rowWidth = 0;
        rowHeight = 0;
    };

    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        // Hint 300 and minimum 120 give 200 when 200 is available, but 120 when only 100 is, so
        // the item then sticks out.
        QSize size = item->sizeHint();
        // An item wider than the whole row gets the row, down to its own minimum.
        size.setWidth(std::max(std::min(size.width(), available), item->minimumSize().width()));
        // Narrowing may have made the item taller, so its height is taken at the final width.
        if (item->hasHeightForWidth())
            size.setHeight(item->heightForWidth(size.width()));
        const int needed
            = row.isEmpty() ? size.width() : rowWidth + _horizontalSpacing + size.width();
        // With 200 available and spacing 10, widths 90 and 90 take 190; a further 50 would need
        // 250 and wraps. An empty row takes its item whatever the width.
        if (!row.isEmpty() && needed > available)
            flush();
        // Worked out again because flush may have emptied the row.
        rowWidth = row.isEmpty() ? size.width() : rowWidth + _horizontalSpacing + size.width();
        rowHeight = std::max(rowHeight, size.height());
        row.append({ item, size });
    }
    // The last row has no following item to trigger its flush.
    flush();
    // y is now the bottom of the last row; with no visible items just the margins remain.
    return y - area.y() + margins.top() + margins.bottom();
}
