#pragma once

#include <QToolButton>

// The bell at the right end of the top bar; shows only the glyph until the notification panel
// is built.
class NotificationBell : public QToolButton {
    Q_OBJECT

public:
    explicit NotificationBell(QWidget* parent = nullptr);
};
