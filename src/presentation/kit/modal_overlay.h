#pragma once

#include "presentation/kit/modal_outcome.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

// What bottom sheets and overlay dialogs share: how they end, follow their owner and hold focus.
namespace modal_overlay {

// Records the outcome and wakes its awaiter from the event loop; false when it had already ended.
bool settle(BottomSheetOutcome& outcome, std::optional<QVariant> value);

// The closest ancestor of `widget` that is a `T`, or nullptr.
template <typename T> T* enclosing(const QWidget* widget)
{
    for (QWidget* current = widget ? widget->parentWidget() : nullptr; current;
         current = current->parentWidget()) {
        if (auto* found = qobject_cast<T*>(current))
            return found;
    }
    return nullptr;
}

// An owner that dies takes the overlay along at once: `endSilently` settles it without a
// result, then the overlay hides and is deleted (no exit animation).
void followOwner(QWidget* overlay, QWidget* owner, std::function<void()> endSilently);

// Keeps keyboard focus inside the overlay while `isActive` holds, so that Esc reaches it.
void keepFocusInside(QWidget* overlay, std::function<bool()> isActive);

// Marks an overlay that is not a sheet (a popup list) as holding the keyboard while it is open, so
// that a sheet below it leaves the focus to it.
void setHoldsFocus(QWidget* overlay, bool holds);
bool holdsFocus(const QWidget* overlay);

// Gives the first focus to the content's focus proxy, if it names one, else to the overlay.
void focusFirst(QWidget* overlay, QWidget* content);

} // namespace modal_overlay
