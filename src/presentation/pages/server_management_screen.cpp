#include "presentation/pages/server_management_screen.h"

ServerManagementScreen::ServerManagementScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("My Servers"), parent)
{
}
