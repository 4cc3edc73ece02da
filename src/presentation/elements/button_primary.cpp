/*
 * Paints a rounded gradient button and animates between its looks. The disabled, loading and
 * hovered flags pick a target decoration; a change to one of them goes through restyle(), which
 * sets the cursor and spinner and then eases the drawn decoration from what is on screen towards
 * the new target. paintEvent() reads that drawn decoration, so a state change halfway through a
 * transition does not jump. Clicks are assembled from a press and a release, and the flags are
 * checked at the release.
 */
#include "presentation/elements/button_primary.h"

#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
constexpr int buttonHeight = 52;
constexpr int transitionMs = 200;

// Linear in each part: halfway from the resting blur of 12 to the hovered 20 the blur is 12 + 8 *
// 0.5 = 16.
ButtonPrimary::Decoration mix(
    const ButtonPrimary::Decoration& from, const ButtonPrimary::Decoration& to, double t)
{
    return ButtonPrimary::Decoration { TavrinoColors::mix(from.fillFrom, to.fillFrom, t),
        TavrinoColors::mix(from.fillTo, to.fillTo, t),
        TavrinoColors::mix(from.shadow, to.shadow, t),
        from.shadowBlur + (to.shadowBlur - from.shadowBlur) * t };
}

// Shared by sizeHint() and paintEvent(), so the width is measured with the font that is drawn.
TextStyle labelStyle() { return ThemeTextStyle::textB3().withSize(15).withWeight(600); }
} // namespace

ButtonPrimary::ButtonPrimary(QString title, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
    , _onPressed(std::move(onPressed))
    , _transition(new QVariantAnimation(this))
    , _spinner(new QVariantAnimation(this))
    , _shadow(new QGraphicsDropShadowEffect(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(_title);
    _shadow->setOffset(0, 4);
    setGraphicsEffect(_shadow);

    // The drawn look starts at the target, so the first paint shows the settled button rather than
    // a transition.
    _shown = targetDecoration();
    _from = _shown;
    applyShadow(_shown);

    _transition->setStartValue(0.0);
    _transition->setEndValue(1.0);
    _transition->setEasingCurve(QEasingCurve::OutCubic);
    // The target is worked out again on each tick instead of being stored. This holds because
    // whoever changes a flag calls restyle(), which restarts the run from the look then drawn.
    connect(_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = mix(_from, targetDecoration(), value.toDouble());
        applyShadow(_shown);
        update();
    });

    _spinner->setStartValue(0.0);
    _spinner->setEndValue(360.0);
    _spinner->setDuration(1000);
    // A loop count of -1 repeats until stop(); one turn takes a second.
    _spinner->setLoopCount(-1);
    connect(_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _spinAngle = value.toDouble();
        update();
    });
    restyle();
}

ButtonPrimary::Decoration ButtonPrimary::targetDecoration() const
{
    const QColor accent = TavrinoColors::accent();
    const QColor accentRed = TavrinoColors::accentRed();
    // The accent at alpha 0, not a neutral transparent colour, so a shadow and its absence differ
    // in alpha alone.
    const QColor none = TavrinoColors::withAlpha(accent, 0);
    // The order decides: disabled wins over loading, and loading over plain hover. A button both
    // disabled and loading gets the disabled fill, while paintEvent() still draws the spinner in
    // place of the title.
    if (_isDisabled)
        return { TavrinoColors::disabledFill(), TavrinoColors::disabledFill(), none, 0 };
    if (_isLoading && _isHovered)
        return { TavrinoColors::withAlpha(accent, 230), TavrinoColors::withAlpha(accentRed, 230),
            none, 0 };
    if (_isLoading)
        return { accent, accentRed, none, 0 };
    if (_isHovered)
        return { TavrinoColors::withAlpha(accent, 230), TavrinoColors::withAlpha(accentRed, 230),
            TavrinoColors::withAlpha(accent, 60), 20 };
    return { accent, accentRed, TavrinoColors::withAlpha(accent, 40), 12 };
}

QColor ButtonPrimary::labelColor() const
{
    return _isDisabled ? TavrinoColors::white40() : TavrinoColors::white();
}

void ButtonPrimary::setTitle(const QString& title)
{
    _title = title;
    setAccessibleName(_title);
    // The size hint depends on the title's width, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ButtonPrimary::setIsDisabled(bool disabled)
{
    // Setting the same value again must not restart a running transition.
    if (_isDisabled == disabled)
        return;
    _isDisabled = disabled;
    restyle();
}

void ButtonPrimary::setIsLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    restyle();
}

void ButtonPrimary::restyle()
{
    setCursor(_isDisabled || _isLoading ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Comes before the early return below, so the spinner follows the flag also when no transition
    // runs.
    updateSpinner();
    const Decoration target = targetDecoration();
    _transition->stop();
    const int duration = UiTiming::scaled(transitionMs);
    // With animations scaled to nothing, or while the button is hidden, the look jumps to the
    // target. The constructor's call takes this path too.
    if (duration == 0 || !isVisible()) {
        _shown = target;
        applyShadow(_shown);
        update();
        return;
    }
    // Must be set before start(), because the ticks mix from it. Leaving the button mid-hover
    // therefore fades back from the half-reached colours.
    _from = _shown;
    _transition->setDuration(duration);
    _transition->start();
}

// The spinner turns while the button is loading and shown; a button on a hidden page costs
// nothing.
void ButtonPrimary::updateSpinner()
{
    if (_isLoading && isVisible()) {
        if (_spinner->state() != QAbstractAnimation::Running)
            _spinner->start();
    } else {
        _spinner->stop();
    }
}

void ButtonPrimary::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading may have been switched on while the button was hidden, when updateSpinner() leaves
    // the animation stopped.
    if (_isLoading && _spinner->state() != QAbstractAnimation::Running)
        _spinner->start();
}

void ButtonPrimary::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The loading flag stays set, which lets showEvent() resume the turning.
    _spinner->stop();
}

void ButtonPrimary::applyShadow(const Decoration& decoration)
{
    _shadow->setColor(decoration.shadow);
    _shadow->setBlurRadius(decoration.shadowBlur);
    // A fully transparent shadow switches the effect off, so the widget is drawn directly instead
    // of through an offscreen picture.
    _shadow->setEnabled(decoration.shadow.alpha() > 0);
}

QSize ButtonPrimary::sizeHint() const
{
    const QFontMetrics metrics(labelStyle().font());
    // Leaves 24 pixels on each side of the title. paintEvent() elides at the width less 24, so a
    // 100 pixel title hints 148 and has 124 to draw in.
    return QSize(metrics.horizontalAdvance(_title) + 48, buttonHeight);
}

QSize ButtonPrimary::minimumSizeHint() const { return QSize(120, buttonHeight); }

void ButtonPrimary::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, _shown.fillFrom);
    fill.setColorAt(1, _shown.fillTo);
    painter.fillPath(path, fill);

    if (_isLoading) {
        const QRectF spinner(box.center().x() - 9, box.center().y() - 9, 18, 18);
        painter.setPen(QPen(TavrinoColors::white(), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, anticlockwise. The negated angle turns the
        // arc clockwise, and the span of 270 degrees leaves a quarter open.
        painter.drawArc(spinner, int(-_spinAngle * 16), 270 * 16);
        return;
    }
    const TextStyle style = labelStyle();
    painter.setFont(style.font());
    painter.setPen(labelColor());
    painter.drawText(box, Qt::AlignCenter,
        QFontMetrics(style.font()).elidedText(_title, Qt::ElideRight, width() - 24));
}

void ButtonPrimary::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the mark, which cancels the tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ButtonPrimary::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap needs both press and release of the left button here, with the release inside the box;
    // dragging off before letting go cancels it.
    const bool tapped = _pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // Tested at the release, so a button disabled or set loading while held down does not fire. An
    // empty callback is allowed.
    if (tapped && !_isDisabled && !_isLoading && _onPressed)
        _onPressed();
}

void ButtonPrimary::enterEvent(QEnterEvent* event)
{
    _isHovered = true;
    restyle();
    QWidget::enterEvent(event);
}

void ButtonPrimary::leaveEvent(QEvent* event)
{
    _isHovered = false;
    restyle();
    QWidget::leaveEvent(event);
}
