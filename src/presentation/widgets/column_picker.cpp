/*
 * Builds the sheet in which a user picks table columns, and hands the choice back to a coroutine.
 * A tap on a tile goes through toggle() into the list of selected keys, and render() then sets the
 * check marks from that list, so the list and not the tiles holds the truth. "Apply" emits the
 * list, which closes the sheet with it as the result. The tiles paint themselves and show their
 * "always" wording whenever they are disabled.
 */
#include "presentation/widgets/column_picker.h"

#include "presentation/controllers/marketplace_column.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/divider.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"
#include "presentation/widgets/marketplace_table_cells.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int checkSize = 20;
constexpr int tilePadding = 9;

TextStyle tileLabelStyle() { return ThemeTextStyle::textCaption().withSize(13); }
TextStyle alwaysStyle() { return ThemeTextStyle::textSmall().withSize(10); }

// A scroll area as tall as its content wants, so that the sheet sizes to the list and only
// scrolls when the window is too short for it.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea caps its own hint at a set number of text lines, which would make a long list
    // scroll even in a tall window.
    QSize sizeHint() const override
    {
        const QWidget* content = widget();
        return content ? content->sizeHint() : QScrollArea::sizeHint();
    }
    // Zero lets the layout squeeze the area below its content's height, and that is when it starts
    // to scroll.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

} // namespace

// ---- tile ----

ColumnTile::ColumnTile(QString key, QString label, QWidget* parent)
    : QAbstractButton(parent)
    , _key(std::move(key))
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("columnTile_") + _key);
}

// A label 80 px wide asks for 20 + 10 + 80 = 110 px, and a disabled tile adds 8 px and the word
// "always". The gaps of 10 and 8 are repeated in paintEvent() and have to change in both places.
// The height is at least 20 + 2 * 9 = 38 px.
QSize ColumnTile::sizeHint() const
{
    const QFontMetrics label(tileLabelStyle().font());
    int width = checkSize + 10 + label.horizontalAdvance(text());
    if (!isEnabled())
        width += 8 + QFontMetrics(alwaysStyle().font()).horizontalAdvance(QStringLiteral("always"));
    return QSize(width, std::max(checkSize, label.height()) + 2 * tilePadding);
}

// The width may shrink to the check box alone, cutting the label short, but the height never goes
// below the hint.
QSize ColumnTile::minimumSizeHint() const { return QSize(checkSize, sizeHint().height()); }

void ColumnTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    const QColor checkColor = !enabled ? TavrinoColors::white20()
        : isChecked()                  ? TavrinoColors::accent()
                                       : TavrinoColors::white40();
    const int middle = height() / 2;
    MarketplaceGlyphs::paintCheckBox(&painter,
        QRectF(0, middle - checkSize / 2.0, checkSize, checkSize), isChecked(), checkColor);

    const TextStyle label
        = tileLabelStyle().withColor(enabled ? TavrinoColors::white70() : TavrinoColors::white40());
    painter.setFont(label.font());
    painter.setPen(label.color);
    const int labelLeft = checkSize + 10;
    // Measured while the label's font is still set on the painter; the font for "always" comes
    // later and would give another width.
    const int labelWidth = painter.fontMetrics().horizontalAdvance(text());
    painter.drawText(QRect(labelLeft, 0, width() - labelLeft, height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (!enabled) {
        const TextStyle always = alwaysStyle().withColor(TavrinoColors::white20());
        painter.setFont(always.font());
        painter.setPen(always.color);
        const int left = labelLeft + labelWidth + 8;
        // In a tile 100 px wide with a label of 90, `left` is 20 + 10 + 90 + 8 = 128, so the width
        // is held at 0 instead of turning negative.
        painter.drawText(QRect(left, 0, std::max(0, width() - left), height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("always"));
    }
}

// ---- picker ----

ColumnPicker::ColumnPicker(const QStringList& current, QWidget* parent)
    : QWidget(parent)
    , _selected(MarketplaceColumn::cleanChoice(current))
    , _reset(new QPushButton(QStringLiteral("Reset")))
    , _apply(new QPushButton(QStringLiteral("Apply")))
{
    setObjectName(QStringLiteral("columnPicker"));
    setAttribute(Qt::WA_StyledBackground, false);

    auto* layout = new QVBoxLayout(this);
    // The handle's strip holds the 12 px above its bar and the 14 px below it.
    layout->setContentsMargins(16, 0, 16, 20);
    layout->setSpacing(0);

    layout->addWidget(new SheetDragHandle(QSize(36, 4), 12, 14));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(
        new GlyphView(QStringLiteral("columns-3"), QBrush(TavrinoColors::accent()), 18));
    header->addSpacing(8);
    auto* title = new QLabel(QStringLiteral("Table columns"));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white()).withWeight(600).apply(title);
    header->addWidget(title);
    header->addStretch(1);
    _reset->setObjectName(QStringLiteral("columnPickerReset"));
    _reset->setProperty("variant", QStringLiteral("text"));
    _reset->setCursor(Qt::PointingHandCursor);
    _reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px;"
                                         " font-weight: 600; padding: 4px 8px; }")
                              .arg(TavrinoTheme::css(TavrinoColors::accent())));
    connect(_reset, &QPushButton::clicked, this, &ColumnPicker::reset);
    header->addWidget(_reset);
    layout->addLayout(header);
    layout->addSpacing(10);

    auto* list = new QWidget;
    auto* tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    // Used by both passes below, so _tiles ends up in the order on screen: the always-shown
    // columns first, then the optional ones.
    const auto addTile = [&](const MarketplaceColumn& column) {
        // The actions column has no header label; the picker names it.
        const QString label = column.label.isEmpty() ? QStringLiteral("Actions") : column.label;
        auto* tile = new ColumnTile(column.key, label);
        tile->setEnabled(!column.alwaysVisible);
        if (!column.alwaysVisible) {
            // The key is captured by value because `column` is only a reference for the length of
            // this call, while the tap comes much later.
            connect(
                tile, &QAbstractButton::clicked, this, [this, key = column.key] { toggle(key); });
        }
        _tiles.append(tile);
        tiles->addWidget(tile);
    };
    for (const MarketplaceColumn& column : MarketplaceColumn::all()) {
        if (column.alwaysVisible)
            addTile(column);
    }
    tiles->addSpacing(6);
    tiles->addWidget(divider());
    tiles->addSpacing(6);
    for (const MarketplaceColumn& column : MarketplaceColumn::all()) {
        if (!column.alwaysVisible)
            addTile(column);
    }
    auto* scroll = new FittingScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidget(list);
    // Keeps the list as wide as the viewport, so that a tap anywhere along a row lands on its
    // tile.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    layout->addSpacing(14);
    _apply->setObjectName(QStringLiteral("columnPickerApply"));
    _apply->setCursor(Qt::PointingHandCursor);
    _apply->setStyleSheet(QStringLiteral("QPushButton { padding: 12px 24px; }"));
    // Only reports the choice; closing the sheet is left to whoever listens.
    connect(_apply, &QPushButton::clicked, this, [this] { Q_EMIT applied(_selected); });
    layout->addWidget(_apply);

    // The tiles are created unchecked, so the starting choice shows only after this call.
    render();
}

// Null when no tile has the key.
ColumnTile* ColumnPicker::tile(const QString& key) const
{
    for (ColumnTile* tile : _tiles) {
        if (tile->key() == key)
            return tile;
    }
    return nullptr;
}

void ColumnPicker::toggle(const QString& key)
{
    const MarketplaceColumn* column = MarketplaceColumn::find(key);
    // Always-shown tiles are not connected to this, but it is public and may be called with any
    // key. Such a key must not enter the working copy, which holds optional columns.
    if (!column || column->alwaysVisible)
        return;
    // removeOne() tells whether the key was there. From [a, b], toggling a gives [b], and toggling
    // it again gives [b, a]: a column switched off and on moves to the end.
    if (!_selected.removeOne(key))
        _selected.append(key);
    render();
}

void ColumnPicker::reset()
{
    _selected = MarketplaceColumn::defaultVisibleColumns();
    render();
}

// Has to follow each change of _selected. After a tap the button has already flipped its own check
// mark and this sets the same state again; after reset() it is what updates the tiles.
void ColumnPicker::render()
{
    for (ColumnTile* tile : _tiles) {
        // Used without a null check: the tiles' keys come from MarketplaceColumn::all(), and
        // find() has to know each of them.
        const MarketplaceColumn* column = MarketplaceColumn::find(tile->key());
        tile->setChecked(column->alwaysVisible || _selected.contains(tile->key()));
    }
}

void ColumnPicker::paintEvent(QPaintEvent*)
{
    // The panel of the sheet, with its top corners rounded.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal radius = 16;
    QPainterPath path;
    // The shape reaches 16 px below the widget, so the lower rounded corners fall outside it and
    // the visible bottom edge stays square.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
    painter.fillPath(path, TavrinoColors::raised());
}

QCoro::Task<std::optional<QStringList>> showColumnPicker(QWidget* context, QStringList current)
{
    auto* picker = new ColumnPicker(current);
    BottomSheetOptions options;
    options.maxHeightFraction = 0.9;
    // The picker paints its own panel.
    options.background = Qt::transparent;
    options.cornerRadius = 16;
    BottomSheet* sheet = BottomSheet::open(context, picker, options);
    QPointer<BottomSheet> guard(sheet);
    // The sheet is the receiver, so the connection ends with it. The variant has to hold a
    // QStringList, the type awaited below.
    QObject::connect(picker, &ColumnPicker::applied, sheet, [guard](const QStringList& columns) {
        if (guard)
            guard->closeWith(QVariant::fromValue(columns));
    });
    co_return co_await bottom_sheet_detail::awaitTyped<QStringList>(sheet->result());
}
