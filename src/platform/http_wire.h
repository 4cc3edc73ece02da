#pragma once

#include "platform/http_client.h"

#include <QObject>

#include <QCoroTask>

#include <memory>
#include <variant>

class QNetworkAccessManager;

// A reply with a 2xx status, or what went wrong: a transport failure or an error status.
using HttpOutcome = std::variant<HttpResponse, HttpError>;

// The wire under HttpClient: sends a request as it stands, once, and reads its reply. It knows
// nothing of the steps before or after it. Requests with a decoder of their own go out on the
// network thread, on a manager of their own; a large reply is joined and read off the event
// loop's thread whoever asked for it (see http_body_join.h).
class HttpWire final : public QObject {
public:
    HttpWire();
    // Aborts every request in flight: each ends in a cancel.
    ~HttpWire() override;

    // A failure to read the body (a decoder's exception) goes to the caller as it was thrown,
    // and so does a cancel when a reset or the wire's end came while the body was read.
    QCoro::Task<HttpOutcome> send(HttpRequestOptions options);

    // Aborts every request in flight (each ends in a cancel) and replaces the manager.
    void reset();

    // The current manager; reset() replaces it.
    QNetworkAccessManager* manager() const { return _manager; }

    // The error of a request that was called off before it had an answer.
    static HttpError cancelled(HttpRequestOptions options);

private:
    struct Lane;
    void _abortInFlight();
    std::shared_ptr<Lane> _laneForLargeReplies();
    void _dropLane();

    QNetworkAccessManager* _manager = nullptr;
    std::shared_ptr<Lane> _lane;
    // Raised by every reset; a reply read under an older value is dropped.
    quint64 _generation = 0;
};
