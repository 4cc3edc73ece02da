#pragma once

#include "platform/http_client.h"

#include <QObject>
#include <QStringList>

#include <memory>

class TokenStorageRepository;

// The session generation: stamped on every request, raised on every sign-in flow, sign-out,
// wipe and expiry. Only grows.
qint64 currentSessionEpoch();
void bumpSessionEpoch();

// The request extra that carries the epoch a request entered the client in.
inline const QString sessionEpochExtra = QStringLiteral("session_epoch");
// The error value a caller gets for a success reply that ended the session.
inline const QString sessionExpiredError = QStringLiteral("session_expired");

// Paths on which an expiry code never ends the session: the calls that run without a session
// or create one.
QStringList sessionExpiryExemptPaths();

// The process-wide stream of session-expiry events; they carry no value and are delivered from
// the event loop after the token deletion completed.
class SessionExpiredController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Queues one event.
    void add();
    bool isClosed() const { return false; }

Q_SIGNALS:
    void sessionExpired();
};

// Stamps the epoch when a request enters the client; on a "/webapi/" reply whose "error" is an
// expiry code it ends the session once per epoch: bump first, then delete the token, then emit.
// A flagged success reply is rejected as badResponse "session_expired" (no error step runs);
// a flagged error passes on unchanged.
HttpInterceptor buildSessionExpiryInterceptor(
    std::shared_ptr<TokenStorageRepository> tokenStorage, SessionExpiredController* controller);
