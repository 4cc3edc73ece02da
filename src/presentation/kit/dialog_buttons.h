#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The quiet button that backs out of a dialog ("Cancel", "Keep", "Close"): grey-white text on no
// fill, the same in every dialog. The label is shown as written.
QPushButton* secondaryButton(const QString& label, QWidget* parent = nullptr);
// Gives an existing button that look; its own style sheet must not name a colour.
void makeSecondary(QPushButton* button);
bool isSecondary(const QPushButton* button);
