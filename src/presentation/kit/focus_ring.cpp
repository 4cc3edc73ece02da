/*
 * Watches focus changes across the application and puts a dashed ring on a button when the
 * keyboard brought the focus there. One event filter on the application remembers the widget with
 * keyboard focus and keeps a single overlay child on it. Widgets that paint their own ring opt out
 * through a property and ask here whether to draw it. The filter is installed when the instance is
 * first requested, so earlier focus changes go unnoticed.
 */
#include "presentation/kit/focus_ring.h"

#include "presentation/styles/tavrino_colors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {
const char* const ownRingProperty = "tavrinoOwnFocusRing";

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason;
}

// The ring around a button: a child laid over the whole button that follows its size.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* target)
        : QWidget(target)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The overlay is in no layout, so it has to watch the button's resize events to keep
        // covering it.
        target->installEventFilter(this);
        setGeometry(target->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read at every paint, so a new value shows at the next repaint; 12 applies when the
        // property is not set.
        const QVariant radius = parentWidget()->property("focusRingRadius");
        paintFocusRing(&painter, rect(), radius.isValid() ? radius.toReal() : 12.0);
    }
};
} // namespace

void paintFocusRing(QPainter* painter, const QRectF& box, qreal radius)
{
    constexpr qreal inset = 2.0;
    painter->save();
    QPen pen(TavrinoColors::white70(), 1.0, Qt::CustomDashLine);
    pen.setDashPattern({ 3.0, 2.0 });
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    // Taking the inset off the radius keeps the corners concentric with the box: 12 becomes 10,
    // and anything under 2 becomes square.
    const qreal ringRadius = std::max<qreal>(0.0, radius - inset);
    painter->drawRoundedRect(ring, ringRadius, ringRadius);
    painter->restore();
}

FocusRule::FocusRule(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("tavrinoFocusRule"));
}

FocusRule* FocusRule::instance()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    // Looking the rule up among the application's children keeps it to one per application, and
    // the application deletes it as its parent.
    if (auto* existing = app->findChild<FocusRule*>(
            QStringLiteral("tavrinoFocusRule"), Qt::FindDirectChildrenOnly))
        return existing;
    auto* rule = new FocusRule(app);
    app->installEventFilter(rule);
    return rule;
}

bool FocusRule::hasKeyboardFocus(const QWidget* widget) const
{
    // The focus is checked as well, because the remembered widget is kept while its window is
    // inactive or a popup has the focus.
    return widget && widget == _keyboardFocus && widget->hasFocus();
}

QWidget* FocusRule::ringed() const { return _ring ? _ring->parentWidget() : nullptr; }

bool FocusRule::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click shows no ring, also on the button the keyboard had reached.
        if (_keyboardFocus)
            focusChanged(nullptr, Qt::MouseFocusReason);
        break;
    case QEvent::FocusOut: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A button that turns disabled or hidden passes the focus on as if Tab had been pressed;
        // the next one shows the ring only if this one had it.
        _handOff = std::nullopt;
        // Three states: empty for an ordinary move, true when the leaving widget had keyboard
        // focus, false when it did not. A clicked button that disables itself leaves false, so the
        // Tab reason that follows is not taken for the keyboard.
        if (!widget->isEnabled() || !widget->isVisible())
            _handOff = widget == _keyboardFocus;
        if (widget == _keyboardFocus && reason != Qt::ActiveWindowFocusReason
            && reason != Qt::PopupFocusReason)
            focusChanged(nullptr, Qt::OtherFocusReason);
        break;
    }
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (_handOff && fromKeyboard(reason) && !*_handOff)
            reason = Qt::OtherFocusReason;
        // Used for one focus change only, so the next real Tab press counts again.
        _handOff = std::nullopt;
        focusChanged(static_cast<QWidget*>(watched), reason);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRule::focusChanged(QWidget* widget, Qt::FocusReason reason)
{
    // Coming back to the window or from a popup keeps the way the focus came the first time.
    const bool returning = widget && widget == _keyboardFocus
        && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
    if (!returning)
        _keyboardFocus = widget && fromKeyboard(reason) ? widget : nullptr;
    QWidget* target = _keyboardFocus;
    // Other widgets are remembered as having keyboard focus too, but only buttons get the overlay.
    const bool ringed = target && qobject_cast<QAbstractButton*>(target)
        && !target->property(ownRingProperty).toBool();
    // The old ring goes first, and the check below relies on _ring being null once its ring is
    // deleted.
    if (_ring && (!ringed || _ring->parentWidget() != target))
        delete _ring.data();
    if (ringed && !_ring)
        _ring = new RingOverlay(target);
}

void paintsOwnFocusRing(QWidget* widget)
{
    widget->setProperty(ownRingProperty, true);
    // Makes sure the filter is running, since the widget's own painting depends on what it
    // records.
    FocusRule::instance();
}

bool showsFocusRing(const QWidget* widget)
{
    const FocusRule* rule = FocusRule::instance();
    // Without an application object there is no rule, and the answer is no.
    return rule && rule->hasKeyboardFocus(widget);
}
