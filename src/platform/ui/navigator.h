#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QStackedLayout;

namespace RouteNames {
inline const QString root = QStringLiteral("/");
inline const QString login = QStringLiteral("/login");
inline const QString mfa = QStringLiteral("/mfa");
} // namespace RouteNames

// How a pushed page arrives.
enum class PushTransition {
    none,
    // Slides up from the bottom edge (350 ms, ease-out cubic).
    slideUp,
    // Fades in while sliding in from 5 % of the width to the right (350 ms, ease-out).
    fadeSlide,
    // Slides in from the right edge (300 ms, ease-out cubic).
    slideFromRight,
};

class UnknownRoute : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A stack of pages in one area of the window with named routes. The top page is the only one
// shown; pages below it stay alive. Removed pages are hidden at once and deleted later, so a page
// may pop itself from its own click handler.
class Navigator : public QWidget {
    Q_OBJECT

public:
    // Builds the page for a route from the arguments of the push.
    using RouteBuilder = std::function<QWidget*(const QVariant& arguments)>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator holding `widget`, or nullptr.
    static Navigator* of(const QWidget* widget);

    void setRoute(const QString& name, RouteBuilder builder);

    // Builds the route's page and shows it on top. Throws UnknownRoute for a route never set.
    QWidget* pushNamed(const QString& name, const QVariant& arguments = {});
    // Shows `page` on top; the navigator takes ownership.
    void push(QWidget* page, const QString& routeName = {});
    // Shows `page` on top and ends when it leaves the stack: with the value of pop(result), or
    // none when it left any other way (a plain pop, removal, the navigator going away).
    QCoro::Task<std::optional<QVariant>> pushForResult(
        QWidget* page, PushTransition transition = PushTransition::none);
    // Removes the top page; the root page is never removed. Answers whether a page was removed.
    bool pop();
    // Removes the top page and hands `result` to the one awaiting it.
    bool pop(const QVariant& result);
    void popUntilRoot();
    // Replaces the top page with the route's page.
    QWidget* replaceNamed(const QString& name, const QVariant& arguments = {});
    // Removes every page and starts afresh with the route's page as the root.
    QWidget* pushNamedAndRemoveAll(const QString& name, const QVariant& arguments = {});

    int depth() const;
    QWidget* currentPage() const;
    QWidget* pageAt(int index) const;
    // Route names of the stack from the root up; pages pushed without a name answer "".
    QStringList routeStack() const;

Q_SIGNALS:
    void currentPageChanged(QWidget* page);

private:
    // The awaited end of a page pushed for a result.
    struct Outcome;
    struct Entry {
        QPointer<QWidget> page;
        QString routeName;
        std::shared_ptr<Outcome> outcome;
    };
    void slideUp(QWidget* page);
    void slideIn(QWidget* page, QPoint from, int milliseconds);
    void fadeSlide(QWidget* page);
    QWidget* build(const QString& name, const QVariant& arguments);
    void discard(Entry entry);
    void showTop();

    QStackedLayout* _layout;
    QHash<QString, RouteBuilder> _routes;
    QList<Entry> _stack;
};
