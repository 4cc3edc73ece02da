/*
 * Draws a checkable button as a track with a sliding thumb. The checked state lives in
 * QAbstractButton; its toggled signal sets off an animation that moves _position between 0 and 1.
 * Painting reads _position for the thumb's place and for both colour mixes, so movement and colour
 * stay in step, and it can be caught at any point between the two ends.
 */
#include "presentation/kit/toggle_switch.h"

#include "platform/ui/ui_timing.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int trackWidth = 44;
constexpr int trackHeight = 24;
constexpr int thumbInset = 4;
constexpr int slideMs = 150;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
    , _animation(new QVariantAnimation(this))
{
    paintsOwnFocusRing(this);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _position = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Stopped first, so a running slide cannot overwrite the position set below.
        _animation->stop();
        const int duration = UiTiming::scaled(slideMs);
        // With no time to animate, or nobody to see it, the thumb goes straight to its end.
        if (duration == 0 || !isVisible()) {
            _position = on ? 1.0 : 0.0;
            update();
            return;
        }
        // Starts from where the thumb is now, so a switch flipped back in mid-slide turns round
        // without a jump.
        _animation->setStartValue(_position);
        _animation->setEndValue(on ? 1.0 : 0.0);
        _animation->setDuration(duration);
        _animation->start();
    });
}

QSize ToggleSwitch::sizeHint() const { return QSize(trackWidth + 4, trackHeight + 4); }

bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleSwitch::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);

    const QRectF track(QPointF((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0),
        QSizeF(trackWidth, trackHeight));
    const QColor trackOff = TavrinoColors::white10();
    const QColor trackOn = TavrinoColors::withAlpha(TavrinoColors::accent(), 80);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::mix(trackOff, trackOn, _position));
    painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
    if (showsFocusRing(this)) {
        painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 160), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2.0 + 1.5, trackHeight / 2.0 + 1.5);
        painter.setPen(Qt::NoPen);
    }

    // The thumb is 24 - 8 = 16 across, and 18 under the pointer. Hover changes the diameter alone;
    // travel and centre use the plain 16, so the thumb grows in place.
    const double diameter = trackHeight - 2 * thumbInset + (_hovered ? 2 : 0);
    // 44 - 8 - 16 = 20: the centre goes from 12 to 32 pixels from the track's left edge, leaving
    // the inset of 4 at both ends.
    const double travel = trackWidth - 2 * thumbInset - (trackHeight - 2 * thumbInset);
    const QPointF center(
        track.left() + thumbInset + (trackHeight - 2 * thumbInset) / 2.0 + travel * _position,
        track.center().y());
    painter.setBrush(
        TavrinoColors::mix(TavrinoColors::white40(), TavrinoColors::accent(), _position));
    painter.drawEllipse(center, diameter / 2.0, diameter / 2.0);
}
