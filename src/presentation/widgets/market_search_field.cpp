/*
 * Runs the market search line with its panel of suggestions or recent searches. Typing, focus
 * changes and history edits end in refreshPanel, which reads the editor's text and the history
 * service and fills a pool of reusable rows. Enter, a tapped row and the clear glyph end in
 * submit, which records a non-blank query, closes the panel and emits submitted. _panelOpen says
 * whether the panel is wanted, while _panelHolder is shown only if there are entries too. The
 * panel sits in the field's own column, so opening it makes the field taller.
 */
#include "presentation/widgets/market_search_field.h"

#include "infrastructure/services/search_history_service.h"
#include "platform/async.h"
#include "platform/ui/text_fit.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int boxHeight = 36;
constexpr int panelGap = 4;
// Leaves 220 - 12 - 28 - 2 = 178 pixels for rows of 32, so five fit whole, the sixth shows in part
// and the rest scroll.
constexpr int panelMaxHeight = 220;
constexpr int panelPadding = 6;
constexpr int headerHeight = 28;
constexpr int headerGap = 2;
constexpr int rowHeight = 32;
constexpr int shownHistory = 8;

const QString hint = QStringLiteral("Search GPU, CPU, server ID, country...");

// The parts of the panel never take the focus: a click that moved it away from the field would
// close the panel on the press, and the release would land on nothing.
void keepFocus(QWidget* widget) { widget->setFocusPolicy(Qt::NoFocus); }

// The rounded box around the text: an accent outline while the field has the focus.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

    void setFocused(bool focused)
    {
        _focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double width = _focused ? 1.5 : 1.0;
        // Inset by half the pen width, 0.75 pixels when focused and 0.5 otherwise, so the outline
        // stays inside the widget at both widths.
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setPen(
            QPen(_focused ? TavrinoColors::accent() : TavrinoColors::inputBorder(), width));
        painter.setBrush(TavrinoColors::white5());
        painter.drawRoundedRect(box, 10, 10);
    }

private:
    bool _focused = false;
};

// The rounded surface of the panel.
class PanelFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(TavrinoColors::white10(), 1));
        painter.setBrush(TavrinoColors::raised());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A bare glyph that acts on click.
class IconButton : public QAbstractButton {
public:
    // The glyph is painted in the middle of a larger click area: 14 pixels in a box of 24 leave 5
    // on each side.
    IconButton(QString icon, int iconSize, int boxSize, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , _icon(std::move(icon))
        , _iconSize(iconSize)
    {
        keepFocus(this);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(boxSize, boxSize);
        // Makes Qt repaint the button when the pointer enters or leaves, which the colour chosen
        // from underMouse in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = underMouse() ? TavrinoColors::white70() : TavrinoColors::white40();
        const QRectF box(
            (width() - _iconSize) / 2.0, (height() - _iconSize) / 2.0, _iconSize, _iconSize);
        TavrinoIcons::paint(&painter, box, _icon, color);
    }

private:
    QString _icon;
    int _iconSize;
};

// A text in the accent colour that acts on click.
class TextButton : public QAbstractButton {
public:
    explicit TextButton(const QString& text, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        keepFocus(this);
        setCursor(Qt::PointingHandCursor);
        setFont(ThemeTextStyle::textSmall().withWeight(600).font());
    }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text()) + 12, headerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(TavrinoColors::accent());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Everything a row paints, compared as a whole: a new field that affects the look takes part in
// the equality, and so in the decision to repaint in setSpec.
struct RowSpec {
    QString text;
    QString icon;
    QColor iconColor;
    QString tag;
    bool removable = false;

    friend bool operator==(const RowSpec&, const RowSpec&) = default;
};

// One suggestion or recent search. A tap anywhere but on its close glyph chooses it. A row is
// given the next entry rather than made anew: typing changes the entries on every key.
class PanelRow : public QAbstractButton {
public:
    explicit PanelRow(QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , _remove(new IconButton(QStringLiteral("x"), 14, 24, this))
    {
        keepFocus(this);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _remove->setObjectName(QStringLiteral("removeEntry"));
        // Matches the default spec, which is not removable. setSpec returns early for an equal
        // spec, so the button has to start out in the state that spec describes.
        _remove->hide();
    }

    void setSpec(RowSpec spec)
    {
        // Typing refills all shown rows on each key, and many entries stay the same; those skip
        // the text update and the repaint.
        if (spec == _spec)
            return;
        _spec = std::move(spec);
        setPlainText(this, _spec.text);
        setAccessibleName(_spec.text);
        _remove->setVisible(_spec.removable);
        update();
    }
    const RowSpec& spec() const { return _spec; }

    // Shown while the entry can be removed.
    QAbstractButton* removeButton() const { return _remove; }

    QSize sizeHint() const override { return QSize(200, rowHeight); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        // Places the close glyph 4 pixels from the right edge: in a row 300 wide it starts at 300
        // - 24 - 4 = 272. paintEvent reads this position to end the text before it.
        if (_remove)
            _remove->move(width() - _remove->width() - 4, (height() - _remove->height()) / 2);
    }

    // Works from the right edge inwards: the close glyph, then the tag, each move the limit left,
    // and the text is elided into what remains. In a row 300 wide with a tag text of 20 pixels,
    // the limit goes from 290 to the tag's left edge at 258, then to 250, leaving 216 for the text
    // from 34.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse() || isDown();
        if (hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(TavrinoColors::white5());
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }

        const double middle = height() / 2.0;
        TavrinoIcons::paint(&painter, QRectF(10, middle - 7, 14, 14), _spec.icon, _spec.iconColor);

        double right = width() - 10;
        if (_spec.removable)
            right = _remove->x() - 4;

        if (!_spec.tag.isEmpty()) {
            const QFont tagFont = ThemeTextStyle::textSmall().withSize(10).font();
            const QFontMetrics tagMetrics(tagFont);
            const double tagWidth = tagMetrics.horizontalAdvance(_spec.tag) + 12;
            const QRectF tag(right - tagWidth, middle - 9, tagWidth, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(TavrinoColors::white5());
            painter.drawRoundedRect(tag, 4, 4);
            painter.setFont(tagFont);
            painter.setPen(TavrinoColors::white40());
            painter.drawText(tag, Qt::AlignCenter, _spec.tag);
            right = tag.left() - 8;
        }

        const QFont font = ThemeTextStyle::textSmall().withSize(13).font();
        const double left = 34;
        const QString shown
            = text_fit::elidedLine(QFontMetrics(font), _spec.text, std::max(0, int(right - left)));
        // The width is held at zero or more here and in the cut above, because a very narrow row
        // can put the limit left of the text's start.
        painter.setFont(font);
        painter.setPen(hovered ? TavrinoColors::white() : TavrinoColors::white70());
        painter.drawText(QRectF(left, 0, std::max(0.0, right - left), height()),
            Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    RowSpec _spec;
    IconButton* _remove = nullptr;
};

// Maps a suggestion to its icon, colour and tag. None of these rows can be removed, not even one
// from the history: removal is offered only in the recent list, which refreshPanel fills itself.
// The history case leaves the switch for the untagged row at the end.
RowSpec suggestionRow(const SearchSuggestion& suggestion)
{
    switch (suggestion.type) {
    case SuggestionType::gpu:
        return { suggestion.text, QStringLiteral("cpu"), TavrinoColors::accent(),
            QStringLiteral("GPU"), false };
    case SuggestionType::country:
        return { suggestion.text, QStringLiteral("globe"), TavrinoColors::white40(),
            QStringLiteral("Country"), false };
    case SuggestionType::history:
        break;
    }
    return { suggestion.text, QStringLiteral("history"), TavrinoColors::white40(), {}, false };
}
} // namespace

MarketSearchField::MarketSearchField(std::shared_ptr<SearchHistoryService> history, QWidget* parent)
    : QWidget(parent)
    , _history(std::move(history))
    , _panelMaxHeight(panelMaxHeight)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* box = new SearchBox;
    _box = box;
    _box->setFixedHeight(boxHeight);
    auto* row = new QHBoxLayout(_box);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    auto* searchIcon = new QLabel;
    searchIcon->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("search"), TavrinoColors::white40(), 16, devicePixelRatioF()));
    searchIcon->setFixedSize(16, 16);
    row->addWidget(searchIcon);

    _edit = new QLineEdit;
    _edit->setPlaceholderText(hint);
    _edit->setAccessibleName(hint);
    _edit->setFrame(false);
    // The box draws the outline; the editor itself stays bare.
    _edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent;"
                                        " padding: 0px; color: %1; font-size: 13px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::white())));
    // Focus changes of the editor reach eventFilter this way, and they are what opens and closes
    // the panel.
    _edit->installEventFilter(this);
    row->addWidget(_edit, 1);

    _clear = new IconButton(QStringLiteral("x"), 14, 24);
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setAccessibleName(QStringLiteral("Clear"));
    _clear->hide();
    row->addWidget(_clear);
    column->addWidget(_box);
    // Setting the focus on the whole field puts it into the editor.
    setFocusProxy(_edit);

    _panelHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(_panelHolder);
    // The gap under the box belongs to the holder, so it goes away together with the panel.
    holderLayout->setContentsMargins(0, panelGap, 0, 0);
    holderLayout->setSpacing(0);
    auto* frame = new PanelFrame;
    holderLayout->addWidget(frame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    frameLayout->setSpacing(headerGap);

    auto* header = new QWidget;
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 0, 0);
    headerRow->setSpacing(8);
    _headerIcon = new QLabel;
    _headerIcon->setFixedSize(14, 14);
    headerRow->addWidget(_headerIcon);
    _headerTitle = new QLabel;
    _headerTitle->setFont(ThemeTextStyle::textSmall().withWeight(600).font());
    headerRow->addWidget(_headerTitle, 1);
    _clearHistory = new TextButton(QStringLiteral("Clear"));
    _clearHistory->setObjectName(QStringLiteral("clearHistory"));
    headerRow->addWidget(_clearHistory);
    frameLayout->addWidget(header);

    _scroll = new QScrollArea;
    useThinScrollBars(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* rows = new QWidget;
    _rowsLayout = new QVBoxLayout(rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    // The stretch stays the last item and takes up spare height; refreshPanel inserts new rows
    // just before it.
    _rowsLayout->addStretch(1);
    _scroll->setWidget(rows);
    _scroll->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);
    frameLayout->addWidget(_scroll);

    for (QWidget* part :
        { _panelHolder, static_cast<QWidget*>(frame), header, static_cast<QWidget*>(_headerIcon),
            static_cast<QWidget*>(_headerTitle), static_cast<QWidget*>(_scroll),
            _scroll->viewport(), rows, static_cast<QWidget*>(_scroll->verticalScrollBar()) })
        keepFocus(part);

    _panelHolder->hide();
    column->addWidget(_panelHolder);

    // textChanged also fires for setText, so the clear glyph follows every change. textEdited
    // fires only for the user's edits, so a text set by code does not emit queryChanged.
    connect(_edit, &QLineEdit::textChanged, this,
        [this](const QString& text) { _clear->setVisible(!text.isEmpty()); });
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        _panelOpen = true;
        refreshPanel();
        Q_EMIT queryChanged(text);
    });
    connect(_edit, &QLineEdit::returnPressed, this, [this] { submit(_edit->text()); });
    // The text is emptied first, which hides the glyph, and then the empty query is submitted:
    // listeners learn of it through submitted, and nothing is added to the history.
    connect(_clear, &QAbstractButton::clicked, this, [this] {
        setText(QString());
        submit(QString());
    });
    connect(
        _clearHistory, &QAbstractButton::clicked, this, [this] { runDetached(clearEntries()); });
}

QString MarketSearchField::text() const { return _edit->text(); }

// QLineEdit drops the selection and the undo history when its text is set, so an equal text leaves
// the editor alone. An open panel is refreshed here because textEdited does not fire for this
// path.
void MarketSearchField::setText(const QString& text)
{
    if (text == _edit->text())
        return;
    _edit->setText(text);
    if (_panelOpen)
        refreshPanel();
}

// The history gets the trimmed text and the signal the text as given: " rtx " is stored as "rtx"
// but emitted with its spaces. A query of spaces alone is emitted and not stored.
void MarketSearchField::submit(const QString& query)
{
    const QString trimmed = query.trimmed();
    // Remembered in the background: the store keeps its copy in memory, so the next look at the
    // panel already has the entry.
    if (!trimmed.isEmpty())
        runDetached(_history->addQuery(trimmed));
    setPanelOpen(false);
    // Losing the focus sends the editor's FocusOut through eventFilter, which closes the panel
    // again without effect. Closing it explicitly above also covers a submit while the field has
    // no focus.
    _edit->clearFocus();
    Q_EMIT submitted(query);
}

// Only watches: the event goes on to the base class, so the editor still handles its own focus.
// The casts hold because _box is always the SearchBox made in the constructor.
bool MarketSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit) {
        if (event->type() == QEvent::FocusIn) {
            static_cast<SearchBox*>(_box)->setFocused(true);
            setPanelOpen(true);
        } else if (event->type() == QEvent::FocusOut) {
            // The editor's own context menu leaves the search where it was.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                static_cast<SearchBox*>(_box)->setFocused(false);
                setPanelOpen(false);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Opening is a wish, not a guarantee: refreshPanel keeps the panel hidden when there is nothing to
// list.
void MarketSearchField::setPanelOpen(bool open)
{
    _panelOpen = open;
    refreshPanel();
}

MarketSearchField::PanelMode MarketSearchField::panelMode() const
{
    // isHidden tells whether the panel itself was hidden, whatever the state of its window, so the
    // mode is right even before the window is shown. _mode alone would not do, as it keeps its
    // last value when the panel closes.
    return _panelHolder->isHidden() ? PanelMode::none : _mode;
}

QString MarketSearchField::panelTitle() const
{
    return panelMode() == PanelMode::none ? QString() : _headerTitle->text();
}

// Rebuilds the panel from the current state and can be called at any time. It gathers the entries,
// hides surplus rows, sets the header, grows the row pool if needed, and only then fills and shows
// the rows. A closed panel returns at once and keeps _rows, so the next opening still knows which
// rows to hide.
void MarketSearchField::refreshPanel()
{
    if (!_panelOpen) {
        _panelHolder->hide();
        return;
    }

    QList<RowSpec> specs;
    const QString query = _edit->text();
    // The text is not trimmed here, so a single space already asks for suggestions instead of the
    // recent searches.
    if (!query.isEmpty()) {
        _mode = PanelMode::suggestions;
        for (const SearchSuggestion& suggestion : _history->getSuggestions(query))
            specs.append(suggestionRow(suggestion));
    } else {
        _mode = PanelMode::history;
        for (const QString& entry : _history->getHistory().mid(0, shownHistory)) {
            specs.append({ entry, QStringLiteral("history"), TavrinoColors::white40(), {}, true });
        }
    }

    // A row may be refilled from inside its own click: rows are kept and hidden, never deleted.
    for (qsizetype i = specs.size(); i < _rows.size(); ++i)
        _rows[i]->hide();
    // _rows lists the rows in use, _madeRows all rows ever made. Going from 8 entries to 3 hides
    // the rows at 3 to 7, and the first three are picked from the pool again below.
    _rows.clear();

    if (specs.isEmpty()) {
        _mode = PanelMode::none;
        _panelHolder->hide();
        return;
    }

    const bool suggestions = _mode == PanelMode::suggestions;
    const QColor titleColor = suggestions ? TavrinoColors::accent() : TavrinoColors::white60();
    _headerIcon->setPixmap(TavrinoIcons::pixmap(
        suggestions ? QStringLiteral("sparkles") : QStringLiteral("history"),
        suggestions ? TavrinoColors::accent() : TavrinoColors::white40(), 14, devicePixelRatioF()));
    _headerTitle->setText(
        suggestions ? QStringLiteral("Suggestions") : QStringLiteral("Recent Searches"));
    QPalette palette = _headerTitle->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    _headerTitle->setPalette(palette);
    _clearHistory->setVisible(!suggestions);

    // The pool only grows, up to the largest number of entries seen so far. Each row is connected
    // once, here; its handlers read the spec at click time and so act on the entry it shows then.
    while (_madeRows.size() < specs.size()) {
        auto* row = new PanelRow;
        // A copy: choosing refills the rows.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const QString text = row->spec().text;
            choose(text);
        });
        connect(row->removeButton(), &QAbstractButton::clicked, this,
            [this, row] { runDetached(removeEntry(row->spec().text)); });
        // Counts back over the closing stretch so the new row lands behind the earlier ones; the
        // layout order thus stays that of _madeRows. The layout also gives the row its parent.
        _rowsLayout->insertWidget(_rowsLayout->count() - 1, row);
        _madeRows.append(row);
    }
    _rows = _madeRows.mid(0, specs.size());
    for (qsizetype i = 0; i < specs.size(); ++i) {
        auto* row = static_cast<PanelRow*>(_rows[i]);
        row->setSpec(specs[i]);
        // Shown now rather than by the layout's queued show, so the rows are there at once.
        row->show();
    }
    fitPanelHeight();
    _panelHolder->show();
}

// Limits the frame's height, without the 4-pixel gap above it. The fixed parts take 12 + 28 + 2 =
// 42, so the lowest limit is 42 + 64 = 106, room for two rows: 50 becomes 106, and 500 becomes
// 220.
void MarketSearchField::setPanelMaxHeight(int height)
{
    const int chrome = 2 * panelPadding + headerHeight + headerGap;
    const int clamped = std::clamp(height, chrome + 2 * rowHeight, panelMaxHeight);
    if (clamped == _panelMaxHeight)
        return;
    _panelMaxHeight = clamped;
    fitPanelHeight();
}

void MarketSearchField::fitPanelHeight()
{
    const int roomForRows = _panelMaxHeight - 2 * panelPadding - headerHeight - headerGap;
    // Three rows need 96 pixels and get them; eight need 256 and, at the limit of 220, get 178 and
    // scroll.
    _scroll->setFixedHeight(std::min(int(_rows.size()) * rowHeight, roomForRows));
}

// The text goes into the editor first, which refills an open panel and may give the tapped row
// another entry. The caller therefore passes its own copy, not a reference into the row's spec.
void MarketSearchField::choose(const QString& text)
{
    setText(text);
    submit(text);
}

// Takes the entry by value, because the row it came from may be refilled while the task waits. The
// task also holds its own share of the history service, so the removal can finish after the field
// is gone; the guard then skips the refresh.
QCoro::Task<void> MarketSearchField::removeEntry(QString entry)
{
    QPointer<MarketSearchField> self(this);
    const std::shared_ptr<SearchHistoryService> history = _history;
    co_await history->removeQuery(entry);
    if (!self)
        co_return;
    refreshPanel();
}

QCoro::Task<void> MarketSearchField::clearEntries()
{
    QPointer<MarketSearchField> self(this);
    const std::shared_ptr<SearchHistoryService> history = _history;
    co_await history->clearHistory();
    if (!self)
        co_return;
    // Reads the state as it is after the wait: with an empty text and no history left the panel
    // hides, while a query typed in the meantime gets its suggestions.
    refreshPanel();
}
