#pragma once

class QPainter;
class QRect;

// The dark page background of the sign-in pages: the page colour with a faint warm glow
// spreading from the top centre.
void paintRadialBackdrop(QPainter* painter, const QRect& area);
