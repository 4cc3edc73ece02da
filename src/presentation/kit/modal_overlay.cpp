/*
 * Holds the mechanics of ending an overlay and keeping focus in it, built on one outcome record
 * and Qt's signals. settle stores the result once and schedules the waiting coroutine. The owner
 * and focus connections use the overlay as their context, so they end with it.
 */
#include "presentation/kit/modal_overlay.h"

#include <QApplication>
#include <QTimer>

#include <utility>

namespace modal_overlay {

bool settle(BottomSheetOutcome& outcome, std::optional<QVariant> value)
{
    if (outcome.finished)
        return false;
    outcome.finished = true;
    outcome.value = std::move(value);
    // Taking the handle out means it cannot be resumed twice. With nobody waiting nothing is
    // scheduled, and a later co_await continues at once because the outcome is already finished.
    if (const std::coroutine_handle<> waiter = std::exchange(outcome.waiter, nullptr)) {
        // Resume from the event loop; the awaiter keeps the outcome alive meanwhile.
        QTimer::singleShot(0, qApp, [waiter] { waiter.resume(); });
    }
    return true;
}

void followOwner(QWidget* overlay, QWidget* owner, std::function<void()> endSilently)
{
    QObject::connect(
        owner, &QObject::destroyed, overlay, [overlay, endSilently = std::move(endSilently)] {
            endSilently();
            overlay->hide();
            overlay->deleteLater();
        });
}

void keepFocusInside(QWidget* overlay, std::function<bool()> isActive)
{
    QObject::connect(qApp, &QApplication::focusChanged, overlay,
        [overlay, isActive = std::move(isActive)](QWidget*, QWidget* now) {
            // Focus that goes to nothing or to another window is left alone. Pulling it back emits
            // focusChanged again, but then the overlay itself has the focus and the handler stops
            // there.
            if (!now || now->window() != overlay->window() || !isActive())
                return;
            if (now != overlay && !overlay->isAncestorOf(now))
                overlay->setFocus(Qt::OtherFocusReason);
        });
}

namespace {
    const char* const holdsFocusProperty = "tavrinoHoldsFocus";
}

void setHoldsFocus(QWidget* overlay, bool holds)
{
    overlay->setProperty(holdsFocusProperty, holds);
}

bool holdsFocus(const QWidget* overlay) { return overlay->property(holdsFocusProperty).toBool(); }

void focusFirst(QWidget* overlay, QWidget* content)
{
    if (content->focusProxy())
        content->setFocus(Qt::OtherFocusReason);
    else
        overlay->setFocus(Qt::OtherFocusReason);
}

} // namespace modal_overlay
