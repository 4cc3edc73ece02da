#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <variant>

class UseCaseFactory;

// Whether the user is signed in. Published states are not compared: each one reaches the
// listeners.
struct AppState {
    bool isAuthenticated = false;
    // Signed out, but the system keyring may still keep the session's secrets.
    bool sessionLeftInKeyring = false;

    AppState copyWith(std::optional<bool> isAuthenticated = std::nullopt) const
    {
        return AppState { isAuthenticated.value_or(this->isAuthenticated), sessionLeftInKeyring };
    }
};

// Added once, at start-up: reads the stored token.
struct AppStarted { };
// The signed-in value changed: after a saved sign-in, a sign-out or a session expiry.
struct AppAuthChanged {
    bool isAuthenticated = false;
    // With a sign-out: the wipe could not remove every secret from the keyring.
    bool sessionLeftInKeyring = false;
};
using AppEvent = std::variant<AppStarted, AppAuthChanged>;

// The application-wide signed-in state. Each added event starts its handler at once; handlers
// are not queued behind one another. A session expiry runs the per-user wipe and then signs out.
class AppBloc : public QObject {
    Q_OBJECT

public:
    explicit AppBloc(std::shared_ptr<UseCaseFactory> factory, QObject* parent = nullptr);

    void add(AppEvent event);
    const AppState& state() const { return _state; }

    // Stops listening to session expiry; nothing is published afterwards.
    void close();
    bool isClosed() const { return _closed; }

Q_SIGNALS:
    void stateChanged(const AppState& state);
    // The start event has read the stored token (or failed to): the splash screen can go.
    void splashRemovalRequested();

private:
    QCoro::Task<void> _onAppStarted();
    void _onAppAuthChanged(AppAuthChanged event);
    void _onSessionExpired();
    static QCoro::Task<void> _wipeThenSignOut(QPointer<AppBloc> self);
    void _emit(AppState state);

    std::shared_ptr<UseCaseFactory> _factory;
    AppState _state;
    QMetaObject::Connection _sessionExpiredSubscription;
    bool _closed = false;
};

Q_DECLARE_METATYPE(AppState)
