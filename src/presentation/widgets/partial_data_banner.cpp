/*
 * Builds a strip in the warning colour with an icon and a fixed sentence beside it; it has no
 * state beyond being shown or hidden.
 */
#include "presentation/widgets/partial_data_banner.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>

QString PartialDataBanner::text()
{
    return QStringLiteral("Some data unavailable — showing partial results.");
}

PartialDataBanner::PartialDataBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("partialBanner"));
    // A QWidget subclass does not paint a style sheet's background and border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the border off the labels inside.
    setStyleSheet(
        QStringLiteral("#partialBanner { background-color: %1; border: 1px solid %2; "
                       "border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 26)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 70))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(
        TavrinoIcons::pixmap(QStringLiteral("triangle-alert"), TavrinoColors::warning(), 18));
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    auto* label = new QLabel(text());
    label->setObjectName(QStringLiteral("partialBannerText"));
    label->setTextFormat(Qt::PlainText);
    // In a narrow page the sentence wraps, taking the width the icon leaves.
    label->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(label);
    row->addWidget(label, 1);
    // Hidden explicitly, so showing the parent does not bring the banner up with it.
    hide();
}
