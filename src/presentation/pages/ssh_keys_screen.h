#pragma once

#include "presentation/widgets/pending_page.h"

// The account's SSH public keys; pushed by the settings page.
class SshKeysScreen : public PendingPage {
    Q_OBJECT

public:
    explicit SshKeysScreen(QWidget* parent = nullptr);
};
