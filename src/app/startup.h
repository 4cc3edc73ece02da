#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

class AppBloc;
class MyApp;
class QMainWindow;
class SystemNotifications;
class ThemeBloc;
class UseCaseFactory;

struct StartupOptions {
    // Where "logs" goes instead of the documents directory (tests); empty means the documents
    // directory.
    QString logBaseDirectory;
};

// Fills the service registry and runs the one-time migrations of stored data. Failures of the token
// and app-lock migrations and of the settings load are logged and start-up goes on; any other
// failure is thrown to the caller.
QCoro::Task<void> runStartup(StartupOptions options = {});

// The application-wide state holders and the root view, as start-up leaves them.
struct RootView {
    ThemeBloc* themeBloc = nullptr;
    std::shared_ptr<UseCaseFactory> factory;
    AppBloc* appBloc = nullptr;
    MyApp* app = nullptr;
};

// The end of start-up, after runStartup: the theme, the sign-in use cases, the application state
// holder (started) and the root view as `window`'s central widget. The splash goes and the window
// shows once the state holder has read the stored token, so the first frame shows the right page.
RootView showRootView(QMainWindow* window);

// Sets up desktop notifications (allowed without asking) and hands them to the notification
// service. Never fails: a failure is logged as a warning under "Notifications". `facility`
// defaults to the notification daemon of the session bus.
QCoro::Task<void> initSystemNotifications(std::shared_ptr<SystemNotifications> facility = nullptr);

// Tells the user why start-up failed; closing the message ends the event loop with exit code 1.
void showStartupFailure(const QString& reason);
