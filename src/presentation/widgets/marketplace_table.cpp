/*
 * Shows the marketplace servers in a table whose cells are painted by hand. The model keeps its
 * own row count, columns, mark column and load-more flag, and after construction changes them only
 * between begin and end calls, so views see no change that was not announced. Controller signals
 * become resets, row inserts or `dataChanged`; the view answers new rows by spanning the load-more
 * row again and scheduling a scroll check, which hands the scroll position to the controller.
 * Painting and hit testing share `contentBox` and `actionsGeometry`, so clicks land on what is
 * drawn.
 */
#include "presentation/widgets/marketplace_table.h"

#include "platform/async.h"
#include "platform/ui/text_fit.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/server_entry_delegate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int iconSize = 16;
constexpr int iconGap = 8;
constexpr int markGlyph = 18;
constexpr int spinnerSize = 22;
constexpr int spinnerMargin = 16;
// 22 + 2 * 16 = 54 pixels, which leaves the spinner its margin above and below.
constexpr int loadMoreRowHeight = spinnerSize + 2 * spinnerMargin;

// The switch has no default branch, so a compiler can warn when an alignment is added without a
// case; left is also the fallback for a value outside the enum.
Qt::Alignment horizontal(TableColumnAlign align)
{
    switch (align) {
    case TableColumnAlign::right:
        return Qt::AlignRight;
    case TableColumnAlign::center:
        return Qt::AlignHCenter;
    case TableColumnAlign::left:
        break;
    }
    return Qt::AlignLeft;
}

// Where a run of `width` pixels starts inside `box` for an alignment.
int alignedLeft(const QRect& box, int width, TableColumnAlign align)
{
    switch (align) {
    case TableColumnAlign::right:
        // `QRect::right()` is the last pixel inside, hence the + 1. A box starting at 10 with
        // width 100 has its right at 109, so a run of 30 starts at 80.
        return box.right() + 1 - width;
    case TableColumnAlign::center:
        // A run wider than the box would start to the left of it, so the callers cap the width
        // first.
        return box.left() + (box.width() - width) / 2;
    case TableColumnAlign::left:
        break;
    }
    return box.left();
}

// One line of text in `box`, cut with an ellipsis when it does not fit.
void drawLine(QPainter* painter, const QRect& box, const QString& text, CellStyle style,
    const QColor& color, Qt::Alignment align)
{
    // Font and pen stay set on the painter after the call. The font has to come before
    // `fontMetrics()`, which measures with the painter's current one.
    painter->setFont(cellFont(style));
    painter->setPen(color);
    const QFontMetrics metrics = painter->fontMetrics();
    const QString shown = text_fit::elidedLine(metrics, text, box.width());
    painter->drawText(box, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void drawIcon(QPainter* painter, const QRect& box, const QPixmap& pixmap)
{
    // Only the corner of the box counts: the pixmap is drawn at its own logical size, so it must
    // have been requested at the size of the box.
    painter->drawPixmap(box.topLeft(), pixmap);
}

QRect centeredSquare(const QRect& box, int size)
{
    // A square of 22 in a box of 100 by 54 is moved in by 39 and 16 pixels.
    return QRect(
        box.left() + (box.width() - size) / 2, box.top() + (box.height() - size) / 2, size, size);
}

// The sideways twin of the theme's thin vertical scroll bar.
QString thinHorizontalScrollBar()
{
    // Zero-width line parts remove the arrow buttons, and the page parts get no fill, so only the
    // handle is drawn.
    return QStringLiteral(
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: %1; border-radius: 2px; min-width: 32px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
        .arg(TavrinoTheme::css(TavrinoColors::white20()));
}

const QFont& flagFont()
{
    // Built on first use, when the application object exists; a constant at namespace level would
    // be constructed before it.
    static const QFont font = [] {
        QFont f = cellFont(CellStyle::base);
        f.setPixelSize(14);
        return f;
    }();
    return font;
}

// A flag drawn once: the emoji font keeps its colour glyphs as compressed bitmaps that would be
// decoded again on every paint.
QPixmap flagPixmap(const QString& flag, qreal dpr)
{
    // The pixel ratio is part of the key, so a window moved to a screen with another ratio gets
    // its own sharp copy. The prefix keeps the entry apart from others in the cache, which the
    // whole application shares.
    const QString key = QStringLiteral("tavrino-flag:%1:%2").arg(flag).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QFontMetrics metrics(flagFont());
    // An empty flag has no width, and a painter cannot open on a pixmap without pixels, so at
    // least one is kept.
    const QSize size(std::max(1, metrics.horizontalAdvance(flag)), metrics.height());
    // The pixmap is sized in device pixels: 18 by 16 at ratio 2 becomes 36 by 32. Setting the
    // ratio before the painter opens lets the drawing below keep using 18 by 16.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap starts with undefined contents, so it has to be cleared before the glyph is
    // drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(flagFont());
    painter.setPen(TavrinoColors::white());
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, flag);
    // Ended by hand so that nothing is still painting on the pixmap when the cache takes it.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The header: the labels of the shown columns on the bar colour over a faint rule.
class TableHeader : public QHeaderView {
public:
    explicit TableHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        setFixedHeight(MarketplaceTable::headerHeightPx);
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        // Users cannot drag the borders; widths change only through `applyColumns` and
        // `fitLastSection`. The minimum of 0 below keeps the style from widening a narrow column.
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The braces end this painter before the base class opens its own on the same
            // viewport, since a device takes only one painter at a time. The closing rule needs a
            // third one after the sections, or they would be painted over it.
            QPainter painter(viewport());
            painter.fillRect(viewport()->rect(), TavrinoColors::bar());
        }
        QHeaderView::paintEvent(event);
        QPainter painter(viewport());
        painter.fillRect(
            QRect(0, viewport()->height() - 1, viewport()->width(), 1), TavrinoColors::white10());
    }

    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // The cast is unchecked, so this header can only serve a `MarketplaceTableModel`.
        const auto* model = static_cast<const MarketplaceTableModel*>(this->model());
        const MarketplaceColumn* column = model ? model->columnAt(logicalIndex) : nullptr;
        if (!column || column->label.isEmpty())
            return;
        // Uses the same box as the cells, so a label lines up with its column even when the last
        // section has been widened. The bottom pixel is left to the rule.
        const QRect box = MarketplaceTableDelegate::contentBox(rect, logicalIndex, *model)
                              .adjusted(0, 0, 0, -1);
        drawLine(painter, box, column->label, CellStyle::header, cellColor(CellStyle::header),
            horizontal(column->align));
    }
};

} // namespace

// ---- model ----

MarketplaceTableModel::MarketplaceTableModel(MarketplaceController* controller, QObject* parent)
    : QAbstractTableModel(parent)
    , _controller(controller)
{
    // Without a controller nothing is connected and `isServerRow` rejects all rows.
    if (controller) {
        _columns = MarketplaceColumn::shownColumns(controller->visibleColumns());
        _markColumn = controller->selectionMode() || controller->comparisonMode();
        _serverCount = controller->visibleCount();
        _loadMoreRow = controller->hasMore();

        connect(controller, &MarketplaceController::listChanged, this,
            &MarketplaceTableModel::resetRows);
        connect(controller, &MarketplaceController::visibleAppended, this,
            &MarketplaceTableModel::appendRows);
        connect(controller, &MarketplaceController::columnsChanged, this,
            &MarketplaceTableModel::resetColumns);
        // Entering or leaving the modes adds or drops the mark column, which takes a full column
        // reset. Going straight from one mode to the other keeps the column, so repainting the
        // rows is enough.
        connect(controller, &MarketplaceController::modesChanged, this, [this] {
            if (!_controller)
                return;
            if (_markColumn != (_controller->selectionMode() || _controller->comparisonMode()))
                resetColumns();
            else
                refreshAll();
        });
        connect(controller, &MarketplaceController::selectionChanged, this,
            &MarketplaceTableModel::refreshAll);
        // A price change repaints one column. If it is not shown, `columnOf` gives -1 and
        // `refreshColumn` does nothing; the markers below work the same way.
        connect(controller, &MarketplaceController::pricesChanged, this,
            [this] { refreshColumn(columnOf(QStringLiteral("price"))); });
        connect(controller, &MarketplaceController::markersChanged, this,
            [this] { refreshColumn(columnOf(QStringLiteral("actions"))); });
        // Empties the table when the controller goes away; for this `resetRows` needs
        // `_controller` to read as null by then.
        connect(controller, &QObject::destroyed, this, &MarketplaceTableModel::resetRows);
    }
}

int MarketplaceTableModel::rowCount(const QModelIndex& parent) const
{
    // Counts from the stored `_serverCount`, not the live list, because views may only see rows
    // that were announced to them. With 40 servers and more to come this is 41. A valid parent has
    // no children in a table.
    return parent.isValid() ? 0 : int(_serverCount) + (_loadMoreRow ? 1 : 0);
}

int MarketplaceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_columns.size()) + (_markColumn ? 1 : 0);
}

const MarketplaceColumn* MarketplaceTableModel::columnAt(int column) const
{
    // The mark column, when present, is column 0 and shifts the others by one: column 3 is then
    // `_columns[2]`. The mark column itself gives null, and callers take null as the sign for it.
    const int at = column - (_markColumn ? 1 : 0);
    if (at < 0 || at >= int(_columns.size()))
        return nullptr;
    return _columns[std::size_t(at)];
}

// The inverse of `columnAt`, with the mark column counted in; -1 when the column is not shown.
int MarketplaceTableModel::columnOf(const QString& key) const
{
    for (std::size_t i = 0; i < _columns.size(); ++i) {
        if (_columns[i]->key == key)
            return int(i) + (_markColumn ? 1 : 0);
    }
    return -1;
}

bool MarketplaceTableModel::isServerRow(int row) const
{
    // Tests both counts. The controller's list may already be shorter while its signal is still on
    // the way, and a paint in between must not read past its end.
    return _controller && row >= 0 && row < _serverCount && row < _controller->visibleCount();
}

const MarketplaceServer& MarketplaceTableModel::serverAt(int row) const
{
    // Requires `isServerRow(row)`, as neither the controller nor the row is checked here. The
    // reference points into the controller's list and can dangle once that list changes.
    return _controller->visibleAt(row);
}

MarketplaceTableCell MarketplaceTableModel::cell(int row, int column) const
{
    const MarketplaceColumn* c = columnAt(column);
    if (!c || !isServerRow(row))
        return {};
    const MarketplaceServer& server = serverAt(row);
    const bool isPrice = c->key == QLatin1String("price");
    // The price text comes from the controller's price state, so it is looked up for that column
    // alone; the others pass an empty string.
    return MarketplaceTableCell::describe(
        *c, server, isPrice ? _controller->prices().priceLabel(server) : QString());
}

bool MarketplaceTableModel::isChosen(int row) const
{
    if (!isServerRow(row))
        return false;
    const qint64 id = serverAt(row).id();
    // Selection mode is asked first and so decides if both modes are on.
    if (_controller->selectionMode())
        return _controller->isSelectedForRent(id);
    if (_controller->comparisonMode())
        return _controller->isInComparison(id);
    // Outside the modes the rent set is empty; the table shows what it holds all the same.
    return _controller->isSelectedForRent(id);
}

QVariant MarketplaceTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !_controller)
        return {};
    const int row = index.row();
    // Answered before the server row test, because the load-more row is not a server row and would
    // otherwise get an empty value.
    if (role == LoadMoreRole)
        return isLoadMoreRow(row);
    if (!isServerRow(row))
        return {};
    switch (role) {
    case ServerIdRole:
        return serverAt(row).id();
    case Qt::DisplayRole:
        return cell(row, index.column()).text;
    case Qt::TextAlignmentRole:
        if (const MarketplaceColumn* c = columnAt(index.column()))
            return QVariant::fromValue(horizontal(c->align) | Qt::AlignVCenter);
        // No column means the mark column, whose glyph is centred.
        return QVariant::fromValue(Qt::AlignCenter);
    default:
        break;
    }
    return {};
}

QVariant MarketplaceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const MarketplaceColumn* c = columnAt(section);
    if (role == Qt::DisplayRole)
        return c ? c->label : QString();
    if (role == Qt::TextAlignmentRole && c)
        return QVariant::fromValue(horizontal(c->align) | Qt::AlignVCenter);
    return {};
}

void MarketplaceTableModel::resetRows()
{
    // The counts are read between begin and end, so a view asking afterwards gets the new ones.
    // With no controller the table ends up with no rows at all.
    beginResetModel();
    _serverCount = _controller ? _controller->visibleCount() : 0;
    _loadMoreRow = _controller && _controller->hasMore();
    endResetModel();
}

void MarketplaceTableModel::appendRows(qsizetype first, qsizetype last)
{
    // Inserts only when the range continues exactly where the model stands and ends where the list
    // ends. With 40 rows, a signal for 40 to 59 and a list of 60 is an insert. If the list has
    // already grown to 80, the whole table is reset, and the late signal for 60 to 79 fails the
    // first test and resets again.
    if (!_controller || first != _serverCount || last < first
        || last + 1 != _controller->visibleCount()) {
        resetRows();
        return;
    }
    // The new servers go in above the load-more row, which moves down with them, for example from
    // row 40 to row 60.
    beginInsertRows({}, int(first), int(last));
    _serverCount = last + 1;
    endInsertRows();
    const bool more = _controller->hasMore();
    // A separate step, because each begin and end pair can announce only one change. The flag
    // flips inside the pair, so `rowCount` agrees with what is being announced.
    if (_loadMoreRow && !more) {
        beginRemoveRows({}, int(_serverCount), int(_serverCount));
        _loadMoreRow = false;
        endRemoveRows();
    } else if (!_loadMoreRow && more) {
        beginInsertRows({}, int(_serverCount), int(_serverCount));
        _loadMoreRow = true;
        endInsertRows();
    }
}

void MarketplaceTableModel::resetColumns()
{
    beginResetModel();
    // Rows are read again as well, since a model reset covers both. Without a controller the
    // columns stay as they are.
    if (_controller) {
        _columns = MarketplaceColumn::shownColumns(_controller->visibleColumns());
        _markColumn = _controller->selectionMode() || _controller->comparisonMode();
        _serverCount = _controller->visibleCount();
        _loadMoreRow = _controller->hasMore();
    }
    endResetModel();
    // Comes after the reset has ended, so `applyColumns` finds the header already holding the new
    // sections.
    Q_EMIT columnsReset();
}

void MarketplaceTableModel::refreshColumn(int column)
{
    // The early return catches hidden columns and also an empty list, for which the last row would
    // be -1. The range ends at the last server, leaving out the load-more row.
    if (column < 0 || _serverCount == 0)
        return;
    Q_EMIT dataChanged(index(0, column), index(int(_serverCount) - 1, column));
}

void MarketplaceTableModel::refreshAll()
{
    if (_serverCount == 0)
        return;
    Q_EMIT dataChanged(index(0, 0), index(int(_serverCount) - 1, columnCount() - 1));
}

// ---- delegate ----

QRect MarketplaceTableDelegate::contentBox(
    const QRect& section, int column, const MarketplaceTableModel& model)
{
    // The box has the column's own width, not the section's. If a column of 100 is stretched to
    // 400 to fill the view, its content still uses the first 100. The outer padding shifts only
    // the first column, and the gap stays empty on the right.
    const int leading = column == 0 ? MarketplaceColumn::sidePadding : 0;
    const MarketplaceColumn* c = model.columnAt(column);
    const int width = c ? c->width : MarketplaceColumn::markWidth;
    return QRect(section.left() + leading, section.top(), width, section.height());
}

// Gives `paint` and `hitAction` the same rectangles, provided both pass the same button text: a
// longer text widens the button and moves the markers to the left.
MarketplaceTableDelegate::ActionsGeometry MarketplaceTableDelegate::actionsGeometry(
    const QRect& box, const QString& buttonText)
{
    const QFontMetrics metrics(cellFont(CellStyle::button));
    const int buttonWidth = metrics.horizontalAdvance(buttonText) + 2 * 10;
    const int buttonHeight = metrics.height() + 2 * 5;
    ActionsGeometry g;
    const int middle = box.top() + box.height() / 2;
    g.button = QRect(
        box.right() + 1 - buttonWidth, middle - buttonHeight / 2, buttonWidth, buttonHeight);
    // Works from right to left. With the button's left edge at 200, the blacklist marker starts at
    // 176, favorite at 152, note at 128 and pin at 104: each is 16 wide with 8 between. On screen
    // the order is therefore pin, note, favorite, blacklist, button.
    int right = g.button.left() - iconGap;
    for (QRect* icon : { &g.blacklist, &g.favorite, &g.note, &g.pin }) {
        *icon = QRect(right - iconSize, middle - iconSize / 2, iconSize, iconSize);
        right = icon->left() - iconGap;
    }
    return g;
}

MarketplaceTableDelegate::ActionHit MarketplaceTableDelegate::hitAction(
    const QRect& box, const QString& buttonText, const QPoint& point)
{
    const ActionsGeometry g = actionsGeometry(box, buttonText);
    if (g.button.contains(point))
        return ActionHit::rent;
    // Each marker answers over half the gap on either side, so the gaps are no dead zones.
    const int reach = iconGap / 2;
    const std::pair<const QRect*, ActionHit> markers[]
        = { { &g.pin, ActionHit::pin }, { &g.note, ActionHit::note },
              { &g.favorite, ActionHit::favorite }, { &g.blacklist, ActionHit::blacklist } };
    for (const auto& [rect, hit] : markers) {
        // 16 plus 4 on either side gives 24 pixels, so neighbours touch without overlapping: a pin
        // at 104 answers from 100 and a note at 128 from 124. The area is as high as the box,
        // while the button answers only on its own rectangle.
        const QRect area(rect->left() - reach, box.top(), rect->width() + 2 * reach, box.height());
        if (area.contains(point))
            return hit;
    }
    return ActionHit::none;
}

QSize MarketplaceTableDelegate::sizeHint(
    const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MarketplaceTableModel*>(index.model());
    const MarketplaceColumn* c = model ? model->columnAt(index.column()) : nullptr;
    // Leaves out the outer padding, which `applyColumns` adds to the first and last sections.
    return QSize(c ? c->width + MarketplaceColumn::gap : MarketplaceColumn::markWidth,
        MarketplaceTable::rowHeightPx);
}

void MarketplaceTableDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const MarketplaceTableModel*>(index.model());
    const MarketplaceController* controller = model->controller();
    const int row = index.row();
    const QRect& rect = option.rect;
    const qreal dpr = painter->device()->devicePixelRatioF();

    // Tested first, as this row has no server and would be dropped by the check below.
    if (model->isLoadMoreRow(row)) {
        // The spinner sits in the middle of the part of the row that is in view.
        QRect visible = rect;
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            visible = rect.intersected(view->viewport()->rect());
        MarketplaceGlyphs::paintSpinner(painter, centeredSquare(visible, spinnerSize),
            _spinnerAngle, TavrinoColors::accent(), 2);
        return;
    }
    // This also proves that there is a controller, which the mark and action cells below use
    // without asking.
    if (!model->isServerRow(row))
        return;

    const bool chosen = model->isChosen(row);
    // The tint of a chosen row replaces the stripes; otherwise even and odd rows alternate.
    const QColor fill = chosen ? TavrinoColors::withAlpha(TavrinoColors::accent(), 12)
        : row % 2 == 0         ? TavrinoColors::cardFill()
                               : TavrinoColors::bar();
    painter->fillRect(rect, fill);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), TavrinoColors::white5());

    // The bottom pixel belongs to the line just drawn, so content is centred in the height above
    // it.
    const QRect box = contentBox(rect, index.column(), *model).adjusted(0, 0, 0, -1);
    const MarketplaceColumn* column = model->columnAt(index.column());
    if (!column) {
        const QRectF glyph = centeredSquare(box, markGlyph);
        const QColor color = chosen ? TavrinoColors::accent() : TavrinoColors::white20();
        if (controller->comparisonMode())
            MarketplaceGlyphs::paintRoundCheck(painter, glyph, chosen, color);
        else
            MarketplaceGlyphs::paintCheckBox(painter, glyph, chosen, color);
        return;
    }

    // Text, style, colour and alignment are settled in the cell; the cases below only place them.
    const MarketplaceTableCell cell = model->cell(row, index.column());
    using Kind = MarketplaceTableCell::Kind;
    switch (cell.kind) {
    case Kind::empty:
        break;
    case Kind::text:
        drawLine(painter, box, cell.text, cell.style, cell.color, horizontal(cell.align));
        break;
    case Kind::gpu: {
        constexpr int chip = 13;
        drawIcon(painter, QRect(box.left(), box.top() + (box.height() - chip) / 2, chip, chip),
            TavrinoIcons::pixmap(QStringLiteral("microchip"), TavrinoColors::accent(), chip, dpr));
        // The text starts 13 + 6 = 19 pixels in and is always left-aligned, so it stays next to
        // the icon whatever the cell's alignment.
        drawLine(painter, box.adjusted(chip + 6, 0, 0, 0), cell.text, cell.style, cell.color,
            Qt::AlignLeft);
        break;
    }
    case Kind::country: {
        const QPixmap flag = flagPixmap(cell.flag, dpr);
        // The logical width is needed here; the pixmap's own width counts device pixels and would
        // be twice as large at ratio 2.
        const int flagWidth = int(flag.deviceIndependentSize().width());
        const int codeWidth
            = QFontMetrics(cellFont(cell.style))
                  .horizontalAdvance(text_fit::visibleStart(cell.text, box.width()));
        // Flag, gap and code are aligned as one group, capped so it cannot start outside the box.
        // With a flag of 18 and a code of 16 the group is 38 wide, and centred in a box of 60 it
        // starts 11 in.
        const int total = std::min(box.width(), flagWidth + 4 + codeWidth);
        const int left = alignedLeft(box, total, cell.align);
        painter->drawPixmap(
            QPointF(left, box.top() + (box.height() - flag.deviceIndependentSize().height()) / 2),
            flag);
        const int codeLeft = left + flagWidth + 4;
        // The code may use all the room up to the right edge of the box and is elided there.
        drawLine(painter, QRect(codeLeft, box.top(), box.right() + 1 - codeLeft, box.height()),
            cell.text, cell.style, cell.color, Qt::AlignLeft);
        break;
    }
    case Kind::rating: {
        constexpr int star = 12;
        // The star and its gap take 15 pixels, so in a box of 40 the text gets at most 25 and the
        // group still fits.
        const int textWidth = std::min(box.width() - star - 3,
            QFontMetrics(cellFont(cell.style))
                .horizontalAdvance(text_fit::visibleStart(cell.text, box.width())));
        const int left = alignedLeft(box, star + 3 + textWidth, cell.align);
        drawIcon(painter, QRect(left, box.top() + (box.height() - star) / 2, star, star),
            TavrinoIcons::pixmap(
                QStringLiteral("star-filled"), TavrinoColors::accent(), star, dpr));
        drawLine(painter, QRect(left + star + 3, box.top(), textWidth, box.height()), cell.text,
            cell.style, cell.color, Qt::AlignLeft);
        break;
    }
    case Kind::reliability: {
        const QFontMetrics metrics(cellFont(cell.style));
        const int textHeight = metrics.height();
        constexpr int barHeight = 3;
        // Text, a gap of 3 and the bar are centred as one block. With text 15 high the block is
        // 21, and in a box of 43 it starts 11 down.
        const int top = box.top() + (box.height() - (textHeight + 3 + barHeight)) / 2;
        drawLine(painter, QRect(box.left(), top, box.width(), textHeight), cell.text, cell.style,
            cell.color, horizontal(cell.align));
        const QRectF bar(box.left(), top + textHeight + 3, box.width(), barHeight);
        // The painter goes on to other cells, so smoothing, pen and brush must be put back or they
        // would show up there.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(TavrinoColors::white10());
        painter->drawRoundedRect(bar, 2, 2);
        // `fraction` is expected to be between 0 and 1: at 0.5 a track of 80 is filled for 40, and
        // more than 1 would run past its end. At zero nothing is drawn, not even a rounded stub.
        if (cell.fraction > 0) {
            painter->setBrush(cell.color);
            painter->drawRoundedRect(
                QRectF(bar.left(), bar.top(), bar.width() * cell.fraction, barHeight), 2, 2);
        }
        painter->restore();
        break;
    }
    case Kind::actions: {
        const qint64 id = model->serverAt(row).id();
        const ActionsGeometry g = actionsGeometry(box, cell.text);
        // The markers look as on the cards and compact rows.
        const auto markerAt = [&](const QRect& at, ServerMarker marker, bool set) {
            drawIcon(painter, at,
                TavrinoIcons::pixmap(ServerEntryDelegate::markerIconName(marker, set),
                    ServerEntryDelegate::markerColor(marker, set), iconSize, dpr));
        };
        // Marker states are read from the controller at paint time, so repainting the column is
        // all a marker change needs.
        markerAt(g.pin, ServerMarker::pin, controller->isPinned(id));
        markerAt(g.note, ServerMarker::note, controller->hasNote(id));
        markerAt(g.favorite, ServerMarker::favorite, controller->isFavorite(id));
        markerAt(g.blacklist, ServerMarker::blacklist, controller->isBlacklisted(id));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // A rented server gets a faint fill in place of the accent, in line with `tap`, which does
        // not treat it as a button.
        painter->setBrush(cell.rented ? TavrinoColors::white5() : TavrinoColors::accent());
        painter->drawRoundedRect(QRectF(g.button), 4, 4);
        painter->restore();
        drawLine(painter, g.button, cell.text, cell.style, cell.color, Qt::AlignHCenter);
        break;
    }
    }
}

// ---- view ----

MarketplaceTable::MarketplaceTable(MarketplaceController* controller, QWidget* parent)
    : QTableView(parent)
    , _model(new MarketplaceTableModel(controller, this))
    , _delegate(new MarketplaceTableDelegate(this))
{
    setHorizontalHeader(new TableHeader(this));
    setModel(_model);
    setItemDelegate(_delegate);
    setObjectName(QStringLiteral("marketplaceTable"));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setDefaultSectionSize(rowHeightPx);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // Chosen rows come from the controller and taps from the mouse handlers, so Qt's own selection
    // would only get in the way.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next control; rows are reached with the arrow keys.
    setTabKeyNavigation(false);
    // Scroll values are in pixels this way, and `checkLoadMore` passes them on as such.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCornerButtonEnabled(false);
    verticalScrollBar()->setStyleSheet(TavrinoTheme::thinScrollBarStyleSheet());
    horizontalScrollBar()->setStyleSheet(thinHorizontalScrollBar());
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, TavrinoColors::pageBackground());
    palette.setColor(QPalette::Window, TavrinoColors::pageBackground());
    viewport()->setPalette(palette);

    // One check per turn of the event loop: appends and resizes settle the scroll range first.
    _loadMoreCheck.setSingleShot(true);
    _loadMoreCheck.setInterval(0);
    connect(&_loadMoreCheck, &QTimer::timeout, this, &MarketplaceTable::checkLoadMore);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
        &MarketplaceTable::scheduleLoadMoreCheck);

    // About 60 frames a second, but the timer runs only while the load-more row is in view:
    // `paintEvent` starts it and `tickSpinner` stops it.
    _spinner.setInterval(16);
    connect(&_spinner, &QTimer::timeout, this, &MarketplaceTable::tickSpinner);

    connect(_model, &MarketplaceTableModel::columnsReset, this, &MarketplaceTable::applyColumns);
    // Connected after `setModel`, so the view and its headers have handled the change first and
    // the row to be spanned and resized exists for them.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        updateLoadMoreSpan();
        scheduleLoadMoreCheck();
    });
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this] {
        updateLoadMoreSpan();
        scheduleLoadMoreCheck();
    });
    // Needs no scroll check: the one row the model ever removes by itself is the load-more row,
    // and then nothing is left to load.
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &MarketplaceTable::updateLoadMoreSpan);
    // The model filled itself in its constructor, before these connections existed, so the first
    // layout is done by hand.
    applyColumns();
    updateLoadMoreSpan();
}

int MarketplaceTable::tableWidth() const
{
    return MarketplaceColumn::tableWidth(_model->columns(), _model->hasMarkColumn());
}

// A section is the column plus its gap, or the bare mark width. The outer padding goes to the
// first and the last section, and a single column gets both.
void MarketplaceTable::applyColumns()
{
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    const int count = _model->columnCount();
    for (int column = 0; column < count; ++column) {
        const MarketplaceColumn* c = _model->columnAt(column);
        int width = c ? c->width + MarketplaceColumn::gap : MarketplaceColumn::markWidth;
        if (column == 0)
            width += MarketplaceColumn::sidePadding;
        if (column == count - 1)
            width += MarketplaceColumn::sidePadding;
        header->resizeSection(column, width);
    }
    fitLastSection();
    updateLoadMoreSpan();
}

void MarketplaceTable::fitLastSection()
{
    const int count = _model->columnCount();
    // Resizing a section can lead back here through `updateGeometries`; the flag ends that loop.
    if (count == 0 || _fitting)
        return;
    _fitting = true;
    const MarketplaceColumn* last = _model->columnAt(count - 1);
    // Has to give the same sum as `applyColumns` does for the last column, before the filling
    // below is added.
    int natural = (last ? last->width + MarketplaceColumn::gap : MarketplaceColumn::markWidth)
        + MarketplaceColumn::sidePadding + (count == 1 ? MarketplaceColumn::sidePadding : 0);
    // A view wider than the columns is filled: the last column takes the rest, its content
    // staying where it was.
    natural += std::max(0, viewport()->width() - tableWidth());
    if (horizontalHeader()->sectionSize(count - 1) != natural)
        horizontalHeader()->resizeSection(count - 1, natural);
    _fitting = false;
}

void MarketplaceTable::updateLoadMoreSpan()
{
    // The old span stays at its former row number, which belongs to a server once rows were added,
    // so it is cleared first.
    clearSpans();
    if (!_model->hasLoadMoreRow())
        return;
    const int row = int(_model->serverCount());
    // A span of one cell is pointless and Qt refuses it, so a single column goes without.
    if (_model->columnCount() > 1)
        setSpan(row, 0, 1, _model->columnCount());
    verticalHeader()->resizeSection(row, loadMoreRowHeight);
}

// Starting the running timer again only restarts it, so many calls in one turn end in a single
// check.
void MarketplaceTable::scheduleLoadMoreCheck() { _loadMoreCheck.start(); }

// Rows loaded as a result are inserted and schedule the next check, so a tall view fills itself
// page by page until it can scroll far enough or nothing more is left.
void MarketplaceTable::checkLoadMore()
{
    MarketplaceController* controller = _model->controller();
    // A hidden table lays out no rows: its scroll range is that of the rows it last showed, and
    // a table left at its end would read every page in, one at a time. It checks when shown.
    if (!controller || !isVisible() || !_model->hasLoadMoreRow())
        return;
    // The scroll range must be that of the rows the model has now.
    executeDelayedItemsLayout();
    const QScrollBar* bar = verticalScrollBar();
    // When all rows fit, value and maximum are both 0; the controller is asked in that case too.
    controller->_onScroll(bar->value(), bar->maximum());
}

void MarketplaceTable::updateGeometries()
{
    // The base class goes first, because it settles the scroll bars and with them the viewport
    // width that `fitLastSection` reads.
    QTableView::updateGeometries();
    fitLastSection();
    scheduleLoadMoreCheck();
}

void MarketplaceTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitLastSection();
    scheduleLoadMoreCheck();
}

void MarketplaceTable::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    // Makes up for the checks that were skipped while the table was hidden.
    scheduleLoadMoreCheck();
}

bool MarketplaceTable::loadMoreRowVisible() const
{
    if (!_model->hasLoadMoreRow())
        return false;
    // The row after the last server is the load-more row. Its span makes the rectangle cover all
    // columns, so scrolling sideways does not make it count as unseen.
    const QRect rect = visualRect(_model->index(int(_model->serverCount()), 0));
    return rect.isValid() && rect.intersects(viewport()->rect());
}

void MarketplaceTable::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The spinner is started from painting, which happens whenever the row comes into view. The
    // clock restarts with it, so the turn begins at angle 0.
    if (!_spinner.isActive() && loadMoreRowVisible()) {
        _spinnerClock.start();
        _spinner.start();
    }
}

void MarketplaceTable::tickSpinner()
{
    // A hidden tab keeps its rectangles: only being shown says the row is seen.
    if (!isVisible() || !loadMoreRowVisible()) {
        _spinner.stop();
        return;
    }
    // One full turn per second: after 250 ms the angle is 250 * 0.36 = 90 degrees.
    _delegate->setSpinnerAngle(double(_spinnerClock.elapsed() % 1000) * 0.36);
    const int row = int(_model->serverCount());
    // Repaints only the strip of the load-more row, not the server rows above it.
    viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
}

void MarketplaceTable::mousePressEvent(QMouseEvent* event)
{
    // A persistent index follows its cell when rows are inserted during the press and turns
    // invalid on a reset. Any other button clears it, so its release cannot count as a tap.
    _pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->pos()))
                                                 : QPersistentModelIndex();
    QTableView::mousePressEvent(event);
}

void MarketplaceTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click in quick succession is one more tap, not an edit request.
    _pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->pos()))
                                                 : QPersistentModelIndex();
}

void MarketplaceTable::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // A tap needs press and release of the left button on the same cell; a drag to another cell,
    // or a model reset in between, gives none.
    const bool tapped = event->button() == Qt::LeftButton && index.isValid() && _pressed.isValid()
        && index == QModelIndex(_pressed);
    _pressed = QPersistentModelIndex();
    QTableView::mouseReleaseEvent(event);
    // Comes last, since the action may change the model and leave `index` stale.
    if (tapped)
        tap(index, event->pos());
}

void MarketplaceTable::tap(const QModelIndex& index, const QPoint& viewportPos)
{
    MarketplaceController* controller = _model->controller();
    const int row = index.row();
    if (!controller || !_model->isServerRow(row))
        return;
    // A copy: the action may replace the list the row points into.
    const MarketplaceServer server = _model->serverAt(row);
    const MarketplaceColumn* column = _model->columnAt(index.column());

    if (!column) {
        // A tap on the mark column toggles the rent choice in selection mode; otherwise it
        // activates the server like a tap on the rest of the row.
        if (controller->selectionMode())
            controller->_toggleRentSelection(server.id());
        else
            controller->activateServer(server);
        return;
    }
    if (column->key == QLatin1String("actions")) {
        const QRect box
            = MarketplaceTableDelegate::contentBox(visualRect(index), index.column(), *_model);
        // Must be the text the cell was painted with, because its width decides where the markers
        // lie.
        const QString buttonText
            = server.rented() ? QStringLiteral("Rented") : QStringLiteral("Rent");
        using Hit = MarketplaceTableDelegate::ActionHit;
        switch (MarketplaceTableDelegate::hitAction(box, buttonText, viewportPos)) {
        case Hit::pin:
            // The controller's actions are started without waiting for them, so they may finish
            // long after this call; the marker actions take the ID rather than the server.
            runDetached(controller->_togglePin(server.id()));
            return;
        case Hit::note:
            runDetached(controller->_editNote(server.id()));
            return;
        case Hit::favorite:
            runDetached(controller->_toggleFavorite(server.id()));
            return;
        case Hit::blacklist:
            runDetached(controller->_toggleBlacklist(server.id()));
            return;
        case Hit::rent:
            // The "Rented" label of a rented server is no button: its tap is the row's.
            if (!server.rented()) {
                runDetached(controller->_rentServer(server));
                return;
            }
            break;
        case Hit::none:
            break;
        }
    }
    // Reached by taps on other columns, on empty parts of the action cell and on the label of a
    // rented server.
    controller->activateServer(server);
}

void MarketplaceTable::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !_model->isServerRow(index.row()) || !_contextMenu) {
        // Ignoring passes the event on to the parent widget when there is no server under the
        // pointer or no handler is set.
        event->ignore();
        return;
    }
    event->accept();
    // A copy, as in `tap`, because the list may change while the handler is at work.
    const MarketplaceServer server = _model->serverAt(index.row());
    _contextMenu(server, event->globalPos());
}
