/*
 * Builds the widgets that the settings page is put together from: cards with a header, clickable
 * rows, value tiles, a status badge, a card layout and a form for digit codes. Cards, tiles and
 * rows paint their rounded backgrounds through one shared helper. The clickable rows share a base
 * that supplies the icon and the hover state, and each derived row appends its content to the
 * base's layout. The form dialog decides nothing itself: it emits signals, and its user reads the
 * fields and reports back through setBusy and setError.
 */
#include "presentation/pages/settings_page_parts.h"

#include "platform/ui/progress_ring.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/divider.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/icon_tile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace settings_detail {

namespace {

    // Fills the widget's area as a rounded box. The default border colour is an invalid QColor,
    // which means no outline. It opens a painter on the widget, so call it only from that widget's
    // paintEvent.
    void paintRounded(QWidget* widget, const QColor& fill, qreal radius, const QColor& border = {})
    {
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A 1-pixel pen is centred on its path, so the path is moved in by half a pixel. On a
        // widget 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 100; without the
        // inset, half of it would be cut off at the edge.
        path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(path, fill);
        if (border.isValid()) {
            painter.setPen(QPen(border, 1));
            painter.drawPath(path);
        }
    }
} // namespace

// 8226 is the code point of the bullet, U+2022. Naming it fixes the mask character, which would
// otherwise depend on the platform style. The call replaces any style sheet the field already had.
void maskWithBullets(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

IconTile* glyphTile(QString glyph)
{
    auto* tile = new IconTile(IconTile::Shape::RoundedSquare, 32, std::move(glyph), 16);
    const QColor tint = TavrinoColors::withAlpha(TavrinoColors::accent(), 0x1F);
    tile->setTint(tint, tint);
    return tile;
}

// Lays out a fixed header over a growing list of rows. The trailing widget may be null. _rows is
// created without a parent and is taken over by the column when it is added at the end.
SectionCard::SectionCard(QString glyph, const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , _title(title)
    , _rows(new QVBoxLayout)
{
    setObjectName(QStringLiteral("sectionCard"));
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerBox = new QWidget;
    // Keeps headers at least this tall, so that cards with and without a small trailing widget
    // line up.
    headerBox->setMinimumHeight(50);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(16, 8, 12, 8);
    header->setSpacing(10);
    header->addWidget(glyphLabel(glyph, TavrinoColors::accent(), 18));
    QLabel* titleLabel = plainLabel(title);
    ThemeTextStyle::textCaption()
        .withWeight(600)
        .withColor(TavrinoColors::white())
        .apply(titleLabel);
    // The stretch gives the title all spare width, which pushes the trailing widget to the right
    // edge.
    header->addWidget(titleLabel, 1);
    if (trailing)
        header->addWidget(trailing);
    column->addWidget(headerBox);
    column->addWidget(divider());

    _rows->setContentsMargins(16, 12, 16, 16);
    _rows->setSpacing(10);
    column->addLayout(_rows);
}

// Adding the row to the layout also makes it a child of the card, which then deletes it.
void SectionCard::addRow(QWidget* row) { _rows->addWidget(row); }

void SectionCard::addDivider() { _rows->addWidget(divider()); }

void SectionCard::paintEvent(QPaintEvent*)
{
    paintRounded(this, TavrinoColors::cardFill(), 16, TavrinoColors::white10());
}

// Base of the clickable rows. QAbstractButton supplies the clicked signal and keyboard presses;
// this class adds the icon and the highlight, and derived classes put their content into the same
// layout after the icon.
TappableRow::TappableRow(QString glyph, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , _row(new QHBoxLayout(this))
{
    setAccessibleName(title);
    // A button's roles would turn the labels inside to button text.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    // Lets the row take focus by Tab as well as by click, so it can be used from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->setContentsMargins(4, 6, 4, 6);
    _row->setSpacing(12);
    _row->addWidget(glyphTile(std::move(glyph)));
}

// A row at rest paints nothing and shows the card behind it. isDown() is tested besides hover
// because a key press can hold the row down while the pointer is elsewhere.
void TappableRow::paintEvent(QPaintEvent*)
{
    if (_hovered || isDown())
        paintRounded(this, TavrinoColors::white5(), 10);
}

void TappableRow::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    // The highlight depends on _hovered, so each change of the flag has to ask for a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void TappableRow::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// A row that leads elsewhere: title with an optional count badge, a subline, and a chevron at the
// right. The labels are created without a parent and become children of the row once their layouts
// are attached to it.
SettingsNavTile::SettingsNavTile(
    QString glyph, const QString& title, const QString& subline, QWidget* parent)
    : TappableRow(std::move(glyph), title, parent)
    , _title(new QLabel(title))
    , _badge(new QLabel)
{
    setObjectName(QStringLiteral("navTile"));
    QHBoxLayout* row = rowLayout();

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()).apply(_title);
    titleRow->addWidget(_title);
    _badge->setObjectName(QStringLiteral("badge"));
    _badge->setAlignment(Qt::AlignCenter);
    _badge->setFont(ThemeTextStyle::textSmall().withSize(10).withWeight(700).font());
    // The selector names the object, so the pill style applies to this label alone. It sets no
    // font, which leaves the one set just before in force.
    _badge->setStyleSheet(QStringLiteral("QLabel#badge { color: white; background-color: %1;"
                                         " border-radius: 8px; padding: 1px 6px; }")
                              .arg(TavrinoTheme::css(TavrinoColors::accent())));
    _badge->hide();
    titleRow->addWidget(_badge);
    // Takes up the spare width, so the badge stays next to the title.
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    auto* sub = new QLabel(subline);
    ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white40()).apply(sub);
    text->addWidget(sub);
    row->addLayout(text, 1);
    row->addWidget(glyphLabel(QStringLiteral("chevron-right"), TavrinoColors::white40(), 16));
}

// Gives the badge's text: 0 and -3 give an empty string, 7 gives "7", 99 gives "99", and 100 or
// more gives "99+", which keeps the pill narrow.
QString SettingsNavTile::badgeText(qint64 count)
{
    if (count <= 0)
        return QString();
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void SettingsNavTile::setBadgeCount(qint64 count)
{
    _badge->setText(badgeText(count));
    // Must use the same bound as badgeText; if the two differed, an empty pill could appear.
    _badge->setVisible(count > 0);
}

QString SettingsNavTile::shownBadge() const
{
    // isVisibleTo asks whether the badge would show if the row did. isVisible would be false for
    // as long as the window is not on screen, even with a count set.
    return _badge->isVisibleTo(this) ? _badge->text() : QString();
}

QString SettingsNavTile::title() const { return _title->text(); }

// The box is returned without a parent; it belongs to the caller until a layout takes it in.
QWidget* titleWithSubline(const QString& title, const QString& subline)
{
    auto* box = new QWidget;
    auto* text = new QVBoxLayout(box);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    QLabel* titleLabel = plainLabel(title);
    ThemeTextStyle::textCaption()
        .withWeight(600)
        .withColor(TavrinoColors::white())
        .apply(titleLabel);
    text->addWidget(titleLabel);
    auto* sub = new QLabel(subline);
    ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white40()).apply(sub);
    text->addWidget(sub);
    return box;
}

ActionRow::ActionRow(
    QString glyph, const QString& title, const QString& subline, QWidget* trailing, QWidget* parent)
    : TappableRow(std::move(glyph), title, parent)
{
    // The stretch makes the text fill the row, so a trailing widget, if there is one, sits at the
    // right edge.
    rowLayout()->addWidget(titleWithSubline(title, subline), 1);
    if (trailing)
        rowLayout()->addWidget(trailing);
}

InfoTile::InfoTile(const QString& label, const QString& glyph, QWidget* parent)
    : QWidget(parent)
    , _labelText(label)
    , _value(new QLabel)
{
    setObjectName(QStringLiteral("infoTile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(glyphLabel(glyph, TavrinoColors::white40(), 14));
    auto* name = new QLabel(label);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()).apply(name);
    row->addWidget(name);
    row->addStretch(1);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Values are shown letter for letter; by default a QLabel guesses, and would render text that
    // looks like markup.
    _value->setTextFormat(Qt::PlainText);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_value);
    // Applies the font and the default colour at once, so the tile has its proper look before a
    // value arrives.
    setValue(QString());
}

// Without a colour the text goes back to white, so a colour given for one value does not carry
// over to the next.
void InfoTile::setValue(const QString& value, const std::optional<QColor>& color)
{
    ThemeTextStyle::textMono()
        .withSize(13)
        .withColor(color.value_or(TavrinoColors::white()))
        .apply(_value);
    _value->setText(value);
}

QString InfoTile::value() const { return _value->text(); }

QColor InfoTile::valueColor() const { return _value->palette().color(QPalette::WindowText); }

void InfoTile::paintEvent(QPaintEvent*) { paintRounded(this, TavrinoColors::white5(), 10); }

MfaBadge::MfaBadge(QWidget* parent)
    : QWidget(parent)
    , _label(new QLabel)
{
    setObjectName(QStringLiteral("mfaBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->addWidget(_label);
    // Gives the label its first text and style; until told otherwise the badge reads "Disabled".
    setActive(false);
}

void MfaBadge::setActive(bool active)
{
    _active = active;
    const QColor color = active ? TavrinoColors::success() : TavrinoColors::white40();
    ThemeTextStyle::textSmall().withSize(11).withWeight(600).withColor(color).apply(_label);
    _label->setText(active ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    // The label redraws itself, but the pill behind it is painted by this widget from _active and
    // needs its own repaint.
    update();
}

QString MfaBadge::text() const { return _label->text(); }

void MfaBadge::paintEvent(QPaintEvent*)
{
    const QColor color = _active ? TavrinoColors::success() : TavrinoColors::white40();
    // A radius of half the height makes the ends full half-circles: 12 for a badge 24 high.
    paintRounded(this, TavrinoColors::withAlpha(color, 0x1F), height() / 2.0,
        TavrinoColors::withAlpha(color, 0x4D));
}

// Places cards in one or two columns, depending on the width. In two columns the cards alternate
// left and right, and each column stacks its own, so a tall card does not leave a gap beside it.
CardBlockLayout::CardBlockLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass must delete its own items. The loop ends when takeAt returns null for the
// empty list; the widgets belong to their parent and are not deleted here.
CardBlockLayout::~CardBlockLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardBlockLayout::addItem(QLayoutItem* item) { _items.append(item); }

// Qt walks a layout by raising the index until it gets null, so an index out of range has to
// return null and not reach the list.
QLayoutItem* CardBlockLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* CardBlockLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

// The width is that of the widest card's hint, and the height is what arrange needs at that width.
QSize CardBlockLayout::sizeHint() const
{
    int width = 0;
    for (QLayoutItem* item : _items)
        width = std::max(width, item->sizeHint().width());
    return QSize(width, heightForWidth(width));
}

QSize CardBlockLayout::minimumSize() const
{
    // The height follows the width (heightForWidth); a minimum taken at the narrowest width
    // would be the one-column height and keep a wide block that tall.
    int width = 0;
    for (QLayoutItem* item : _items)
        width = std::max(width, item->minimumSize().width());
    return QSize(width, 0);
}

// Runs the same code as the real placement, only without applying it, so the height promised and
// the height used cannot drift apart.
int CardBlockLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void CardBlockLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle, which geometry() reports later.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height needed and, when apply is true, also places the cards. In two columns,
// heights 100, 40 and 60 go left, right and left: the third starts at 100 plus cardGap, and the
// result is 160 plus cardGap. The column follows from the order alone, not from which side is
// shorter.
int CardBlockLayout::arrange(const QRect& rect, bool apply) const
{
    const bool two = isTwoColumn(rect.width());
    const int columns = two ? 2 : 1;
    // Integer division drops an odd pixel: with 801 left after the gap, each column gets 400 and
    // one pixel stays free at the right.
    const int columnWidth = two ? (rect.width() - columnGap) / 2 : rect.width();
    int bottoms[2] = { 0, 0 };
    int index = 0;
    for (QLayoutItem* item : _items) {
        // An empty item, such as a hidden widget, takes no space and does not advance index, so
        // the cards after it close up and keep alternating.
        if (item->isEmpty())
            continue;
        const int column = two ? index % columns : 0;
        ++index;
        const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                     : item->sizeHint().height();
        int& bottom = bottoms[column];
        // A column that already holds something needs a gap before the next card; the first card
        // starts at the top without one.
        if (bottom > 0)
            bottom += cardGap;
        if (apply) {
            const int x = rect.x() + column * (columnWidth + columnGap);
            item->setGeometry(QRect(x, rect.y() + bottom, columnWidth, height));
        }
        bottom += height;
    }
    // The taller column sets the height; with no visible cards it is 0.
    return std::max(bottoms[0], bottoms[1]);
}

// Builds the title, the text, one labelled input for each Field, a hidden error line and the two
// buttons. _ring takes _action as its parent, so _action must be declared before it in the class,
// as members are initialised in that order.
FormDialog::FormDialog(const QString& title, const QString& text, const QList<Field>& fields,
    const QString& action, bool destructive, QWidget* parent)
    : QWidget(parent)
    , _column(new QVBoxLayout(this))
    , _error(new QLabel)
    , _cancel(secondaryButton(QStringLiteral("Cancel")))
    , _action(plainButton(action))
    , _actionText(action)
    , _ring(new ProgressRing(16, TavrinoColors::white(), _action))
{
    setObjectName(QStringLiteral("formDialog"));
    _column->setContentsMargins(24, 22, 24, 18);
    _column->setSpacing(14);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(heading);
    heading->setWordWrap(true);
    _column->addWidget(heading);
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(body);
    body->setText(text);
    _column->addWidget(body);

    // Also matches an empty string, and the length is limited by the field itself. Entries that
    // are too short therefore pass, and whoever handles submitRequested has to check for them.
    const QRegularExpression digitsOnly(QStringLiteral("[0-9]*"));
    for (const Field& spec : fields) {
        auto* label = new QLabel(spec.label);
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(label);
        auto* field = new QLineEdit;
        field->setObjectName(spec.label);
        field->setAccessibleName(spec.label);
        field->setMaxLength(spec.maxDigits);
        // The field is the validator's parent and deletes it.
        field->setValidator(new QRegularExpressionValidator(digitsOnly, field));
        field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText
            | (spec.obscured ? Qt::ImhHiddenText : Qt::ImhNone));
        if (spec.obscured)
            maskWithBullets(field);
        label->setBuddy(field);
        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        group->addWidget(label);
        group->addWidget(field);
        _column->addLayout(group);
        _fields.append(field);
        // Enter in any field submits. setBusy disables the buttons but not the fields, so the flag
        // has to be tested here as well.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!_busy)
                Q_EMIT submitRequested();
        });
    }
    // Giving focus to the dialog puts the cursor straight into the first field.
    if (!_fields.isEmpty())
        setFocusProxy(_fields.first());

    _error->setObjectName(QStringLiteral("dialogError"));
    _error->setWordWrap(true);
    // Service codes are shown as they stand: never as markup.
    _error->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_error);
    // Hidden until setError gets a message, so it takes no space in the layout.
    _error->hide();
    _column->addWidget(_error);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(_cancel);
    if (destructive)
        _action->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; }"
                           "QPushButton:disabled { background-color: %2; }")
                .arg(TavrinoTheme::css(TavrinoColors::error()),
                    TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x80))));
    // setStyleSheet replaces the whole sheet, so the padding is appended to what is there; set
    // alone, it would wipe out the destructive colours.
    _action->setStyleSheet(_action->styleSheet()
        + QStringLiteral("QPushButton { padding: 10px 20px; min-width: 72px; }"));
    _ring->hide();
    actions->addWidget(_action);
    _column->addLayout(actions);

    // Both buttons only emit. Closing the dialog is left to whoever connects to the signals.
    connect(_cancel, &QPushButton::clicked, this, &FormDialog::cancelRequested);
    connect(_action, &QPushButton::clicked, this, &FormDialog::submitRequested);
}

// Adds a box with the key and a copy button. Call it once at most: each call inserts another box,
// and _secret and _copy then point to the newest.
void FormDialog::showSecret(const QString& secret)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("secretBox"));
    // QLabel derives from QFrame, so a plain QFrame selector would draw the border around the
    // key's label as well; the object name limits it to the box.
    frame->setStyleSheet(QStringLiteral("QFrame#secretBox { background-color: %1;"
                                        " border: 1px solid %2; border-radius: 12px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::white5()),
                                 TavrinoTheme::css(TavrinoColors::white10())));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 10, 8, 10);
    _secret = new QLabel(secret);
    _secret->setObjectName(QStringLiteral("secret"));
    _secret->setTextFormat(Qt::PlainText);
    _secret->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _secret->setWordWrap(true);
    ThemeTextStyle::textMono()
        .withSize(13)
        .withLetterSpacing(1.2)
        .withColor(TavrinoColors::white())
        .apply(_secret);
    _secret->setText(secret);
    row->addWidget(_secret, 1);
    _copy = new QToolButton;
    _copy->setObjectName(QStringLiteral("copySecret"));
    _copy->setToolTip(QStringLiteral("Copy secret"));
    _copy->setAccessibleName(QStringLiteral("Copy secret"));
    _copy->setIcon(TavrinoIcons::icon(QStringLiteral("copy"), TavrinoColors::accent(), 18));
    _copy->setIconSize(QSize(18, 18));
    row->addWidget(_copy, 0, Qt::AlignVCenter);
    // Above the first field: after the title and the text.
    _column->insertWidget(2, frame);
    connect(_copy, &QToolButton::clicked, this, &FormDialog::copyRequested);
}

// Empty when showSecret was not called.
QString FormDialog::secretText() const { return _secret ? _secret->text() : QString(); }

// The index follows the order of the fields given to the constructor and must be in range, as
// QList::at does not accept any other.
QString FormDialog::fieldText(int index) const { return _fields.at(index)->text(); }

// Locks the buttons while a request runs and shows the ring in place of the action's label. Each
// setBusy(true) needs a matching setBusy(false) if the dialog stays open.
void FormDialog::setBusy(bool busy)
{
    _busy = busy;
    _cancel->setEnabled(!busy);
    _action->setEnabled(!busy);
    // The ring stands in for the label, keeping the button's size.
    const QSize size = _action->size();
    setPlainText(_action, busy ? QString() : _actionText);
    if (busy) {
        // Pins the button to its former size. The ring is centred by hand because it is in no
        // layout: 16 wide in a button 120 wide, it goes to x = 52.
        _action->setMinimumSize(size);
        _ring->move((size.width() - _ring->width()) / 2, (size.height() - _ring->height()) / 2);
    } else {
        // Lifts the pin, so the button is sized by its text and style again.
        _action->setMinimumSize(0, 0);
    }
    _ring->setVisible(busy);
}

// Passing std::nullopt hides the line. An empty string is not the same: it would show a blank
// line.
void FormDialog::setError(const std::optional<QString>& error)
{
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

std::optional<QString> FormDialog::error() const
{
    // isHidden reflects the label's own flag, not whether the window is on screen, so an error can
    // be read back before the dialog is shown.
    if (_error->isHidden())
        return std::nullopt;
    return _error->text();
}

} // namespace settings_detail
