#include "presentation/widgets/notification_bell.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"

NotificationBell::NotificationBell(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("NotificationBell"));
    setIcon(TavrinoIcons::icon(QStringLiteral("bell"), TavrinoColors::white70(), 20));
    setIconSize(QSize(20, 20));
    setFixedSize(36, 36);
    setAccessibleName(QStringLiteral("Notifications"));
}
