/*
 * Builds a page with a header row above a column whose last item is a stretch, which setContent
 * swaps for the real body. The back button pops whichever navigator holds the page when it is
 * clicked.
 */
#include "presentation/widgets/pushed_page.h"

#include "platform/ui/navigator.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

PushedPage::PushedPage(const QString& title, QWidget* parent)
    : QWidget(parent)
    , _back(new QToolButton)
    , _column(new QVBoxLayout(this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(palette);

    QVBoxLayout* column = _column;
    column->setContentsMargins(20, 16, 20, 20);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    _back->setObjectName(QStringLiteral("back"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white(), 20));
    _back->setIconSize(QSize(20, 20));
    bar->addWidget(_back);
    auto* heading = new QLabel(title);
    ThemeTextStyle::textB1().apply(heading);
    bar->addWidget(heading, 1);
    column->addLayout(bar);
    // Holds the header at the top while there is no body; setContent relies on this being the last
    // item.
    column->addStretch(1);

    connect(_back, &QToolButton::clicked, this, [this] {
        // Looked up on each click, because the page can be placed in a navigator after
        // construction; outside one, the click does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
}

void PushedPage::setContent(QWidget* content)
{
    // takeAt hands over ownership of the layout item, so it is deleted here.
    delete _column->takeAt(_column->count() - 1);
    _column->addWidget(content, 1);
}
