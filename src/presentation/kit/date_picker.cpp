/*
 * Paints a one-month calendar, turns mouse and keyboard input into a picked date, and wraps the
 * calendar in an overlay popup that a coroutine can await. Pointer and keys move one shared active
 * day, and a pick stores the selection before it emits the signal. The popup turns that signal,
 * Esc, an outside click or the loss of its anchor into one settled outcome, and only the call that
 * settles it goes on to close the popup.
 */
#include "presentation/kit/date_picker.h"

#include "platform/ui/overlay_layer.h"
#include "presentation/kit/modal_overlay.h"
#include "presentation/kit/popup_list.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int padding = 12;
constexpr int cell = 36;
constexpr int headerHeight = 40;
constexpr int weekdayHeight = 24;
constexpr int arrowBox = 28;
constexpr int rows = 6;

QDate firstOfMonth(QDate date) { return QDate(date.year(), date.month(), 1); }

} // namespace

// A maximum before the minimum is raised to it, because std::clamp needs a low bound that is not
// above the high one; the range then holds a single day.
DatePicker::DatePicker(QDate minimum, QDate maximum, QDate selected, QWidget* parent)
    : QWidget(parent)
    , _minimum(minimum)
    , _maximum(std::max(minimum, maximum))
    , _selected(selected)
    , _firstDay(locale().firstDayOfWeek())
{
    setObjectName(QStringLiteral("datePicker"));
    setAccessibleName(QStringLiteral("Date picker"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Without a valid selection the active day starts at today, and either is pulled into the
    // range: for 1 to 10 March with today at 15 March it is 10 March. The selection itself is kept
    // as given, even outside the range.
    _active = std::clamp(selected.isValid() ? selected : QDate::currentDate(), _minimum, _maximum);
    _month = firstOfMonth(_active);
    setFixedSize(sizeHint());
}

QSize DatePicker::sizeHint() const
{
    // This gives 24 + 252 = 276 by 12 + 40 + 24 + 216 + 8 = 300 pixels. Six rows fit any month: 31
    // days starting in the last column reach cell 37 of 42.
    return QSize(2 * padding + 7 * cell, padding + headerHeight + weekdayHeight + rows * cell + 8);
}

bool DatePicker::canShow(QDate month) const
{
    return month >= firstOfMonth(_minimum) && month <= firstOfMonth(_maximum);
}

void DatePicker::showMonth(QDate date)
{
    // Months are compared by their first day, so one that is only partly in the range can still be
    // shown. The active day does not move here; the next arrow key steps from it and brings its
    // month back.
    const QDate month
        = std::clamp(firstOfMonth(date), firstOfMonth(_minimum), firstOfMonth(_maximum));
    if (month == _month)
        return;
    _month = month;
    update();
}

bool DatePicker::isPickable(QDate date) const
{
    return date.isValid() && date >= _minimum && date <= _maximum;
}

// Adding 7 keeps the remainder from going negative: with weeks starting on Sunday (7), a Monday
// (1) gives (1 - 7 + 7) % 7 = 1.
int DatePicker::columnOf(QDate date) const { return (date.dayOfWeek() - _firstDay + 7) % 7; }

QRect DatePicker::dayRect(QDate date) const
{
    if (!date.isValid() || firstOfMonth(date) != _month)
        return {};
    // The cells before the 1st count too: when the 1st is in column 5, day 3 lands in row (5 + 3 -
    // 1) / 7 = 1, column 0.
    const int row = (columnOf(_month) + date.day() - 1) / 7;
    return QRect(padding + columnOf(date) * cell,
        padding + headerHeight + weekdayHeight + row * cell, cell, cell);
}

QRect DatePicker::previousMonthRect() const
{
    return QRect(width() - padding - 2 * arrowBox - 4, padding + (headerHeight - arrowBox) / 2,
        arrowBox, arrowBox);
}

QRect DatePicker::nextMonthRect() const
{
    return QRect(
        width() - padding - arrowBox, padding + (headerHeight - arrowBox) / 2, arrowBox, arrowBox);
}

QColor DatePicker::dayColor(QDate date) const
{
    // The order matters: a selected day outside the range stays faint, and today, when selected,
    // is white because its disc already has the accent colour.
    if (!isPickable(date))
        return TavrinoColors::white20();
    if (date == _selected)
        return TavrinoColors::white();
    if (date == QDate::currentDate())
        return TavrinoColors::accent();
    return TavrinoColors::white();
}

QDate DatePicker::dateAt(const QPoint& position) const
{
    const int top = padding + headerHeight + weekdayHeight;
    // Checked before dividing, since integer division rounds toward zero and a point just left of
    // the grid would land in column 0.
    if (position.x() < padding || position.y() < top)
        return {};
    const int column = (position.x() - padding) / cell;
    const int row = (position.y() - top) / cell;
    if (column >= 7 || row >= rows)
        return {};
    // The inverse of dayRect: with the 1st in column 2, row 1 and column 0 give 7 + 0 - 2 + 1 = 6.
    // Results below 1 or past the month's end are blank cells.
    const int day = row * 7 + column - columnOf(_month) + 1;
    if (day < 1 || day > _month.daysInMonth())
        return {};
    return _month.addDays(day - 1);
}

void DatePicker::setActive(QDate date)
{
    if (!date.isValid())
        return;
    date = std::clamp(date, _minimum, _maximum);
    _active = date;
    showMonth(date);
    // Needed even after showMonth, which repaints only when the month changes.
    update();
}

void DatePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The month, and the arrows to its neighbours (faint where the range ends).
    painter.setFont(ThemeTextStyle::textB3().withWeight(600).font());
    painter.setPen(TavrinoColors::white());
    painter.drawText(QRect(padding + 6, padding, width() - 2 * padding, headerHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QLocale(QLocale::English).toString(_month, u"MMMM yyyy"));
    const bool hasPrevious = canShow(_month.addMonths(-1));
    const bool hasNext = canShow(_month.addMonths(1));
    const QRectF previous = QRectF(previousMonthRect()).adjusted(6, 6, -6, -6);
    // The left arrow is the right one mirrored: the origin moves to the centre of the box and x is
    // flipped, so the icon must be drawn around zero. Restoring keeps the flip off everything
    // painted later.
    painter.save();
    painter.translate(previous.center());
    painter.scale(-1, 1);
    TavrinoIcons::paint(&painter,
        QRectF(-previous.width() / 2, -previous.height() / 2, previous.width(), previous.height()),
        QStringLiteral("chevron-right"),
        hasPrevious ? TavrinoColors::white70() : TavrinoColors::white20());
    painter.restore();
    TavrinoIcons::paint(&painter, QRectF(nextMonthRect()).adjusted(6, 6, -6, -6),
        QStringLiteral("chevron-right"),
        hasNext ? TavrinoColors::white70() : TavrinoColors::white20());

    // Weekday initials, weekends as any other day.
    painter.setFont(ThemeTextStyle::textSmall().withWeight(600).font());
    painter.setPen(TavrinoColors::white40());
    const QLocale english(QLocale::English);
    for (int column = 0; column < 7; ++column) {
        // Qt numbers weekdays from 1 to 7, so the sum wraps on a zero base: a Sunday start gives 7
        // for column 0 and (6 + 1) % 7 + 1 = 1, Monday, for column 1.
        const int day = (int(_firstDay) - 1 + column) % 7 + 1;
        painter.drawText(
            QRect(padding + column * cell, padding + headerHeight, cell, weekdayHeight),
            Qt::AlignCenter, english.dayName(day, QLocale::ShortFormat).left(2));
    }

    painter.setFont(ThemeTextStyle::textCaption().font());
    for (int day = 1; day <= _month.daysInMonth(); ++day) {
        const QDate date = _month.addDays(day - 1);
        const QRectF box = QRectF(dayRect(date)).adjusted(3, 3, -3, -3);
        painter.setPen(Qt::NoPen);
        if (date == _selected) {
            painter.setBrush(TavrinoColors::accent());
            painter.drawEllipse(box);
        } else if (date == _active && isPickable(date)) {
            painter.setBrush(TavrinoColors::white10());
            painter.drawEllipse(box);
        }
        if (date == _active && hasFocus() && date != _selected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 160), 1.5));
            painter.drawEllipse(box);
        }
        painter.setPen(dayColor(date));
        painter.drawText(box, Qt::AlignCenter, QString::number(day));
    }
}

void DatePicker::mouseMoveEvent(QMouseEvent* event)
{
    const QDate date = dateAt(event->position().toPoint());
    // Hovering moves the same day the keys use, so they go on from where the pointer was. Days
    // that cannot be picked leave it in place.
    if (isPickable(date) && date != _active) {
        _active = date;
        update();
    }
}

void DatePicker::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    update();
}

void DatePicker::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    if (previousMonthRect().contains(at)) {
        showMonth(_month.addMonths(-1));
        return;
    }
    if (nextMonthRect().contains(at)) {
        showMonth(_month.addMonths(1));
        return;
    }
    _pressed = dateAt(at);
}

void DatePicker::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const QDate date = dateAt(event->position().toPoint());
    // A pick needs press and release on the same day. The validity check matters because two
    // invalid dates compare equal, as when both happen on blank cells.
    const bool same = event->button() == Qt::LeftButton && date.isValid() && date == _pressed;
    _pressed = QDate();
    if (same && isPickable(date)) {
        // Stored before the signal, so a slot that reads selectedDate gets the new day.
        _selected = date;
        update();
        Q_EMIT picked(date);
    }
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        setActive(_active.addDays(-1));
        break;
    case Qt::Key_Right:
        setActive(_active.addDays(1));
        break;
    case Qt::Key_Up:
        setActive(_active.addDays(-7));
        break;
    case Qt::Key_Down:
        setActive(_active.addDays(7));
        break;
    case Qt::Key_PageUp:
        // addMonths shortens the day where it must, so 31 January goes to the last day of
        // February.
        setActive(_active.addMonths(-1));
        break;
    case Qt::Key_PageDown:
        setActive(_active.addMonths(1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (isPickable(_active)) {
            _selected = _active;
            update();
            Q_EMIT picked(_active);
        }
        break;
    default:
        // The base class ignores the key, which passes it on to the parent widgets; this is how
        // Esc can reach the popup.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// The popup deletes itself after closing, so callers must not delete the returned pointer or rely
// on it for long.
DatePickerPopup* DatePickerPopup::open(
    QWidget* anchor, QDate minimum, QDate maximum, QDate selected)
{
    return new DatePickerPopup(anchor, minimum, maximum, selected);
}

// The focused widget is noted before the picker takes the focus, so finish can give it back. The
// panel must stay declared before the picker, whose parent it is, because members are initialised
// in declaration order.
DatePickerPopup::DatePickerPopup(QWidget* anchor, QDate minimum, QDate maximum, QDate selected)
    : _anchor(anchor)
    , _previousFocus(QApplication::focusWidget())
    , _panel(new PopupPanel(this))
    , _picker(new DatePicker(minimum, maximum, selected, _panel))
    , _outcome(std::make_shared<BottomSheetOutcome>())
{
    setObjectName(QStringLiteral("datePickerPopup"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_picker);
    connect(_picker, &DatePicker::picked, this, [this](QDate date) { finish(date); });

    modal_overlay::setHoldsFocus(this, true);
    // This path settles the outcome without going through finish, so it neither hides the popup
    // nor returns the focus.
    modal_overlay::followOwner(this, anchor, [this] {
        modal_overlay::settle(*_outcome, std::nullopt);
        modal_overlay::setHoldsFocus(this, false);
    });
    // The condition turns false once the outcome is finished, which lets finish move the focus out
    // of the popup.
    modal_overlay::keepFocusInside(
        this, [this] { return !_outcome->finished && modal_overlay::holdsFocus(this); });

    OverlayLayer::of(anchor)->insert(this);
    layoutPanel();
    _picker->setFocus(Qt::PopupFocusReason);
}

// Covers a popup destroyed before it was closed, so that whoever awaits the result still gets an
// answer.
DatePickerPopup::~DatePickerPopup() { modal_overlay::settle(*_outcome, std::nullopt); }

void DatePickerPopup::dismiss() { finish(std::nullopt); }

void DatePickerPopup::finish(std::optional<QDate> date)
{
    if (!modal_overlay::settle(
            *_outcome, date ? std::optional<QVariant>(*date) : std::optional<QVariant>()))
        return;
    modal_overlay::setHoldsFocus(this, false);
    hide();
    // The earlier widget may have been destroyed or hidden while the popup was open.
    if (_previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::PopupFocusReason);
    // Deferred, because finish can run inside the picker's own signal or an event handler of this
    // popup.
    deleteLater();
}

void DatePickerPopup::layoutPanel()
{
    _panel->setGeometry(popupPanelGeometry(this, _anchor, _picker->sizeHint()));
}

void DatePickerPopup::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The panel is a direct child, so its geometry and the click share coordinates.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void DatePickerPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DatePickerPopup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

QCoro::Task<std::optional<QDate>> pickDate(
    QWidget* anchor, QDate minimum, QDate maximum, QDate selected)
{
    BottomSheetAwaiter awaiter
        = DatePickerPopup::open(anchor, minimum, maximum, selected)->result();
    const std::optional<QVariant> value = co_await awaiter;
    // Empty means closed without a pick; otherwise the variant holds the date that finish wrapped.
    if (!value)
        co_return std::nullopt;
    co_return value->toDate();
}
