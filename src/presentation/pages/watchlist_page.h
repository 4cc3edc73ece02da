#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Watch tab; a placeholder until its page is built.
class WatchlistPage : public PlaceholderPage {
    Q_OBJECT

public:
    explicit WatchlistPage(QWidget* parent = nullptr);
};
