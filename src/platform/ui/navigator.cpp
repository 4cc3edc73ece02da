/*
 * Keeps a stack of pages and shows the last one through a stacked layout, which also holds the
 * covered pages. The push methods append an entry and call showTop(). The removing ones take
 * entries off the end and give each to discard(), then reach showTop() directly or through push().
 * A page pushed for a result shares an Outcome with the coroutine awaiting it, and completing that
 * Outcome ends the wait.
 */
#include "platform/ui/navigator.h"

#include "platform/completion.h"
#include "platform/ui/ui_timing.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QStackedLayout>
#include <QVariantAnimation>

// Held by both the stack entry and the waiting coroutine, so the value can still be read once the
// entry is gone. `value` stays empty unless pop(result) fills it.
struct Navigator::Outcome {
    Completion done;
    std::optional<QVariant> value;
};

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
    , _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
}

// Completes the outcomes still on the stack, so that no pushForResult() is left waiting for a page
// that can no longer be popped.
Navigator::~Navigator()
{
    for (const Entry& entry : std::as_const(_stack)) {
        if (entry.outcome)
            entry.outcome->done.complete();
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    // The search starts at the parent, so a navigator passed in finds the one around it, not
    // itself.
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
    // Built before the stack is touched: an unknown route throws here and the current page stays.
    QWidget* page = build(name, arguments);
    push(page, name);
    return page;
}

void Navigator::push(QWidget* page, const QString& routeName)
{
    _stack.append(Entry { page, routeName, nullptr });
    _layout->addWidget(page);
    showTop();
}

QCoro::Task<std::optional<QVariant>> Navigator::pushForResult(
    QWidget* page, PushTransition transition)
{
    auto outcome = std::make_shared<Outcome>();
    _stack.append(Entry { page, QString(), outcome });
    _layout->addWidget(page);
    // The page must be current and laid out before the transition moves it.
    showTop();
    if (transition == PushTransition::slideUp)
        slideUp(page);
    else if (transition == PushTransition::fadeSlide)
        fadeSlide(page);
    else if (transition == PushTransition::slideFromRight)
        slideIn(page, QPoint(width(), 0), 300);
    co_await outcome->done.wait();
    co_return outcome->value;
}

void Navigator::slideUp(QWidget* page) { slideIn(page, QPoint(0, height()), 350); }

void Navigator::slideIn(QWidget* page, QPoint from, int milliseconds)
{
    // A scaled duration of 0 skips the animation and leaves the page where the layout put it.
    const int duration = UiTiming::scaled(milliseconds);
    if (duration == 0)
        return;
    auto* slide = new QVariantAnimation(page);
    slide->setStartValue(QPointF(from));
    slide->setEndValue(QPointF(0, 0));
    slide->setDuration(duration);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> target(page);
    // Both the animation and this connection hang on the page, so deleting the page in mid-slide
    // ends them too.
    connect(slide, &QVariantAnimation::valueChanged, page, [target](const QVariant& value) {
        if (target)
            target->move(value.toPointF().toPoint());
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::fadeSlide(QWidget* page)
{
    const int duration = UiTiming::scaled(350);
    if (duration == 0)
        return;
    auto* opacity = new QGraphicsOpacityEffect(page);
    opacity->setOpacity(0.0);
    page->setGraphicsEffect(opacity);
    auto* enter = new QVariantAnimation(page);
    enter->setStartValue(0.0);
    enter->setEndValue(1.0);
    enter->setDuration(duration);
    // The animation itself runs linearly, so fade and slide can each bend the same progress with a
    // curve of their own.
    const QEasingCurve fade(QEasingCurve::OutQuad);
    const QEasingCurve slide(QEasingCurve::OutCubic);
    const double offset = width() * 0.05;
    QPointer<QWidget> target(page);
    QPointer<QGraphicsOpacityEffect> effect(opacity);
    connect(enter, &QVariantAnimation::valueChanged, page,
        [target, effect, fade, slide, offset](const QVariant& value) {
            // At a width of 1000 the offset is 50. Halfway, t = 0.5 gives an opacity of 0.75 and a
            // slide progress of 0.875, so x is int(50 * 0.125) = 6.
            const double t = value.toDouble();
            if (effect)
                effect->setOpacity(fade.valueForProgress(t));
            if (target)
                target->move(int(offset * (1.0 - slide.valueForProgress(t))), target->y());
        });
    // The effect would keep rendering the whole page off screen; it goes once the page is in.
    connect(enter, &QVariantAnimation::finished, page, [target] {
        if (target) {
            target->setGraphicsEffect(nullptr);
            target->move(0, target->y());
        }
    });
    enter->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Navigator::pop(const QVariant& result)
{
    // Tested here as well as in pop(), so a refused pop leaves no value behind on the root's
    // outcome.
    if (_stack.size() <= 1)
        return false;
    // The value has to be stored before pop() completes the outcome, since the waiter reads it
    // after that. A page pushed without an outcome drops the result.
    if (const auto& outcome = _stack.last().outcome; outcome && !outcome->done.isDone())
        outcome->value = result;
    return pop();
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
    // showTop() waits until the loop is done, so pages in between are not announced as current.
    while (_stack.size() > 1)
        discard(_stack.takeLast());
    showTop();
}

QWidget* Navigator::replaceNamed(const QString& name, const QVariant& arguments)
{
    QWidget* page = build(name, arguments);
    // Unlike pop(), this may take the root too, as push() fills the gap at once. On an empty stack
    // it is a plain push.
    if (!_stack.isEmpty())
        discard(_stack.takeLast());
    push(page, name);
    return page;
}

QWidget* Navigator::pushNamedAndRemoveAll(const QString& name, const QVariant& arguments)
{
    // Building first means that an unknown route throws with the old stack intact.
    QWidget* page = build(name, arguments);
    while (!_stack.isEmpty())
        discard(_stack.takeLast());
    push(page, name);
    return page;
}

int Navigator::depth() const { return int(_stack.size()); }

QWidget* Navigator::currentPage() const
{
    // May be null even with entries on the stack, when the top page was deleted from outside and
    // showTop() has not run since.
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

// Expects an entry already taken off the stack. Its waiter is released even when the page itself
// is gone.
void Navigator::discard(Entry entry)
{
    if (entry.outcome)
        entry.outcome->done.complete();
    if (!entry.page)
        return;
    // Removing a widget from a layout neither hides nor deletes it, hence the two calls that
    // follow.
    _layout->removeWidget(entry.page);
    entry.page->hide();
    entry.page->deleteLater();
}

void Navigator::showTop()
{
    // A page deleted behind the navigator's back leaves a dead entry; drop those first.
    _stack.removeIf([](const Entry& entry) {
        if (entry.page.isNull() && entry.outcome)
            entry.outcome->done.complete();
        return entry.page.isNull();
    });
    QWidget* top = currentPage();
    if (top)
        _layout->setCurrentWidget(top);
    // Emitted on each call, with nullptr when no page is left and also when the top page is the
    // same as before.
    Q_EMIT currentPageChanged(top);
}
