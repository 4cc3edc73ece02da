/*
 * Finds the sign-in host for a widget by climbing its parents, then by searching all the widgets
 * of its window.
 */
#include "presentation/controllers/auth_screen/auth_bloc_host.h"

#include <QWidget>

AuthBlocHost* AuthBlocHost::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        // The cast succeeds only for a class that names the interface in Q_INTERFACES.
        if (auto* host = qobject_cast<AuthBlocHost*>(const_cast<QWidget*>(current)))
            return host;
    }
    // Overlay entries are children of the window, beside the root view.
    const QList<QWidget*> children = widget->window()->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (auto* host = qobject_cast<AuthBlocHost*>(child))
            return host;
    }
    return nullptr;
}
