#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Favorites tab; a placeholder until its page is built.
class FavoritesScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit FavoritesScreen(QWidget* parent = nullptr);
};
