#pragma once

#include "presentation/widgets/pending_page.h"

// The HiveOS onboarding-token page; pushed by the settings page.
class HiveosOnboardingScreen : public PendingPage {
    Q_OBJECT

public:
    explicit HiveosOnboardingScreen(QWidget* parent = nullptr);
};
