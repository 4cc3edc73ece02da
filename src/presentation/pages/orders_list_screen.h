#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Orders tab; a placeholder until its page is built.
class OrdersListScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit OrdersListScreen(QWidget* parent = nullptr);
};
