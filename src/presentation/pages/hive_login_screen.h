#pragma once

#include "presentation/widgets/pushed_page.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class QPushButton;
class ProgressRing;

// Sends the user to the HiveOS sign-in in the browser; pushed by the settings page.
class HiveLoginScreen : public PushedPage {
    Q_OBJECT

public:
    using Launcher = std::function<QCoro::Task<bool>(QString)>;
    // How long the button stays off after the launcher has answered.
    static constexpr int reopenHoldMs = 1500;

    explicit HiveLoginScreen(QWidget* parent = nullptr);

    // The browser opener; safeLaunchUrl unless a test gives its own.
    void setLauncher(Launcher launcher) { _launcher = std::move(launcher); }
    QPushButton* continueButton() const { return _continue; }
    bool opening() const { return _opening; }

    QCoro::Task<void> _openWebLogin();

private:
    void _render();

    Launcher _launcher;
    bool _opening = false;
    QPushButton* _continue;
    ProgressRing* _spinner;
};
