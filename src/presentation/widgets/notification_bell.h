#pragma once

#include <QToolButton>

// The bell at the right end of the top bar: the number of unread order notes on a red badge, and
// a click opens the notification panel.
class NotificationBell : public QToolButton {
    Q_OBJECT

public:
    explicit NotificationBell(QWidget* parent = nullptr);

    int unreadCount() const { return _unread; }
    // The badge's text; empty while nothing is unread.
    QString badgeText() const;
    // Opens the panel in a bottom sheet over the window.
    void _showNotifications();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render(int unread);

    int _unread = 0;
};
