#pragma once

// Finding and pressing what the overlays of a window show, as a user does.

#include "platform/ui/overlay_layer.h"
#include "presentation/kit/overlay_dialog.h"

#include <QList>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

// The overlays of type T shown over `window`, those closing left out.
template <typename T> QList<T*> openOverlays(QWidget* window)
{
    QList<T*> found;
    for (QWidget* entry : OverlayLayer::of(window)->entries()) {
        if (auto* overlay = qobject_cast<T*>(entry); overlay && !overlay->isClosing())
            found.append(overlay);
    }
    return found;
}

// Clicks whatever a user would hit at `pos` of `root`: the deepest child there.
inline void clickAt(QWidget* root, QPoint pos)
{
    QWidget* target = root->childAt(pos);
    if (!target)
        target = root;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, pos));
}

// Clicks the dialog's button with this text.
inline void press(OverlayDialog* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL("no such button in the dialog");
}
