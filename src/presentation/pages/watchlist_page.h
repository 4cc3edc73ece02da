#pragma once

#include "presentation/pages/group_list_page.h"

// The Watch tab: the local watch list.
class WatchlistPage : public GroupListPage {
    Q_OBJECT

public:
    explicit WatchlistPage(
        std::shared_ptr<PreferencesStore> prefs = nullptr, QWidget* parent = nullptr);
};
