/*
 * Paints a pill-shaped button and handles the input for its optional close glyph. Setters that
 * affect the width go through changeLayout(), which drops the cached label measurements and asks
 * for a new layout; the selected state also moves _progress, from which the colours are mixed on
 * each repaint. The size hints, the label's cut and the painting all rest on chromeWidth(), so its
 * sum has to match the steps paintEvent() takes from left to right.
 */
#include "presentation/kit/chip_button.h"

#include "platform/ui/text_fit.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr int paddingX = 10;
constexpr int chipHeight = 26;
constexpr int iconGap = 4;
constexpr int labelSize = 11;
constexpr int badgeGap = 6;
constexpr int badgeHeight = 16;
constexpr int badgeTextSize = 10;
constexpr int arrowGap = 2;
constexpr int arrowSize = 16;
constexpr int closeGap = 4;
constexpr int closeSize = 12;
constexpr int fadeMs = 200;

QColor selectedFill() { return TavrinoColors::withAlpha(TavrinoColors::accent(), 25); }
QColor selectedBorder() { return TavrinoColors::withAlpha(TavrinoColors::accent(), 80); }

QFont badgeFont()
{
    return ThemeTextStyle::textSmall().withSize(badgeTextSize).withWeight(700).font();
}

// Never narrower than it is high, so a short number sits in a circle: digits 6 pixels wide would
// need 14 and get 16, digits 18 wide get 26.
int badgeWidth(int count)
{
    const QFontMetrics metrics(badgeFont());
    return std::max(badgeHeight, metrics.horizontalAdvance(QString::number(count)) + 8);
}
} // namespace

ChipButton::ChipButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , _label(label)
{
    paintsOwnFocusRing(this);
    setPlainText(this, label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the chip; a click leaves the focus where it was (the search field keeps it).
    setFocusPolicy(Qt::TabFocus);
    // Maximum lets a layout squeeze the chip below its size hint, down to minimumSizeHint(), but
    // not stretch it beyond the hint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ChipButton::setLabel(const QString& label)
{
    if (label == _label)
        return;
    _label = label;
    setPlainText(this, label);
    setAccessibleName(label);
    changeLayout();
}

void ChipButton::setIconName(const QString& name)
{
    if (name == _iconName)
        return;
    _iconName = name;
    changeLayout();
}

void ChipButton::setIconPixelSize(int size)
{
    if (size == _iconSize)
        return;
    _iconSize = size;
    changeLayout();
}

void ChipButton::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    // The label's weight changes with the state, and with it the width.
    changeLayout();
    setProgressTarget(selected ? 1.0 : 0.0);
}

void ChipButton::setBadgeCount(int count)
{
    count = std::max(0, count);
    if (count == _badgeCount)
        return;
    _badgeCount = count;
    changeLayout();
}

void ChipButton::setGradientFill(bool gradient)
{
    if (gradient == _gradientFill)
        return;
    _gradientFill = gradient;
    // The fill does not change the width, so a repaint is enough and the cached measurements stay.
    update();
}

void ChipButton::setDropDownArrow(bool arrow)
{
    if (arrow == _dropDownArrow)
        return;
    _dropDownArrow = arrow;
    changeLayout();
}

void ChipButton::setClosable(bool closable)
{
    if (closable == _closable)
        return;
    _closable = closable;
    changeLayout();
}

// For a chip 100 wide the area starts at 100 - 10 - 12 - 3 = 75 and is 25 wide, over the full
// height.
QRect ChipButton::closeRect() const
{
    if (!_closable)
        return {};
    // The glyph and a few pixels round it, up to the chip's end, so it is easy to hit.
    const int left = width() - paddingX - closeSize - 3;
    return QRect(left, 0, width() - left, height());
}

void ChipButton::mousePressEvent(QMouseEvent* event)
{
    // A press on the close glyph is kept from QAbstractButton, so the button does not go down and
    // no clicked follows. The flag is set anew on each press and decides who handles the release.
    _closePressed = _closable && event->button() == Qt::LeftButton
        && closeRect().contains(event->position().toPoint());
    if (_closePressed) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void ChipButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (_closePressed) {
        _closePressed = false;
        event->accept();
        // The close counts only if the left button is let go over the glyph too; moving off it
        // first cancels. The flag is already cleared when the signal goes out, and no member is
        // used after it.
        if (event->button() == Qt::LeftButton && closeRect().contains(event->position().toPoint()))
            Q_EMIT closeClicked();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void ChipButton::keyPressEvent(QKeyEvent* event)
{
    if (_closable && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        event->accept();
        Q_EMIT closeClicked();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool ChipButton::isAnimating() const
{
    return _animation && _animation->state() == QAbstractAnimation::Running;
}

// Moves _progress to the target, by a fade when fading is on, the chip is visible and the scaled
// duration is not 0, otherwise at once. A fade starts from the current value: turning back to 0 at
// 0.4 takes 200 * 0.4 = 80 ms if scaling leaves 200 as it is.
void ChipButton::setProgressTarget(double target)
{
    const int duration = _fading ? UiTiming::scaled(fadeMs) : 0;
    if (duration == 0 || !isVisible()) {
        // A fade still running would overwrite the value set next.
        if (_animation)
            _animation->stop();
        _progress = target;
        update();
        return;
    }
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _progress = value.toDouble();
            update();
        });
    }
    _animation->stop();
    _animation->setStartValue(_progress);
    _animation->setEndValue(target);
    // A change reversed half-way takes only the time for the way back.
    _animation->setDuration(std::max(1, int(duration * std::abs(target - _progress))));
    _animation->start();
}

// Both caches go before updateGeometry(), because the size hints it makes the layout ask for read
// the label's width. A negative width means not measured yet.
void ChipButton::changeLayout()
{
    _labelWidth = -1;
    _cut = { -1, {} };
    updateGeometry();
    update();
}

QFont ChipButton::labelFont() const
{
    return ThemeTextStyle::textSmall().withSize(labelSize).withWeight(_selected ? 600 : 400).font();
}

// With a 14-pixel icon this is 20 + 14 + 4 = 38, and a close glyph adds 4 + 12 for 54. A new
// element in paintEvent() must be added here as well, or the label would push it past the chip's
// end.
int ChipButton::chromeWidth() const
{
    int width = 2 * paddingX;
    if (!_iconName.isEmpty())
        width += _iconSize + iconGap;
    if (_badgeCount > 0)
        width += badgeGap + badgeWidth(_badgeCount);
    if (_dropDownArrow)
        width += arrowGap + arrowSize;
    if (_closable)
        width += closeGap + closeSize;
    return width;
}

int ChipButton::labelWidth() const
{
    // Measured on first use and kept until changeLayout(); the font depends on _selected, so the
    // width holds for one weight only.
    if (_labelWidth < 0)
        _labelWidth
            = QFontMetrics(labelFont()).horizontalAdvance(text_fit::visibleStart(_label, 4096));
    return _labelWidth;
}

QSize ChipButton::sizeHint() const { return QSize(chromeWidth() + labelWidth(), chipHeight); }

QSize ChipButton::minimumSizeHint() const
{
    const int ellipsis = QFontMetrics(labelFont()).horizontalAdvance(QStringLiteral("…"));
    // A label narrower than the ellipsis asks for its own width, since cutting it would gain
    // nothing.
    return QSize(chromeWidth() + std::min(labelWidth(), ellipsis), chipHeight);
}

// A chip 100 wide with 38 of chrome leaves 62: a label of 50 is returned whole, one of 90 is cut
// to 62. The cut is kept with the room it was made for, so repaints at the same width reuse it.
QString ChipButton::shownLabel() const
{
    const int room = width() - chromeWidth();
    if (labelWidth() <= room)
        return _label;
    if (_cut.first != room)
        _cut = { room, text_fit::elidedLine(QFontMetrics(labelFont()), _label, room) };
    return _cut.second;
}

// The whole rectangle takes clicks, including the corners outside the rounded outline.
bool ChipButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

QColor ChipButton::fillColor() const
{
    return TavrinoColors::mix(TavrinoColors::white5(), selectedFill(), _progress);
}

QColor ChipButton::borderColor() const
{
    return TavrinoColors::mix(TavrinoColors::white10(), selectedBorder(), _progress);
}

QColor ChipButton::labelColor() const
{
    return TavrinoColors::mix(TavrinoColors::white40(), TavrinoColors::accent(), _progress);
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);

    // Half a pixel in on each side puts the 1-pixel border on whole pixels and inside the widget;
    // a height of 26 gives a box of 25 and a radius of 12.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2.0;
    if (_gradientFill) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        const QColor from = TavrinoColors::withAlpha(TavrinoColors::accent(), 0x33);
        const QColor to = TavrinoColors::withAlpha(TavrinoColors::accentRed(), 0x33);
        gradient.setColorAt(0, TavrinoColors::mix(TavrinoColors::white5(), from, _progress));
        gradient.setColorAt(1, TavrinoColors::mix(TavrinoColors::white5(), to, _progress));
        painter.setBrush(gradient);
    } else {
        painter.setBrush(fillColor());
    }
    painter.setPen(QPen(borderColor(), 1));
    painter.drawRoundedRect(box, radius, radius);
    if (showsFocusRing(this))
        paintFocusRing(&painter, box, radius);

    const QColor content = labelColor();
    // x is the left edge of the next element, and each one moves it on by its gap and width. In a
    // chip 100 wide with a 14-pixel icon, a close glyph and a long label, the icon is at 10, the
    // label runs from 28 to 74 and the glyph starts at 78, inside closeRect().
    double x = paddingX;
    const double middle = height() / 2.0;
    if (!_iconName.isEmpty()) {
        TavrinoIcons::paint(&painter, QRectF(x, middle - _iconSize / 2.0, _iconSize, _iconSize),
            _iconName, content);
        x += _iconSize + iconGap;
    }

    // The label takes what the row leaves it, so what follows stays at the chip's end.
    const int room = std::max(0, std::min(labelWidth(), width() - chromeWidth()));
    painter.setFont(labelFont());
    painter.setPen(content);
    // The text box is one pixel wider than the room, but x moves on by the room alone, so the
    // elements after the label do not shift.
    painter.drawText(
        QRectF(x, 0, room + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
    x += room;

    if (_badgeCount > 0) {
        x += badgeGap;
        const int width = badgeWidth(_badgeCount);
        const QRectF badge(x, middle - badgeHeight / 2.0, width, badgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrinoColors::accent());
        painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.setFont(badgeFont());
        painter.setPen(TavrinoColors::white());
        painter.drawText(badge, Qt::AlignCenter, QString::number(_badgeCount));
        x += width;
    }

    if (_dropDownArrow) {
        x += arrowGap;
        TavrinoIcons::paint(&painter, QRectF(x, middle - arrowSize / 2.0, arrowSize, arrowSize),
            QStringLiteral("chevron-down"), TavrinoColors::white40());
        x += arrowSize;
    }

    if (_closable) {
        x += closeGap;
        TavrinoIcons::paint(&painter, QRectF(x, middle - closeSize / 2.0, closeSize, closeSize),
            QStringLiteral("x"), content);
    }
}
