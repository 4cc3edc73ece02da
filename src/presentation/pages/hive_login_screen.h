#pragma once

#include "presentation/widgets/pending_page.h"

// Sends the user to the HiveOS sign-in in the browser; pushed by the settings page.
class HiveLoginScreen : public PendingPage {
    Q_OBJECT

public:
    explicit HiveLoginScreen(QWidget* parent = nullptr);
};
