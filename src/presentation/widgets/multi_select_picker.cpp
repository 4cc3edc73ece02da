/*
 * Lets the user tick several options in a bottom sheet and hands the ticked ones back. The picker
 * holds all the state: the full options, the subset matching the search and the working selection,
 * while the list's model keeps no rows and reads the picker on demand. A search changes which rows
 * exist, so it rebuilds the subset and resets the model; a tick leaves the rows in place and only
 * has them redrawn. Mouse clicks and the Space and Enter keys all end in toggle(), and done()
 * passes the selection to the sheet.
 */
#include "presentation/widgets/multi_select_picker.h"

#include "platform/ui/text_fit.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/divider.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
constexpr int cornerRadius = 20;
constexpr int boxSize = 18;
constexpr int searchHeight = 36;

// The rows the picker shows now; reads the picker for texts and ticks.
class OptionModel : public QAbstractListModel {
public:
    explicit OptionModel(MultiSelectPicker* picker)
        : QAbstractListModel(picker)
        , _picker(picker)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list: a valid parent means a row is asked for children, and it has none.
        return parent.isValid() ? 0 : int(_picker->visibleOptions().size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const QStringList visible = _picker->visibleOptions();
        // A row number past the current subset gives an empty value instead of reading beyond the
        // list.
        if (!index.isValid() || index.row() >= visible.size())
            return {};
        const QString& option = visible.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return _picker->displayText(option);
        case Qt::CheckStateRole:
            return _picker->isSelected(option) ? Qt::Checked : Qt::Unchecked;
        case Qt::UserRole:
            // The option as given, not its upper-case form: toggle() compares it with the stored
            // selection, where a changed spelling would not match.
            return option;
        default:
            return {};
        }
    }

    void reset()
    {
        // No rows are stored here, so the pair only makes the view drop its indexes, the current
        // row included, and read the picker again. Needed whenever the number of rows may have
        // changed.
        beginResetModel();
        endResetModel();
    }
    void refreshAll()
    {
        // With no rows the last index would be index(-1), which is invalid, so an empty list sends
        // no signal.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }

private:
    MultiSelectPicker* _picker;
};

// A row: a check box (ticked in the accent, else faint) and the option's text on one line.
class OptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        // The list has selection turned off, so this tint is also what shows keyboard users which
        // row is current.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
            painter->fillRect(row, TavrinoColors::white5());
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The + 1 makes up for QRect::center() rounding down: in a 40 px row starting at 0 the
        // centre is 19, so the box starts at 19 - 9 + 1 = 11 and leaves 11 px above and below.
        const QRectF box(row.left() + 4, row.center().y() - boxSize / 2.0 + 1, boxSize, boxSize);
        TavrinoIcons::paint(painter, box,
            ticked ? QStringLiteral("square-check") : QStringLiteral("square"),
            QBrush(ticked ? TavrinoColors::accent() : TavrinoColors::white20()));
        QFont font = option.font;
        font.setPixelSize(12);
        painter->setFont(font);
        painter->setPen(ticked ? TavrinoColors::white() : TavrinoColors::white70());
        // Starts after the 4 px margin, the box and a 12 px gap, so at 34 px; a 320 px row leaves
        // 320 - 34 - 4 = 282 px before the text is elided.
        const QRect text = row.adjusted(4 + boxSize + 12, 0, -4, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            text_fit::elidedLine(
                QFontMetrics(font), index.data(Qt::DisplayRole).toString(), text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(200, MultiSelectPicker::rowHeight);
    }
};

// Tall enough for every option, so the sheet grows up to its height cap before it scrolls.
class OptionList : public QListView {
public:
    using QListView::QListView;
    QSize sizeHint() const override
    {
        // The layout may ask before a model is set; that counts as no rows. Twelve options ask for
        // 12 * 40 = 480 px.
        const int rows = model() ? model()->rowCount() : 0;
        return QSize(320, rows * MultiSelectPicker::rowHeight);
    }
    // One row is enough as a minimum, which lets the list shrink and scroll when the sheet is
    // capped.
    QSize minimumSizeHint() const override { return QSize(120, MultiSelectPicker::rowHeight); }
};

} // namespace

MultiSelectPicker::MultiSelectPicker(
    QString title, QStringList options, QStringList selected, bool upperCase, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
    , _options(std::move(options))
    , _selected(std::move(selected))
    , _upperCase(upperCase)
    , _clear(new QPushButton(QStringLiteral("Clear")))
    , _done(new QPushButton(QStringLiteral("Done")))
    , _list(new OptionList)
{
    setObjectName(QStringLiteral("multiSelectPicker"));
    _visible = _options;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(_title);
    ThemeTextStyle::textCaption()
        .withColor(TavrinoColors::white())
        .withWeight(600)
        .apply(titleLabel);
    titleRow->addWidget(titleLabel, 1);
    _clear->setProperty("variant", QStringLiteral("text"));
    _clear->setCursor(Qt::PointingHandCursor);
    connect(_clear, &QPushButton::clicked, this, &MultiSelectPicker::clear);
    titleRow->addWidget(_clear);
    layout->addLayout(titleRow);

    // Below the threshold _searchField stays null, so each later use has to check it.
    if (_options.size() >= searchThreshold) {
        _searchField = new QLineEdit;
        _searchField->setPlaceholderText(QStringLiteral("Search..."));
        _searchField->setFixedHeight(searchHeight);
        _searchField->setClearButtonEnabled(false);
        _searchField->addAction(
            TavrinoIcons::icon(QStringLiteral("search"), TavrinoColors::white40(), 16),
            QLineEdit::LeadingPosition);
        _searchField->setStyleSheet(
            QStringLiteral("QLineEdit { background-color: %1; border: 1px solid %2;"
                           " border-radius: 10px; padding: 0px 8px; font-size: 13px; }"
                           "QLineEdit:focus { border: 1px solid %3; padding: 0px 8px; }")
                .arg(TavrinoTheme::css(TavrinoColors::white5()),
                    TavrinoTheme::css(TavrinoColors::white10()),
                    TavrinoTheme::css(TavrinoColors::accent())));
        // textEdited fires for typing only, not for setText(), so setSearchText() can write to the
        // field without being called back.
        connect(_searchField, &QLineEdit::textEdited, this, &MultiSelectPicker::setSearchText);
        layout->addWidget(_searchField);
    }

    layout->addWidget(divider());
    // The model belongs to the picker and the delegate to the list, as a Qt view takes ownership
    // of neither.
    auto* model = new OptionModel(this);
    _list->setModel(model);
    _list->setItemDelegate(new OptionDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setUniformItemSizes(true);
    _list->setMouseTracking(true);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    useThinScrollBars(_list);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _list->verticalScrollBar()->setStyleSheet(TavrinoTheme::thinScrollBarStyleSheet());
    _list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Key presses reach the list itself, not its viewport, so the filter has to sit here for
    // eventFilter() to see them.
    _list->installEventFilter(this);
    connect(_list, &QListView::clicked, this,
        [this](const QModelIndex& index) { toggle(index.data(Qt::UserRole).toString()); });
    layout->addWidget(_list, 1);
    layout->addWidget(divider());

    _done->setCursor(Qt::PointingHandCursor);
    connect(_done, &QPushButton::clicked, this, &MultiSelectPicker::done);
    layout->addWidget(_done);

    if (_searchField)
        setFocusProxy(_searchField);
    else
        setFocusProxy(_list);
    // Sets the first state of "Clear" from the selection passed in. It has to follow setModel(),
    // since refresh() casts the list's model without a check.
    refresh();
}

QString MultiSelectPicker::displayText(const QString& option) const
{
    return _upperCase ? option.toUpper() : option;
}

void MultiSelectPicker::setSearchText(const QString& text)
{
    if (text == _search)
        return;
    _search = text;
    // Brings the field in line when the text was set from code; when the user typed it, the two
    // are already equal and the cursor is left alone.
    if (_searchField && _searchField->text() != text)
        _searchField->setText(text);
    refilter();
}

void MultiSelectPicker::refilter()
{
    _visible.clear();
    // Both sides are lowered, so "MAN" finds "Germany". An empty search keeps every option, and
    // matches stay in their original order. The selection is not touched, so hidden options keep
    // their ticks.
    const QString needle = _search.toLower();
    for (const QString& option : std::as_const(_options)) {
        // The options as given are searched, whatever the rows show.
        if (needle.isEmpty() || option.toLower().contains(needle))
            _visible.append(option);
    }
    static_cast<OptionModel*>(_list->model())->reset();
}

void MultiSelectPicker::toggle(const QString& option)
{
    // removeOne() tells whether the option was there, so one call covers both directions. The
    // selection is kept in tick order: with A and B ticked, toggling A twice gives B, A.
    if (!_selected.removeOne(option))
        _selected.append(option);
    refresh();
    Q_EMIT selectionChanged();
}

void MultiSelectPicker::clear()
{
    // Nothing ticked means nothing changes, so no signal is sent. Otherwise ticks on rows hidden
    // by the search go too.
    if (_selected.isEmpty())
        return;
    _selected.clear();
    refresh();
    Q_EMIT selectionChanged();
}

void MultiSelectPicker::done()
{
    // Without a sheet around the picker this does nothing. The variant holds a QStringList, the
    // same type showMultiSelectPicker() asks the sheet for; an empty selection is handed over as
    // well.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->closeWith(QVariant::fromValue(_selected));
}

void MultiSelectPicker::refresh()
{
    _clear->setEnabled(!_selected.isEmpty());
    static_cast<OptionModel*>(_list->model())->refreshAll();
}

QSize MultiSelectPicker::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    hint.setWidth(std::max(hint.width(), 360));
    return hint;
}

void MultiSelectPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape reaches 20 px below the widget, so the lower rounded corners are clipped away:
    // only the top looks rounded and the bottom edge stays square.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, cornerRadius), cornerRadius, cornerRadius);
    painter.fillPath(path, TavrinoColors::bar());
}

bool MultiSelectPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const QModelIndex current = _list->currentIndex(); current.isValid())
                toggle(current.data(Qt::UserRole).toString());
            // The key is consumed even when no row is current, so it goes no further than the
            // list. Keys typed in the search field do not pass through here.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QStringList>> showMultiSelectPicker(
    QWidget* owner, QString title, QStringList options, QStringList selected, bool upperCase)
{
    BottomSheetOptions sheetOptions;
    sheetOptions.maxHeightFraction = 0.8;
    // The picker paints its own rounded background; an opaque sheet would fill the corners it
    // leaves free.
    sheetOptions.background = Qt::transparent;
    return showBottomSheet<QStringList>(owner,
        new MultiSelectPicker(std::move(title), std::move(options), std::move(selected), upperCase),
        std::move(sheetOptions));
}
