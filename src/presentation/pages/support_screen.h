#pragma once

#include "presentation/widgets/pending_page.h"

// The ways to reach support; pushed by the settings page.
class SupportScreen : public PendingPage {
    Q_OBJECT

public:
    explicit SupportScreen(QWidget* parent = nullptr);
};
