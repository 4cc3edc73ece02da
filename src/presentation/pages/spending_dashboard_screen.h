#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Spending tab; a placeholder until its page is built.
class SpendingDashboardScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit SpendingDashboardScreen(QWidget* parent = nullptr);
};
