/*
 * Gives both scroll bars of an area the theme's thin look and turns off those not asked for.
 */
#include "presentation/kit/thin_scroll_bar.h"

#include "presentation/styles/tavrino_theme.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void useThinScrollBars(QAbstractScrollArea* area, Qt::Orientations orientations)
{
    const QString sheet = TavrinoTheme::thinScrollBarStyleSheet();
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
    // Bars are only switched off here; a wanted direction keeps the policy the area already has.
    if (!(orientations & Qt::Vertical))
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!(orientations & Qt::Horizontal))
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
