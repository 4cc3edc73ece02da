/*
 * Shows a bell button with a count badge and opens the notification panel on a click. The count is
 * read once from the shared NotificationService and then recomputed from each list its stream
 * delivers; render() stores it, and paintEvent() draws the badge from the stored value. Opening
 * the panel does not change the count by itself.
 */
#include "presentation/widgets/notification_bell.h"

#include "infrastructure/services/notification_service.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/notification_panel.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int badgeSize = 16;
}

NotificationBell::NotificationBell(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("NotificationBell"));
    setIcon(TavrinoIcons::icon(QStringLiteral("bell"), TavrinoColors::white70(), 20));
    setIconSize(QSize(20, 20));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("Opens the notifications"));
    // Read first, then listen: the stream carries only later lists.
    NotificationService& service = NotificationService::instance();
    render(service.unreadCount());
    connect(&service, &NotificationService::notificationStream, this,
        [this](const QList<AppNotification>& notes) {
            // Counted from the delivered list, so the badge matches exactly what this signal
            // carried.
            render(int(std::count_if(notes.cbegin(), notes.cend(),
                [](const AppNotification& note) { return !note.isRead; })));
        });
    connect(this, &QToolButton::clicked, this, &NotificationBell::_showNotifications);
}

QString NotificationBell::badgeText() const
{
    if (_unread < 1)
        return {};
    // Two characters at most: 9 gives "9", while 10 and above give "9+". The accessible name and
    // tooltip keep the exact number.
    return _unread < 10 ? QString::number(_unread) : QStringLiteral("9+");
}

void NotificationBell::render(int unread)
{
    _unread = unread;
    setAccessibleName(unread < 1 ? QStringLiteral("No new notifications")
                                 : QString::number(unread) + u" unread notifications");
    setToolTip(accessibleName());
    update();
}

void NotificationBell::_showNotifications()
{
    BottomSheetOptions options;
    options.background = TavrinoColors::raised();
    options.initialHeightFraction = 0.6;
    options.minHeightFraction = 0.3;
    options.maxHeightFraction = 0.85;
    options.maxWidth = 720;
    options.dragHandle = true;
    BottomSheet::open(this, new NotificationPanel, options);
}

void NotificationBell::paintEvent(QPaintEvent* event)
{
    // The button goes first so that the badge lies on top of the icon.
    QToolButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    // One narrow digit keeps the 16 px minimum and so a circle; a text 12 px wide gives an 18 px
    // pill, placed at 36 - 18 - 2 = 16, which leaves 2 px at the right edge.
    const int width = std::max(badgeSize, painter.fontMetrics().horizontalAdvance(text) + 6);
    const QRectF badge(this->width() - width - 2, 3, width, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::error());
    painter.drawRoundedRect(badge, badgeSize / 2.0, badgeSize / 2.0);
    painter.setPen(TavrinoColors::white());
    painter.drawText(badge, Qt::AlignCenter, text);
}
