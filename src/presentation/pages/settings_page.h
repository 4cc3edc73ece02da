#pragma once

#include "presentation/widgets/placeholder_page.h"

// The Settings tab; a placeholder until its page is built.
class SettingsPage : public PlaceholderPage {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);
};
