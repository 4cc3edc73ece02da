#pragma once

#include "presentation/pages/group_list_page.h"

// The Block tab: the local block list.
class BlacklistPage : public GroupListPage {
    Q_OBJECT

public:
    explicit BlacklistPage(
        std::shared_ptr<PreferencesStore> prefs = nullptr, QWidget* parent = nullptr);
};
