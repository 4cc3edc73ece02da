#include "presentation/my_app.h"

#include "infrastructure/services/app_lock_service.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "presentation/controllers/app_bloc.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/controllers/theme_bloc.h"
#include "presentation/pages/home_screen.h"
#include "presentation/pages/lock_screen.h"
#include "presentation/pages/login_screen.h"
#include "presentation/pages/onboarding_screen.h"
#include "presentation/pages/two_step_auth_screen.h"

#include <QGuiApplication>
#include <QVBoxLayout>

MyApp::MyApp(AppBloc* appBloc, std::shared_ptr<UseCaseFactory> factory, ThemeBloc* themeBloc,
    QWidget* parent, OnboardingCheck onboardingCheck)
    : QWidget(parent)
    , _appBloc(appBloc)
    , _factory(std::move(factory))
    , _themeBloc(themeBloc)
    , _lockService(ServiceRegistry::instance().get<AppLockService>())
    , _layout(new QVBoxLayout(this))
    , _signedIn(appBloc->state().isAuthenticated)
{
    setObjectName(QStringLiteral("myApp"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    connect(_appBloc, &AppBloc::stateChanged, this, &MyApp::_onAppState);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) {
            // Only a return to the foreground; going to the background locks nothing.
            if (state == Qt::ApplicationActive)
                _checkLock();
        });

    if (!onboardingCheck)
        onboardingCheck = [] { return isOnboardingComplete(); };
    runDetached(_checkOnboarding(QPointer<MyApp>(this), std::move(onboardingCheck)));

    _checkLock();
    if (!_locked)
        _showNavigator();
}

MyApp::~MyApp() = default;

MyApp* MyApp::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (auto* app = qobject_cast<MyApp*>(const_cast<QWidget*>(current)))
            return app;
    }
    // Overlay entries are children of the window, beside the root view.
    return widget->window()->findChild<MyApp*>();
}

AuthScreenBloc* MyApp::authBloc()
{
    if (!_authBloc)
        _authBloc = new AuthScreenBloc(_factory, _appBloc, this);
    return _authBloc;
}

Navigator* MyApp::navigator() const { return _navigator; }

LockScreen* MyApp::lockScreen() const { return _lockScreen; }

QWidget* MyApp::currentPage() const
{
    if (_locked)
        return _lockScreen;
    QWidget* top = _navigator ? _navigator->currentPage() : nullptr;
    if (auto* root = qobject_cast<RootRoute*>(top))
        return root->content();
    return top;
}

QCoro::Task<void> MyApp::_checkOnboarding(QPointer<MyApp> self, OnboardingCheck check)
{
    bool complete = true;
    std::exception_ptr failure;
    try {
        complete = co_await check();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Unread, route "/" keeps following the signed-in state.
        reportUncaughtError(failure);
        co_return;
    }
    if (!self)
        co_return;
    self->_onboardingComplete = complete;
    self->_onboardingRead = true;
    Q_EMIT self->rebuilt();
}

void MyApp::_completeOnboarding()
{
    if (_onboardingComplete)
        return;
    _onboardingComplete = true;
    Q_EMIT rebuilt();
}

void MyApp::_checkLock()
{
    if (_locked || !_lockService->shouldLock())
        return;
    _locked = true;
    // Every page and every sheet they opened goes with the navigator.
    _discard(_navigator);
    _navigator = nullptr;
    _lockScreen = new LockScreen([self = QPointer<MyApp>(this)] {
        if (self)
            self->_unlock();
    });
    _layout->addWidget(_lockScreen);
}

void MyApp::_unlock()
{
    if (!_locked)
        return;
    runDetached(_lockService->refreshSession());
    _locked = false;
    // Called from the lock screen's own check, so it goes once that has returned.
    _discard(_lockScreen);
    _lockScreen = nullptr;
    _showNavigator();
}

void MyApp::_onAppState(const AppState& state)
{
    const bool signedOut = _signedIn && !state.isAuthenticated;
    _signedIn = state.isAuthenticated;
    if (!signedOut || !_navigator)
        return;
    // Nothing the signed-in user opened stays above the sign-in page.
    _navigator->popUntilRoot();
    if (_navigator->routeStack().value(0) != RouteNames::root)
        _navigator->pushNamedAndRemoveAll(RouteNames::root);
}

void MyApp::_showNavigator()
{
    // Pages are made inside the widget that will hold them: under the application's style sheet
    // every move of a finished subtree to another parent restyles all of it again.
    _navigator = new Navigator(this);
    _navigator->setRoute(
        RouteNames::root, [this](const QVariant&) { return new RootRoute(this, _navigator); });
    _navigator->setRoute(RouteNames::login, [this](const QVariant&) {
        return new LoginScreen(*authBloc(), nullptr, {}, {}, _navigator);
    });
    _navigator->setRoute(RouteNames::mfa, [this](const QVariant& arguments) {
        return new TwoStepAuthScreen(*authBloc(), nullptr, arguments);
    });
    _layout->addWidget(_navigator);
    _navigator->pushNamed(RouteNames::root);
    if (isVisible())
        _navigator->setFocus(Qt::OtherFocusReason);
}

void MyApp::_discard(QWidget* widget)
{
    if (!widget)
        return;
    _layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// --- RootRoute

RootRoute::RootRoute(MyApp* app, QWidget* parent)
    : QWidget(parent)
    , _app(app)
    , _layout(new QVBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    connect(app, &MyApp::rebuilt, this, [this] { rebuild(false); });
    connect(app->appBloc(), &AppBloc::stateChanged, this, [this] { rebuild(true); });
    rebuild(false);
}

void RootRoute::rebuild(bool signedInChanged)
{
    if (!_app || !_app->appBloc())
        return;
    const bool signedIn = _app->appBloc()->state().isAuthenticated;
    Shows wanted = signedIn ? Shows::Home : Shows::SignIn;
    // Only once the stored flag has been read, so onboarding never flashes.
    if (_app->onboardingRead() && !_app->onboardingComplete())
        wanted = Shows::Onboarding;
    if (wanted == _shows)
        return;

    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        // Onboarding's completion callback runs this from inside the page.
        _content->deleteLater();
    }
    _shows = wanted;
    switch (wanted) {
    case Shows::Onboarding:
        _content = new OnboardingScreen(
            [app = _app] {
                if (app)
                    app->_completeOnboarding();
            },
            this);
        break;
    case Shows::Home:
        // On a change to signed in the state holder starts the poll itself; a view built while
        // already signed in (after an unlock, after onboarding) takes it up.
        _content = new HomeScreen(!signedInChanged, this);
        break;
    case Shows::SignIn:
    case Shows::Nothing: {
        auto* login = new LoginScreen(*_app->authBloc(), nullptr, {}, {}, this);
        if (_app->appBloc()->state().sessionLeftInKeyring)
            login->showKeyringNotice();
        _content = login;
        break;
    }
    }
    _layout->addWidget(_content);
}
