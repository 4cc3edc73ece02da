/*
 * Builds the header buttons, page background and loading page for message pages. The button and
 * the spinner page come back without a parent, so the caller has to put them into a layout or
 * stack that takes them over.
 */
#include "presentation/pages/message_page_parts.h"

#include "platform/ui/progress_ring.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"

#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace message_pages {

QToolButton* headerButton(const QString& icon, const QString& tip, const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    // The button shows an icon and no text, so a screen reader depends on this name.
    button->setAccessibleName(tip);
    button->setIcon(TavrinoIcons::icon(icon, TavrinoColors::white(), 20));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QVBoxLayout* pageColumn(QWidget* page)
{
    // Without auto fill, a child widget would not paint the Window colour set below.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, TavrinoColors::pageBackground());
    page->setPalette(palette);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    return column;
}

QWidget* spinnerPage()
{
    auto* spinner = new QWidget;
    auto* box = new QVBoxLayout(spinner);
    box->addWidget(new ProgressRing(28, TavrinoColors::accent()), 0, Qt::AlignCenter);
    return spinner;
}

} // namespace message_pages
