#include "presentation/pages/orders_list_screen.h"

OrdersListScreen::OrdersListScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Orders"), parent)
{
}
