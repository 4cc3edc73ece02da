#pragma once

#include "presentation/widgets/placeholder_page.h"

// The sign-in page; a placeholder until its page is built.
class LoginScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit LoginScreen(QWidget* parent = nullptr);
};
