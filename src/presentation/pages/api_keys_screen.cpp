#include "presentation/pages/api_keys_screen.h"

ApiKeysScreen::ApiKeysScreen(QWidget* parent)
    : PendingPage(QStringLiteral("API Keys"), parent)
{
}
