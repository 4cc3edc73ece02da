#pragma once

#include "presentation/widgets/pending_page.h"

// The about and help page; pushed by the settings page.
class AboutScreen : public PendingPage {
    Q_OBJECT

public:
    explicit AboutScreen(QWidget* parent = nullptr);
};
