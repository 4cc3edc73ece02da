#include "presentation/pages/favorites_screen.h"

FavoritesScreen::FavoritesScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Favorites"), parent)
{
}
