#include "presentation/pages/two_step_auth_screen.h"

TwoStepAuthScreen::TwoStepAuthScreen(QVariant arguments, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Two-factor verification"), parent)
    , _arguments(std::move(arguments))
{
}
