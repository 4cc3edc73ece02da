#include "presentation/pages/support_screen.h"

SupportScreen::SupportScreen(QWidget* parent)
    : PendingPage(QStringLiteral("Support"), parent)
{
}
