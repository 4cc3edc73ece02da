#include "presentation/pages/messages_screen.h"

MessagesScreen::MessagesScreen(QWidget* parent)
    : PendingPage(QStringLiteral("Messages"), parent)
{
}
