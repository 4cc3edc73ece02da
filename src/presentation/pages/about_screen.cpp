#include "presentation/pages/about_screen.h"

AboutScreen::AboutScreen(QWidget* parent)
    : PendingPage(QStringLiteral("About & Help"), parent)
{
}
