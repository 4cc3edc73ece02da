#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Market tab; a placeholder until its page is built.
class MarketplaceScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit MarketplaceScreen(QWidget* parent = nullptr);
};
