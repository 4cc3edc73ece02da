#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Block tab; a placeholder until its page is built.
class BlacklistPage : public PlaceholderPage {
    Q_OBJECT

public:
    explicit BlacklistPage(QWidget* parent = nullptr);
};
