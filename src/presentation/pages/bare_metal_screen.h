#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Bare Metal tab; a placeholder until its page is built.
class BareMetalScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit BareMetalScreen(QWidget* parent = nullptr);
};
