#pragma once

#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/auth_screen/auth_bloc_host.h"
#include "presentation/controllers/theme_bloc.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppLockService;
class AuthScreenBloc;
class LockScreen;
class Navigator;
class QVBoxLayout;
class UseCaseFactory;
struct AppState;

// The root view: a navigator with the routes "/", "/login" and "/mfa", the onboarding check, and
// the lock gate, which puts the lock screen in place of the whole navigator while the app lock is
// due. Pages below find the shared state holders through MyApp::of.
class MyApp : public QWidget, public AuthBlocHost {
    Q_OBJECT
    Q_INTERFACES(AuthBlocHost)

public:
    // Whether onboarding was completed on this machine.
    using OnboardingCheck = std::function<QCoro::Task<bool>()>;

    // `onboardingCheck` defaults to reading the stored flag (isOnboardingComplete).
    MyApp(AppBloc* appBloc, std::shared_ptr<UseCaseFactory> factory, ThemeBloc* themeBloc,
        QWidget* parent = nullptr, OnboardingCheck onboardingCheck = nullptr);
    ~MyApp() override;

    // The root view holding `widget` (or, for an overlay entry, the one in its window).
    static MyApp* of(const QWidget* widget);

    const std::shared_ptr<UseCaseFactory>& useCaseFactory() const { return _factory; }
    AppBloc* appBloc() const { return _appBloc; }
    ThemeBloc* themeBloc() const { return _themeBloc; }
    // The sign-in state holder, created on the first lookup.
    AuthScreenBloc* authBloc() override;

    bool onboardingComplete() const { return _onboardingComplete; }
    bool onboardingRead() const { return _onboardingRead; }
    bool isLocked() const { return _locked; }
    // The navigator while unlocked; nullptr while locked.
    Navigator* navigator() const;
    // The lock screen while locked; nullptr otherwise.
    LockScreen* lockScreen() const;
    // What the window shows: the lock screen, or the navigator's top page (for route "/", the page
    // it currently shows).
    QWidget* currentPage() const;

Q_SIGNALS:
    // The onboarding flags changed; route "/" decides again what it shows.
    void rebuilt();

private:
    friend class RootRoute;

    static QCoro::Task<void> _checkOnboarding(QPointer<MyApp> self, OnboardingCheck check);
    void _completeOnboarding();
    void _checkLock();
    void _unlock();
    void _onAppState(const AppState& state);
    void _showNavigator();
    void _discard(QWidget* widget);

    QPointer<AppBloc> _appBloc;
    std::shared_ptr<UseCaseFactory> _factory;
    QPointer<ThemeBloc> _themeBloc;
    QPointer<AuthScreenBloc> _authBloc;
    std::shared_ptr<AppLockService> _lockService;
    QVBoxLayout* _layout;
    QPointer<Navigator> _navigator;
    QPointer<LockScreen> _lockScreen;
    bool _onboardingComplete = true;
    bool _onboardingRead = false;
    bool _locked = false;
    bool _signedIn = false;
};

// Route "/": onboarding once the check has found it incomplete, otherwise the home view while
// signed in and the sign-in page while not.
class RootRoute : public QWidget {
    Q_OBJECT

public:
    enum class Shows { Nothing, Onboarding, Home, SignIn };

    explicit RootRoute(MyApp* app, QWidget* parent = nullptr);

    Shows shows() const { return _shows; }
    QWidget* content() const { return _content; }

private:
    void rebuild(bool signedInChanged);

    QPointer<MyApp> _app;
    QPointer<QWidget> _content;
    QVBoxLayout* _layout;
    Shows _shows = Shows::Nothing;
};
