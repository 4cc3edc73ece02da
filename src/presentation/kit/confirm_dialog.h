#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Asks a yes-or-no question in an overlay dialog over the window of `owner`: an amber warning
// glyph before the title, the message, "Cancel" (no) and `confirmLabel` (yes). Dismissing it
// counts as no, and so does `owner` going away.
QCoro::Task<bool> showConfirmDialog(
    QWidget* owner, QString title, QString message, QString confirmLabel);
