#pragma once

#include "presentation/kit/snack_bar.h"

#include <QString>
#include <QWidget>

// The text of the snack bar showing over the widget's window, or empty when none is.
inline QString snackText(QWidget* context)
{
    SnackBarView* view = SnackBarHost::of(context)->current();
    return view ? view->text() : QString();
}
