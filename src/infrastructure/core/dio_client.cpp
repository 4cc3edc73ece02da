/*
 * Builds the application's HTTP client and decides for each request whether the session token goes
 * with it. On the way out tokenStep takes the token from the request's extras or the store, checks
 * the target host, then writes the token to the "auth" header and, where it fits, the JSON body.
 * When a request fails, scrubStep strips the token headers from the error. The session-expiry
 * interceptor is attached after these steps, and reset attaches the whole set again on a new
 * transport.
 */
#include "infrastructure/core/dio_client.h"

#include "infrastructure/core/tls_pinning.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/preferences_store.h"
#include "platform/service_hosts.h"

using namespace std::chrono_literals;

namespace {

void scrubHeaders(HttpRequestOptions& options)
{
    for (const char* name : { "auth", "authorization", "Authorization" })
        options.headers.remove(name);
}

QCoro::Task<HttpError> scrubStep(HttpError error)
{
    // The error and its response each hold request options, so both have to be scrubbed.
    scrubHeaders(error.requestOptions());
    if (error.response())
        scrubHeaders(error.response()->requestOptions);
    co_return error;
}

QCoro::Task<std::optional<QString>> readToken()
{
    try {
        TokenStorageRepositoryImpl storage(PreferencesStore::shared());
        co_return co_await storage.getToken();
    } catch (...) {
        // An unreadable store sends the request without the token rather than failing it.
        co_return std::nullopt;
    }
}

QCoro::Task<HttpRequestOptions> tokenStep(HttpRequestOptions options)
{
    std::optional<QString> token;
    if (options.extras.contains(tokenReadExtra)) {
        // Read for this request already: a second keyring read would only delay it.
        const QVariant given = options.extras.take(tokenReadExtra);
        // The take above also removed the extra, so the token does not travel on in the options. A
        // null value means the caller found no token, and the store is not asked again.
        if (!given.isNull())
            token = given.toString();
    } else {
        token = co_await readToken();
    }
    // An empty token counts as none. For signedInOnlyExtra the key's presence alone decides: even
    // a value of false makes the request fail here.
    if (!token || token->isEmpty()) {
        if (options.extras.contains(signedInOnlyExtra))
            throw HttpError(HttpError::Kind::cancel, options, std::nullopt,
                QStringLiteral("Not sent: no one is signed in"));
        co_return options;
    }
    // A request to any other host still goes out, just without the token in header or body.
    if (!DioClient::isServiceHost(options.uri().host()))
        co_return options;
    const QByteArray raw = token->toUtf8();
    options.headers.set("auth", raw);
    // A missing body becomes an object holding only the token. An existing JSON object gets the
    // field unless it already has one, so a caller's own "token" wins. A JSON list or another kind
    // of body is left alone, and only the header carries the token.
    if (!options.hasBody()) {
        options.body = json::Value(json::Object { { "token", json::fromQString(*token) } });
    } else if (auto* value = std::get_if<json::Value>(&options.body)) {
        // The options are our own copy: the caller's map stays as it was.
        if (auto* map = value->if_object(); map && !map->contains("token"))
            (*map)["token"] = json::fromQString(*token);
    }
    co_return options;
}

} // namespace

HttpHeaders defaultApiHeaders()
{
    return HttpHeaders { { "content-type", "application/json" }, { "accept", "application/json" } };
}

HttpBaseOptions apiBaseOptions(QUrl baseUrl, HttpHeaders headers)
{
    HttpBaseOptions options;
    options.baseUrl = std::move(baseUrl);
    options.headers = std::move(headers);
    options.connectTimeout = 60s;
    options.sendTimeout = 60s;
    options.receiveTimeout = 60s;
    return options;
}

HttpInterceptor buildHeaderScrubInterceptor(QString name)
{
    HttpInterceptor interceptor;
    interceptor.name = std::move(name);
    interceptor.onError = scrubStep;
    return interceptor;
}

DioClient::DioClient()
    : _defaultHeaders(defaultApiHeaders())
{
    _build();
}

void DioClient::_build()
{
    QUrl baseUrl = ServiceHosts::serviceApiHost();
    baseUrl.setPath(QStringLiteral("/api/v1"));
    _dio = std::make_unique<HttpClient>(apiBaseOptions(baseUrl, _defaultHeaders));
    _attachInterceptors(*_dio);
}

void DioClient::_attachInterceptors(HttpClient& dio)
{
    // One interceptor does both jobs: it adds the token on the way out and scrubs the headers on
    // error.
    HttpInterceptor tokenAndScrub = buildHeaderScrubInterceptor(QStringLiteral("token"));
    tokenAndScrub.onRequest = tokenStep;
    // The ids are kept so that reset can detach exactly what was attached here.
    _attached.push_back(dio.addInterceptor(std::move(tokenAndScrub)));
    _attachSessionExpiry(dio);
}

void DioClient::_attachSessionExpiry(HttpClient& dio)
{
    _attached.push_back(dio.addInterceptor(
        buildSessionExpiryInterceptor(std::make_shared<DeferredTokenStorage>(), sessionExpired())));
}

QCoro::Task<void> DioClient::reset()
{
    resetHttpClientAdapter(*_dio);
    // The exchange empties the list first, so the ids added below do not mix with the old ones.
    for (int id : std::exchange(_attached, {}))
        _dio->removeInterceptor(id);
    _attachInterceptors(*_dio);
    // Nothing is awaited, so the reset is complete by the time the call returns.
    co_return;
}

SessionExpiredController* DioClient::sessionExpired()
{
    // Never closed, never destroyed: it outlives every listener.
    static auto* controller = new SessionExpiredController();
    return controller;
}

bool DioClient::isServiceHost(const QString& host)
{
    return isServiceHost(host, ServiceHosts::webDomain(), ServiceHosts::secondDomain());
}

bool DioClient::isServiceHost(
    const QString& host, const QString& domain, const QString& secondDomain)
{
    const QString h = host.toLower();
    const QString d = domain.toLower();
    const QString d2 = secondDomain.toLower();
    if (h.isEmpty())
        return false;
    // With domain "example.com", "API.Example.com" matches once lowercased, while "badexample.com"
    // fails for want of the dot. Without the empty check, an unset domain would match any host
    // ending in a dot.
    if (!d.isEmpty()
        && (h == d || h == QStringLiteral("api.") + d || h.endsWith(QLatin1Char('.') + d)))
        return true;
    return !d2.isEmpty() && h.endsWith(QLatin1Char('.') + d2);
}
