/*
 * Builds the shared group list page with the watch list's wording.
 */
#include "presentation/pages/watchlist_page.h"

WatchlistPage::WatchlistPage(std::shared_ptr<PreferencesStore> prefs, QWidget* parent)
    : GroupListPage(GroupListWords::watchlist(), std::move(prefs), parent)
{
}
