#include "presentation/pages/spending_dashboard_screen.h"

SpendingDashboardScreen::SpendingDashboardScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Spending"), parent)
{
}
