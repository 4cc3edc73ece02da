#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Earnings tab; a placeholder until its page is built.
class EarningsScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit EarningsScreen(QWidget* parent = nullptr);
};
