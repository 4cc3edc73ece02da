#include "presentation/pages/ssh_keys_screen.h"

SshKeysScreen::SshKeysScreen(QWidget* parent)
    : PendingPage(QStringLiteral("SSH Keys"), parent)
{
}
