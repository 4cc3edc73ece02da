/*
 * Builds a page holding one muted, centred label; the name given serves both as the label's text
 * and as the widget's object name, and nothing changes it later.
 */
#include "presentation/widgets/placeholder_page.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(name);
    ThemeTextStyle::textB3().withColor(TavrinoColors::white20()).apply(label);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
