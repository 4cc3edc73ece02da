#include "presentation/pages/blacklist_page.h"

BlacklistPage::BlacklistPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Block"), parent)
{
}
