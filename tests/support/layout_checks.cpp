/*
 * Inspects a widget tree for text that does not fit, children that stick out of their parent and
 * laid-out siblings that overlap, and can save a picture of a widget. findLayoutProblems() passes
 * the root and its visible descendants to check(), which appends one sentence per problem to a
 * shared list; an empty list means nothing was found. Geometry is read as it stands, so the root
 * must be shown and laid out first: under a hidden root no descendant counts as visible.
 */
#include "support/layout_checks.h"

#include "presentation/kit/elided_label.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace {
// Gives enough to find the widget in a failure message, such as QPushButton#save [Save]. Label
// text is cut to 40 characters.
QString describe(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral("#") + widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        name += QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\"");
    if (const auto* label = qobject_cast<const ElidedLabel*>(widget))
        name += QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\"");
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        name += QStringLiteral(" [") + button->text() + QStringLiteral("]");
    return name;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool mayOverflow(const QWidget* parent)
{
    // A widget opts out by setting the dynamic property "clipsChildren" to true; this covers its
    // direct children only.
    if (parent->property("clipsChildren").toBool())
        return true;
    // The viewport of a scroll area holds content larger than itself by design.
    return qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr;
}

// Flattens nested layouts into one list. Their widgets share one parent, so their geometries can
// be compared directly. Spacers are skipped, and a child widget's own layout is left for when
// check() reaches that child.
void collectManaged(QLayout* layout, QList<QWidget*>& out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget())
            out.append(child);
        else if (QLayout* inner = item->layout())
            collectManaged(inner, out);
    }
}

void check(QWidget* widget, QWidget* root, QStringList& problems)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // Font metrics would count the tags of rich text as visible characters, so labels set to
        // that format are not measured.
        if (!label->text().isEmpty() && label->textFormat() != Qt::RichText) {
            const QRect box = label->contentsRect();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    problems << describe(widget) + QStringLiteral(" needs more height than ")
                            + rectText(label->geometry());
            } else {
                const QFontMetrics metrics(label->font());
                // Line breaks in the text count, so this is the widest line by the height of all
                // lines. Text 120 pixels wide in a 100 pixel box is reported.
                const QSize need = metrics.size(0, label->text());
                if (need.width() > box.width() || need.height() > box.height())
                    problems << describe(widget) + QStringLiteral(" text clipped in ")
                            + rectText(label->geometry());
            }
        }
    }
    if (const auto* label = qobject_cast<const ElidedLabel*>(widget)) {
        if (label->heightForWidth(label->width()) > label->height())
            problems << describe(widget) + QStringLiteral(" needs more height than ")
                    + rectText(label->geometry());
    }
    QWidget* parent = widget->parentWidget();
    // The root is left out because its surroundings are not under test, windows because they are
    // not placed inside their parent, and empty geometries because they cover nothing.
    if (parent && widget != root && !widget->isWindow() && !widget->geometry().isEmpty()
        && !mayOverflow(parent)) {
        // Both rectangles are in the parent's coordinates. In a parent 200 wide, a child at x 150
        // with width 60 sticks out by 10.
        if (!parent->rect().contains(widget->geometry()))
            problems << describe(widget) + QStringLiteral(" at ") + rectText(widget->geometry())
                    + QStringLiteral(" sticks out of ") + describe(parent) + QStringLiteral(" ")
                    + rectText(parent->rect());
    }
    // Laid-out siblings never overlap.
    if (QLayout* layout = widget->layout()) {
        QList<QWidget*> managed;
        collectManaged(layout, managed);
        // Hidden widgets can keep an old geometry, and the pages of a stacked layout share one
        // area, so only visible ones are compared.
        managed.removeIf([](QWidget* child) { return !child->isVisible(); });
        for (int i = 0; i < managed.size(); ++i) {
            for (int j = i + 1; j < managed.size(); ++j) {
                const QRect overlap = managed.at(i)->geometry() & managed.at(j)->geometry();
                // Neighbours that merely touch are fine: one covering x 0 to 99 and one starting
                // at 100 have no common width.
                if (overlap.width() > 0 && overlap.height() > 0)
                    problems << describe(managed.at(i)) + QStringLiteral(" overlaps ")
                            + describe(managed.at(j));
            }
        }
    }
}
} // namespace

QStringList findLayoutProblems(QWidget* root)
{
    QStringList problems;
    // findChildren() returns descendants only, so the root needs its own call.
    check(root, root, problems);
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isVisible() && !widget->isWindow())
            check(widget, root, problems);
    }
    return problems;
}

void saveShot(QWidget* widget, const QString& name)
{
    // Pictures are written only when this variable names a directory, so ordinary runs leave no
    // files behind.
    const QString dir = qEnvironmentVariable("TAVRINO_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
