#include "presentation/pages/earnings_screen.h"

EarningsScreen::EarningsScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Earnings"), parent)
{
}
