/*
 * Swaps a button's caption and icon for a spinner and back. setBusy() saves the caption, icon and
 * minimum width on the way in and restores them on the way out, while an event filter on the
 * button keeps the ring centred as the button is resized.
 */
#include "presentation/kit/button_spinner.h"

#include "platform/ui/progress_ring.h"
#include "presentation/styles/tavrino_colors.h"

#include <QEvent>
#include <QPushButton>

#include <algorithm>

ButtonSpinner::ButtonSpinner(QPushButton* button, int diameter)
    : QObject(button)
    , _button(button)
    , _ring(new ProgressRing(diameter, TavrinoColors::white(), button))
{
    _ring->setObjectName(QStringLiteral("buttonSpinner"));
    _ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    _ring->hide();
    button->installEventFilter(this);
}

void ButtonSpinner::setBusy(bool busy)
{
    // A second setBusy(true) would otherwise save the emptied caption over the real one.
    if (busy == _busy)
        return;
    _busy = busy;
    if (busy) {
        // The width with the caption holds, so the row around the button does not move.
        _button->ensurePolished();
        _minimumWidth = _button->minimumWidth();
        // The hint must be read before the text and icon are cleared: a hint of 120 over a minimum
        // of 0 holds the button at 120.
        _button->setMinimumWidth(std::max(_minimumWidth, _button->sizeHint().width()));
        _caption = _button->text();
        _icon = _button->icon();
        _button->setText(QString());
        _button->setIcon(QIcon());
        _button->setEnabled(false);
    } else {
        _button->setText(_caption);
        _button->setIcon(_icon);
        _button->setMinimumWidth(_minimumWidth);
    }
    _ring->setVisible(busy);
    _centre();
}

void ButtonSpinner::setCaption(const QString& caption)
{
    if (_busy)
        _caption = caption;
    else
        _button->setText(caption);
}

bool ButtonSpinner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _button && event->type() == QEvent::Resize)
        _centre();
    return QObject::eventFilter(watched, event);
}

void ButtonSpinner::_centre()
{
    _ring->resize(_ring->sizeHint());
    _ring->move((_button->width() - _ring->width()) / 2, (_button->height() - _ring->height()) / 2);
}
