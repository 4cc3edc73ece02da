#pragma once

#include "presentation/controllers/auth_screen/auth_screen_bloc_event.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class AppBloc;
class UseCaseFactory;

// The sign-in road's state holder: sign-in, two-factor and sign-out. Handlers run concurrently;
// a flow counter drops the outcome of every flow that a newer sign-in, reset or sign-out
// overtook.
class AuthScreenBloc : public QObject {
    Q_OBJECT

public:
    AuthScreenBloc(
        std::shared_ptr<UseCaseFactory> factory, AppBloc* appBloc, QObject* parent = nullptr);

    void add(AuthEvent event);
    const AuthState& state() const { return _state; }

    // How long a finished sign-in waits for the signed-in state before going on (2 s).
    void setSignedInWaitTimeout(std::chrono::milliseconds timeout) { _signedInWait = timeout; }
    // How long a sign-in waits for the keyring to store its token before it reports failure
    // (15 s). A locked keyring asks the user to unlock it and waits for as long as that takes.
    void setTokenSaveTimeout(std::chrono::milliseconds timeout) { _tokenSaveWait = timeout; }

Q_SIGNALS:
    void stateChanged(const AuthState& state);

private:
    int _beginFlow();
    QCoro::Task<void> _onSignInWithEmailAndPasswordRequested(SignInWithEmailAndPassword event);
    QCoro::Task<void> _onSignInWithOAuthTokenRequested(SignInWithOAuthToken event);
    QCoro::Task<void> _onVerifyTwoFactorCodeRequested(VerifyTwoFactorCode event);
    void _onResetAuthFlowRequested();
    QCoro::Task<void> _onLogoutRequested();

    static bool _isCurrent(const QPointer<AuthScreenBloc>& self, int flow);
    static QCoro::Task<bool> _saveToken(QPointer<AuthScreenBloc> self,
        std::shared_ptr<UseCaseFactory> factory, int flow, QString token);
    struct TokenWrite;
    // Writes the token and settles `write`; a token that lands after its sign-in was overtaken
    // or given up on is removed again.
    static QCoro::Task<void> _writeToken(QPointer<AuthScreenBloc> self,
        std::shared_ptr<UseCaseFactory> factory, std::shared_ptr<TokenWrite> write, int flow,
        QString token);
    // Removes the token of a sign-in that no longer stands, unless a newer save has started.
    static QCoro::Task<void> _dropAbandonedToken(
        QPointer<AuthScreenBloc> self, std::shared_ptr<UseCaseFactory> factory, quint64 save);
    // Saves the session token, tells the application state and ends the flow with `done`.
    static QCoro::Task<void> _finishSignIn(QPointer<AuthScreenBloc> self,
        std::shared_ptr<UseCaseFactory> factory, QPointer<AppBloc> app,
        std::chrono::milliseconds wait, int flow, QString token, AuthState done);
    void _emit(AuthState state);

    std::shared_ptr<UseCaseFactory> _factory;
    QPointer<AppBloc> _appBloc;
    AuthState _state;
    int _flowId = 0;
    // Raised whenever a token save starts, so a stale flow can tell whether a newer one saved.
    quint64 _tokenSaves = 0;
    std::chrono::milliseconds _signedInWait { 2000 };
    std::chrono::milliseconds _tokenSaveWait { 15000 };
};
