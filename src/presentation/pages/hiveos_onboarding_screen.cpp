#include "presentation/pages/hiveos_onboarding_screen.h"

HiveosOnboardingScreen::HiveosOnboardingScreen(QWidget* parent)
    : PendingPage(QStringLiteral("Host Onboarding"), parent)
{
}
