/*
 * Keeps a list of widgets stacked above the other children of one window. insert() adds to it, and
 * deletion of a widget takes it out again. An event filter on the window refits the filling
 * entries on resize and raises all entries when another child widget arrives.
 */
#include "platform/ui/overlay_layer.h"

#include <QChildEvent>
#include <QEvent>

#include <algorithm>

namespace {
const char* const layerName = "tavrino-overlay-layer";
}

OverlayLayer::OverlayLayer(QWidget* host)
    : QObject(host)
    , _host(host)
{
    setObjectName(QString::fromLatin1(layerName));
    host->installEventFilter(this);
}

OverlayLayer* OverlayLayer::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* host = widget->window();
    // The layer is a direct child of its window and found by object name, so each window gets one
    // and it dies with the window.
    if (auto* existing = host->findChild<OverlayLayer*>(
            QString::fromLatin1(layerName), Qt::FindDirectChildrenOnly))
        return existing;
    return new OverlayLayer(host);
}

void OverlayLayer::insert(QWidget* entry, Placement placement)
{
    // setParent() hides the widget, which is why show() follows below.
    entry->setParent(_host);
    _entries.append(entry);
    if (placement == Placement::Fill) {
        _filling.append(entry);
        entry->setGeometry(_host->rect());
    }
    // The QPointer may already be cleared when `destroyed` arrives, so null items count as dead
    // too. Both lists are pruned before the signal goes out.
    connect(entry, &QObject::destroyed, this, [this](QObject* gone) {
        const auto dead = [gone](const QPointer<QWidget>& item) {
            return item.isNull() || static_cast<QObject*>(item.data()) == gone;
        };
        _entries.removeIf(dead);
        _filling.removeIf(dead);
        Q_EMIT entriesChanged();
    });
    entry->show();
    raiseEntries();
    Q_EMIT entriesChanged();
}

QList<QWidget*> OverlayLayer::entries() const
{
    QList<QWidget*> live;
    for (const QPointer<QWidget>& entry : _entries) {
        if (entry)
            live.append(entry.data());
    }
    return live;
}

QWidget* OverlayLayer::topEntry() const
{
    const QList<QWidget*> live = entries();
    return live.isEmpty() ? nullptr : live.last();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host) {
        if (event->type() == QEvent::Resize) {
            // Filling entries are resized first, so receivers of hostResized find them at the new
            // size.
            fitEntries();
            Q_EMIT hostResized();
        } else if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            const bool isEntry = std::any_of(_entries.cbegin(), _entries.cend(),
                [child](const QPointer<QWidget>& entry) { return entry.data() == child; });
            // Children that are not widgets have no place in the stacking order and need no raise.
            if (child->isWidgetType() && !isEntry)
                raiseEntries();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OverlayLayer::raiseEntries()
{
    if (_raising)
        return;
    _raising = true;
    // Raised in list order, each lands above the one before, so the last inserted ends on top.
    for (const QPointer<QWidget>& entry : _entries) {
        if (entry)
            entry->raise();
    }
    _raising = false;
}

void OverlayLayer::fitEntries()
{
    for (const QPointer<QWidget>& entry : _filling) {
        if (entry)
            entry->setGeometry(_host->rect());
    }
}
