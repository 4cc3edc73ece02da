#include "platform/ui/navigator.h"

#include <QStackedLayout>

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
    , _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator() = default;

Navigator* Navigator::of(const QWidget* widget)
{
    for (QWidget* current = widget ? widget->parentWidget() : nullptr; current;
         current = current->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(current))
            return navigator;
    }
    return nullptr;
}

void Navigator::setRoute(const QString& name, RouteBuilder builder)
{
    _routes.insert(name, std::move(builder));
}

QWidget* Navigator::build(const QString& name, const QVariant& arguments)
{
    const auto it = _routes.constFind(name);
    if (it == _routes.constEnd())
        throw UnknownRoute("no route named " + name.toStdString());
    return (*it)(arguments);
}

QWidget* Navigator::pushNamed(const QString& name, const QVariant& arguments)
{
    QWidget* page = build(name, arguments);
    push(page, name);
    return page;
}

void Navigator::push(QWidget* page, const QString& routeName)
{
    _stack.append(Entry { page, routeName });
    _layout->addWidget(page);
    showTop();
}

bool Navigator::pop()
{
    if (_stack.size() <= 1)
        return false;
    discard(_stack.takeLast());
    showTop();
    return true;
}

void Navigator::popUntilRoot()
{
    if (_stack.size() <= 1)
        return;
    while (_stack.size() > 1)
        discard(_stack.takeLast());
    showTop();
}

QWidget* Navigator::replaceNamed(const QString& name, const QVariant& arguments)
{
    QWidget* page = build(name, arguments);
    if (!_stack.isEmpty())
        discard(_stack.takeLast());
    push(page, name);
    return page;
}

QWidget* Navigator::pushNamedAndRemoveAll(const QString& name, const QVariant& arguments)
{
    QWidget* page = build(name, arguments);
    while (!_stack.isEmpty())
        discard(_stack.takeLast());
    push(page, name);
    return page;
}

int Navigator::depth() const { return int(_stack.size()); }

QWidget* Navigator::currentPage() const
{
    return _stack.isEmpty() ? nullptr : _stack.last().page.data();
}

QWidget* Navigator::pageAt(int index) const
{
    return index >= 0 && index < _stack.size() ? _stack.at(index).page.data() : nullptr;
}

QStringList Navigator::routeStack() const
{
    QStringList names;
    for (const Entry& entry : _stack)
        names.append(entry.routeName);
    return names;
}

void Navigator::discard(Entry entry)
{
    if (!entry.page)
        return;
    _layout->removeWidget(entry.page);
    entry.page->hide();
    entry.page->deleteLater();
}

void Navigator::showTop()
{
    // A page deleted behind the navigator's back leaves a dead entry; drop those first.
    _stack.removeIf([](const Entry& entry) { return entry.page.isNull(); });
    QWidget* top = currentPage();
    if (top)
        _layout->setCurrentWidget(top);
    Q_EMIT currentPageChanged(top);
}
