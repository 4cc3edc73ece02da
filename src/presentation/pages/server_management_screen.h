#pragma once

#include "presentation/widgets/placeholder_page.h"

// The My Servers tab; a placeholder until its page is built.
class ServerManagementScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit ServerManagementScreen(QWidget* parent = nullptr);
};
