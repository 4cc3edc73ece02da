#include "presentation/pages/login_screen.h"

LoginScreen::LoginScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Sign in"), parent)
{
}
