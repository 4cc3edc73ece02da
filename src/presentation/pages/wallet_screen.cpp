#include "presentation/pages/wallet_screen.h"

WalletScreen::WalletScreen(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Wallet"), parent)
{
}
