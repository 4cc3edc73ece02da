#include "presentation/pages/settings_page.h"

SettingsPage::SettingsPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Settings"), parent)
{
}
