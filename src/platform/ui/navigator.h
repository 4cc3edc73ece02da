#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <stdexcept>

class QStackedLayout;

namespace RouteNames {
inline const QString root = QStringLiteral("/");
inline const QString login = QStringLiteral("/login");
inline const QString mfa = QStringLiteral("/mfa");
} // namespace RouteNames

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
    // Removes the top page; the root page is never removed. Answers whether a page was removed.
    bool pop();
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
    struct Entry {
        QPointer<QWidget> page;
        QString routeName;
    };
    QWidget* build(const QString& name, const QVariant& arguments);
    void discard(Entry entry);
    void showTop();

    QStackedLayout* _layout;
    QHash<QString, RouteBuilder> _routes;
    QList<Entry> _stack;
};
