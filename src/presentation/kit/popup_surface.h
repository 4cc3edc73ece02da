#pragma once

class QWidget;

// Gives a top-level popup (a menu) its rounded surface with or without a compositor. With one, the
// window is see-through outside the rounded panel its style sheet draws; where none runs (a bare
// X server) those corners would show black, so the window is cut to the rounded outline instead.
void roundPopupCorners(QWidget* popup, int radius);

// True where the window system blends see-through windows with what lies below.
bool windowsBlendWithDesktop();
