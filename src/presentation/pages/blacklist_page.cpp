/*
 * Sets up a group list page with the block list's wording.
 */
#include "presentation/pages/blacklist_page.h"

BlacklistPage::BlacklistPage(std::shared_ptr<PreferencesStore> prefs, QWidget* parent)
    : GroupListPage(GroupListWords::blacklist(), std::move(prefs), parent)
{
}
