#pragma once

#include <QStringList>

class QWidget;

// Looks for what a user would see as broken in a laid-out widget tree: text that does not fit its
// label, laid-out siblings that overlap, and children that stick out of their parent. Content of
// scroll areas and of widgets marked with the property "clipsChildren" is allowed to lie outside.
QStringList findLayoutProblems(QWidget* root);

// Saves `widget`'s picture under $TAVRINO_SHOTS_DIR/<name>.png when that variable is set.
void saveShot(QWidget* widget, const QString& name);
