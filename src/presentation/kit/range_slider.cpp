/*
 * Draws a horizontal slider with one or more handles on a continuous range and moves them by
 * pointer and keyboard. The values stay inside the bounds and in ascending order: setHandleValues
 * repairs a whole set, while moveHandle limits one handle to the space between its neighbours.
 * Drags and keys both end in moveHandle, which calls reportMove on a real change; values set from
 * code are not reported. During a drag a bubble in the overlay layer follows the handle. The two
 * classes at the end fix the number of handles at two and one.
 */
#include "presentation/kit/range_slider.h"

#include "platform/ui/overlay_layer.h"
#include "presentation/styles/tavrino_colors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr qreal handleRadius = 9;
constexpr qreal trackHeight = 4;
constexpr int sliderHeight = 28;
constexpr int bubbleGap = 4;

// Two decimals with trailing zeros removed: 2.50 becomes 2.5 and 100.00 becomes 100. The stripping
// of zeros halts at the point, so the zeros of a whole number survive.
QString defaultLabel(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The label above a dragged handle. It lives in the window's overlay layer so that it may rise
// above the slider's own bounds; it takes neither focus nor pointer events.
class ValueBubble : public QWidget {
public:
    ValueBubble()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        setFont(font);
    }

    void setText(const QString& text)
    {
        _text = text;
        // Resized at once because placeBubble reads the new width and height right after setting
        // the text.
        resize(sizeHint());
        update();
    }
    QString text() const { return _text; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(_text) + 16, metrics.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrinoColors::accent());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setPen(TavrinoColors::white());
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};
} // namespace

// A count below 1 still makes one handle, so the first and last value exist. With several handles
// the last starts at the maximum.
ContinuousSlider::ContinuousSlider(int handles, QWidget* parent)
    : QWidget(parent)
    , _values(std::size_t(std::max(handles, 1)), 0.0)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    if (handleCount() > 1)
        _values.back() = _maximum;
}

// The bubble sits in the overlay and is no child of the slider, so it would outlive the slider
// without this.
ContinuousSlider::~ContinuousSlider() { delete _bubble.data(); }

// Equal or reversed bounds get a length of 1, since positionOf divides by the length: 5 and 5
// become 5 to 6. The present values are then pulled into the new bounds; widening them later does
// not bring the old values back.
void ContinuousSlider::setBounds(double minimum, double maximum)
{
    if (!std::isfinite(minimum))
        minimum = 0;
    if (!std::isfinite(maximum) || !(maximum > minimum))
        maximum = minimum + 1;
    _minimum = minimum;
    _maximum = maximum;
    setHandleValues(_values);
}

void ContinuousSlider::setSingleStep(double step)
{
    _singleStep = std::isfinite(step) && step > 0 ? step : 0;
}

double ContinuousSlider::singleStep() const
{
    // Without a step of its own the slider uses a hundredth of the range: 0 to 50 moves by 0.5 per
    // arrow key and by 5 per page key.
    return _singleStep > 0 ? _singleStep : (_maximum - _minimum) / 100.0;
}

void ContinuousSlider::setLabelFormatter(LabelFormatter formatter)
{
    // An open bubble takes the new format at once.
    _formatter = std::move(formatter);
    placeBubble();
}

QString ContinuousSlider::labelFor(double value) const
{
    return _formatter ? _formatter(value) : defaultLabel(value);
}

void ContinuousSlider::setActiveHandle(int index)
{
    _active = std::clamp(index, 0, handleCount() - 1);
    update();
}

// Accepts any list: missing values become the maximum, surplus ones are dropped, NaN becomes the
// minimum, and each value is raised to at least the one before it. With two handles on 0 to 10,
// {7, 3} becomes {7, 7} and {-2} becomes {0, 10}.
void ContinuousSlider::setHandleValues(std::vector<double> values)
{
    values.resize(_values.size(), _maximum);
    double floor = _minimum;
    for (double& value : values) {
        value = std::isnan(value) ? _minimum : std::clamp(value, _minimum, _maximum);
        value = std::max(value, floor);
        floor = value;
    }
    _values = std::move(values);
    placeBubble();
    update();
}

// The inset of 11 px leaves room for the whole handle at the end of the track.
qreal ContinuousSlider::trackLeft() const { return handleRadius + 2; }

qreal ContinuousSlider::trackRight() const
{
    // Below a width of 22 px the track has length 0 and not a negative one; valueAt checks for
    // that before it divides.
    return std::max(trackLeft(), qreal(width()) - handleRadius - 2);
}

qreal ContinuousSlider::positionOf(double value) const
{
    const double fraction = (value - _minimum) / (_maximum - _minimum);
    return trackLeft() + std::clamp(fraction, 0.0, 1.0) * (trackRight() - trackLeft());
}

QPointF ContinuousSlider::handleCenter(int index) const
{
    return QPointF(positionOf(handleValue(index)), height() / 2.0);
}

// The inverse of positionOf. At a width of 222 px the track runs from 11 to 211; on a range of 0
// to 10, x = 61 is a quarter of the way and gives 2.5. Single steps play no part, so drags do not
// snap.
double ContinuousSlider::valueAt(qreal x) const
{
    const qreal span = trackRight() - trackLeft();
    if (span <= 0)
        return _minimum;
    const double fraction = (x - trackLeft()) / span;
    // The ends are exact, so a drag to the edge lands on the bounds themselves.
    if (fraction <= 0)
        return _minimum;
    if (fraction >= 1)
        return _maximum;
    return std::min(_maximum, _minimum + fraction * (_maximum - _minimum));
}

// A handle stops at its neighbour and neither pushes nor passes it: with {2, 5}, moving handle 0
// to 8 gives {5, 5}. An unchanged value returns early, so dragging on against a limit reports
// nothing.
void ContinuousSlider::moveHandle(int index, double value)
{
    const auto at = std::size_t(index);
    const double lower = at > 0 ? _values[at - 1] : _minimum;
    const double upper = at + 1 < _values.size() ? _values[at + 1] : _maximum;
    value = std::isnan(value) ? lower : std::clamp(value, lower, upper);
    if (value == _values[at])
        return;
    _values[at] = value;
    placeBubble();
    update();
    // Comes last, when the value and the bubble are already up to date for whoever reacts.
    reportMove();
}

QSize ContinuousSlider::sizeHint() const { return QSize(160, sliderHeight); }

QSize ContinuousSlider::minimumSizeHint() const { return QSize(48, sliderHeight); }

void ContinuousSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const qreal centerY = height() / 2.0;
    const QRectF track(
        trackLeft(), centerY - trackHeight / 2, trackRight() - trackLeft(), trackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::white10());
    painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);

    // One handle fills the track from its left end; several fill it from the first handle to the
    // last.
    const qreal activeFrom = handleCount() > 1 ? positionOf(handleValue(0)) : trackLeft();
    const qreal activeTo = positionOf(_values.back());
    painter.setBrush(TavrinoColors::accent());
    painter.drawRoundedRect(QRectF(activeFrom, track.top(), activeTo - activeFrom, trackHeight),
        trackHeight / 2, trackHeight / 2);

    for (int i = 0; i < handleCount(); ++i) {
        const QPointF center = handleCenter(i);
        if (hasFocus() && i == _active) {
            painter.setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 60));
            painter.drawEllipse(center, handleRadius + 4, handleRadius + 4);
        }
        // A dark rim keeps two handles that meet apart.
        painter.setPen(QPen(TavrinoColors::bar(), 1.5));
        painter.setBrush(TavrinoColors::accent());
        // Smaller by half the pen's width, so the rim ends at handleRadius: 8.25 + 0.75 = 9.
        painter.drawEllipse(center, handleRadius - 0.75, handleRadius - 0.75);
        // Without this the next handle's focus ring would be drawn with the rim's pen.
        painter.setPen(Qt::NoPen);
    }
}

void ContinuousSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const qreal x = event->position().x();
    int nearest = 0;
    qreal best = std::numeric_limits<qreal>::max();
    for (int i = 0; i < handleCount(); ++i) {
        const qreal distance = std::abs(x - positionOf(handleValue(i)));
        // The strict comparison gives a tie to the lower handle; handles that share a value are
        // sorted out below.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    // When both handles share a place, distance cannot tell which one is meant. A press left of
    // them takes handle 0 and one to the right takes handle 1. A press on them waits for the first
    // movement, as handle 0 can only go left from there and handle 1 only right.
    if (handleCount() > 1 && handleValue(0) == handleValue(1)) {
        const qreal at = positionOf(handleValue(0));
        if (x < at - handleRadius) {
            nearest = 0;
        } else if (x > at + handleRadius) {
            nearest = 1;
        } else {
            _pendingTie = true;
            _pressX = x;
            return;
        }
    }
    // Set before showBubble, because placeBubble returns while no handle is being dragged.
    _dragging = nearest;
    _active = nearest;
    // A press on the handle itself leaves the value alone, even off its centre; a press elsewhere
    // brings the handle there.
    if (best > handleRadius)
        moveHandle(nearest, valueAt(x));
    showBubble();
    update();
}

void ContinuousSlider::mouseMoveEvent(QMouseEvent* event)
{
    const qreal x = event->position().x();
    if (_pendingTie) {
        // Less than a pixel of movement does not decide the direction; the drag stays pending.
        if (std::abs(x - _pressX) < 1)
            return;
        _pendingTie = false;
        _dragging = x < _pressX ? 0 : handleCount() - 1;
        _active = _dragging;
        showBubble();
    }
    if (_dragging >= 0)
        moveHandle(_dragging, valueAt(x));
}

void ContinuousSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _dragging = -1;
    _pendingTie = false;
    hideBubble();
    update();
}

// Targets may lie beyond a neighbour or the bounds, since moveHandle clamps them: with {2, 5},
// Home on handle 1 gives {2, 2}. Handled keys are accepted even when nothing moved.
void ContinuousSlider::keyPressEvent(QKeyEvent* event)
{
    const double value = handleValue(_active);
    const double step = singleStep();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        moveHandle(_active, value - step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        moveHandle(_active, value + step);
        break;
    case Qt::Key_PageDown:
        moveHandle(_active, value - 10 * step);
        break;
    case Qt::Key_PageUp:
        moveHandle(_active, value + 10 * step);
        break;
    case Qt::Key_Home:
        moveHandle(_active, _minimum);
        break;
    case Qt::Key_End:
        moveHandle(_active, _maximum);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ContinuousSlider::focusInEvent(QFocusEvent* event)
{
    // Entering by Tab starts at the first handle and by Shift+Tab at the last, so
    // focusNextPrevChild can walk through all of them in that direction. Other reasons, such as a
    // click, keep the active handle.
    if (event->reason() == Qt::TabFocusReason)
        _active = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        _active = handleCount() - 1;
    update();
    QWidget::focusInEvent(event);
}

void ContinuousSlider::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

bool ContinuousSlider::focusNextPrevChild(bool next)
{
    // Tab walks through the handles before it leaves the slider.
    if (next && _active < handleCount() - 1) {
        setActiveHandle(_active + 1);
        return true;
    }
    if (!next && _active > 0) {
        setActiveHandle(_active - 1);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ContinuousSlider::changeEvent(QEvent* event)
{
    // A disabled widget gets no mouse events, so the release that would end a running drag never
    // arrives; the drag and its bubble end here instead.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        _dragging = -1;
        _pendingTie = false;
        hideBubble();
    }
    QWidget::changeEvent(event);
}

void ContinuousSlider::showBubble()
{
    if (!_bubble) {
        auto* bubble = new ValueBubble;
        _bubble = bubble;
        OverlayLayer::of(this)->insert(bubble, OverlayLayer::Placement::Free);
    }
    placeBubble();
}

// Does nothing without a bubble or a drag, which lets the setters call it at any time.
void ContinuousSlider::placeBubble()
{
    auto* bubble = static_cast<ValueBubble*>(_bubble.data());
    if (!bubble || _dragging < 0)
        return;
    // The text comes first because it sets the bubble's size, on which the centring below depends.
    bubble->setText(labelFor(handleValue(_dragging)));
    QWidget* host = bubble->parentWidget();
    const QPointF center = handleCenter(_dragging);
    const QPoint anchor = mapTo(host, QPoint(int(center.x()), int(center.y() - handleRadius)));
    // Centred above the handle but kept inside the host: an anchor at (100, 60) puts a bubble of
    // 40 x 22 at (80, 34).
    const int x = std::clamp(
        anchor.x() - bubble->width() / 2, 0, std::max(0, host->width() - bubble->width()));
    bubble->move(x, std::max(0, anchor.y() - bubbleGap - bubble->height()));
}

QString ContinuousSlider::valueBubbleText() const
{
    const auto* bubble = static_cast<const ValueBubble*>(_bubble.data());
    return bubble ? bubble->text() : QString();
}

// Relies on _bubble becoming null when its widget is deleted; showBubble then makes a new one for
// the next drag.
void ContinuousSlider::hideBubble() { delete _bubble.data(); }

RangeSlider::RangeSlider(QWidget* parent)
    : ContinuousSlider(2, parent)
{
}

// An end below the start is raised to it: 8 and 3 on a range of 0 to 10 become 8 and 8.
void RangeSlider::setValues(double start, double end) { setHandleValues({ start, end }); }

ValueSlider::ValueSlider(QWidget* parent)
    : ContinuousSlider(1, parent)
{
}

void ValueSlider::setValue(double value) { setHandleValues({ value }); }
