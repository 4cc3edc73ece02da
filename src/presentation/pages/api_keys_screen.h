#pragma once

#include "presentation/widgets/pending_page.h"

// The account's API keys; pushed by the settings page.
class ApiKeysScreen : public PendingPage {
    Q_OBJECT

public:
    explicit ApiKeysScreen(QWidget* parent = nullptr);
};
