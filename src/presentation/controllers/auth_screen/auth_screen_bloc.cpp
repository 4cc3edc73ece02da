#include "presentation/controllers/auth_screen/auth_screen_bloc.h"

#include "domain/use_cases/usecase_factory.h"
#include "infrastructure/core/session_expiry_interceptor.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/user_state_cleaner.h"
#include "platform/async.h"
#include "platform/completion.h"
#include "platform/logging.h"
#include "platform/secure_store.h"
#include "presentation/controllers/app_bloc.h"

#include <QTimer>

namespace {

const Logger& authLog()
{
    static const Logger logger(QStringLiteral("AuthScreenBloc"));
    return logger;
}

QString couldNotSave() { return QStringLiteral("Could not save credentials. Please try again."); }

bool isKeyringFailure(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SecureStoreException&) {
        return true;
    } catch (...) {
    }
    return false;
}

// A token that could not be saved. The keyring is the usual cause, and trying again does not
// help until the user has unlocked or started it, so that case says so.
QString saveFailureText(const std::exception_ptr& failure)
{
    authLog().severe(QStringLiteral("Saving the session token failed"), describeException(failure));
    if (!isKeyringFailure(failure))
        return couldNotSave();
    return QStringLiteral("Could not save credentials: the system keyring is locked or "
                          "unavailable. Unlock it, or make sure a keyring service is running, "
                          "then sign in again.");
}

// Ends once the application state is signed in, after `timeout` at the latest.
QCoro::Task<void> waitForSignedIn(QPointer<AppBloc> app, std::chrono::milliseconds timeout)
{
    if (!app || app->state().isAuthenticated)
        co_return;
    Completion signedIn;
    // Dropped with the frame, which cuts the connections before anything can fire late.
    auto context = std::make_unique<QObject>();
    QObject::connect(
        app, &AppBloc::stateChanged, context.get(), [signedIn](const AppState& state) mutable {
            if (state.isAuthenticated)
                signedIn.complete();
        });
    QObject::connect(
        app, &QObject::destroyed, context.get(), [signedIn]() mutable { signedIn.complete(); });
    QTimer::singleShot(timeout, context.get(), [signedIn]() mutable { signedIn.complete(); });
    co_await signedIn.wait();
}

// Removes the stored session token; a failure is logged under `what`, never thrown: whoever
// asked goes on either way.
QCoro::Task<void> removeTokenOrLog(std::shared_ptr<UseCaseFactory> factory, QString what)
{
    std::exception_ptr failure;
    try {
        co_await factory->removeAuthToken().call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        authLog().severe(what, describeException(failure));
}

} // namespace

AuthScreenBloc::AuthScreenBloc(
    std::shared_ptr<UseCaseFactory> factory, AppBloc* appBloc, QObject* parent)
    : QObject(parent)
    , _factory(std::move(factory))
    , _appBloc(appBloc)
    , _state(AuthInitial {})
{
}

void AuthScreenBloc::add(AuthEvent event)
{
    std::visit(
        [this](auto&& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SignInWithEmailAndPassword>)
                runDetached(_onSignInWithEmailAndPasswordRequested(std::move(e)));
            else if constexpr (std::is_same_v<E, SignInWithOAuthToken>)
                runDetached(_onSignInWithOAuthTokenRequested(std::move(e)));
            else if constexpr (std::is_same_v<E, VerifyTwoFactorCode>)
                runDetached(_onVerifyTwoFactorCodeRequested(std::move(e)));
            else if constexpr (std::is_same_v<E, ResetAuthFlow>)
                _onResetAuthFlowRequested();
            else
                runDetached(_onLogoutRequested());
        },
        std::move(event));
}

int AuthScreenBloc::_beginFlow()
{
    bumpSessionEpoch();
    return ++_flowId;
}

bool AuthScreenBloc::_isCurrent(const QPointer<AuthScreenBloc>& self, int flow)
{
    return self && self->_flowId == flow;
}

void AuthScreenBloc::_emit(AuthState state)
{
    _state = std::move(state);
    Q_EMIT stateChanged(_state);
}

// One token write raced against the time limit: whichever ends first settles it.
struct AuthScreenBloc::TokenWrite {
    Completion settled;
    quint64 save = 0;
    bool finished = false;
    bool gaveUp = false;
    bool dropped = false;
    std::exception_ptr failure;
};

QCoro::Task<void> AuthScreenBloc::_writeToken(QPointer<AuthScreenBloc> self,
    std::shared_ptr<UseCaseFactory> factory, std::shared_ptr<TokenWrite> write, int flow,
    QString token)
{
    std::exception_ptr failure;
    try {
        co_await factory->saveAuthToken().call(std::move(token));
    } catch (...) {
        failure = std::current_exception();
    }
    write->finished = true;
    write->failure = failure;
    // A token that lands for a sign-in that no longer stands (overtaken, or given up on after
    // the limit) belongs to nobody: the next launch would sign in with it.
    if (!failure && (write->gaveUp || !_isCurrent(self, flow))) {
        write->dropped = true;
        co_await _dropAbandonedToken(self, factory, write->save);
    }
    write->settled.complete();
}

QCoro::Task<void> AuthScreenBloc::_dropAbandonedToken(
    QPointer<AuthScreenBloc> self, std::shared_ptr<UseCaseFactory> factory, quint64 save)
{
    if (self && self->_tokenSaves != save)
        co_return;
    co_await removeTokenOrLog(
        std::move(factory), QStringLiteral("Removing the token of an abandoned sign-in failed"));
}

QCoro::Task<bool> AuthScreenBloc::_saveToken(
    QPointer<AuthScreenBloc> self, std::shared_ptr<UseCaseFactory> factory, int flow, QString token)
{
    auto write = std::make_shared<TokenWrite>();
    write->save = self ? ++self->_tokenSaves : 0;
    const std::chrono::milliseconds limit = self ? self->_tokenSaveWait : std::chrono::seconds(15);
    // A locked keyring waits for the user to unlock it, behind a prompt he may never see: past
    // the limit the sign-in reports failure and the write, should it land, is undone.
    runDetached(_writeToken(self, factory, write, flow, std::move(token)));
    {
        // Dropped with this scope, which cuts the timer before it can fire late.
        const auto context = std::make_unique<QObject>();
        QTimer::singleShot(limit, context.get(), [write] {
            if (write->finished)
                return;
            write->gaveUp = true;
            write->settled.complete();
        });
        co_await write->settled.wait();
    }
    if (write->gaveUp)
        throw SecureStoreException(
            "Secure store write failed: the keyring did not answer (it may be locked)");
    if (write->failure)
        std::rethrow_exception(write->failure);
    if (_isCurrent(self, flow))
        co_return true;
    // The flow was overtaken while its token was being written. Unless a newer flow has started
    // a save of its own since, the stored token belongs to nobody: the next launch would sign
    // in with it while this run shows signed out.
    if (!write->dropped)
        co_await _dropAbandonedToken(self, factory, write->save);
    co_return false;
}

QCoro::Task<void> AuthScreenBloc::_finishSignIn(QPointer<AuthScreenBloc> self,
    std::shared_ptr<UseCaseFactory> factory, QPointer<AppBloc> app, std::chrono::milliseconds wait,
    int flow, QString token, AuthState done)
{
    const bool saved = co_await _saveToken(self, factory, flow, std::move(token));
    if (!saved)
        co_return;
    if (app)
        app->add(AppAuthChanged { true });
    co_await waitForSignedIn(app, wait);
    if (!_isCurrent(self, flow))
        co_return;
    self->_emit(std::move(done));
}

QCoro::Task<void> AuthScreenBloc::_onSignInWithEmailAndPasswordRequested(
    SignInWithEmailAndPassword event)
{
    QPointer<AuthScreenBloc> self(this);
    const std::shared_ptr<UseCaseFactory> factory = _factory;
    const QPointer<AppBloc> app = _appBloc;
    const auto wait = _signedInWait;
    const int flow = _beginFlow();
    _emit(SignInWithEmailAndPasswordStarted {});
    std::exception_ptr failure;
    try {
        const Result<AuthEntity> result = co_await factory->signInWithEmailAndPassword().call(
            event.email, event.password, event.recaptchaToken);
        if (!_isCurrent(self, flow))
            co_return;
        if (result.isLeft()) {
            self->_emit(SignInWithEmailAndPasswordFailed { result.leftValue().message });
            co_return;
        }
        const AuthEntity entity = result.rightValue();
        if (entity.mfaRequired) {
            // The login token only opens the two-factor call; it is not saved.
            self->_emit(VerifyTwoFactorCodeRequired { entity.token });
            co_return;
        }
        co_await _finishSignIn(
            self, factory, app, wait, flow, entity.token, SignInWithEmailAndPasswordDone {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && _isCurrent(self, flow))
        self->_emit(SignInWithEmailAndPasswordFailed { saveFailureText(failure) });
}

QCoro::Task<void> AuthScreenBloc::_onSignInWithOAuthTokenRequested(SignInWithOAuthToken event)
{
    QPointer<AuthScreenBloc> self(this);
    const std::shared_ptr<UseCaseFactory> factory = _factory;
    const QPointer<AppBloc> app = _appBloc;
    const auto wait = _signedInWait;
    const int flow = _beginFlow();
    _emit(SignInWithEmailAndPasswordStarted {});
    if (event.mfaRequired) {
        _emit(VerifyTwoFactorCodeRequired { event.token });
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await _finishSignIn(
            self, factory, app, wait, flow, event.token, SignInWithEmailAndPasswordDone {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && _isCurrent(self, flow))
        self->_emit(SignInWithEmailAndPasswordFailed { saveFailureText(failure) });
}

QCoro::Task<void> AuthScreenBloc::_onVerifyTwoFactorCodeRequested(VerifyTwoFactorCode event)
{
    QPointer<AuthScreenBloc> self(this);
    const std::shared_ptr<UseCaseFactory> factory = _factory;
    const QPointer<AppBloc> app = _appBloc;
    const auto wait = _signedInWait;
    // Verifying continues the flow that asked for the code.
    const int flow = _flowId;
    _emit(VerifyTwoFactorCodeStarted {});
    std::exception_ptr failure;
    try {
        const Result<bool> result
            = co_await factory->verifyTwoFactorCode().call(event.token, event.code);
        if (!_isCurrent(self, flow))
            co_return;
        if (result.isLeft()) {
            self->_emit(VerifyTwoFactorCodeFailed { result.leftValue().message });
            co_return;
        }
        bumpSessionEpoch();
        // From now on the login token is the session token.
        co_await _finishSignIn(
            self, factory, app, wait, flow, event.token, VerifyTwoFactorCodeDone {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && _isCurrent(self, flow))
        self->_emit(VerifyTwoFactorCodeFailed {
            isKeyringFailure(failure) ? saveFailureText(failure) : describeException(failure) });
}

void AuthScreenBloc::_onResetAuthFlowRequested()
{
    _beginFlow();
    _emit(AuthInitial {});
}

QCoro::Task<void> AuthScreenBloc::_onLogoutRequested()
{
    QPointer<AuthScreenBloc> self(this);
    const std::shared_ptr<UseCaseFactory> factory = _factory;
    const QPointer<AppBloc> app = _appBloc;
    ++_flowId;
    bumpSessionEpoch();
    // Sign-out always finishes: a token that cannot be removed here is removed again by the
    // wipe, and the user is signed out either way.
    co_await removeTokenOrLog(
        factory, QStringLiteral("Removing the session token at sign-out failed"));
    NotificationService::instance().reset();
    bool secretsLeft = false;
    try {
        co_await UserStateCleaner().clearAll();
    } catch (const SecretsLeftInKeyringException&) {
        // Logged by the wipe; the sign-in page tells the user.
        secretsLeft = true;
    } catch (...) {
    }
    if (app)
        app->add(AppAuthChanged { false, secretsLeft });
    if (self)
        self->_emit(LogoutDone {});
}
