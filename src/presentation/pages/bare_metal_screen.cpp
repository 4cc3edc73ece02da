#include "presentation/pages/bare_metal_screen.h"

BareMetalScreen::BareMetalScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Bare Metal"), parent)
{
}
