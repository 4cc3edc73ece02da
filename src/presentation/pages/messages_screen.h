#pragma once

#include "presentation/widgets/pending_page.h"

// The inbox; pushed by the settings page, which refreshes its unread count when it closes.
class MessagesScreen : public PendingPage {
    Q_OBJECT

public:
    explicit MessagesScreen(QWidget* parent = nullptr);
};
