#include "presentation/pages/watchlist_page.h"

WatchlistPage::WatchlistPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Watch"), parent)
{
}
