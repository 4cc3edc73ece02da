#pragma once

#include "infrastructure/services/notification_service.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The bell's panel: the order notes newest first, a click marks one read, with "Mark all read"
// and "Clear all". It draws the service's published lists and keeps no notes of its own.
class NotificationPanel : public QWidget {
    Q_OBJECT

public:
    explicit NotificationPanel(QWidget* parent = nullptr);

    // The age of a note: "Just now", "5m ago", "3h ago", "2d ago", then the date as dd.MM.yyyy.
    static QString _formatTime(const QDateTime& timestamp, const QDateTime& now);
    static QString _formatTime(const QDateTime& timestamp);

    QPushButton* markAllReadButton() const { return _markAllRead; }
    QToolButton* clearAllButton() const { return _clearAll; }
    // The tiles in list order.
    QList<QWidget*> tiles() const;
    QWidget* emptyNotice() const { return _empty; }

private:
    void render();

    QList<AppNotification> _notifications;
    QPushButton* _markAllRead;
    QToolButton* _clearAll;
    QScrollArea* _scroll;
    QWidget* _listHost;
    QVBoxLayout* _list;
    QWidget* _empty;
};
