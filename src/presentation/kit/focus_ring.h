#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

// The keyboard focus mark of pills and chips: a dashed neutral outline just inside the control's
// edge. It is never in the accent, which the controls use for their set look, so a focused control
// that is not set cannot be mistaken for a set one.
void paintFocusRing(QPainter* painter, const QRectF& box, qreal radius);

// The one focus rule of the app: the ring shows for focus the keyboard gave (Tab, Backtab, a
// shortcut) and never after a click. Buttons get it drawn around them; a control that paints its
// own ring says so with `paintsOwnFocusRing` and asks `showsFocusRing` when it paints. Text fields
// keep their focused outline, which shows where typing goes.
class FocusRule : public QObject {
    Q_OBJECT

public:
    // The rule of the running application, installed when first asked for.
    static FocusRule* instance();
    bool hasKeyboardFocus(const QWidget* widget) const;
    // The button the ring is drawn around now, if any.
    QWidget* ringed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRule(QObject* parent);
    void focusChanged(QWidget* widget, Qt::FocusReason reason);

    QPointer<QWidget> _keyboardFocus;
    QPointer<QWidget> _ring;
    // Set while a disabled or hidden widget hands the focus on: whether it had the ring.
    std::optional<bool> _handOff;
};

// Marks `widget` as painting its own ring, so the rule draws none around it.
void paintsOwnFocusRing(QWidget* widget);
// True while `widget` has focus that the keyboard gave it.
bool showsFocusRing(const QWidget* widget);
