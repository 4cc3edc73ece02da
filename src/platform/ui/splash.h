#pragma once

#include <QPixmap>

// The splash screen that stands while start-up runs. It goes away with removeSplash(), which the
// application state holder calls once the signed-in state is known.
void showSplash(const QPixmap& picture);
// Does nothing when no splash is up.
void removeSplash();
bool isSplashShown();

// The product mark from the bundled resources, `size` pixels square.
QPixmap productMark(int size);
