#pragma once

#include "infrastructure/core/session_expiry_interceptor.h"
#include "platform/http_client.h"

#include <QCoroTask>

#include <memory>
#include <vector>

// A request whose extras hold this key goes out only with a stored token: without one it fails
// as cancelled, unsent.
inline const QString signedInOnlyExtra = QStringLiteral("signed_in_only");
// A request whose extras hold this key carries the token its caller read from the store for it
// (a text; null for none): the token step sends that one instead of asking the store again.
inline const QString tokenReadExtra = QStringLiteral("token_read");

// The shared client of the whole application. Callers pass absolute URLs; every request to one
// of the service's own hosts carries the stored session token.
class DioClient {
public:
    DioClient();

    HttpClient& dio() const { return *_dio; }

    // Replaces the transport (what is in flight fails with a cancel) and attaches fresh
    // interceptors; base URL, time-outs and default headers stay.
    QCoro::Task<void> reset();

    // The one stream of session-expiry events of both clients.
    static SessionExpiredController* sessionExpired();

    // Whether a request to `host` belongs to the service: exactly D, "api." + D, a subdomain of D,
    // or a subdomain of D2 (not D2 itself).
    static bool isServiceHost(const QString& host);
    static bool isServiceHost(
        const QString& host, const QString& domain, const QString& secondDomain);

private:
    void _build();
    void _attachInterceptors(HttpClient& dio);
    void _attachSessionExpiry(HttpClient& dio);

    HttpHeaders _defaultHeaders;
    std::unique_ptr<HttpClient> _dio;
    std::vector<int> _attached;
};

// The default headers and time-outs both clients are built with.
HttpHeaders defaultApiHeaders();
HttpBaseOptions apiBaseOptions(QUrl baseUrl, HttpHeaders headers);

// Removes `auth`, `authorization` and `Authorization` from a failed request, so no error that
// reaches a caller or a log carries the token in a header.
HttpInterceptor buildHeaderScrubInterceptor(QString name);
