#pragma once

#include "presentation/widgets/placeholder_page.h"

#include <QVariant>

// The two-factor page; a placeholder until its page is built. `arguments` are those of the push
// that opened it ({"token": the login token}).
class TwoStepAuthScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit TwoStepAuthScreen(QVariant arguments = {}, QWidget* parent = nullptr);

    const QVariant& arguments() const { return _arguments; }

private:
    QVariant _arguments;
};
