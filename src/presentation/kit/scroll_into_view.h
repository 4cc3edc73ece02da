#pragma once

class QWidget;

// Scrolls the nearest scroll area round `widget` so that the widget shows, once the layouts have
// taken in its new size: for a refusal or error that appears below the fold. Nothing happens when
// the widget is gone or hidden by then, or sits in no scroll area.
void scrollIntoView(QWidget* widget, int margin = 16);
