/*
 * Holds the signed-in state and starts or resets notification polling as it changes. Start-up
 * reads the stored token in a coroutine, while later changes are applied synchronously; both
 * publish through one method. Session expiry takes a longer way: the user's data is wiped first,
 * and the sign-out then comes back in as an ordinary event.
 */
#include "presentation/controllers/app_bloc.h"

#include "domain/use_cases/usecase_factory.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/services/notification_service.h"
#include "infrastructure/services/user_state_cleaner.h"
#include "platform/async.h"
#include "platform/logging.h"

#include <QPointer>

AppBloc::AppBloc(std::shared_ptr<UseCaseFactory> factory, QObject* parent)
    : QObject(parent)
    , _factory(std::move(factory))
{
    _sessionExpiredSubscription = connect(DioClient::sessionExpired(),
        &SessionExpiredController::sessionExpired, this, &AppBloc::_onSessionExpired);
}

void AppBloc::add(AppEvent event)
{
    if (_closed)
        return;
    if (std::holds_alternative<AppStarted>(event))
        runDetached(_onAppStarted());
    else
        _onAppAuthChanged(std::get<AppAuthChanged>(event));
}

void AppBloc::close()
{
    disconnect(_sessionExpiredSubscription);
    _closed = true;
}

QCoro::Task<void> AppBloc::_onAppStarted()
{
    // The bloc may be destroyed while the token is read: the weak pointer tells, and the local
    // factory pointer keeps the factory alive meanwhile.
    QPointer<AppBloc> self(this);
    std::shared_ptr<UseCaseFactory> factory = _factory;
    NotificationService::instance().reset();
    std::optional<QString> token;
    std::exception_ptr failure;
    try {
        token = co_await factory->getAuthToken().call();
    } catch (...) {
        failure = std::current_exception();
    }
    // An unreadable store must not leave the splash up for good: start signed out.
    if (failure)
        Logger(QStringLiteral("AppBloc"))
            .severe(QStringLiteral("Reading the stored token failed"), describeException(failure));
    if (!self)
        co_return;
    const bool signedIn = token.has_value();
    // Published before the splash removal is requested, so that listeners have the state by the
    // time the splash goes.
    self->_emit(self->_state.copyWith(signedIn));
    if (signedIn)
        NotificationService::instance().startPolling();
    Q_EMIT self->splashRemovalRequested();
}

void AppBloc::_onAppAuthChanged(AppAuthChanged event)
{
    // An unchanged value stops here: signing in while signed in neither resets notifications nor
    // starts polling again.
    if (event.isAuthenticated == _state.isAuthenticated)
        return;
    NotificationService::instance().reset();
    _emit(AppState { event.isAuthenticated, !event.isAuthenticated && event.sessionLeftInKeyring });
    if (event.isAuthenticated)
        NotificationService::instance().startPolling();
}

// The wipe runs in a static coroutine that holds only a weak pointer, so it can finish even when
// the bloc is destroyed meanwhile.
void AppBloc::_onSessionExpired() { runDetached(_wipeThenSignOut(QPointer<AppBloc>(this))); }

QCoro::Task<void> AppBloc::_wipeThenSignOut(QPointer<AppBloc> self)
{
    bool secretsLeft = false;
    try {
        co_await UserStateCleaner().clearAll();
    } catch (const SecretsLeftInKeyringException&) {
        // Logged by the wipe; the session has ended all the same.
        secretsLeft = true;
    } catch (...) {
    }
    if (self)
        self->add(AppAuthChanged { false, secretsLeft });
}

void AppBloc::_emit(AppState state)
{
    if (_closed)
        return;
    _state = state;
    Q_EMIT stateChanged(_state);
}
