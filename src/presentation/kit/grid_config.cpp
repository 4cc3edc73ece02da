/*
 * Turns a GridConfig into table settings and a style sheet, and can keep the columns equally wide.
 * applyGridConfig sets the behaviour of the view and its headers, then installs the generated
 * sheet with the scroll bar sheet appended. When equalColumns is set it also attaches an
 * EqualColumns object, which listens to the table's events and its header's signals and resizes
 * the sections itself. The sections stay interactive, so the widths it gives are a starting point
 * that a drag can change.
 */
#include "presentation/kit/grid_config.h"

#include "presentation/styles/tavrino_theme.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

namespace {

// Spreads the columns of its table evenly over the viewport whenever the table or its columns
// change, so a user's drag lasts until the next such change.
class EqualColumns : public QObject {
public:
    // The table is the parent, so this object lives as long as the table and needs no other owner.
    // Only the horizontal header present now is watched; one set later would not trigger a spread.
    explicit EqualColumns(QTableView* table)
        : QObject(table)
        , _table(table)
    {
        table->installEventFilter(this);
        QHeaderView* header = table->horizontalHeader();
        connect(header, &QHeaderView::sectionCountChanged, this, &EqualColumns::spread);
        connect(header, &QHeaderView::sectionMoved, this, &EqualColumns::spread);
    }

    void spread()
    {
        QHeaderView* header = _table->horizontalHeader();
        int visible = 0;
        for (int i = 0; i < header->count(); ++i)
            visible += header->isSectionHidden(i) ? 0 : 1;
        if (visible == 0)
            return;
        const int width = _table->viewport()->width();
        int left = width;
        int seen = 0;
        for (int i = 0; i < header->count(); ++i) {
            // Sections are visited in visual order, so that the last one seen is the rightmost
            // visible column even after a user has moved columns.
            const int logical = header->logicalIndex(i);
            if (header->isSectionHidden(logical))
                continue;
            ++seen;
            // The last visible column takes what integer division leaves over, so no gap remains
            // at the edge. A width of 100 over three columns gives 33, 33 and 34.
            const int share = seen == visible ? left : width / visible;
            header->resizeSection(logical, share);
            left -= share;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _table && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            spread();
        // Returning false lets the table go on to handle the event itself.
        return false;
    }

private:
    QTableView* _table;
};

} // namespace

QString GridConfig::styleSheet() const
{
    const auto css = [](const QColor& color) { return TavrinoTheme::css(color); };
    // Each arg call fills the lowest numbered markers still left, so the calls must follow the
    // numbering: four colours take %1 to %4, the text size %5, the current cell %6, the padding %7
    // and the two focus borders %8 and %9.
    return QStringLiteral("QTableView { background: %1; alternate-background-color: %1; color: %2;"
                          " gridline-color: %3; border: 1px solid %4; border-radius: 0;"
                          " font-size: %5px; selection-background-color: %6;"
                          " selection-color: %2; outline: 0; }"
                          "QTableView::item { padding: 0 %7px; border: 0; }"
                          "QTableView::item:selected { background: %6; }"
                          "QTableView::item:focus { border: 1px solid %8; }"
                          "QTableView::item:focus:!active { border: 1px solid %9; }"
                          "QHeaderView { background: %1; }"
                          "QHeaderView::section { background: %1; color: %2; font-weight: 600;"
                          " font-size: %5px; padding: 0 %7px; border: 0;"
                          " border-right: 1px solid %3; border-bottom: 1px solid %3; }"
                          "QTableCornerButton::section { background: %1; border: 0; }")
        .arg(css(background), css(text), css(cellBorder), css(gridBorder))
        .arg(textPixelSize)
        .arg(css(currentCell))
        .arg(cellPadding)
        .arg(css(currentCellBorder), css(inactiveCurrentCellBorder));
}

GridConfig getPlutoGridConfig() { return GridConfig {}; }

void applyGridConfig(QTableView* table, const GridConfig& config)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setShowGrid(true);
    table->setWordWrap(false);
    table->setIconSize(QSize(config.iconSize, config.iconSize));
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(config.rowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(config.columnHeaderHeight);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Interactive mode is what lets both a drag and EqualColumns set a width; a stretching mode
    // would have the header decide the sizes. The last section must not stretch either, or it
    // would override its share.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    table->setStyleSheet(config.styleSheet() + TavrinoTheme::thinScrollBarStyleSheet());
    if (config.equalColumns)
        new EqualColumns(table);
}
