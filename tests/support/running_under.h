#pragma once

#include <QAbstractAnimation>
#include <QObject>
#include <QStringList>
#include <QTimer>

// A short name for an object: its class, its object name and its parent's class.
inline QString describeObject(const QObject* object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += u'#' + object->objectName();
    if (const QObject* parent = object->parent())
        name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
    return name;
}

// What keeps the event loop busy on behalf of `root` and its children: the animations that run
// and the timers that are active, each by name, for a readable failure.
inline QStringList runningUnder(const QObject* root)
{
    QStringList running;
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            running.append(QStringLiteral("animation ") + describeObject(animation));
    for (const QTimer* timer : root->findChildren<QTimer*>())
        if (timer->isActive())
            running.append(
                QStringLiteral("timer %1 ms ").arg(timer->interval()) + describeObject(timer));
    return running;
}
