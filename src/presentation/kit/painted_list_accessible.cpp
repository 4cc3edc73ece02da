/*
 * Exposes a scroll area that paints its own rows to assistive technology as a list with one child
 * per row. installPaintedListAccessible records a widget class name; the factory it installs with
 * QAccessible then answers for widgets of that class that are also a PaintedList. The list
 * interface builds row interfaces on demand and remembers them by index. Rows hold no content:
 * label, rectangle and visibility are asked of the widget on each call, so they follow the list as
 * it changes.
 */
#include "presentation/kit/painted_list_accessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace {

// PaintedList is no QObject, so qobject_cast cannot reach it. The result is null for an area that
// is not one; callers test for that, or isValid() first.
PaintedList* paintedList(QAbstractScrollArea* area) { return dynamic_cast<PaintedList*>(area); }

// One row; its name is the row's label.
class PaintedRowAccessible : public QAccessibleInterface {
public:
    PaintedRowAccessible(QAbstractScrollArea* area, int row)
        : _area(area)
        , _row(row)
    {
    }

    // False once the widget is gone (the QPointer reads null) or the list has shrunk: with 5 rows
    // left, index 5 is invalid. text, rect and state check this before asking the list about the
    // row.
    bool isValid() const override
    {
        const PaintedList* list = _area ? paintedList(_area.data()) : nullptr;
        return list && _row < list->paintedRowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _area ? _area->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return _area ? QAccessible::queryAccessibleInterface(_area.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? paintedList(_area)->paintedRowLabel(_row)
                                                   : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = paintedList(_area)->paintedRowRect(_row);
        return QRect(_area->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // The order matters: isValid() has to be tested first, as the tests after it use _area.
        if (!isValid() || !_area->isVisible()
            || !_area->viewport()->rect().intersects(paintedList(_area)->paintedRowRect(_row))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

private:
    QPointer<QAbstractScrollArea> _area;
    int _row;
};

// The list; a row's interface is made when first asked for.
class PaintedListAccessible : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::List)
    {
    }
    ~PaintedListAccessible() override
    {
        // Rows have no QObject whose end would remove them from QAccessible's cache, so the list
        // has to delete what it registered.
        for (const QAccessible::Id id : std::as_const(_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const PaintedList* list = paintedList(area());
        return list ? list->paintedRowCount() : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = _rows.constFind(index); found != _rows.cend())
            return QAccessible::accessibleInterface(*found);
        // Registering hands the interface to QAccessible's cache; only the id is kept here. A
        // second child(3) finds that id and returns the same interface.
        auto* row = new PaintedRowAccessible(area(), index);
        _rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const PaintedList* list = paintedList(area());
        if (!list)
            return nullptr;
        const QPoint pos = area()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int row = 0; row < list->paintedRowCount(); ++row) {
            if (list->paintedRowRect(row).contains(pos))
                return child(row);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    mutable QHash<int, QAccessible::Id> _rows;
};

QSet<QString>& classNames()
{
    static QSet<QString> names;
    return names;
}

QAccessibleInterface* paintedListFactory(const QString& key, QObject* object)
{
    if (!classNames().contains(key) || !object || !object->isWidgetType())
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area && paintedList(area) ? new PaintedListAccessible(area) : nullptr;
}

} // namespace

void installPaintedListAccessible(const char* className)
{
    // The set has to be tested before the insert: it is empty on the first call only, which is
    // when the factory goes in.
    if (classNames().isEmpty())
        QAccessible::installFactory(paintedListFactory);
    classNames().insert(QString::fromLatin1(className));
}
