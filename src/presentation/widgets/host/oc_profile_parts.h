/*
 * Inline builders for styled labels and a scroll area, each returning a new widget that is given
 * no parent here, so the caller must place it in a layout or container that will own it.
 */
#pragma once

#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>

// The small pieces the overclocking profile list and its editor share.
namespace oc_parts {

inline QLabel* pill(const QString& text, const QColor& colour)
{
    auto* label = host_sheet::plainLabel(
        text, ThemeTextStyle::textSmall().withWeight(600).withColor(colour));
    // The fill is the text colour at alpha 40, so one argument sets both.
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 8px;"
                                        " padding: 1px 8px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 40))));
    return label;
}

inline QLabel* heading(const QString& text)
{
    return host_sheet::plainLabel(
        text, ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()));
}

inline QScrollArea* scrolling(QWidget* body)
{
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of body, whose layout should already be set.
    scroll->setWidget(body);
    return scroll;
}

} // namespace oc_parts
