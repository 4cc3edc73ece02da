#include "presentation/pages/hive_login_screen.h"

HiveLoginScreen::HiveLoginScreen(QWidget* parent)
    : PendingPage(QStringLiteral("Log in with Hive"), parent)
{
}
