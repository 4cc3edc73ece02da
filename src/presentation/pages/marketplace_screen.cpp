#include "presentation/pages/marketplace_screen.h"

MarketplaceScreen::MarketplaceScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Market"), parent)
{
}
