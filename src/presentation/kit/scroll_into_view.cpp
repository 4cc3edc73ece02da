#include "presentation/kit/scroll_into_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

void scrollIntoView(QWidget* widget, int margin)
{
    const QPointer<QWidget> target(widget);
    // On the next turn: the widget was usually just shown, and its place is not laid out yet.
    QTimer::singleShot(0, widget, [target, margin] {
        if (!target || !target->isVisible())
            return;
        // The scroll area learns its content's new height from these requests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(target, margin, margin);
                return;
            }
        }
    });
}
