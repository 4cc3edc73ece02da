#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Wallet tab; a placeholder until its page is built.
class WalletScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit WalletScreen(QWidget* parent = nullptr);
};
