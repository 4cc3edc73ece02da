#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QObject>

// How many events of one type each watched object received; with watchAll, every object.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type)
        : _type(type)
    {
    }

    void watch(QObject* object) { object->installEventFilter(this); }
    void watchAll() { QCoreApplication::instance()->installEventFilter(this); }

    QHash<const QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == _type)
            ++counts[watched];
        return false;
    }

private:
    QEvent::Type _type;
};
